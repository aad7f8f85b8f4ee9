#pragma once
// Compiles a specification without issues into the RoutingGraph; none on any failure.
#include <optional>

#include "core/json_value.hpp"
#include "core/routing_graph.hpp"

namespace tovik {

std::optional<RoutingGraph> compile_graph(const JsonValue& specification);

}  // namespace tovik
