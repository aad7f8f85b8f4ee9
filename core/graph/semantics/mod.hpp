#pragma once
// Graph semantics over the specification as read.
#include "core/issue.hpp"
#include "core/json_value.hpp"

namespace tovik {

void check_semantics(const JsonValue& specification, IssueList& issues);

}  // namespace tovik
