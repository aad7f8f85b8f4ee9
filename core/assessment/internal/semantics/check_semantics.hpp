#pragma once
// Graph semantics over the specification as read: identifiers, references,
// entry and output, reachability, cycles and dead ends, then the gate, flow and
// activity checks, which borrow the lookup structures built here.
#include <cstddef>

#include "core/assessment/internal/semantics/context.hpp"
#include "core/assessment/issue.hpp"
#include "core/json/value.hpp"

namespace tovik {

void check_semantics(const JsonValue& specification, IssueList& issues);
// The same with the facts already gathered by the structural walk.
void check_semantics(const JsonValue& specification, const GraphFacts& facts, IssueList& issues);
// The same with another work budget for the activity analysis (see activity.hpp).
void check_semantics(const JsonValue& specification, IssueList& issues, std::size_t activity_budget);
void check_semantics(const JsonValue& specification, const GraphFacts& facts, IssueList& issues,
                     std::size_t activity_budget);

}  // namespace tovik
