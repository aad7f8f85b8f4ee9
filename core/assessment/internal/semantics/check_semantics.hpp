#pragma once
// Graph semantics over the facts of the structural walk: identifiers,
// references, entry and output, reachability, cycles and dead ends, then the
// gate, flow and activity checks, which borrow the lookup structures built here.
#include <cstddef>

#include "core/assessment/internal/semantics/activity.hpp"
#include "core/assessment/issue.hpp"
#include "core/assessment/node_facts.hpp"

namespace tovik {

struct SemanticOptions {
    // The activity analysis's work budget (see activity.hpp).
    std::size_t activity_budget = kActivityStateBudget;
};

// Does nothing unless the specification is an Object whose `nodes` is an Array.
void check_semantics(const GraphFacts& facts, IssueList& issues, const SemanticOptions& options = {});

// The lookup structures check_semantics builds before its checks, for the tests
// and the benchmark of the activity analysis.
struct LinkedGraph {
    IdDefinitions definitions;
    ResolvedLinks links;
    SuccessorTable adjacency;
};
LinkedGraph link_graph(const GraphFacts& facts);

}  // namespace tovik
