#pragma once
// Fills a compiled graph's run tables: pointers split and decoded, flow ids as dense numbers,
// and for every node the convergence slots it feeds, so that a run step never parses a
// pointer, compares flow texts or searches a converge node's inputs.
#include "core/graph/routing_graph.hpp"

namespace tovik {

void precompute_run_tables(RoutingGraph& graph);

}  // namespace tovik
