// The drive loop: tickets, task requests, fan-out, raise-error, the output and what a
// failing drive leaves behind.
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
using test::show;

// The entry and the output are the same task node, so the value that task's ticket resumes with
// becomes the run's output directly.
constexpr std::string_view kSingleTask = R"({"entry": "work", "output": "work", "nodes": [
  {"id": "work", "type": "task", "task": "do"}]})";

// Three tasks chained by next with the last one as the output, so each drive or resume issues one
// ticket and tickets count 0, 1, 2.
constexpr std::string_view kChain = R"({"entry": "a", "output": "c", "nodes": [
  {"id": "a", "type": "task", "task": "first", "next": "b"},
  {"id": "b", "type": "task", "task": "second", "next": "c"},
  {"id": "c", "type": "task", "task": "third"}]})";

// Three flows: two tasks and a mapping that fails when the payload lacks "need".
constexpr std::string_view kThreeFlows = R"({"entry": "split", "output": "join", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [
    {"id": "a", "target": "ta"}, {"id": "b", "target": "mb"}, {"id": "c", "target": "tc"}]},
  {"id": "ta", "type": "task", "task": "left", "next": "join"},
  {"id": "mb", "type": "map-schema", "next": "join", "mappings": [
    {"target": "/need", "path-to-source": "/need", "type": "string"}]},
  {"id": "tc", "type": "task", "task": "right", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"a": "ta", "b": "mb", "c": "tc"}}]})";

// Builds a run over a compiled graph with a route generator seeded 0. Pass checked as false to
// compile through compile_unchecked, for graphs the assessment would refuse but the engine still
// runs.
RunState run_of(std::string_view specification, std::string_view payload, bool checked = true) {
    GraphHandle graph = checked ? compile_valid(specification) : compile_unchecked(specification);
    return new_run_state(std::move(graph), new_route_generator(0), json(payload));
}

// A fresh run holds exactly one work item: the payload at the entry node, with no origin node, no
// fan-out flows and no gate decision. Every counter and store starts empty, and nothing has been
// driven yet.
TEST(Execution, NewRunQueuesThePayloadAtTheEntry) {
    RunState state = run_of(kChain, R"({"p": 1})");
    ASSERT_EQ(state.queue.size(), 1u);
    const WorkItem& item = state.queue[0];
    EXPECT_FALSE(item.from_node.has_value());
    EXPECT_TRUE(item.flows.empty());
    EXPECT_FALSE(item.decision.has_value());
    EXPECT_EQ(show(item.value), R"({"p":1})");
    // Node indices follow the order of the "nodes" array, so the entry "a" is index 0.
    EXPECT_EQ(item.node, 0u);
    EXPECT_FALSE(state.output.has_value());
    EXPECT_TRUE(state.pending.empty());
    EXPECT_TRUE(state.buffers.empty());
    EXPECT_EQ(state.next_ticket, 0u);
    EXPECT_FALSE(state.started);
}

TEST(Execution, TaskAtTheOutputParksThenItsResultIsTheOutput) {
    RunState state = run_of(kSingleTask, R"({"p": 1})");
    RunResult started = expect_result(drive_run(state));
    // Requests show as ticket, task name, node index and value. Here that is ticket 0, task "do",
    // node 0 and the unchanged payload.
    EXPECT_EQ(show(started.requests), R"(0 do 0 {"p":1})");
    EXPECT_FALSE(started.output.has_value());
    // The item left the queue and is now parked under its ticket in pending until resume_run
    // delivers a result.
    EXPECT_TRUE(state.queue.empty());

    auto pending = peek_pending_task(state, 0);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->task_name, "do");
    EXPECT_EQ(pending->node, 0u);
    // Only ticket 0 has been issued, so peeking ticket 1 finds nothing.
    EXPECT_FALSE(peek_pending_task(state, 1).has_value());

    // The result replaces the item's value; because "work" is the output node, that value is
    // stored as the run's output and returned.
    RunResult resumed = expect_result(resume_run(state, 0, json(R"({"r": 2})")));
    EXPECT_TRUE(resumed.requests.empty());
    EXPECT_EQ(show(resumed.output), R"({"r":2})");
    EXPECT_EQ(show(state.output), R"({"r":2})");
    EXPECT_TRUE(state.queue.empty());
    EXPECT_TRUE(state.pending.empty());

    // With the output set and nothing queued, a drive only reports the output again.
    RunResult again = expect_result(drive_run(state));
    EXPECT_TRUE(again.requests.empty());
    EXPECT_EQ(show(again.output), R"({"r":2})");
}

// After the first drive parks node a under ticket 0, resuming it moves on to node b and issues
// ticket 1. Ticket 0 is then completed, 2 is not yet issued and 99 never will be, so each is
// refused.
TEST(Execution, UnknownOrCompletedTicketsLeaveTheRunUnchanged) {
    RunState state = run_of(kChain, "{}");
    expect_result(drive_run(state));
    expect_result(resume_run(state, 0, json(R"({"x": 1})")));  // issues ticket 1
    for (Ticket ticket : {Ticket{0}, Ticket{2}, Ticket{99}}) {
        SCOPED_TRACE(ticket);
        ExecutionError error = expect_error(resume_run(state, ticket, json("{}")));
        EXPECT_TRUE(std::holds_alternative<execution_error::UnknownTicket>(error));
        EXPECT_EQ(execution_error_text(error), "unknown or completed task ticket");
        // A refused ticket changes nothing: the counter, the single pending ticket and the empty
        // queue all stay as they were.
        EXPECT_EQ(state.next_ticket, 2u);
        EXPECT_EQ(state.pending.size(), 1u);
        EXPECT_TRUE(state.queue.empty());
    }
    EXPECT_TRUE(peek_pending_task(state, 1).has_value());
}

// Each result replaces the value the next node receives, rather than being merged into it, and the
// ticket counter keeps rising across calls. After three tickets next_ticket is 3.
TEST(Execution, TicketsCountAcrossCallsAndResultsReplaceInputs) {
    RunState state = run_of(kChain, R"({"step": 0})");
    EXPECT_EQ(show(expect_result(drive_run(state)).requests), R"(0 first 0 {"step":0})");
    EXPECT_EQ(show(expect_result(resume_run(state, 0, json(R"({"step": 1})"))).requests), R"(1 second 1 {"step":1})");
    EXPECT_EQ(show(expect_result(resume_run(state, 1, json(R"({"step": 2})"))).requests), R"(2 third 2 {"step":2})");
    RunResult last = expect_result(resume_run(state, 2, json(R"({"step": 3})")));
    EXPECT_TRUE(last.requests.empty());
    EXPECT_EQ(show(last.output), R"({"step":3})");
    EXPECT_EQ(state.next_ticket, 3u);
}

// Branches a, b and c run in listed order. ta (index 1) takes ticket 0, mb's mapping runs inline
// and reaches join, and tc (index 3) takes ticket 1. Each parked item records the branch id it
// came through.
TEST(Execution, FanOutRequestsInBranchOrderAndConvergesInInputOrder) {
    RunState state = run_of(kThreeFlows, R"({"need": "x"})");
    RunResult started = expect_result(drive_run(state));
    EXPECT_EQ(show(started.requests), R"(0 left 1 {"need":"x"}; 1 right 3 {"need":"x"})");
    EXPECT_FALSE(started.output.has_value());
    EXPECT_EQ(test::show(*state.graph, state.pending.at(0).flows), "[a]");
    EXPECT_EQ(test::show(*state.graph, state.pending.at(1).flows), "[c]");

    // Resuming c before a fills a second slot of join's buffer, but converge still waits for
    // branch a.
    RunResult waiting = expect_result(resume_run(state, 1, json(R"({"r": 1})")));
    EXPECT_TRUE(waiting.requests.empty());
    EXPECT_FALSE(waiting.output.has_value());
    // Only join has a buffer, holding the partial slots.
    ASSERT_EQ(state.buffers.size(), 1u);

    RunResult done = expect_result(resume_run(state, 0, json(R"({"l": 0})")));
    // The converged output is keyed in the order of join's inputs (a, b, c), not in the order the
    // results arrived. b holds mb's mapped value.
    EXPECT_EQ(show(done.output), R"({"a":{"l":0},"b":{"need":"x"},"c":{"r":1}})");
    // Once join fires its buffer is removed.
    EXPECT_TRUE(state.buffers.empty());
}

// With an empty payload mb's mapping fails after ta has already taken ticket 0, while tc's item is
// still queued. The error is returned in place of the requests, and the state keeps its progress.
TEST(Execution, FailingDriveDropsItsRequestsAndKeepsEverythingElse) {
    RunState state = run_of(kThreeFlows, "{}");
    ExecutionError error = expect_error(drive_run(state));
    const auto* failed = std::get_if<execution_error::MappingFailed>(&error);
    ASSERT_NE(failed, nullptr);
    // The reason in parentheses names the mapping failure kind; here the source pointer "/need" is
    // missing.
    EXPECT_EQ(execution_error_text(error), R"(mapping at node "mb" could not produce target "/need" (source_missing))");
    // Ticket 0 was issued before the failure: still pending, never reported.
    EXPECT_EQ(state.next_ticket, 1u);
    EXPECT_TRUE(peek_pending_task(state, 0).has_value());
    ASSERT_EQ(state.queue.size(), 1u);
    // Node index 3 is tc, the branch that had not yet been stepped when mb failed.
    EXPECT_EQ(state.queue[0].node, 3u);
    EXPECT_TRUE(state.buffers.empty());

    // The run goes on: the resumed task arrives at the converge node after the queued branch.
    RunResult resumed = expect_result(resume_run(state, 0, json(R"({"l": 0})")));
    EXPECT_EQ(show(resumed.requests), "1 right 3 {}");
    EXPECT_FALSE(resumed.output.has_value());
    EXPECT_TRUE(state.queue.empty());
    ASSERT_EQ(state.buffers.size(), 1u);
    // Slots follow join's inputs a, b, c. Only a is filled, and b can never arrive because mb
    // failed, so this run cannot converge.
    const auto& slots = state.buffers.at(test::node_named(*state.graph, "join")).slots;
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_TRUE(slots[0].has_value());
    EXPECT_FALSE(slots[1].has_value());
    EXPECT_FALSE(slots[2].has_value());
}

// A fan-out whose branches reach the output directly (the assessment refuses such a graph, the
// engine still runs it): the output is set while items wait, and later calls step one each.
constexpr std::string_view kOutputWhileQueued = R"({"entry": "split", "output": "out", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [
    {"id": "c", "target": "work"}, {"id": "a", "target": "out"}, {"id": "b", "target": "out"}]},
  {"id": "work", "type": "task", "task": "job", "next": "out"},
  {"id": "out", "type": "map-schema", "mappings": [{"target": "/seen", "path-to-source": "", "type": "object"}]}]})";

// Compiled unchecked because both a and b feed the output directly. The drive steps c (ticket 0),
// then a sets the output, and it returns at once with b still queued.
TEST(Execution, OutputIsReturnedAtOnceAndLaterCallsStepOneQueuedItemEach) {
    RunState state = run_of(kOutputWhileQueued, R"({"n": 1})", false);
    RunResult started = expect_result(drive_run(state));
    EXPECT_EQ(show(started.requests), R"(0 job 1 {"n":1})");
    EXPECT_EQ(show(started.output), R"({"seen":{"n":1}})");
    ASSERT_EQ(state.queue.size(), 1u);

    // The resumed task queues behind the older item, and only the older one is stepped.
    RunResult resumed = expect_result(resume_run(state, 0, json(R"({"r": 2})")));
    EXPECT_TRUE(resumed.requests.empty());
    EXPECT_EQ(show(resumed.output), R"({"seen":{"n":1}})");
    ASSERT_EQ(state.queue.size(), 1u);
    EXPECT_EQ(show(state.queue[0].value), R"({"r":2})");

    // The next call replaces the output with the task's value.
    EXPECT_EQ(show(expect_result(drive_run(state)).output), R"({"seen":{"r":2}})");
    EXPECT_TRUE(state.queue.empty());
    // With the queue empty, a further drive just reports the stored output.
    EXPECT_EQ(show(expect_result(drive_run(state)).output), R"({"seen":{"r":2}})");
}

// Both branches reach the output task, so each completed ticket overwrites the output. The last
// resume wins regardless of ticket order, here ticket 0 after ticket 1.
TEST(Execution, LaterCompletionOfTheOutputNodeReplacesTheOutput) {
    constexpr std::string_view twice = R"({"entry": "split", "output": "work", "nodes": [
      {"id": "split", "type": "fan-out", "branches": [{"id": "a", "target": "work"}, {"id": "b", "target": "work"}]},
      {"id": "work", "type": "task", "task": "job"}]})";
    RunState state = run_of(twice, "{}", false);
    // Both branch items park at node 1 ("work"), taking tickets 0 and 1 in branch order.
    EXPECT_EQ(show(expect_result(drive_run(state)).requests), "0 job 1 {}; 1 job 1 {}");
    EXPECT_EQ(show(expect_result(resume_run(state, 1, json(R"({"from": 1})"))).output), R"({"from":1})");
    EXPECT_EQ(show(expect_result(resume_run(state, 0, json(R"({"from": 0})"))).output), R"({"from":0})");
}

// Every way into a raise-error node; only an item straight from a gate carries a decision.
constexpr std::string_view kStops = R"({"entry": "route", "output": "done", "nodes": [
  {"id": "route", "type": "deterministic-gate", "select": "/how", "cases": [
    {"operator": "eq", "value": "direct", "target": "stop"},
    {"operator": "eq", "value": "task", "target": "work"},
    {"operator": "eq", "value": "shape", "target": "shape"},
    {"operator": "eq", "value": "random", "target": "dice"},
    {"operator": "otherwise", "target": "done"}]},
  {"id": "work", "type": "task", "task": "job", "next": "stop"},
  {"id": "shape", "type": "map-schema", "next": "stop", "mappings": [
    {"target": "/how", "path-to-source": "/how", "type": "string"}]},
  {"id": "dice", "type": "randomised-gate", "routes": [
    {"weight": 1e300, "target": "stop"}, {"weight": 1e-300, "target": "done"}]},
  {"id": "stop", "type": "raise-error", "message": "stopped \"here\""},
  {"id": "done", "type": "task", "task": "finish"}]})";

// A deterministic decision shows gate id, select pointer, operator, value found and whether it was
// found. Passing through a task or a mapping drops the decision. A randomised decision shows only
// the gate id; with weights 1e300 and 1e-300 the draw lands on "stop".
TEST(Execution, RaiseErrorCarriesTheDecisionOnlyStraightFromAGate) {
    struct Case {
        std::string_view how;
        std::string_view decision;
    };
    const Case cases[] = {
        {"direct", R"(route "/how" "eq" "direct" found)"},
        {"task", "none"},
        {"shape", "none"},
        {"random", "dice none none none none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Builds a payload such as {"how": "direct"} from the case.
        RunState state = run_of(kStops, R"({"how": ")" + std::string(c.how) + R"("})");
        DriveOutcome outcome = drive_run(state);
        // The task path parks at "work" first; the raise-error is reached only when ticket 0 is
        // resumed.
        if (c.how == "task") {
            EXPECT_EQ(show(expect_result(std::move(outcome)).requests), R"(0 job 1 {"how":"task"})");
            outcome = resume_run(state, 0, json("{}"));
        }
        ExecutionError error = expect_error(std::move(outcome));
        const auto* stopped = std::get_if<execution_error::RoutingStopped>(&error);
        ASSERT_NE(stopped, nullptr);
        EXPECT_EQ(stopped->node_id, "stop");
        EXPECT_EQ(stopped->message, R"(stopped "here")");
        EXPECT_EQ(show(stopped->decision), c.decision);
        EXPECT_EQ(execution_error_text(error), R"(routing stopped at node "stop": stopped "here")");
        // A stop leaves nothing queued.
        EXPECT_TRUE(state.queue.empty());
    }
}

TEST(Execution, ErrorTextsQuoteNodeAndTargetOnly) {
    struct Case {
        ExecutionError error;
        std::string_view text;
    };
    const Case cases[] = {
        {execution_error::MappingFailed{"shape", "/a\"b\\c\n", "/x", "string", "type_mismatch"},
         R"(mapping at node "shape" could not produce target "/a\"b\\c\n" (type_mismatch))"},
        {execution_error::MappingFailed{"n\t\x7f", "/", std::nullopt, "object", "source_missing"},
         R"(mapping at node "n\t\u{7f}" could not produce target "/" (source_missing))"},
        {execution_error::RoutingStopped{"stop", "it \"ended\"\\", std::nullopt},
         R"(routing stopped at node "stop": it "ended"\)"},
        {execution_error::AlreadyStarted{}, "execution has already started"},
        {execution_error::UnknownTicket{}, "unknown or completed task ticket"},
    };
    for (const Case& c : cases) EXPECT_EQ(execution_error_text(c.error), c.text);
}

// Broken compile guarantees throw InternalError instead of returning an ExecutionError.
TEST(Execution, BrokenGuaranteesStopWithTheirMessages) {
    // A node that is not the output lacks a next.
    RunState no_next = run_of(R"({"entry": "a", "output": "b", "nodes": [
      {"id": "a", "type": "task", "task": "t"}, {"id": "b", "type": "task", "task": "u"}]})",
                              "{}", false);
    // The first drive only parks node a under ticket 0; the missing next is hit when resuming
    // tries to move on from a.
    expect_result(drive_run(no_next));
    try {
        resume_run(no_next, 0, json("{}"));
        ADD_FAILURE() << "no stop";
    } catch (const InternalError& error) {
        EXPECT_STREQ(error.what(), "validated non-output next");
    }

    // An item at a node index outside the graph.
    RoutingGraph graph;
    graph.nodes.push_back(GraphNode{"only", node_kind::Task{std::nullopt, "t"}});
    graph.entry = 3;
    RunState outside = new_run_state(std::make_shared<const RoutingGraph>(std::move(graph)), new_route_generator(0),
                                     json("{}"));
    EXPECT_THROW(drive_run(outside), InternalError);
}

}  // namespace
}  // namespace tovik
