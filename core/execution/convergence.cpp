/*
 * Gathers the values that reach a convergence node, one slot per declared input, in state.buffers
 * under the node's index. Once every slot holds a value, it merges them into one object keyed by
 * flow id and completes the node with it, then removes the buffer entry.
 */
#include "core/execution/convergence.hpp"

#include <algorithm>
#include <utility>

#include "core/internal_error.hpp"

namespace tovik {

void merge_arrivals(RunState& state, WorkItem&& item, const node_kind::Converge& converge) {
    if (!item.from_node) internal_stop("validated convergence source");
    const auto input = std::find_if(converge.inputs.begin(), converge.inputs.end(),
                                    [&](const ConvergeInput& candidate) { return candidate.source == *item.from_node; });
    if (input == converge.inputs.end()) internal_stop("validated convergence input");
    const auto slot_index = static_cast<std::size_t>(input - converge.inputs.begin());

    // The arrival leaves the input's own flow behind: its innermost occurrence.
    FlowStack& flows = item.flows;
    // Searching from the back removes only the innermost match, e.g. flows [a, b, a] arriving on
    // flow a leave [a, b].
    const auto innermost = std::find(flows.rbegin(), flows.rend(), input->flow);
    if (innermost != flows.rend()) flows.erase(std::next(innermost).base());

    const NodeIndex node = item.node;
    auto buffer_entry = state.buffers.try_emplace(node, converge.inputs.size()).first;
    auto& slots = buffer_entry->second;
    if (slot_index >= slots.size()) internal_stop("convergence slot outside the buffer");
    // A second arrival on the same input before the merge replaces the first one.
    slots[slot_index] = Arrival{std::move(flows), std::move(item.value)};
    if (std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return !slot.has_value(); })) return;

    JsonObject merged;
    merged.reserve(converge.inputs.size());
    FlowStack common;
    for (std::size_t i = 0; i < converge.inputs.size(); ++i) {
        if (i >= slots.size() || !slots[i]) internal_stop("all convergence inputs arrived");
        Arrival& arrival = *slots[i];
        merged.set(converge.inputs[i].flow, std::move(arrival.value));
        if (i == 0) {
            common = std::move(arrival.flows);
        } else {
            // The merged item keeps only the prefix shared by all arrivals' flows, e.g. [x, y] and
            // [x, z] leave [x].
            const auto [kept, _] = std::mismatch(common.begin(), common.end(), arrival.flows.begin(), arrival.flows.end());
            common.erase(kept, common.end());
        }
    }
    state.buffers.erase(buffer_entry);
    complete_node(state, node, converge.next, JsonValue::object(std::move(merged)), std::move(common));
}

}  // namespace tovik
