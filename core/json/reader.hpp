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

// The value's strings view `text` where they hold no escape: keep the text alive
// as long as the value (or copy the value). Handing the text over moves it into
// the document instead.
ParseOutcome parse_json(std::string_view text);
ParseOutcome parse_json(std::string&& text);
inline ParseOutcome parse_json(const char* text) { return parse_json(std::string_view(text)); }

}  // namespace tovik
