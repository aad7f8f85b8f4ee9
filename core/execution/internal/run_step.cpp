/*
 * Bounds-checked run-table lookup, plus the hand-off of a finished node's value that ends each
 * step.
 */
#include "core/execution/internal/run_step.hpp"

#include <utility>

#include "core/json/internal_error.hpp"

namespace tovik {

const NodeRunTable& run_table(const RoutingGraph& graph, NodeIndex node) {
    if (node >= graph.run.nodes.size()) internal_stop("compiled graph has run tables");
    return graph.run.nodes[node];
}

void complete_node(RunState& state, NodeIndex node, std::optional<NodeIndex> next, JsonValue value, FlowStack flows) {
    // The output node ends its path: its value becomes the run's output and nothing is queued,
    // even when next is set.
    if (node == state.graph->output) {
        state.output = std::move(value);
        return;
    }
    if (!next) internal_stop("validated non-output next");
    state.queue.emplace_back(node, std::move(flows), std::nullopt, std::move(value), *next);
}

}  // namespace tovik
