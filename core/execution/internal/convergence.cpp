#include "core/execution/internal/convergence.hpp"

#include <algorithm>
#include <utility>

#include "core/execution/internal/run_step.hpp"
#include "core/json/internal_error.hpp"

namespace tovik {

namespace {

// The slot that values from `source` fill at `converge`: the first input naming the source,
// looked up in the source's short list of converge nodes that name it.
std::optional<std::uint32_t> arrival_slot(const RoutingGraph& graph, NodeIndex source, NodeIndex converge) {
    if (source >= graph.nodes.size()) return std::nullopt;
    const std::vector<ConvergeSlot>& slots = run_table(graph, source).converge_slots;
    const auto found = std::lower_bound(slots.begin(), slots.end(), converge,
                                        [](const ConvergeSlot& slot, NodeIndex node) { return slot.converge < node; });
    if (found == slots.end() || found->converge != converge) return std::nullopt;
    return found->slot;
}

ConvergenceBuffer open_buffer(RunState& state, std::size_t inputs) {
    ConvergenceBuffer buffer;
    if (!state.spare_slots.empty()) {
        buffer.slots = std::move(state.spare_slots.back());
        state.spare_slots.pop_back();
    }
    buffer.slots.resize(inputs);
    buffer.missing = inputs;
    return buffer;
}

}  // namespace

void merge_arrivals(RunState& state, WorkItem&& item, const node_kind::Converge& converge) {
    if (!item.from_node) internal_stop("validated convergence source");
    const RoutingGraph& graph = *state.graph;
    const NodeIndex node = item.node;
    const std::optional<std::uint32_t> slot_index = arrival_slot(graph, *item.from_node, node);
    if (!slot_index) internal_stop("validated convergence input");
    const std::vector<FlowId>& input_flows = run_table(graph, node).flows;
    if (*slot_index >= input_flows.size()) internal_stop("convergence slot outside the buffer");

    // The arrival leaves the input's own flow behind: its innermost occurrence.
    item.flows.erase_innermost(input_flows[*slot_index]);

    auto buffer_entry = state.buffers.find(node);
    if (buffer_entry == state.buffers.end())
        buffer_entry = state.buffers.emplace(node, open_buffer(state, converge.inputs.size())).first;
    ConvergenceBuffer& buffer = buffer_entry->second;
    if (*slot_index >= buffer.slots.size()) internal_stop("convergence slot outside the buffer");
    std::optional<Arrival>& slot = buffer.slots[*slot_index];
    // A later value at a filled slot replaces the earlier one and leaves the count as it is.
    if (!slot) --buffer.missing;
    slot = Arrival{std::move(item.flows), std::move(item.value)};
    if (buffer.missing != 0) return;

    JsonObject merged;
    merged.reserve(converge.inputs.size());
    FlowStack common;
    std::vector<std::optional<Arrival>>& slots = buffer.slots;
    for (std::size_t i = 0; i < converge.inputs.size(); ++i) {
        if (i >= slots.size() || !slots[i]) internal_stop("all convergence inputs arrived");
        Arrival& arrival = *slots[i];
        merged.set(converge.inputs[i].flow, std::move(arrival.value));
        if (i == 0) {
            common = std::move(arrival.flows);
        } else {
            common.keep_common_prefix(arrival.flows);
        }
    }
    // A few small slot lists are kept for the buffers still to open; wide ones are let go.
    constexpr std::size_t kKeptSlots = 1024, kKeptLists = 8;
    slots.clear();
    if (slots.capacity() <= kKeptSlots && state.spare_slots.size() < kKeptLists)
        state.spare_slots.push_back(std::move(slots));
    state.buffers.erase(buffer_entry);
    complete_node(state, node, converge.next, JsonValue::object(std::move(merged)), std::move(common));
}

}  // namespace tovik
