#pragma once
// The JSON reader: one text to a JsonValue plus reading problems with JSON Pointer paths.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"

namespace tovik {

struct ParseIssue {
    std::string path;
    std::string message;
    const char* code;  // "JSON_DUPLICATE_KEY", "JSON_PARSE" or "JSON_VALUE"
};

struct ParseOutcome {
    std::optional<JsonValue> value;
    std::vector<ParseIssue> issues;
};

ParseOutcome parse_json(std::string_view text);

}  // namespace tovik
