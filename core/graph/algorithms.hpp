#pragma once
// Graph searches over an adjacency of node indices. Every walk keeps its own
// stack on the heap, so a long chain of nodes costs memory, never call depth.
#include <cstddef>
#include <vector>

namespace tovik {

using Adjacency = std::vector<std::vector<std::size_t>>;

// One flag per node: set when some start index reaches the node.
std::vector<bool> reachable_from(const Adjacency& adjacency, const std::vector<std::size_t>& starts);

// For every node u in ascending order and every successor v of u in list order, u is appended to v's list.
Adjacency transpose(const Adjacency& adjacency);

// The strongly connected components, each a list of node indices; neither order is meaningful.
std::vector<std::vector<std::size_t>> strongly_connected_components(const Adjacency& adjacency);
// For every node, the number of its strongly connected component (numbered from 0
// in order of discovery), for a caller that already holds transpose(adjacency).
std::vector<std::size_t> component_numbers(const Adjacency& adjacency, const Adjacency& reversed);

}  // namespace tovik
