#pragma once
// Markdown document with a Mermaid flowchart, reading guide and node details.
#include <string>

#include "core/graph/routing_graph.hpp"

namespace tovik {

std::string render_diagram(const RoutingGraph& graph);

}  // namespace tovik
