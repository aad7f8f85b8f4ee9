#pragma once
// Structural checks of one element of `nodes`.
#include <cstddef>

#include "core/issue.hpp"
#include "core/json_value.hpp"

namespace tovik {

void check_node(const JsonValue& node, std::size_t index, IssueList& issues);
bool has_repeated_string(const JsonArray& values);

}  // namespace tovik
