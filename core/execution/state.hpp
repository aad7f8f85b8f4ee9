#pragma once
// One run of a compiled graph: work queue, tickets, pending tasks, convergence buffers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/execution/flow_stack.hpp"
#include "core/execution/pending_table.hpp"
#include "core/execution/ring_queue.hpp"
#include "core/execution/route_generator.hpp"
#include "core/json_value.hpp"
#include "core/routing_graph.hpp"

namespace tovik {

using Ticket = std::uint64_t;

struct GateDecision {
    std::string gate_node_id;
    std::optional<std::string> selected_path;
    std::optional<std::string> matched_operator;
    std::optional<JsonValue> selected_value;
    std::optional<bool> value_found;
};

// A gate's choice as the item leaving the gate carries it: the gate and, for a deterministic
// gate, the index of the matched case stand for the texts of its GateDecision, which
// gate_decision_record builds when a raise-error step needs it.
struct ItemDecision {
    NodeIndex gate;
    std::optional<std::size_t> matched_case;  // none for a randomised gate
    std::optional<JsonValue> selected_value;
    bool value_found = false;
};

struct WorkItem {
    std::optional<NodeIndex> from_node;
    FlowStack flows;
    std::optional<ItemDecision> decision;
    JsonValue value;
    NodeIndex node;
};

// Task names are views of the graph's own texts: every run holds the graph.
struct TaskRequest {
    std::string_view task_name;
    JsonValue input;
    Ticket ticket;
    NodeIndex node;
};

struct PendingTask {
    std::optional<NodeIndex> next;
    std::string_view task_name;
    FlowStack flows;
    NodeIndex node;
};

struct Arrival {
    FlowStack flows;
    JsonValue value;
};

// One slot per declared input, and how many of them are still empty.
struct ConvergenceBuffer {
    std::vector<std::optional<Arrival>> slots;
    std::size_t missing = 0;
};

struct RunResult {
    std::vector<TaskRequest> requests;
    std::optional<JsonValue> output;
};

namespace execution_error {
struct MappingFailed {
    std::string node_id;
    std::string target;
    std::optional<std::string> source;
    std::string expected_type;
    std::string reason;  // "source_missing" or "type_mismatch"
};
struct RoutingStopped {
    std::string node_id;
    std::string message;
    std::optional<GateDecision> decision;
};
struct AlreadyStarted {};
struct UnknownTicket {};
}  // namespace execution_error

using ExecutionError = std::variant<execution_error::MappingFailed, execution_error::RoutingStopped,
                                    execution_error::AlreadyStarted, execution_error::UnknownTicket>;

std::string execution_error_text(const ExecutionError& error);

// Either a RunResult or an ExecutionError.
using DriveOutcome = std::variant<RunResult, ExecutionError>;

struct RunState {
    RingQueue<WorkItem> queue;
    std::optional<JsonValue> output;
    GraphHandle graph;
    GeneratorHandle generator;
    PendingTable<Ticket, PendingTask> pending;
    std::unordered_map<NodeIndex, ConvergenceBuffer> buffers;
    Ticket next_ticket = 0;
    bool started = false;
    // Storage handed back by recycle_requests, so that a drive does not allocate its list anew.
    std::vector<TaskRequest> spare_requests;
    // Emptied slot lists of completed buffers, for the next buffer to open.
    std::vector<std::vector<std::optional<Arrival>>> spare_slots;
};

struct PendingInfo {
    std::string_view task_name;  // a view of the graph's text
    NodeIndex node;
};

RunState new_run_state(GraphHandle graph, GeneratorHandle generator, JsonValue payload);
DriveOutcome drive_run(RunState& state);
DriveOutcome resume_run(RunState& state, Ticket ticket, JsonValue result);
std::optional<PendingInfo> peek_pending_task(const RunState& state, Ticket ticket);

// Gives a RunResult's request list back to the run once its requests have been handed on.
void recycle_requests(RunState& state, std::vector<TaskRequest>&& requests);

// Internal to the engine: the node's run table from the graph's compiled tables.
const NodeRunTable& run_table(const RoutingGraph& graph, NodeIndex node);

// Internal to the engine: hands a finished node's value to its next node, or makes it the
// run's output.
void complete_node(RunState& state, NodeIndex node, std::optional<NodeIndex> next, JsonValue value, FlowStack flows);

// The index of the route that the 64-bit draw `bits` picks (the route walk of a draw).
std::size_t choose_route(const node_kind::RandomisedGate& gate, std::uint64_t bits);

}  // namespace tovik
