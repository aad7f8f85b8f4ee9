#pragma once
// The diagram's text pieces: edge lines, numbers, route shares and escapes.
// Internal to the renderer; its tests use them too.
#include <string>
#include <string_view>
#include <vector>

#include "core/graph/routing_graph.hpp"
#include "core/json/numbers.hpp"
#include "core/json/value.hpp"

namespace tovik {

enum class EdgeStyle { Solid, Dotted, Thick };

// One edge line from node `from` to node `to`; the label (if any) is escaped here.
void write_edge(std::string& out, NodeIndex from, NodeIndex to, const std::string* label, EdgeStyle style);

// Integer in decimal; Float as its shortest round-trip digits, written positionally.
std::string number_text(const Number& number);

// The percentage label of every route, in route order ("50%", "33.3%").
std::vector<std::string> route_shares(const std::vector<Route>& routes);

std::string escape_mermaid_label(std::string_view text);
std::string escape_markdown_cell(std::string_view text);

}  // namespace tovik
