#pragma once
// The compiled form of a valid specification: the shared vocabulary of the run
// engine and the diagram. Immutable once built; shared as std::shared_ptr<const RoutingGraph>.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/assessment/vocabulary.hpp"
#include "core/json/numbers.hpp"
#include "core/json/pointer.hpp"
#include "core/json/value.hpp"

namespace tovik {

using NodeIndex = std::size_t;

struct Route {
    double weight;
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
    return std::visit([](const auto& c) { return c.target; }, gate_case);
}

namespace node_kind {
struct Task { std::optional<NodeIndex> next; std::string task; };
struct MapSchema { std::optional<NodeIndex> next; std::vector<Mapping> mappings; };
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

// ---- What a run reads instead of re-deriving it on every step (see core/graph/run_tables.hpp) ----

// A flow id as a dense number: equal numbers exactly for equal flow-id texts.
using FlowId = std::uint32_t;

// A mapping target as its decoded member keys; a token with a bad escape is marked so that the
// step stops at it in the same place as it would while decoding the text.
struct TargetKey {
    std::string key;
    bool valid = true;
};
struct TargetPath {
    std::vector<TargetKey> keys;
    bool has_token = true;  // false when the target does not start with "/"
};

struct MappingPlan {
    PointerPath source;  // empty and unused when the mapping has no source
    TargetPath target;
};

// A converge node that names the node as one of its sources, and the first slot (input index)
// that does so.
struct ConvergeSlot {
    NodeIndex converge;
    std::uint32_t slot;
};

struct NodeRunTable {
    std::vector<FlowId> flows;          // fan-out: each branch's flow; converge: each input's flow
    std::vector<MappingPlan> mappings;  // map-schema: one plan per mapping, in order
    PointerPath select;                 // deterministic gate
    // The converge nodes that list this node as a source, by converge index ascending.
    std::vector<ConvergeSlot> converge_slots;
};

struct RunTables {
    std::vector<NodeRunTable> nodes;      // parallel to RoutingGraph::nodes once filled
    std::vector<std::string> flow_names;  // the text of each FlowId
};

struct RoutingGraph {
    std::vector<GraphNode> nodes;
    NodeIndex entry = 0;
    NodeIndex output = 0;
    RunTables run;  // filled by precompute_run_tables when the graph is compiled
};

using GraphHandle = std::shared_ptr<const RoutingGraph>;

}  // namespace tovik
