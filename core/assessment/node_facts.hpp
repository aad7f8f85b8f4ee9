#pragma once
// What the graph-semantic checks read of each element of `nodes`, gathered in
// one pass over each node's members, so that the checks that follow look at
// plain fields instead of searching every node's members again and again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/assessment/vocabulary.hpp"

namespace tovik {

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
    // Where this node's entries begin in GraphFacts' element, mapping and input lists.
    std::uint32_t first_element = 0;
    std::uint32_t first_mapping = 0;
    std::uint32_t first_input = 0;
};

using NodeTable = std::vector<NodeFacts>;

// A member's text when the member is a String, viewed in the specification.
using OptionalText = std::optional<std::string_view>;

// One element of a node's `routes`, `cases` or `branches`.
struct ElementFacts {
    OptionalText target;  // `target`
    OptionalText flow;    // a branch's `id`
};

// The node facts, and in flat lists the members of the nodes' elements, mappings
// and inputs that the checks read: one entry per element of `targets`, of
// `mappings` and per member of `inputs`, node after node.
struct GraphFacts {
    NodeTable nodes;
    std::vector<ElementFacts> elements;
    std::vector<OptionalText> mapping_targets;  // a mapping's `target`
    std::vector<OptionalText> input_sources;    // an input's source
};

NodeTable read_node_facts(const JsonArray& nodes);
// The same with the flat lists, for a value that the structural checks did not walk.
GraphFacts read_graph_facts(const JsonArray& nodes);

// The member that lists a type's targets: "routes", "cases", "branches", or empty.
std::string_view target_member(NodeType type);

}  // namespace tovik
