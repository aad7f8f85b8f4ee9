#pragma once
// The field checkers shared by the structural checks, and identifier syntax.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assessment/issue.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/pointer.hpp"
#include "core/json/value.hpp"

namespace tovik {

// "^[A-Za-z][A-Za-z0-9._-]*$"
bool is_identifier(std::string_view text);

// The SCHEMA_REQUIRED message for a missing key, the key quoted.
std::string missing_property_message(std::string_view key);

void check_properties(const JsonObject& object, const PathFrame& path,
                      const std::vector<std::string_view>& allowed,
                      const std::vector<std::string_view>& required, IssueList& issues);
void check_pointer_field(const JsonValue* value, const PathFrame& path, bool allow_empty, IssueList& issues);
void check_identifier(std::string_view text, const PathFrame& path, bool reserved_test, IssueList& issues);
void check_task_name(const JsonValue* value, const PathFrame& path, IssueList& issues);
void check_reference(const JsonValue* value, const PathFrame& path, IssueList& issues);

}  // namespace tovik
