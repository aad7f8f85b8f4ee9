#pragma once
// What the engine's steps share and nothing outside the engine uses.
#include <optional>

#include "core/execution/flow_stack.hpp"
#include "core/execution/run_state.hpp"
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

namespace tovik {

// The node's run table from the graph's compiled tables.
const NodeRunTable& run_table(const RoutingGraph& graph, NodeIndex node);

// Hands a finished node's value to its next node, or makes it the
// run's output.
void complete_node(RunState& state, NodeIndex node, std::optional<NodeIndex> next, JsonValue value, FlowStack flows);

}  // namespace tovik
