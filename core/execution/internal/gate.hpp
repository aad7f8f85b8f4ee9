#pragma once
// The deterministic-gate step: the first case that matches the selected value picks the route.
#include <string_view>

#include "core/execution/run_state.hpp"
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

namespace tovik {

void select_case(RunState& state, WorkItem&& item, const node_kind::DeterministicGate& gate);

// Whether `gate_case` matches the selected value (null when the select pointer named nothing).
bool case_matches(const GateCase& gate_case, const JsonValue* selected);

// The GateDecision that an item's decision stands for.
GateDecision gate_decision_record(const RoutingGraph& graph, ItemDecision decision);

// "eq", "lt", "le", "ge", "gt", "in_range", "in_set" or "otherwise".
std::string_view case_operator_name(const GateCase& gate_case);

}  // namespace tovik
