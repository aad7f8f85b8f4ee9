#pragma once
// Graph semantics over the specification as read: identifiers, references,
// entry and output, reachability, cycles and dead ends, then the gate, flow and
// activity checks, which borrow the lookup structures built here.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/graph/algorithms.hpp"
#include "core/issue.hpp"
#include "core/json_value.hpp"

namespace tovik {

// Id text -> index of the one node that defines it; ids defined twice or more are absent.
// The keys view texts of the specification, which outlives every check that uses the map.
using UniqueIdMap = std::unordered_map<std::string_view, std::size_t>;

// Flow id -> path of the branch "id" that declares it (the later one when declared twice).
using FlowDeclarations = std::unordered_map<std::string_view, std::string>;

void check_semantics(const JsonValue& specification, IssueList& issues);
// The same with another work budget for the activity analysis (see activity.hpp).
void check_semantics(const JsonValue& specification, IssueList& issues, std::size_t activity_budget);

}  // namespace tovik
