#pragma once
// The JSON reader: one text to a JsonValue plus reading problems with JSON Pointer paths.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/issue_codes.hpp"
#include "core/json/lifetime_bound.hpp"
#include "core/json/value.hpp"

namespace tovik {

struct ParseIssue {
    std::string path;
    std::string message;
    const char* code;  // the name of IssueCode::JsonDuplicateKey, JsonParse or JsonValue
};

// What reading one text leaves: the document, when the text held one, and the reading
// problems. The document is handed out only from a named outcome, so that no view of it
// outlives the outcome; the issues own their texts and leave a temporary outcome by value.
class ParseOutcome {
public:
    ParseOutcome() = default;
    ParseOutcome(std::optional<JsonDocument> document, std::vector<ParseIssue> issues) noexcept
        : document_(std::move(document)), issues_(std::move(issues)) {}

    bool has_document() const noexcept { return document_.has_value(); }
    // The document read; null when the text held none.
    const JsonDocument* document() const& noexcept TOVIK_LIFETIME_BOUND { return document_ ? &*document_ : nullptr; }
    const JsonDocument* document() const&& = delete;

    const std::vector<ParseIssue>& issues() const& noexcept TOVIK_LIFETIME_BOUND { return issues_; }
    std::vector<ParseIssue> issues() && noexcept { return std::move(issues_); }
    const std::vector<ParseIssue>& issues() const&& = delete;

    // Hands the document over, with the blocks its values view; the issues stay.
    std::optional<JsonDocument> take_document() && noexcept { return std::exchange(document_, std::nullopt); }

private:
    std::optional<JsonDocument> document_;
    std::vector<ParseIssue> issues_;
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
