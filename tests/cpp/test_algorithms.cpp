// Graph searches over adjacency lists: results, and walks that do not recurse.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/assessment/internal/graph_algorithms.hpp"

namespace tovik {
namespace {

using Components = std::vector<std::vector<std::size_t>>;

// Sorts each component and then the list of components, so a comparison ignores the order in which
// components and their members are produced.
Components sorted(Components components) {
    for (auto& component : components) std::sort(component.begin(), component.end());
    std::sort(components.begin(), components.end());
    return components;
}

TEST(Algorithms, ReachableFrom) {
    // Edges run 0 to 1, 1 to 2 and 3 to 0, and node 2 has no successors.
    const Adjacency graph{{1}, {2}, {}, {0}};
    struct Case {
        std::vector<std::size_t> starts;
        std::vector<bool> reached;
    };
    // Starts count as reached. No starts reach nothing, and a start at the sink 2 reaches only
    // itself. A repeated start at 3 reaches all four nodes through 3, 0, 1 and 2.
    const std::vector<Case> cases{
        {{0}, {true, true, true, false}},
        {{}, {false, false, false, false}},
        {{2}, {false, false, true, false}},
        {{3, 3}, {true, true, true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(reachable_from(graph, c.starts), c.reached);
}

TEST(Algorithms, TransposeKeepsOrderAndRepeats) {
    // Each edge u to v becomes v to u, listed by source index. The two edges 2 to 0 give node 0
    // the list {2, 2}, and node 2 gets {0, 1}.
    EXPECT_EQ(transpose({{1, 2}, {2}, {0, 0}}), (Adjacency{{2, 2}, {0}, {0, 1}}));
    EXPECT_EQ(transpose({}), Adjacency{});
}

// Builds the table the same way as the agreement test below: one add_node per list, followed by
// that node's successors.
SuccessorTable table_of(const Adjacency& adjacency) {
    SuccessorTable table;
    for (const auto& successors : adjacency) {
        table.add_node();
        for (std::size_t successor : successors) table.add_successor(successor);
    }
    return table;
}

// The smallest ready index first; a cycle leaves its nodes and those behind it out.
TEST(Algorithms, SmallestFirstOrder) {
    struct Case {
        Adjacency graph;
        std::vector<std::size_t> order;
    };
    // In {{}, {0}, {0}, {1, 2}} only 3 is ready at first. Taking it frees 1 and 2, so the smaller
    // 1 goes next, then 2, and 0 comes last once both edges into it are used. A self-loop keeps
    // its node from ever becoming ready.
    const std::vector<Case> cases{
        {{}, {}},
        {{{1, 2}, {3}, {3}, {}}, {0, 1, 2, 3}},
        {{{}, {0}, {0}, {1, 2}}, {3, 1, 2, 0}},
        {{{2}, {}, {1}, {0}}, {3, 0, 2, 1}},
        {{{3}, {3}, {}, {2}}, {0, 1, 3, 2}},
        {{{1}, {0}, {0}}, {2}},
        {{{0}}, {}},
    };
    // More than one word of ready bits, all ready at once, with backward edges.
    Adjacency wide(200);
    // Nodes 1 to 199 each point at 0, so all of them are ready from the start and come out in
    // index order, while 0 waits for all 199 edges.
    for (std::size_t k = 1; k < 200; ++k) wide[k].push_back(0);
    std::vector<std::size_t> wide_order;
    for (std::size_t k = 1; k < 200; ++k) wide_order.push_back(k);
    wide_order.push_back(0);
    for (const Case& c : cases) EXPECT_EQ(smallest_first_order(table_of(c.graph)), c.order);
    EXPECT_EQ(smallest_first_order(table_of(wide)), wide_order);
}

TEST(Algorithms, StronglyConnectedComponents) {
    struct Case {
        Adjacency graph;
        Components components;
    };
    // In the last case 1 and 2 form a cycle while 0 and 3 only lead into it, so each of them stays
    // alone. A self-loop still yields a one-node component.
    const std::vector<Case> cases{
        {{}, {}},
        {{{}}, {{0}}},
        {{{0}}, {{0}}},
        {{{1}, {0}, {2}, {}}, {{0, 1}, {2}, {3}}},
        {{{1, 2}, {3}, {3}, {}}, {{0}, {1}, {2}, {3}}},
        {{{1}, {2}, {0, 3}, {4}, {5}, {3}}, {{0, 1, 2}, {3, 4, 5}}},
        {{{1}, {2}, {1}, {2, 0}}, {{0}, {1, 2}, {3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(strongly_connected_components(c.graph)), c.components);
}

// The one-block lists give what the list of lists gives.
TEST(Algorithms, SuccessorTableAgreesWithAdjacency) {
    // Duplicate successors, self-loops and nodes without successors all occur among these graphs.
    const std::vector<Adjacency> graphs{
        {}, {{}}, {{0}}, {{1, 2}, {2}, {0, 0}}, {{1}, {0}, {2}, {}}, {{1}, {2}, {0, 3}, {4}, {5}, {3}}, {{}, {}, {1, 1, 0}},
    };
    for (const Adjacency& graph : graphs) {
        SuccessorTable table;
        for (const auto& successors : graph) {
            table.add_node();
            for (std::size_t successor : successors) table.add_successor(successor);
        }
        ASSERT_EQ(table.size(), graph.size());
        EXPECT_EQ(table.to_adjacency(), graph);
        std::size_t node = 0;
        // Iterating the table yields each node's successor range in node order.
        for (const auto& successors : table) {
            EXPECT_TRUE(std::equal(successors.begin(), successors.end(), graph[node].begin(), graph[node].end()));
            ++node;
        }
        EXPECT_EQ(node, graph.size());
        EXPECT_EQ(table.transposed().to_adjacency(), transpose(graph));
        // Component numbers must match exactly, not just as groupings.
        EXPECT_EQ(component_numbers(table, table.transposed()), component_numbers(graph, transpose(graph)));
        for (std::size_t start = 0; start < graph.size(); ++start) {
            EXPECT_EQ(reachable_from(table, {start}), reachable_from(graph, {start}));
        }
    }
}

TEST(Algorithms, LongGraphsNeedNoCallDepth) {
    // A walk that recursed once per node would need a million nested calls on this chain.
    constexpr std::size_t kCount = 1'000'000;
    Adjacency chain(kCount);
    for (std::size_t i = 0; i + 1 < kCount; ++i) chain[i].push_back(i + 1);
    const std::vector<bool> reached = reachable_from(chain, {0});
    EXPECT_EQ(std::count(reached.begin(), reached.end(), true), static_cast<long>(kCount));
    // In a chain without back edges every node is its own component.
    EXPECT_EQ(strongly_connected_components(chain).size(), kCount);
    EXPECT_EQ(reachable_from(transpose(chain), {kCount - 1}), reached);

    // One edge from the last node back to 0 closes the chain into a ring, merging every node into
    // a single component.
    chain.back().push_back(0);
    const Components ring = strongly_connected_components(chain);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring.front().size(), kCount);
}

}  // namespace
}  // namespace tovik
