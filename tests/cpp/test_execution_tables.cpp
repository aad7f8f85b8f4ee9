// The engine's own containers and the pointers the compiler decodes for it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/execution/flow_stack.hpp"
#include "core/execution/pending_table.hpp"
#include "core/execution/ring_queue.hpp"
#include "core/graph/run_tables.hpp"
#include "core/json/pointer.hpp"
#include "tests/cpp/test_execution_support.hpp"

namespace tovik {
namespace {

using test::json;

// Resolving through parse_pointer must agree with resolving the text directly, for found and
// missing pointers alike: the ~0 and ~1 escapes, the key "01" and the index 01, -, +1, an index
// one past the largest 64-bit value, empty tokens, the bad escapes ~2 and ~, and a text without a
// leading slash.
TEST(PointerPath, ResolvesAsThePointerText) {
    const JsonValue document = json(R"({"a": {"b": [10, 20, {"c~/d": 1}], "": {"": 2}, "0": "zero"},
                                        "01": "leading", "~": "tilde", "/": "slash"})");
    const char* const pointers[] = {
        "", "/a", "/a/b", "/a/b/0", "/a/b/1", "/a/b/2/c~0~1d", "/a/b/3", "/a/b/01", "/a/b/-", "/a/b/+1",
        "/a/b/18446744073709551616", "/a/", "/a//", "/a/0", "/01", "/~0", "/~1", "/~2", "/a/~", "a", "/x/y",
        "/a/b/0/z", "/a/b/2/c~0~1d/e",
    };
    for (const char* pointer : pointers) {
        SCOPED_TRACE(pointer);
        EXPECT_EQ(resolve_pointer(document, parse_pointer(pointer)), resolve_pointer(document, pointer));
    }
}

// Ticket t is taken at t + 3 unless t is a multiple of 100, so 0, 100, up to 4900 stay: 50
// tickets.
TEST(PendingTable, OldTicketsStayFoundWhileLaterOnesComeAndGo) {
    PendingTable<std::uint64_t, std::string> table;
    const auto name = [](std::uint64_t ticket) { return std::to_string(ticket); };
    // Every 100th ticket stays pending, as the tickets of a failed call do; the others are
    // taken soon after they are issued, so the window empties behind the kept ones.
    for (std::uint64_t ticket = 0; ticket < 5000; ++ticket) {
        table.insert(ticket, name(ticket));
        const std::uint64_t earlier = ticket - 3;
        // For the first three tickets, earlier wraps around as an unsigned value; the ticket >= 3
        // check keeps that value from being used.
        if (ticket >= 3 && earlier % 100 != 0) {
            ASSERT_EQ(table.take(earlier).value(), name(earlier));
        }
    }
    // The last three tickets lie beyond the loop's reach and must be taken by hand.
    for (std::uint64_t ticket = 4997; ticket < 5000; ++ticket) ASSERT_TRUE(table.take(ticket).has_value());
    EXPECT_EQ(table.size(), 50u);
    for (std::uint64_t ticket = 0; ticket < 5000; ++ticket) {
        const std::string* found = table.find(ticket);
        ASSERT_EQ(found != nullptr, ticket % 100 == 0) << ticket;
        if (found != nullptr) {
            EXPECT_EQ(*found, name(ticket));
        }
    }
    EXPECT_FALSE(table.take(1).has_value());
    // Taking 4900 drops the size to 49, and inserting 5000 brings it back to 50.
    EXPECT_EQ(table.take(4900).value(), "4900");
    EXPECT_EQ(table.find(4900), nullptr);
    EXPECT_FALSE(table.take(4900).has_value());
    table.insert(5000, "5000");
    EXPECT_EQ(table.at(5000), "5000");
    EXPECT_EQ(table.at(0), "0");
    EXPECT_EQ(table.size(), 50u);
}

TEST(RingQueue, KeepsOrderWhileGrowingAndShrinking) {
    RingQueue<std::string> queue;
    int pushed = 0, popped = 0;
    // Bursts wider than the ring, each drained far enough that the ring halves, so that the
    // elements move between rings while the head sits anywhere.
    for (int burst : {5, 1000, 3, 700, 1, 2000}) {
        for (int i = 0; i < burst; ++i) queue.push_back(std::to_string(pushed++));
        // keep is a hundredth of the burst, so 1000 leaves 10 and 2000 leaves 20, and the
        // leftovers carry over into the next burst.
        const int keep = burst / 100;
        while (static_cast<int>(queue.size()) > keep) ASSERT_EQ(queue.pop_front(), std::to_string(popped++));
        if (!queue.empty()) {
            // The front must be the oldest element not yet popped.
            ASSERT_EQ(queue[0], std::to_string(popped));
        }
    }
    while (!queue.empty()) ASSERT_EQ(queue.pop_front(), std::to_string(popped++));
    EXPECT_EQ(popped, pushed);
}

TEST(FlowStack, KeepsItsIdsBeyondTheInlineCapacity) {
    FlowStack flows;
    for (FlowId id = 0; id < 10; ++id) flows.push_back(id % 4);  // 0 1 2 3 0 1 2 3 0 1
    FlowStack copy = flows;
    // Removes the 2 at position 6, the innermost one; the 2 at position 2 stays.
    copy.erase_innermost(2);
    copy.erase_innermost(7);  // absent: unchanged
    EXPECT_EQ(copy, (FlowStack{0, 1, 2, 3, 0, 1, 3, 0, 1}));
    FlowStack prefix{0, 1, 2, 3, 0, 1, 2, 9};
    // The stacks first differ at position 7, 9 against 3, so seven ids remain.
    prefix.keep_common_prefix(flows);
    EXPECT_EQ(prefix, (FlowStack{0, 1, 2, 3, 0, 1, 2}));
    FlowStack moved = std::move(flows);
    EXPECT_EQ(moved.size(), 10u);
    // Moving leaves the source empty even with more ids than the inline capacity.
    EXPECT_TRUE(flows.empty());
    flows = moved;
    EXPECT_EQ(flows, moved);
}

// Flow ids follow first appearance: branches x and y, then z, which only the converge node names.
// Node b is named by inputs y and z, at slots 0 and 2, but only the first is recorded; a is input
// x, slot 1. The graph is compiled unchecked because b is listed twice.
TEST(RunTables, FlowIdsAndConvergenceSlots) {
    const GraphHandle graph = test::compile_unchecked(R"({"entry": "split", "output": "join", "nodes": [
      {"id": "split", "type": "fan-out", "branches": [{"id": "x", "target": "a"}, {"id": "y", "target": "b"}]},
      {"id": "a", "type": "task", "task": "t", "next": "join"},
      {"id": "b", "type": "task", "task": "t", "next": "join"},
      {"id": "join", "type": "converge", "inputs": {"y": "b", "x": "a", "z": "b"}}]})");
    const RunTables& run = graph->run;
    EXPECT_EQ(run.flow_names, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(run.nodes[0].flows, (std::vector<FlowId>{0, 1}));
    EXPECT_EQ(run.nodes[3].flows, (std::vector<FlowId>{1, 0, 2}));
    ASSERT_EQ(run.nodes[1].converge_slots.size(), 1u);
    EXPECT_EQ(run.nodes[1].converge_slots[0].slot, 1u);
    ASSERT_EQ(run.nodes[2].converge_slots.size(), 1u);  // the first input naming b
    EXPECT_EQ(run.nodes[2].converge_slots[0].slot, 0u);
    EXPECT_TRUE(run.nodes[0].converge_slots.empty());
}

}  // namespace
}  // namespace tovik
