#pragma once
// One run of a compiled graph: work queue, tickets, pending tasks, convergence buffers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/execution/run_state.hpp"
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

namespace tovik {

RunState new_run_state(GraphHandle graph, GeneratorHandle generator, JsonValue payload);
DriveOutcome drive_run(RunState& state);
DriveOutcome resume_run(RunState& state, Ticket ticket, JsonValue result);
std::optional<PendingInfo> peek_pending_task(const RunState& state, Ticket ticket);

// Gives a RunResult's request list back to the run once its requests have been handed on.
void recycle_requests(RunState& state, std::vector<TaskRequest>&& requests);

// The index of the route that the 64-bit draw `bits` picks (the route walk of a draw).
std::size_t choose_route(const node_kind::RandomisedGate& gate, std::uint64_t bits);

}  // namespace tovik
