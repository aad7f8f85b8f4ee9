#pragma once
// The words of the routing format in one place: node types, case operators,
// mapping types, what each node type may do, and the issue codes.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "core/json/issue_codes.hpp"
#include "core/json/value.hpp"

namespace tovik {

// A node's `type` when it is one of the seven type names; Other for any other
// text, a `type` that is not a String, an absent `type` or an element that is no Object.
enum class NodeType : std::uint8_t { Task, MapSchema, DeterministicGate, RandomisedGate, FanOut, Converge, RaiseError, Other };

// The type a name stands for; Other for any text that names no node type.
NodeType node_type_named(std::string_view name);
// The name of a node type; empty for Other.
std::string_view node_type_name(NodeType type);

// The members a node object can hold; each node type requires some of them and allows others.
enum class NodeKey : std::uint8_t { Id, Type, Task, Next, Mappings, Select, Cases, Routes, Branches, Inputs, Message };
// The member names, indexed by NodeKey.
inline constexpr std::array<std::string_view, 11> kNodeKeyNames{
    "id", "type", "task", "next", "mappings", "select", "cases", "routes", "branches", "inputs", "message"};
// A set of node members, one bit per NodeKey.
using NodeKeySet = std::uint32_t;
constexpr NodeKeySet node_key_set(std::initializer_list<NodeKey> keys) {
    NodeKeySet set = 0;
    for (NodeKey key : keys) set |= NodeKeySet{1} << static_cast<unsigned>(key);
    return set;
}

struct NodeTypeTraits {
    bool entry_eligible;
    bool output_eligible;
    bool requires_next;
    // The members the type requires, in the order their absence is reported, and every member it allows.
    std::span<const NodeKey> required;
    NodeKeySet allowed;
};

// Traits of a node type; nullopt for Other.
std::optional<NodeTypeTraits> node_type_traits(NodeType type);
// Traits of a node type name; nullopt for any text that names no node type.
std::optional<NodeTypeTraits> node_type_traits(std::string_view type_name);

// In the order of the compiled GateCase alternatives.
enum class CaseOperator : std::uint8_t { Eq, Lt, Le, Ge, Gt, InRange, InSet, Otherwise };

std::optional<CaseOperator> parse_case_operator(std::string_view name);
std::string_view case_operator_name(CaseOperator op);

enum class MappingType { Object, Array, String, Number, Integer, Boolean, Null };

std::optional<MappingType> parse_mapping_type(std::string_view name);
const char* mapping_type_name(MappingType type);
// The one mapping type rule, used by the assessment's default check and the run's mapped values.
bool satisfies_mapping_type(const JsonValue& value, MappingType type);

// The failure code of a raise-error node's stop, reserved: no node id, flow id
// or node reference may be this text.
inline constexpr std::string_view kFailureCode = "GWALL";


}  // namespace tovik
