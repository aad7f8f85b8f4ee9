#pragma once
// Structural checks of one element of `nodes`.
#include <cstddef>

#include "core/assessment/issue.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/json/text_map.hpp"
#include "core/json/value.hpp"

namespace tovik {

// Checks the elements of `nodes` one by one. Each node's members are read in
// one walk, which also records the node's facts for the graph-semantic checks;
// the few lookup tables the checks need are kept from node to node.
class NodeChecker {
public:
    // Checks element `index` and records its facts in graph.nodes[index]
    // and the flat lists; the nodes must be checked in index order.
    void check(const JsonValue& node, std::size_t index, GraphFacts& graph, IssueList& issues);

private:
    TextMap<bool> seen_;
};

bool has_repeated_string(const JsonArray& values);

}  // namespace tovik
