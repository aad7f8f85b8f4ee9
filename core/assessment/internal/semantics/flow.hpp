#pragma once
// How converge nodes and fan-out flows fit together: input keys, sources and
// their `next`, targets that lead into a converge node, and flow consumption.
#include "core/assessment/internal/semantics/context.hpp"

namespace tovik {

// Runs only when every next and target resolved.
void check_convergence_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                                 const FlowDeclarations& flows, IssueList& issues);

}  // namespace tovik
