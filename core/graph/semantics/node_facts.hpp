#pragma once
// What the graph-semantic checks read of each element of `nodes`, gathered in
// one pass over each node's members, so that the checks that follow look at
// plain fields instead of searching every node's members again and again.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_value.hpp"

namespace tovik {

// A node's `type` when it is one of the seven type names; Other for any other
// text, a `type` that is not a String, an absent `type` or an element that is no Object.
enum class NodeType : std::uint8_t { Task, MapSchema, DeterministicGate, RandomisedGate, FanOut, Converge, RaiseError, Other };

struct NodeFacts {
    const JsonValue* element = nullptr;
    bool is_object = false;
    NodeType type = NodeType::Other;
    const JsonString* type_text = nullptr;  // the String `type`, whatever it names
    const JsonString* id = nullptr;         // the String `id`
    const JsonValue* next = nullptr;         // `next` of any value
    const JsonString* next_text = nullptr;  // `next` when a String
    // `routes`, `cases` or `branches` when the type has them and the member is an Array.
    const JsonArray* targets = nullptr;
    const JsonArray* mappings = nullptr;  // of a map-schema node, when an Array
    const JsonObject* inputs = nullptr;   // of a converge node, when an Object
};

using NodeTable = std::vector<NodeFacts>;

NodeTable read_node_facts(const JsonArray& nodes);

// The member that lists a type's targets: "routes", "cases", "branches", or empty.
std::string_view target_member(NodeType type);

}  // namespace tovik
