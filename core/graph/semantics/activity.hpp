#pragma once
// Which values can be active together: abstract states (open flows and gate
// choices) carried through the acyclic graph in topological order.
#include <cstddef>

#include "core/graph/semantics/context.hpp"

namespace tovik {

// Units of work the analysis may spend: one per state offered to a node's set
// or to a convergence input, and one per open flow examined at a convergence
// input. Reaching it ends the analysis with ACTIVITY_LIMIT.
inline constexpr std::size_t kActivityStateBudget = 10'000'000;

// Runs only on a graph whose references all resolved and that has no cycle.
void analyse_activity(const NodeTable& nodes, const Adjacency& adjacency, const UniqueIdMap& unique_ids,
                      std::size_t entry, IssueList& issues, std::size_t state_budget = kActivityStateBudget);

}  // namespace tovik
