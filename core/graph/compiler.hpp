#pragma once
// Compiles a specification without issues into the RoutingGraph; none on any failure.
#include <optional>

#include "core/assessment/assessment.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/json/value.hpp"
#include "core/graph/routing_graph.hpp"

namespace tovik {

std::optional<RoutingGraph> compile_graph(const JsonValue& specification);
// The same from the facts that check_structure gathered for this specification.
std::optional<RoutingGraph> compile_graph(const JsonValue& specification, const GraphFacts& facts);

// The graph of an assessment without issues; none when it has issues. A
// specification that passed the assessment and does not compile is an internal error.
std::optional<RoutingGraph> compile_assessed(const AssessOutcome& outcome);

}  // namespace tovik
