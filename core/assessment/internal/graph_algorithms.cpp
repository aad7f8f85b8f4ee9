/*
 * Graph searches used by the specification checks. A node is an index from 0 to one below the node
 * count, and it works over two kinds of successor list: the per-node vectors of Adjacency and the
 * flat 32-bit SuccessorTable. Reachability and Kosaraju's component search are templates, so both
 * kinds share one body. The topological order uses Kahn's method. It takes the smallest ready node
 * from ReadySet, a bit set in levels, and skips all of that work when every edge already points to
 * a later index. transposed() and transpose() list each node's predecessors in the same order, so
 * results match whichever kind the caller holds.
 */
#include "core/assessment/internal/graph_algorithms.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace tovik {

namespace {

// The searches below serve both forms of successor lists.
template <class Graph>
std::vector<bool> reachable(const Graph& adjacency, const std::vector<std::size_t>& starts) {
    // Every start and every successor must be below adjacency.size(), because they index `reached`
    // directly.
    std::vector<bool> reached(adjacency.size(), false);
    // The starts are pushed in reverse so that the first start is popped and walked first.
    std::vector<std::size_t> stack(starts.rbegin(), starts.rend());
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        // A node can sit on the stack more than once, for example when two predecessors push it
        // before it is popped. This check makes the later copies do nothing. Repeated starts are
        // harmless for the same reason.
        if (reached[node]) continue;
        reached[node] = true;
        for (std::size_t successor : adjacency[node]) {
            if (!reached[successor]) stack.push_back(successor);
        }
    }
    return reached;
}

// A set of node indices that yields its smallest member in a few word steps:
// one bit per node, and above each level one bit per nonzero word below it,
// all levels in one block.
class ReadySet {
public:
    // Each level has one bit for each word of the level below, and levels are added until one word
    // remains. For example, 5000 nodes need 79 words, then 2, then 1: three levels and 82 words. A
    // count of 0 still gets a single word, so empty() always has a word to read.
    explicit ReadySet(std::size_t count) {
        std::size_t words = 0;
        std::size_t bits = count;
        do {
            bits = std::max<std::size_t>((bits + 63) / 64, 1);
            start_[levels_++] = words;
            words += bits;
        } while (bits > 1);
        words_.assign(words, 0);
    }
    // The last word is the single top-level word, and it is zero only when no bit below it is set.
    bool empty() const { return words_.back() == 0; }
    void insert(std::size_t index) {
        for (std::size_t level = 0; level < levels_; ++level) {
            std::uint64_t& word = words_[start_[level] + index / 64];
            const bool was_empty = word == 0;
            word |= std::uint64_t{1} << (index % 64);
            // If the word already had a bit set, the summary bit for it is set at every higher
            // level, so the climb stops here. Inserting a member that is already present changes
            // nothing.
            if (!was_empty) return;
            index /= 64;
        }
    }
    // Removes and returns the smallest member; the set must not be empty.
    std::size_t take_smallest() {
        std::size_t index = 0;
        // The search goes down from the top level, and each step takes the lowest set bit as the
        // next 64-way digit. Example with 200 nodes (two levels) holding {3, 130}: the top word
        // has bits 0 and 2, so the first digit is 0; node word 0 has bit 3, so the result is
        // 0*64+3 = 3.
        for (std::size_t level = levels_; level-- > 0;) {
            index = index * 64 + static_cast<std::size_t>(std::countr_zero(words_[start_[level] + index]));
        }
        const std::size_t smallest = index;
        // The bit is cleared going upward, and the climb stops at the first word that is still
        // nonzero. In the example, clearing bit 3 empties node word 0, so top bit 0 is cleared;
        // top bit 2 remains for 130.
        for (std::size_t level = 0; level < levels_; ++level) {
            std::uint64_t& word = words_[start_[level] + index / 64];
            word &= ~(std::uint64_t{1} << (index % 64));
            if (word != 0) break;
            index /= 64;
        }
        return smallest;
    }

private:
    std::vector<std::uint64_t> words_;
    // Each level has a 64th of the words of the one below, so even a 64-bit count needs at most 11
    // levels.
    std::size_t start_[12] = {};  // where each level begins, the node bits first
    std::size_t levels_ = 0;
};

}  // namespace

// A self-loop (successor == node) also fails the strict test, and the outer loop stops at the
// first failing node.
bool edges_lead_forward(const SuccessorTable& successors) {
    bool forward = true;
    for (std::size_t node = 0; node < successors.size() && forward; ++node) {
        for (std::size_t successor : successors[node]) forward = forward && successor > node;
    }
    return forward;
}

namespace {

template <class Index>
std::vector<Index> smallest_first(const SuccessorTable& successors) {
    const std::size_t count = successors.size();
    // When every edge leads to a later index (nodes listed in the order they
    // run, as most are), the smallest ready index is always the next one.
    if (edges_lead_forward(successors)) {
        std::vector<Index> order(count);
        for (std::size_t node = 0; node < count; ++node) order[node] = static_cast<Index>(node);
        return order;
    }
    // Counts use the table's 32-bit index type, which matches its entry width.
    std::vector<SuccessorTable::Index> in_degree(count, 0);
    for (std::size_t node = 0; node < count; ++node) {
        for (std::size_t successor : successors[node]) ++in_degree[successor];
    }
    // ReadySet always yields the smallest ready index. That is what makes this order the
    // lexicographically smallest one, and it makes the result depend only on the edges.
    ReadySet ready(count);
    for (std::size_t node = 0; node < count; ++node) {
        if (in_degree[node] == 0) ready.insert(node);
    }
    std::vector<Index> order;
    order.reserve(count);
    // Example with edges 1→0 and 2→0: node 0 has in-degree 2, so ready = {1, 2}. Taking 1 leaves
    // node 0 at in-degree 1; taking 2 brings it to 0 and inserts it. The order is 1, 2, 0.
    while (!ready.empty()) {
        const std::size_t node = ready.take_smallest();
        order.push_back(static_cast<Index>(node));
        for (std::size_t successor : successors[node]) {
            if (--in_degree[successor] == 0) ready.insert(successor);
        }
    }
    // Nodes on a cycle never reach in-degree 0, so they and every node downstream of them are
    // missing, and the result is shorter than `count`.
    return order;
}

}  // namespace

std::vector<std::size_t> smallest_first_order(const SuccessorTable& successors) {
    return smallest_first<std::size_t>(successors);
}

std::vector<std::uint32_t> processing_order(const SuccessorTable& successors) {
    return smallest_first<std::uint32_t>(successors);
}

std::vector<bool> reachable_from(const Adjacency& adjacency, const std::vector<std::size_t>& starts) {
    return reachable(adjacency, starts);
}

std::vector<bool> reachable_from(const SuccessorTable& successors, const std::vector<std::size_t>& starts) {
    return reachable(successors, starts);
}

Adjacency SuccessorTable::to_adjacency() const {
    Adjacency adjacency(size());
    for (std::size_t node = 0; node < size(); ++node) {
        const std::span<const Index> list = (*this)[node];
        adjacency[node].assign(list.begin(), list.end());
    }
    return adjacency;
}

// The result's predecessor lists are ascending, because sources are placed in node order.
SuccessorTable SuccessorTable::transposed() const {
    // Counting sort by successor: node u ascending, each list in order, as transpose(Adjacency) orders.
    const SuccessorTable& successors = *this;
    const std::size_t count = successors.size();
    // starts[v+1] first counts the edges into v. After the prefix sum, starts[v] is where v's
    // predecessors begin in `placed`, and starts[count] is the total number of edges.
    std::vector<Index> starts(count + 1, 0);
    std::size_t edges = 0;
    for (std::size_t node = 0; node < count; ++node) {
        for (std::size_t successor : successors[node]) ++starts[successor + 1];
        edges += successors[node].size();
    }
    for (std::size_t node = 0; node < count; ++node) starts[node + 1] += starts[node];
    std::vector<Index> placed(edges);
    // `fill` is the next free slot for each target. Example: for 0→[2,1] and 1→[2], starts becomes
    // [0,0,1,3], so node 1 gets [0] and node 2 gets [0,1].
    std::vector<Index> fill(starts.begin(), starts.end() - 1);
    for (std::size_t node = 0; node < count; ++node) {
        for (std::size_t successor : successors[node]) placed[fill[successor]++] = static_cast<Index>(node);
    }
    SuccessorTable reversed;
    reversed.reserve(count, edges);
    for (std::size_t node = 0; node < count; ++node) {
        reversed.add_node();
        for (std::size_t at = starts[node]; at < starts[node + 1]; ++at) reversed.add_successor(placed[at]);
    }
    return reversed;
}

Adjacency transpose(const Adjacency& adjacency) {
    std::vector<std::size_t> in_degree(adjacency.size(), 0);
    for (const auto& successors : adjacency) {
        for (std::size_t successor : successors) ++in_degree[successor];
    }
    Adjacency reversed(adjacency.size());
    // Each list is reserved to its exact in-degree, so the push loop below never regrows one.
    for (std::size_t node = 0; node < adjacency.size(); ++node) reversed[node].reserve(in_degree[node]);
    for (std::size_t node = 0; node < adjacency.size(); ++node) {
        for (std::size_t successor : adjacency[node]) reversed[successor].push_back(node);
    }
    return reversed;
}

// Component numbers are not seen in ascending node order: node 0 may have number 3 before any node
// has number 1. So the list is grown to fit the number rather than appended to.
std::vector<std::vector<std::size_t>> strongly_connected_components(const Adjacency& adjacency) {
    const std::vector<std::size_t> numbers = component_numbers(adjacency, transpose(adjacency));
    std::vector<std::vector<std::size_t>> components;
    for (std::size_t node = 0; node < numbers.size(); ++node) {
        if (numbers[node] >= components.size()) components.resize(numbers[node] + 1);
        components[numbers[node]].push_back(node);
    }
    return components;
}

namespace {

// Kosaraju: finish order of a depth-first walk, then walks of the reversed graph
// in reverse finish order; each of those walks is one component.
template <class Graph>
std::vector<std::size_t> components_of(const Graph& adjacency, const Graph& reversed) {
    const std::size_t count = adjacency.size();
    std::vector<bool> visited(count, false);
    std::vector<std::size_t> finish_order;
    finish_order.reserve(count);
    // Each entry keeps its own position in its successor list, so the walk resumes where it left
    // off without recursion.
    std::vector<std::pair<std::size_t, std::size_t>> walk;  // node, position of its next successor
    for (std::size_t root = 0; root < count; ++root) {
        if (visited[root]) continue;
        visited[root] = true;
        walk.emplace_back(root, 0);
        while (!walk.empty()) {
            // These references point into `walk`. The successor is read, and the position
            // advanced, before emplace_back can move the vector. They are bound again on every
            // pass.
            auto& [node, position] = walk.back();
            const auto& successors = adjacency[node];
            if (position < successors.size()) {
                const std::size_t successor = successors[position++];
                if (!visited[successor]) {
                    // A node is marked when it is pushed, not when it is popped, so each node
                    // enters the walk at most once.
                    visited[successor] = true;
                    walk.emplace_back(successor, 0);
                }
            } else {
                // A node finishes only after all of its successors have been explored. The reverse
                // of this order therefore starts each component walk in a component with no
                // unvisited edges into it from the components still left.
                finish_order.push_back(node);
                walk.pop_back();
            }
        }
    }

    // The largest size_t marks a node that has no component yet. A real number is always below the
    // node count.
    constexpr std::size_t kUnnumbered = static_cast<std::size_t>(-1);
    std::vector<std::size_t> numbers(count, kUnnumbered);
    std::size_t components = 0;
    std::vector<std::size_t> stack;
    for (auto it = finish_order.rbegin(); it != finish_order.rend(); ++it) {
        if (numbers[*it] != kUnnumbered) continue;
        // Each walk over the reversed graph from an unnumbered node reaches only its own
        // component, because every component that could leak into it has already been numbered.
        numbers[*it] = components;
        stack.push_back(*it);
        while (!stack.empty()) {
            const std::size_t node = stack.back();
            stack.pop_back();
            for (std::size_t predecessor : reversed[node]) {
                if (numbers[predecessor] == kUnnumbered) {
                    numbers[predecessor] = components;
                    stack.push_back(predecessor);
                }
            }
        }
        ++components;
    }
    return numbers;
}

}  // namespace

// `reversed` must be the transpose of `adjacency`. A caller that already holds it saves building
// it again.
std::vector<std::size_t> component_numbers(const Adjacency& adjacency, const Adjacency& reversed) {
    return components_of(adjacency, reversed);
}

std::vector<std::size_t> component_numbers(const SuccessorTable& successors, const SuccessorTable& reversed) {
    return components_of(successors, reversed);
}

}  // namespace tovik
