#pragma once
// Graph searches over an adjacency of node indices. Every walk keeps its own
// stack on the heap, so a long chain of nodes costs memory, never call depth.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovik {

using Adjacency = std::vector<std::vector<std::size_t>>;

// The same lists in one block, for graphs built once in node order: two
// allocations for the whole graph instead of one per node, and 32-bit entries,
// since the node and edge counts of a specification stay below 2^32.
class SuccessorTable {
public:
    using Index = std::uint32_t;

    // Begins the list of the next node.
    void add_node() { offsets_.push_back(static_cast<Index>(successors_.size())); }
    // Appends to the list of the node added last.
    void add_successor(std::size_t successor) { successors_.push_back(static_cast<Index>(successor)); }
    void reserve(std::size_t nodes, std::size_t successors) {
        offsets_.reserve(nodes);
        successors_.reserve(successors);
    }

    std::size_t size() const { return offsets_.size(); }
    std::span<const Index> operator[](std::size_t node) const {
        const std::size_t end = node + 1 < offsets_.size() ? offsets_[node + 1] : successors_.size();
        return {successors_.data() + offsets_[node], end - offsets_[node]};
    }
    // The lists in node order, each as a span.
    class RowIterator {
    public:
        RowIterator(const SuccessorTable& table, std::size_t node) : table_(&table), node_(node) {}
        std::span<const Index> operator*() const { return (*table_)[node_]; }
        RowIterator& operator++() {
            ++node_;
            return *this;
        }
        bool operator==(const RowIterator& other) const { return node_ == other.node_; }

    private:
        const SuccessorTable* table_;
        std::size_t node_;
    };
    RowIterator begin() const { return RowIterator(*this, 0); }
    RowIterator end() const { return RowIterator(*this, size()); }

    Adjacency to_adjacency() const;
    // The predecessor lists, ordered as transpose() orders them.
    SuccessorTable transposed() const;

private:
    std::vector<Index> offsets_;  // where each node's list begins
    std::vector<Index> successors_;
};

// True when every edge leads from a node to one of a higher index: then the
// graph has no cycle and the indices are a topological order.
bool edges_lead_forward(const SuccessorTable& successors);

// Kahn's method, always taking the smallest ready index: every node of an acyclic
// graph in the lexicographically smallest topological order; fewer nodes when
// the graph has a cycle.
std::vector<std::size_t> smallest_first_order(const SuccessorTable& successors);
// The same order with 32-bit entries, as the checks' per-node tables hold indices.
std::vector<std::uint32_t> processing_order(const SuccessorTable& successors);

// One flag per node: set when some start index reaches the node.
std::vector<bool> reachable_from(const Adjacency& adjacency, const std::vector<std::size_t>& starts);
std::vector<bool> reachable_from(const SuccessorTable& successors, const std::vector<std::size_t>& starts);

// For every node u in ascending order and every successor v of u in list order, u is appended to v's list.
Adjacency transpose(const Adjacency& adjacency);

// The strongly connected components, each a list of node indices; neither order is meaningful.
std::vector<std::vector<std::size_t>> strongly_connected_components(const Adjacency& adjacency);
// For every node, the number of its strongly connected component (numbered from 0
// in order of discovery), for a caller that already holds transpose(adjacency).
std::vector<std::size_t> component_numbers(const Adjacency& adjacency, const Adjacency& reversed);
std::vector<std::size_t> component_numbers(const SuccessorTable& successors, const SuccessorTable& reversed);

}  // namespace tovik
