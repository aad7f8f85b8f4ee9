#pragma once
// Which values can be active together: abstract states (open flows and gate
// choices) carried through the acyclic graph in topological order. A node's
// states are held as one family of choice maps per distinct list of open
// flows, so that decisions in a row cost work in proportion to their number,
// not to the number of their combinations.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/assessment/internal/semantics/context.hpp"

namespace tovik {

// The work budget. The analysis counts its own units (one per list of open
// flows offered to a node or examined at a convergence input, one per open
// flow examined, one per step back towards the first offending state, one per
// diagram step) and, beside them, the states that an enumeration of every
// combination would have offered and examined. It ends with ACTIVITY_LIMIT
// once its own units pass the budget while the states pass it too, or once its
// own units pass four times the budget: a specification whose states stay
// within the budget is always analysed to the end, short of that ceiling.
inline constexpr std::size_t kActivityStateBudget = 10'000'000;

// Runs only on a graph whose references all resolved and that has no cycle.
void analyse_activity(const GraphFacts& facts, const ResolvedLinks& links, const SuccessorTable& adjacency,
                      std::size_t entry, IssueList& issues, std::size_t state_budget = kActivityStateBudget);
// The same with the processing order already found (processing_order of the adjacency).
void analyse_activity(const GraphFacts& facts, const ResolvedLinks& links, const SuccessorTable& adjacency,
                      const std::vector<std::uint32_t>& order, std::size_t entry, IssueList& issues,
                      std::size_t state_budget);

}  // namespace tovik
