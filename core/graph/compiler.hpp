#pragma once
// Compiles a specification without issues into the RoutingGraph; none on any failure.
#include <optional>

#include "core/assessment/assessment.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

namespace tovik {

// A value that was not assessed: the structural walk first records its facts, kept here.
std::optional<RoutingGraph> compile_graph(const JsonValue& specification);
// Facts view their document and are compiled only with it, through compile_assessed.
std::optional<RoutingGraph> compile_graph(const GraphFacts& facts) = delete;

// The graph of an assessment without issues; none when it has issues. A
// specification that passed the assessment and does not compile is an internal error.
std::optional<RoutingGraph> compile_assessed(const AssessOutcome& outcome);

}  // namespace tovik
