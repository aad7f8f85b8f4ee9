// The steps that build values: map-schema mappings and converge merges.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/execution/drive_run.hpp"
#include "core/json/internal_error.hpp"
#include "test_execution_support.hpp"

namespace tovik {
namespace {

using test::compile_unchecked;
using test::compile_valid;
using test::expect_error;
using test::expect_result;
using test::json;
using test::node_named;
using test::show;

// One map-schema node, entry and output at once, with the given mappings.
std::string shaper(std::string_view mappings) {
    // The one node is both entry and output, so a run ends with the built object as its output and
    // issues no task request. The mappings text is spliced in as it is, so it must be a JSON array
    // for the specification to read.
    return R"({"entry": "shape", "output": "shape", "nodes": [{"id": "shape", "type": "map-schema", "mappings": )" +
           std::string(mappings) + "}]}";
}

// One row of the table below. BuildsOrFails runs the payload through a shaper node and compares
// either the rendered output or the four failure fields with the row; an empty error means the row
// expects success.
struct MappingCase {
    std::string_view name;
    std::string_view mappings;
    std::string_view payload;
    std::string_view output;  // empty when the mapping fails
    std::string_view error;   // the failure's fields: target, source, expected type, reason
    bool checked = true;      // false: a graph that the assessment refuses
};

// Traces: "/e//f" splits into the tokens e, empty and f, so it nests {"e":{"":{"f":5}}}; "/" is
// one empty key; ~1 and ~0 decode to / and ~. A payload 2.0 passes as integer and still renders
// 2.0. Output members follow mapping order, not payload order, and the parent made by /a/x is
// reused by /a/y. In the last row /two fails first, so the missing /nothing is never reported.
const MappingCase kMappingCases[] = {
    {"default when the source names nothing",
     R"([{"target": "/v", "path-to-source": "/a", "default": 0, "type": "number"}])", "{}", R"({"v":0})", ""},
    {"found value of the wrong type is not replaced by the default",
     R"([{"target": "/v", "path-to-source": "/a", "default": 0, "type": "number"}])", R"({"a": "s"})", "",
     "/v /a number type_mismatch"},
    {"no value and no default", R"([{"target": "/v", "path-to-source": "/missing", "type": "string"}])",
     R"({"a": 1})", "", "/v /missing string source_missing"},
    {"failing default without a source", R"([{"target": "/v", "default": "x", "type": "number"}])", "{}", "",
     "/v none number type_mismatch", false},
    {"empty source copies the whole value", R"([{"target": "/all", "path-to-source": "", "type": "object"}])",
     R"({"a": [1, {"b": null}]})", R"({"all":{"a":[1,{"b":null}]}})", ""},
    {"integer keeps a Float without fraction",
     R"([{"target": "/n", "path-to-source": "/n", "type": "integer"}])", R"({"n": 2.0})", R"({"n":2.0})", ""},
    {"integer refuses a fraction", R"([{"target": "/n", "path-to-source": "/n", "type": "integer"}])",
     R"({"n": 2.5})", "", "/n /n integer type_mismatch"},
    {"every type by its variant", R"([
       {"target": "/o", "path-to-source": "/o", "type": "object"},
       {"target": "/a", "path-to-source": "/a", "type": "array"},
       {"target": "/s", "path-to-source": "/s", "type": "string"},
       {"target": "/f", "path-to-source": "/f", "type": "number"},
       {"target": "/i", "path-to-source": "/i", "type": "number"},
       {"target": "/b", "path-to-source": "/b", "type": "boolean"},
       {"target": "/z", "path-to-source": "/z", "type": "null"}])",
     R"({"z": null, "b": false, "i": -3, "f": 0.5, "s": "", "a": [], "o": {}})",
     R"({"o":{},"a":[],"s":"","f":0.5,"i":-3,"b":false,"z":null})", ""},
    {"null is no object", R"([{"target": "/o", "path-to-source": "/o", "type": "object"}])", R"({"o": null})", "",
     "/o /o object type_mismatch"},
    {"nested targets share their parent in first-creation order", R"([
       {"target": "/b", "default": 1, "type": "integer"},
       {"target": "/a/x", "default": 2, "type": "integer"},
       {"target": "/user/name", "path-to-source": "/name", "type": "string"},
       {"target": "/a/y", "default": 3, "type": "integer"},
       {"target": "/user/id", "path-to-source": "/id", "type": "integer"}])",
     R"({"id": 7, "name": "n"})", R"({"b":1,"a":{"x":2,"y":3},"user":{"name":"n","id":7}})", ""},
    {"target tokens are decoded object keys", R"([
       {"target": "/a~1b", "default": 1, "type": "integer"},
       {"target": "/a~0b", "default": 2, "type": "integer"},
       {"target": "/0", "default": 3, "type": "integer"},
       {"target": "/", "default": 4, "type": "integer"},
       {"target": "/e//f", "default": 5, "type": "integer"}])",
     "{}", R"({"a/b":1,"a~b":2,"0":3,"":4,"e":{"":{"f":5}}})", ""},
    {"sources come from the item, never from the object being built", R"([
       {"target": "/x", "path-to-source": "/a", "type": "integer"},
       {"target": "/y", "path-to-source": "/x", "default": 5, "type": "integer"}])",
     R"({"a": 1})", R"({"x":1,"y":5})", ""},
    {"source through arrays", R"([{"target": "/v", "path-to-source": "/list/1/k", "type": "string"}])",
     R"({"list": [{"k": "no"}, {"k": "yes"}]})", R"({"v":"yes"})", ""},
    {"second of three fails", R"([
       {"target": "/one", "default": 1, "type": "integer"},
       {"target": "/two", "path-to-source": "/two", "type": "boolean"},
       {"target": "/three", "path-to-source": "/nothing", "type": "boolean"}])",
     R"({"two": "yes"})", "", "/two /two boolean type_mismatch"},
};

// Each case gets a fresh run state. Unchecked rows compile without assessment, so the engine
// receives a graph that the assessment would refuse.
TEST(ApplyMappings, BuildsOrFails) {
    for (const MappingCase& c : kMappingCases) {
        // Tags every expectation inside the loop with the case name, because all rows share one
        // test.
        SCOPED_TRACE(c.name);
        const std::string specification = shaper(c.mappings);
        RunState state = new_run_state(c.checked ? compile_valid(specification) : compile_unchecked(specification),
                                       new_route_generator(0), json(c.payload));
        DriveOutcome outcome = drive_run(state);
        if (c.error.empty()) {
            EXPECT_EQ(show(expect_result(std::move(outcome)).output), c.output);
            continue;
        }
        ExecutionError error = expect_error(std::move(outcome));
        // std::get throws if the error holds another ExecutionError alternative, so a failure that
        // is not a mapping failure aborts the test instead of passing.
        const auto& failed = std::get<execution_error::MappingFailed>(error);
        EXPECT_EQ(failed.node_id, "shape");
        // A missing source prints as none, so "failing default without a source" gives "/v none
        // number type_mismatch".
        EXPECT_EQ(failed.target + " " + failed.source.value_or("none") + " " + failed.expected_type + " " + failed.reason,
                  c.error);
        // Nothing of the mappings before the failing one survives anywhere in the run.
        EXPECT_FALSE(state.output.has_value());
        // An empty queue shows that the failure stopped the run and left no further work items
        // behind.
        EXPECT_TRUE(state.queue.empty());
    }
}

// The target decodes to a quote-wrapped hi followed by a tab; the expected text shows both escaped
// again inside the quoted target, and the empty payload makes the reason source_missing.
TEST(ApplyMappings, FailureTextQuotesNodeAndTarget) {
    RunState state = new_run_state(
        compile_valid(shaper(R"([{"target": "/say \"hi\"\t", "path-to-source": "/x", "type": "string"}])")),
        new_route_generator(0), json("{}"));
    EXPECT_EQ(execution_error_text(expect_error(drive_run(state))),
              R"(mapping at node "shape" could not produce target "/say \"hi\"\t" (source_missing))");
}

TEST(ApplyMappings, BuiltObjectMovesOnWithTheFlows) {
    const GraphHandle graph = compile_valid(R"({"entry": "shape", "output": "work", "nodes": [
      {"id": "shape", "type": "map-schema", "next": "work", "mappings": [
        {"target": "/k", "path-to-source": "/k", "type": "string"}]},
      {"id": "work", "type": "task", "task": "job"}]})");
    RunState state = new_run_state(graph, new_route_generator(0), json(R"({"k": "v", "drop": 1})"));
    // The request renders as ticket 0, task job, node index 1 and its input, which is only the
    // built object, so the payload's drop member never reaches the task.
    EXPECT_EQ(show(expect_result(drive_run(state)).requests), R"(0 job 1 {"k":"v"})");
}

// A value a hundred thousand objects deep: built by a loop, moved into the request, never copied.
TEST(ApplyMappings, DeepTargetIsBuiltWithoutRecursion) {
    // 100000 repetitions of /a make a 200000-character target and a chain of 100000 nested
    // objects.
    constexpr int kDepth = 100000;
    std::string target;
    for (int i = 0; i < kDepth; ++i) target += "/a";
    RunState state = new_run_state(compile_valid(R"({"entry": "shape", "output": "work", "nodes": [
      {"id": "shape", "type": "map-schema", "next": "work", "mappings": [
        {"target": ")" + target + R"(", "default": 1, "type": "integer"}]},
      {"id": "work", "type": "task", "task": "job"}]})"),
                                   new_route_generator(0), json("{}"));
    RunResult result = expect_result(drive_run(state));
    // work is the only task, so exactly one request carries the deep object.
    ASSERT_EQ(result.requests.size(), 1u);
    // Walk down, then take the value apart from the inside out so that no destructor recurses.
    std::vector<JsonValue> levels;
    levels.push_back(std::move(result.requests[0].input));
    while (levels.back().is_object()) {
        JsonObject& object = levels.back().as_object();
        ASSERT_EQ(object.size(), 1u);
        ASSERT_EQ(object.begin()->first, "a");
        // Moving into a local first keeps the source reference out of push_back, whose
        // reallocation of levels would otherwise move the very object being read from.
        JsonValue inner = std::move(object.begin().value());
        levels.push_back(std::move(inner));
    }
    // One level for each object plus the innermost integer.
    EXPECT_EQ(levels.size(), static_cast<std::size_t>(kDepth) + 1);
    // The innermost value is the mapping's default, 1.
    EXPECT_EQ(show(levels.back()), "1");
}

// Compiled unchecked, these targets reach the engine, which throws InternalError instead of
// returning an ExecutionError: /a/b after /a already holds an integer, an empty target with no
// token, and the invalid escapes ~2 and a trailing ~.
TEST(ApplyMappings, BrokenTargetsStop) {
    struct Case {
        std::string_view mappings;
        std::string_view message;
    };
    const Case cases[] = {
        {R"([{"target": "/a", "default": 1, "type": "integer"}, {"target": "/a/b", "default": 2, "type": "integer"}])",
         "internal error: entered unreachable code: mapping target conflicts are assessed"},
        {R"([{"target": "", "default": 1, "type": "integer"}])", "validated mapping target has a token"},
        {R"([{"target": "/a~2/b", "default": 1, "type": "integer"}])", "validated mapping target escapes"},
        {R"([{"target": "/a/b~", "default": 1, "type": "integer"}])", "validated mapping target escapes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mappings);
        RunState state = new_run_state(compile_unchecked(shaper(c.mappings)), new_route_generator(0), json("{}"));
        try {
            drive_run(state);
            // Reached only if drive_run returns; the loop still goes on to the next case.
            ADD_FAILURE() << "no stop";
        } catch (const InternalError& error) {
            // The whole message must match, not just the exception type.
            EXPECT_EQ(std::string_view(error.what()), c.message);
        }
    }
}

// Branch right is listed first, so its value reaches the converge node before left's.
constexpr std::string_view kJoin = R"({"entry": "split", "output": "work", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [{"id": "right", "target": "r"}, {"id": "left", "target": "l"}]},
  {"id": "l", "type": "map-schema", "next": "join", "mappings": [{"target": "/side", "default": "L", "type": "string"}]},
  {"id": "r", "type": "map-schema", "next": "join", "mappings": [{"target": "/side", "default": "R", "type": "string"}]},
  {"id": "join", "type": "converge", "next": "work", "inputs": {"left": "l", "right": "r"}},
  {"id": "work", "type": "task", "task": "job"}]})";

// right arrives first, yet the merged object lists left before right, as the inputs are declared;
// node 4 is work. Completion leaves no buffer behind, and the pending request's flows are empty
// because each branch's flow is dropped at the converge node.
TEST(MergeArrivals, MergesInInputOrderWhateverTheArrivalOrder) {
    const GraphHandle graph = compile_valid(kJoin);
    RunState state = new_run_state(graph, new_route_generator(0), json("{}"));
    RunResult result = expect_result(drive_run(state));
    EXPECT_EQ(show(result.requests), R"(0 job 4 {"left":{"side":"L"},"right":{"side":"R"}})");
    EXPECT_TRUE(state.buffers.empty());
    EXPECT_EQ(test::show(*graph, state.pending.at(0).flows), "[]");
}

// Items queued straight at the converge node, as if they came from its sources.
WorkItem arrival(const RoutingGraph& graph, std::string_view source, FlowStack flows, std::string_view value) {
    // Each item names the given source node, carries the given flows and the value parsed from
    // JSON text, and is addressed to join.
    return WorkItem{node_named(graph, source), std::move(flows), std::nullopt, json(value), node_named(graph, "join")};
}

// Before merging, each input's stack loses the innermost occurrence of that input's own flow, and
// then only the common prefix of the two stacks is kept. Trace: [left,g,left] becomes [left,g] and
// [left,g,right] becomes [left,g], so [left,g] survives; [left,g] and [g,right] both become [g].
TEST(MergeArrivals, CommonFlowStack) {
    struct Case {
        std::initializer_list<std::string_view> left, right;
        std::string_view common;
    };
    const Case cases[] = {
        {{"f", "left"}, {"f", "right"}, "[f]"},
        {{"f", "g", "left"}, {"f", "right"}, "[f]"},
        {{"f", "left"}, {"h", "right"}, "[]"},
        {{"left", "g", "left"}, {"left", "g", "right"}, "[left,g]"},  // only the innermost occurrence goes
        {{"left", "g"}, {"g", "right"}, "[g]"},
        {{"f"}, {"f", "right"}, "[f]"},  // a stack without the input's flow stays as it is
        {{}, {"right"}, "[]"},
    };
    const GraphHandle graph = compile_valid(kJoin);
    // One spelling serves all cases, so the invented names f, g and h keep the ids they got first,
    // numbered after the graph's own flows.
    test::FlowSpelling spelling(*graph);
    for (const Case& c : cases) {
        const FlowStack left = spelling.of(c.left), right = spelling.of(c.right);
        SCOPED_TRACE(spelling.show(left) + " " + spelling.show(right));
        RunState state = new_run_state(graph, new_route_generator(0), json("{}"));
        // Removes the item that new_run_state queued, so only the crafted arrivals run.
        state.queue.pop_front();
        state.queue.push_back(arrival(*graph, "l", left, "1"));
        state.queue.push_back(arrival(*graph, "r", right, "2"));
        // The merged value is the same whatever the stacks are; only the request's flows differ.
        EXPECT_EQ(show(expect_result(drive_run(state)).requests), R"(0 job 4 {"left":1,"right":2})");
        EXPECT_EQ(spelling.show(state.pending.at(0).flows), c.common);
    }
}

// The second right value replaces the first in its slot, l1 completes the round, and l2 starts a
// new buffer. Slots follow input order, so left is slot 0 and right is slot 1.
TEST(MergeArrivals, LaterArrivalReplacesAndCompletionStartsANewRound) {
    const GraphHandle graph = compile_valid(kJoin);
    test::FlowSpelling spelling(*graph);
    RunState state = new_run_state(graph, new_route_generator(0), json("{}"));
    state.queue.pop_front();
    state.queue.push_back(arrival(*graph, "r", spelling.of({"right"}), R"("first")"));
    state.queue.push_back(arrival(*graph, "r", spelling.of({"right"}), R"("second")"));
    state.queue.push_back(arrival(*graph, "l", spelling.of({"left"}), R"("l1")"));
    state.queue.push_back(arrival(*graph, "l", spelling.of({"left"}), R"("l2")"));
    RunResult result = expect_result(drive_run(state));
    EXPECT_EQ(show(result.requests), R"(0 job 4 {"left":"l1","right":"second"})");
    // The fourth value opened a new buffer, waiting for right again.
    const auto& slots = state.buffers.at(node_named(*graph, "join")).slots;
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_TRUE(slots[0].has_value());
    EXPECT_EQ(show(slots[0]->value), R"("l2")");
    // [left] without its own flow leaves an empty stack.
    EXPECT_EQ(spelling.show(slots[0]->flows), "[]");
    EXPECT_FALSE(slots[1].has_value());
}

// A source listed under two inputs (the assessment refuses it): its values always arrive at
// the first of them, so the node keeps waiting for the second.
TEST(MergeArrivals, ValueArrivesAtTheFirstInputNamingItsSource) {
    const GraphHandle graph = compile_unchecked(R"({"entry": "t", "output": "join", "nodes": [
      {"id": "t", "type": "task", "task": "job", "next": "join"},
      {"id": "join", "type": "converge", "inputs": {"a": "t", "b": "t"}}]})");
    RunState state = new_run_state(graph, new_route_generator(0), json("{}"));
    expect_result(drive_run(state));
    // The run first stops at task t with ticket 0. Resuming that ticket sends t's result to join,
    // where it fills slot 0, input a; slot 1 stays empty, so the run ends with no output.
    EXPECT_FALSE(expect_result(resume_run(state, 0, json(R"({"r": 1})"))).output.has_value());
    const auto& slots = state.buffers.at(node_named(*graph, "join")).slots;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(slots[0].has_value());
    EXPECT_FALSE(slots[1].has_value());
}

// An item with no from_node, or one from split, which no input of join names, makes the engine
// throw InternalError with exactly these messages.
TEST(MergeArrivals, BrokenSourcesStop) {
    struct Case {
        std::optional<std::string_view> from;
        std::string_view message;
    };
    const Case cases[] = {
        {std::nullopt, "validated convergence source"},
        {"split", "validated convergence input"},
    };
    const GraphHandle graph = compile_valid(kJoin);
    for (const Case& c : cases) {
        RunState state = new_run_state(graph, new_route_generator(0), json("{}"));
        state.queue.pop_front();
        WorkItem item = arrival(*graph, "l", {}, "1");
        // Overwrites the source that arrival set, while flows and value stay as they were built.
        item.from_node = c.from ? std::optional<NodeIndex>(node_named(*graph, *c.from)) : std::nullopt;
        state.queue.push_back(std::move(item));
        try {
            drive_run(state);
            ADD_FAILURE() << "no stop";
        } catch (const InternalError& error) {
            EXPECT_EQ(std::string_view(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace tovik
