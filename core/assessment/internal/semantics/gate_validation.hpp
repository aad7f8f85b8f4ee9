#pragma once
// Conflicts inside single nodes: mapping targets that write to the same place,
// and deterministic-gate cases that an earlier case already decides.
#include <string_view>

#include "core/assessment/internal/semantics/context.hpp"

namespace tovik {

// Mapping-target and gate-case checks for every node, then, when every reference
// resolved, the convergence and flow checks.
void check_gates_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                           const FlowDeclarations& flows, bool references_complete, IssueList& issues);

// True when the targets are equal or one lies inside the other, compared as written.
bool targets_overlap(std::string_view earlier, std::string_view target);

}  // namespace tovik
