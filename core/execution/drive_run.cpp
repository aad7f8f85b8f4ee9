/*
 * Steps a run's work queue one item at a time, choosing the step by the kind of the item's node.
 * Task nodes do not run here: each becomes a TaskRequest with a new ticket, and its continuation
 * is recorded in state.pending. drive_run loops until the queue is empty, a step returns an error,
 * or state.output is set, and then hands back the collected requests. resume_run looks up a
 * ticket, completes its node with the task's result, and drives again; the request vector is
 * reused across drives through state.spare_requests.
 */
#include "core/execution/drive_run.hpp"
#include "core/json/overloaded.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "core/execution/internal/convergence.hpp"
#include "core/execution/internal/gate.hpp"
#include "core/execution/internal/mapping.hpp"
#include "core/execution/internal/run_step.hpp"
#include "core/json/internal_error.hpp"

namespace tovik {

namespace {

void task_step(RunState& state, WorkItem&& item, const node_kind::Task& task, std::vector<TaskRequest>& requests) {
    // The post-increment gives each task a new ticket; the pending record keeps next, the flows
    // and the node, while the request carries the value.
    const Ticket ticket = state.next_ticket++;
    state.pending.insert(ticket, PendingTask{task.next, task.task, std::move(item.flows), item.node});
    requests.push_back(TaskRequest{task.task, std::move(item.value), ticket, item.node});
}

void fan_out_step(RunState& state, WorkItem&& item, const node_kind::FanOut& fan_out) {
    // Branch flow ids come from the run table, one for each branch and in the same order.
    const std::vector<FlowId>& branch_flows = run_table(*state.graph, item.node).flows;
    const std::size_t count = fan_out.branches.size();
    if (branch_flows.size() != count) internal_stop("compiled branches have flow ids");
    for (std::size_t i = 0; i < count; ++i) {
        const Branch& branch = fan_out.branches[i];
        // Each branch copies the parent's stack and pushes its own flow, which merge_arrivals
        // later pops at the convergence.
        FlowStack flows = item.flows;
        flows.push_back(branch_flows[i]);
        // The last branch takes the value itself: nothing else keeps it.
        JsonValue value = i + 1 == count ? std::move(item.value) : JsonValue(item.value);
        state.queue.emplace_back(item.node, std::move(flows), std::nullopt, std::move(value), branch.target);
    }
}

// u in [0, 1): the upper 52 bits of the draw as a binary fraction.
double unit_interval(std::uint64_t bits) {
    // Sets the exponent of 1.0 and fills the mantissa with the top 52 bits, giving a double in [1,
    // 2); subtracting 1 gives the unit value in steps of 2^-52.
    return std::bit_cast<double>((std::uint64_t{1023} << 52) | (bits >> 12)) - 1.0;
}

// The randomised-gate step: one draw from the run's generator picks the route.
void draw_route(RunState& state, WorkItem&& item, const node_kind::RandomisedGate& gate) {
    // Only the raw 64 bits are taken inside the locked callback; the route is chosen from them
    // afterwards.
    const std::uint64_t bits = state.generator->locked([&](RouteGenerator::Draws& draws) {
        if (!(gate.total_weight > 0)) internal_stop("cannot sample empty range");
        return draws.next_u64();
    });
    const NodeIndex target = gate.routes[choose_route(gate, bits)].target;
    // The item records the gate as its decision, so a raise-error node reached directly from this
    // gate can report it.
    state.queue.emplace_back(item.node, std::move(item.flows), ItemDecision{item.node, std::nullopt, std::nullopt, false},
                             std::move(item.value), target);
}

std::optional<ExecutionError> step_work_item(RunState& state, WorkItem item, std::vector<TaskRequest>& requests) {
    // The graph is never replaced during a run, so the node stays valid through its step.
    const RoutingGraph& graph = *state.graph;
    // A bad index is an internal fault, not a run error, so it stops instead of returning an
    // ExecutionError.
    if (item.node >= graph.nodes.size())
        internal_stop("node index " + std::to_string(item.node) + " outside the graph's " +
                      std::to_string(graph.nodes.size()) + " nodes");
    const GraphNode& node = graph.nodes[item.node];
    return std::visit(
        Overloaded{
            [&](const node_kind::Task& task) -> std::optional<ExecutionError> {
                task_step(state, std::move(item), task, requests);
                return std::nullopt;
            },
            [&](const node_kind::MapSchema& map_schema) {
                return apply_mappings(state, std::move(item), node, map_schema);
            },
            [&](const node_kind::DeterministicGate& gate) -> std::optional<ExecutionError> {
                select_case(state, std::move(item), gate);
                return std::nullopt;
            },
            [&](const node_kind::RandomisedGate& gate) -> std::optional<ExecutionError> {
                draw_route(state, std::move(item), gate);
                return std::nullopt;
            },
            [&](const node_kind::FanOut& fan_out) -> std::optional<ExecutionError> {
                fan_out_step(state, std::move(item), fan_out);
                return std::nullopt;
            },
            [&](const node_kind::Converge& converge) -> std::optional<ExecutionError> {
                merge_arrivals(state, std::move(item), converge);
                return std::nullopt;
            },
            [&](const node_kind::RaiseError& raise) -> std::optional<ExecutionError> {
                // The carried decision, if any, becomes a report record; returning an error makes
                // drive_run stop at once.
                std::optional<GateDecision> decision;
                if (item.decision) decision = gate_decision_record(graph, std::move(*item.decision));
                return execution_error::RoutingStopped{node.id, raise.message, std::move(decision)};
            },
        },
        node.kind);
}

}  // namespace

RunState new_run_state(GraphHandle graph, GeneratorHandle generator, JsonValue payload) {
    RunState state;
    const NodeIndex entry = graph->entry;
    state.graph = std::move(graph);
    state.generator = std::move(generator);
    // The payload starts at the entry node with no source node, no decision and an empty flow
    // stack.
    state.queue.emplace_back(std::nullopt, FlowStack{}, std::nullopt, std::move(payload), entry);
    return state;
}

DriveOutcome drive_run(RunState& state) {
    // Reuses the spare vector's capacity; clear drops any elements left in it.
    std::vector<TaskRequest> requests = std::move(state.spare_requests);
    requests.clear();
    while (!state.queue.empty()) {
        if (std::optional<ExecutionError> error = step_work_item(state, state.queue.pop_front(), requests))
            return std::move(*error);
        // Stops as soon as an output is set, leaving any other queued items unprocessed.
        if (state.output) break;
    }
    return RunResult{std::move(requests), state.output};
}

DriveOutcome resume_run(RunState& state, Ticket ticket, JsonValue result) {
    std::optional<PendingTask> task = state.pending.take(ticket);
    // An unknown ticket returns an error before anything else runs.
    if (!task) return execution_error::UnknownTicket{};
    complete_node(state, task->node, task->next, std::move(result), std::move(task->flows));
    return drive_run(state);
}

std::optional<PendingInfo> peek_pending_task(const RunState& state, Ticket ticket) {
    const PendingTask* found = state.pending.find(ticket);
    if (found == nullptr) return std::nullopt;
    return PendingInfo{found->task_name, found->node};
}

void recycle_requests(RunState& state, std::vector<TaskRequest>&& requests) {
    // The list of one wide call is not worth keeping for the rest of the run.
    constexpr std::size_t kKept = 1024;
    requests.clear();
    // Keeps the emptied vector only if it has more capacity than the current spare and at most
    // kKept.
    if (requests.capacity() > state.spare_requests.capacity() && requests.capacity() <= kKept)
        state.spare_requests = std::move(requests);
}

std::size_t choose_route(const node_kind::RandomisedGate& gate, std::uint64_t bits) {
    const std::vector<Route>& routes = gate.routes;
    if (routes.empty()) internal_stop("validated random routes");
    // Finite weights whose sum overflowed are walked relative to the largest, whose sum stays
    // finite, so the shares are kept and the walk still ends. Otherwise the scale of 1 leaves
    // every weight exactly as it is.
    double scale = 1.0;
    double total = gate.total_weight;
    // Only an infinite total triggers rescaling, e.g. two weights of 1e308 sum to infinity;
    // divided by the largest they become 1 and 1, for a total of 2.
    if (std::isinf(total)) {
        scale = 0.0;
        for (const Route& route : routes) scale = std::max(scale, route.weight);
        total = -0.0;
        for (const Route& route : routes) total += route.weight / scale;
    }
    // The draw lies in [0, total).
    double draw = unit_interval(bits) * total;
    const std::size_t last = routes.size() - 1;
    // Walks the shares one by one, e.g. weights 1 and 3 with u = 0.5 give a draw of 2; route 0's
    // share of 1 is not above 2, the draw drops to 1 and the last route is chosen.
    for (std::size_t i = 0; i < last; ++i) {
        const double share = routes[i].weight / scale;
        if (share > draw) return i;
        draw -= share;
    }
    // The last route takes whatever remains, so rounding in the subtractions can never walk past
    // the end of the routes.
    return last;
}

}  // namespace tovik
