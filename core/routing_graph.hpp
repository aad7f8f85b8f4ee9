/*
 * Describes a checked specification as a vector of GraphNode values that refer to each other by
 * NodeIndex positions instead of ids. Each node's NodeKind variant holds one struct per node type
 * with its resolved targets, and gate cases are a variant of their own. RoutingGraph adds the
 * entry and output positions into the same vector.
 */
#pragma once
// The compiled form of a valid specification: the shared vocabulary of the run
// engine and the diagram. Immutable once built; shared as std::shared_ptr<const RoutingGraph>.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/graph/numbers.hpp"
#include "core/json_value.hpp"
#include "core/structural_fields.hpp"

namespace tovik {

using NodeIndex = std::size_t;

struct Route {
    double weight;
    // A position in RoutingGraph::nodes, as are every other target, source and next in this file.
    NodeIndex target;
};

struct Branch {
    std::string flow;
    NodeIndex target;
};

struct ConvergeInput {
    std::string flow;
    NodeIndex source;
};

struct Mapping {
    std::string target;
    std::optional<std::string> source;
    // May be set together with `source` or on its own.
    std::optional<JsonValue> default_value;  // the `default` member
    MappingType type;
};

namespace gate_case {
struct Eq { JsonValue value; NodeIndex target; };
struct Lt { Number operand; NodeIndex target; };
struct Le { Number operand; NodeIndex target; };
struct Ge { Number operand; NodeIndex target; };
struct Gt { Number operand; NodeIndex target; };
struct InRange { Number lower; Number upper; NodeIndex target; };
struct InSet { std::vector<std::string> values; NodeIndex target; };
struct Otherwise { NodeIndex target; };
}  // namespace gate_case

using GateCase = std::variant<gate_case::Eq, gate_case::Lt, gate_case::Le, gate_case::Ge, gate_case::Gt,
                              gate_case::InRange, gate_case::InSet, gate_case::Otherwise>;

// The target node of any case.
inline NodeIndex case_target(const GateCase& gate_case) {
    // Compiles only because every GateCase alternative has a `target` member; an alternative
    // without one would break this visitor.
    return std::visit([](const auto& c) { return c.target; }, gate_case);
}

namespace node_kind {
// Empty when the node has no `next`.
struct Task { std::optional<NodeIndex> next; std::string task; };
struct MapSchema { std::optional<NodeIndex> next; std::vector<Mapping> mappings; };
// Cases keep their specification order.
struct DeterministicGate { std::string select; std::vector<GateCase> cases; };
struct RandomisedGate { std::vector<Route> routes; double total_weight; };
struct FanOut { std::vector<Branch> branches; };
struct Converge { std::optional<NodeIndex> next; std::vector<ConvergeInput> inputs; };
struct RaiseError { std::string message; };
}  // namespace node_kind

using NodeKind = std::variant<node_kind::Task, node_kind::MapSchema, node_kind::DeterministicGate,
                              node_kind::RandomisedGate, node_kind::FanOut, node_kind::Converge,
                              node_kind::RaiseError>;

struct GraphNode {
    std::string id;
    NodeKind kind;
};

struct RoutingGraph {
    std::vector<GraphNode> nodes;
    // Both default to the first node until set.
    NodeIndex entry = 0;
    NodeIndex output = 0;
};

using GraphHandle = std::shared_ptr<const RoutingGraph>;

}  // namespace tovik
