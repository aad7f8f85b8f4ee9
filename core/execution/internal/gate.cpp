/*
 * Tests a deterministic gate's cases against the value that the node's select pointer picks out of
 * a work item. The item is then queued, with its value unchanged, toward the first matching case's
 * target, carrying a record of that decision. case_matches does the per-case test, and select_case
 * walks the cases in order. gate_decision_record and case_operator_name later turn the decision
 * into a GateDecision.
 */
#include "core/execution/internal/gate.hpp"
#include "core/json/overloaded.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/execution/internal/run_step.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/numbers.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

// Empty when the selected value is not a number, so every ordering case then fails instead of
// comparing.
std::optional<Ordering> compare_selected(const JsonValue& selected, const Number& operand) {
    std::optional<Number> number = Number::from_json(selected);
    if (!number) return std::nullopt;
    return compare_numbers(*number, operand);
}

}  // namespace

bool case_matches(const GateCase& gate_case, const JsonValue* selected) {
    if (std::holds_alternative<gate_case::Otherwise>(gate_case)) return true;
    // A select pointer that named nothing can only match otherwise; every other case fails.
    if (selected == nullptr) return false;
    return std::visit(
        Overloaded{
            [&](const gate_case::Eq& c) {
                // Two numbers compare by value through compare_numbers; any other pair, including
                // a number against a non-number, goes through json_equal.
                if (selected->is_number() && c.value.is_number())
                    return compare_numbers(*Number::from_json(*selected), *Number::from_json(c.value)) ==
                           Ordering::Equal;
                return json_equal(*selected, c.value);
            },
            [&](const gate_case::Lt& c) { return compare_selected(*selected, c.operand) == Ordering::Less; },
            [&](const gate_case::Le& c) {
                auto order = compare_selected(*selected, c.operand);
                return order == Ordering::Less || order == Ordering::Equal;
            },
            [&](const gate_case::Ge& c) {
                auto order = compare_selected(*selected, c.operand);
                return order == Ordering::Greater || order == Ordering::Equal;
            },
            [&](const gate_case::Gt& c) { return compare_selected(*selected, c.operand) == Ordering::Greater; },
            [&](const gate_case::InRange& c) {
                std::optional<Number> number = Number::from_json(*selected);
                // Inclusive at both ends: with lower 1 and upper 5, both 1 and 5 match and 6 does
                // not; a non-number never matches.
                return number && compare_numbers(c.lower, *number) != Ordering::Greater &&
                       compare_numbers(*number, c.upper) != Ordering::Greater;
            },
            [&](const gate_case::InSet& c) {
                // A selected value that is not a string never matches, whatever the set holds.
                return selected->is_string() &&
                       std::find(c.values.begin(), c.values.end(), selected->as_string()) != c.values.end();
            },
            [](const gate_case::Otherwise&) { return true; },
        },
        gate_case);
}

std::string_view case_operator_name(const GateCase& gate_case) {
    // The assert checks only the count of alternatives, so they must stay in CaseOperator's order
    // for the index cast to pick the right name.
    static_assert(std::variant_size_v<GateCase> == 8, "one alternative per CaseOperator, in its order");
    return case_operator_name(static_cast<CaseOperator>(gate_case.index()));
}

GateDecision gate_decision_record(const RoutingGraph& graph, ItemDecision decision) {
    const GraphNode& node = graph.nodes.at(decision.gate);
    // A decision with no matched case keeps only the node id.
    if (!decision.matched_case) return GateDecision{node.id, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // std::get throws if the node is not a deterministic gate, and at throws if the case index is
    // out of range.
    const auto& gate = std::get<node_kind::DeterministicGate>(node.kind);
    return GateDecision{node.id, gate.select, std::string(case_operator_name(gate.cases.at(*decision.matched_case))),
                        std::move(decision.selected_value), decision.value_found};
}

void select_case(RunState& state, WorkItem&& item, const node_kind::DeterministicGate& gate) {
    const JsonValue* selected = resolve_pointer(item.value, run_table(*state.graph, item.node).select);
    std::size_t matched = 0;
    while (matched < gate.cases.size() && !case_matches(gate.cases[matched], selected)) ++matched;
    if (matched == gate.cases.size())
        internal_stop("internal error: entered unreachable code: validated gate has final otherwise");

    // The selected value is copied before the item's value moves on unchanged.
    ItemDecision decision{item.node, matched, selected != nullptr ? std::optional<JsonValue>(*selected) : std::nullopt,
                          selected != nullptr};
    // The queued item keeps the gate as its node and carries the decision; the case's target is
    // where it goes next.
    state.queue.emplace_back(item.node, std::move(item.flows), std::move(decision), std::move(item.value),
                             case_target(gate.cases[matched]));
}

}  // namespace tovik
