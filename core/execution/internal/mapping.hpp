#pragma once
// The map-schema step: builds a new object from the item's value by the node's mappings.
#include <optional>

#include "core/execution/run_state.hpp"
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

namespace tovik {

std::optional<ExecutionError> apply_mappings(RunState& state, WorkItem&& item, const GraphNode& node,
                                             const node_kind::MapSchema& map_schema);

}  // namespace tovik
