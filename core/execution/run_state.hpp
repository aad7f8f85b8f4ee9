#pragma once
// The shared vocabulary of the engine's steps: one run's state, its work items, tickets,
// requests and failures.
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
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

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

}  // namespace tovik
