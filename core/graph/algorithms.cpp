/*
 * Iterative walks over an adjacency list of node indices: reachability from a set of starts, the
 * reversed graph, and strongly connected components, which take one walk over the graph and one
 * over its transpose. Every index in a successor list must be below the adjacency's size, since
 * each is used to index the per-node vectors.
 */
#include "core/graph/algorithms.hpp"

#include <utility>

namespace tovik {

std::vector<bool> reachable_from(const Adjacency& adjacency, const std::vector<std::size_t>& starts) {
    std::vector<bool> reached(adjacency.size(), false);
    // Starts are pushed in reverse so that the first start is popped and walked first; a repeated
    // start is skipped by the reached check.
    std::vector<std::size_t> stack(starts.rbegin(), starts.rend());
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        // A node can be pushed several times before it is popped, so it is marked on popping, and
        // later copies are dropped here.
        if (reached[node]) continue;
        reached[node] = true;
        for (std::size_t successor : adjacency[node]) {
            if (!reached[successor]) stack.push_back(successor);
        }
    }
    return reached;
}

Adjacency transpose(const Adjacency& adjacency) {
    // Counting in-degrees first lets every reversed list reserve its exact size; for edges 0→2 and
    // 1→2, in_degree[2] is 2 and reversed[2] becomes {0, 1}.
    std::vector<std::size_t> in_degree(adjacency.size(), 0);
    for (const auto& successors : adjacency) {
        for (std::size_t successor : successors) ++in_degree[successor];
    }
    Adjacency reversed(adjacency.size());
    for (std::size_t node = 0; node < adjacency.size(); ++node) reversed[node].reserve(in_degree[node]);
    for (std::size_t node = 0; node < adjacency.size(); ++node) {
        for (std::size_t successor : adjacency[node]) reversed[successor].push_back(node);
    }
    return reversed;
}

// Kosaraju: finish order of a depth-first walk, then walks of the reversed graph
// in reverse finish order; each of those walks is one component.
std::vector<std::vector<std::size_t>> strongly_connected_components(const Adjacency& adjacency) {
    const std::size_t count = adjacency.size();
    std::vector<bool> visited(count, false);
    std::vector<std::size_t> finish_order;
    finish_order.reserve(count);
    std::vector<std::pair<std::size_t, std::size_t>> walk;  // node, position of its next successor
    for (std::size_t root = 0; root < count; ++root) {
        if (visited[root]) continue;
        visited[root] = true;
        walk.emplace_back(root, 0);
        while (!walk.empty()) {
            // The reference is taken afresh each pass, because emplace_back below may move the
            // vector's storage; position++ advances the pair on the stack in place.
            auto& [node, position] = walk.back();
            const auto& successors = adjacency[node];
            if (position < successors.size()) {
                const std::size_t successor = successors[position++];
                if (!visited[successor]) {
                    visited[successor] = true;
                    walk.emplace_back(successor, 0);
                }
            } else {
                // A node is appended only after every successor has been tried, so finish_order is
                // a post-order of the walk.
                finish_order.push_back(node);
                walk.pop_back();
            }
        }
    }

    const Adjacency reversed = transpose(adjacency);
    std::vector<bool> marked(count, false);
    std::vector<std::vector<std::size_t>> components;
    std::vector<std::size_t> stack;
    // Each walk from an unmarked node in reverse finish order, over the reversed graph, stays
    // inside one component, because the nodes of components found earlier are already marked.
    for (auto it = finish_order.rbegin(); it != finish_order.rend(); ++it) {
        if (marked[*it]) continue;
        std::vector<std::size_t> component;
        marked[*it] = true;
        stack.push_back(*it);
        while (!stack.empty()) {
            const std::size_t node = stack.back();
            stack.pop_back();
            component.push_back(node);
            for (std::size_t predecessor : reversed[node]) {
                if (!marked[predecessor]) {
                    marked[predecessor] = true;
                    stack.push_back(predecessor);
                }
            }
        }
        components.push_back(std::move(component));
    }
    return components;
}

}  // namespace tovik
