#pragma once
// The JSON reader: one text to a JsonValue plus reading problems with JSON Pointer paths.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/issue_codes.hpp"
#include "core/json/value.hpp"

namespace tovik {

struct ParseIssue {
    std::string path;
    std::string message;
    const char* code;  // the name of IssueCode::JsonDuplicateKey, JsonParse or JsonValue
};

struct ParseOutcome {
    std::optional<JsonDocument> value;
    std::vector<ParseIssue> issues;
};

// Which repeats of a key are reported. `every` gives one issue per repeat. Every
// repeat at one path has the same path, code and message, and normalising a list
// keeps only the first issue of each path and code, so a caller that normalises
// takes `first_per_path`: the later repeats at a path already reported are left
// out, and a key repeated millions of times costs one issue, not one each.
enum class RepeatedKeyReports { every, first_per_path };

// The value's strings view `text` where they hold no escape: keep the text alive
// as long as the value (or copy the value). Handing the text over moves it into
// the document instead.
ParseOutcome parse_json(std::string_view text, RepeatedKeyReports reports = RepeatedKeyReports::every);
ParseOutcome parse_json(std::string&& text, RepeatedKeyReports reports = RepeatedKeyReports::every);
inline ParseOutcome parse_json(const char* text) { return parse_json(std::string_view(text)); }

}  // namespace tovik
