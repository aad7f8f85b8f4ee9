/*
 * Maps the format's names to enums and back: node types with their traits, case operators and
 * mapping types. It also tests a JSON value against a mapping type. The node-type and
 * case-operator tables are read by position, so their order must follow NodeType and CaseOperator.
 * Mapping types are held as pairs and searched by value instead, and every lookup is a linear scan
 * over a table of seven or eight entries.
 */
#include "core/assessment/vocabulary.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tovik {

namespace {

// One node type's name as written in the document, together with its traits.
struct NamedType {
    std::string_view name;
    NodeTypeTraits traits;
};

using enum NodeKey;
// Each required list is a subset of its type's allowed member set in the table below.
constexpr std::array kTaskRequired{Id, Type, Task};
constexpr std::array kMapSchemaRequired{Id, Type, Mappings};
constexpr std::array kDeterministicGateRequired{Id, Type, Select, Cases};
constexpr std::array kRandomisedGateRequired{Id, Type, Routes};
constexpr std::array kFanOutRequired{Id, Type, Branches};
constexpr std::array kConvergeRequired{Id, Type, Inputs};
constexpr std::array kRaiseErrorRequired{Id, Type, Message};

// Indexed by NodeType, Other excluded: entry, output, requires next, then the members.
constexpr std::array<NamedType, 7> kNodeTypes{{
    {"task", {true, true, true, kTaskRequired, node_key_set({Id, Type, Task, Next})}},
    {"map-schema", {true, true, true, kMapSchemaRequired, node_key_set({Id, Type, Mappings, Next})}},
    {"deterministic-gate",
     {true, false, false, kDeterministicGateRequired, node_key_set({Id, Type, Select, Cases})}},
    {"randomised-gate", {true, false, false, kRandomisedGateRequired, node_key_set({Id, Type, Routes})}},
    {"fan-out", {true, false, false, kFanOutRequired, node_key_set({Id, Type, Branches})}},
    {"converge", {false, true, true, kConvergeRequired, node_key_set({Id, Type, Inputs, Next})}},
    {"raise-error", {false, false, false, kRaiseErrorRequired, node_key_set({Id, Type, Message})}},
}};

// Indexed by CaseOperator.
constexpr std::array<std::string_view, 8> kCaseOperators{
    "eq", "lt", "le", "ge", "gt", "in_range", "in_set", "otherwise"};

constexpr std::array<std::pair<MappingType, const char*>, 7> kMappingTypes{{
    {MappingType::Object, "object"},
    {MappingType::Array, "array"},
    {MappingType::String, "string"},
    {MappingType::Number, "number"},
    {MappingType::Integer, "integer"},
    {MappingType::Boolean, "boolean"},
    {MappingType::Null, "null"},
}};

}  // namespace

NodeType node_type_named(std::string_view name) {
    for (std::size_t i = 0; i < kNodeTypes.size(); ++i) {
        // The position is the enum value, so the cast relies on the table order. An unknown name
        // yields Other.
        if (kNodeTypes[i].name == name) return static_cast<NodeType>(i);
    }
    return NodeType::Other;
}

std::string_view node_type_name(NodeType type) {
    const auto index = static_cast<std::size_t>(type);
    // Other, and any value past the table, gives the empty name.
    return index < kNodeTypes.size() ? kNodeTypes[index].name : std::string_view();
}

std::optional<NodeTypeTraits> node_type_traits(NodeType type) {
    const auto index = static_cast<std::size_t>(type);
    // Other has no traits, so it yields nullopt.
    if (index >= kNodeTypes.size()) return std::nullopt;
    return kNodeTypes[index].traits;
}

std::optional<NodeTypeTraits> node_type_traits(std::string_view type_name) {
    // An unknown name maps to Other and therefore to nullopt.
    return node_type_traits(node_type_named(type_name));
}

std::optional<CaseOperator> parse_case_operator(std::string_view name) {
    for (std::size_t i = 0; i < kCaseOperators.size(); ++i) {
        // The same positional cast as node_type_named, against CaseOperator; an unknown operator
        // gives nullopt.
        if (kCaseOperators[i] == name) return static_cast<CaseOperator>(i);
    }
    return std::nullopt;
}

std::string_view case_operator_name(CaseOperator op) {
    // Indexes the table directly by the enum value.
    return kCaseOperators[static_cast<std::size_t>(op)];
}

std::optional<MappingType> parse_mapping_type(std::string_view name) {
    for (const auto& [type, type_name] : kMappingTypes) {
        // Names are compared as whole, case-sensitive texts, so "Object" or "int" is not a mapping
        // type.
        if (name == type_name) return type;
    }
    return std::nullopt;
}

const char* mapping_type_name(MappingType type) {
    for (const auto& [candidate, type_name] : kMappingTypes) {
        if (candidate == type) return type_name;
    }
    // Returned only for a value that is missing from the table.
    return "";
}

bool satisfies_mapping_type(const JsonValue& value, MappingType type) {
    switch (type) {
        case MappingType::Object: return value.is_object();
        case MappingType::Array: return value.is_array();
        case MappingType::String: return value.is_string();
        case MappingType::Number: return value.is_number();
        case MappingType::Integer:
            // Integer accepts integer-kind numbers outright, and floats with no fractional part.
            // For example, 3.0 gives 3.0 - 3.0 = 0 and passes, while 3.5 gives 0.5 and fails.
            if (value.is_integer()) return true;
            // Floats are finite, so the difference is exact; -0.0 passes.
            return value.is_float() && value.as_float() - std::trunc(value.as_float()) == 0.0;
        case MappingType::Boolean: return value.is_bool();
        case MappingType::Null: return value.is_null();
    }
    // Reached only by a value outside the enumerators.
    return false;
}

}  // namespace tovik
