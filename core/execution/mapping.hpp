#pragma once
// The map-schema step: builds a new object from the item's value by the node's mappings.
#include <optional>
#include <string_view>

#include "core/execution/state.hpp"
#include "core/json_value.hpp"
#include "core/routing_graph.hpp"

namespace tovik {

std::optional<ExecutionError> apply_mappings(RunState& state, WorkItem&& item, const GraphNode& node,
                                             const node_kind::MapSchema& map_schema);

// Sets the member that the target pointer names in `root`, creating the objects on the
// way; every token is an object key. Walks the tokens in a loop, however deep the target.
void insert_at_target(JsonObject& root, std::string_view target, JsonValue value);

}  // namespace tovik
