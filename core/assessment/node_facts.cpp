/*
 * Finds where one node's members sit in the specification, using the node type the structural walk
 * already recorded instead of reading `type` again. Each pointer in the result stays null unless
 * its member exists with the expected JSON kind.
 */
#include "core/assessment/node_facts.hpp"

namespace tovik {

std::string_view target_member(NodeType type) {
    switch (type) {
        case NodeType::RandomisedGate: return "routes";
        case NodeType::DeterministicGate: return "cases";
        case NodeType::FanOut: return "branches";
        default: return {};
    }
}

namespace {

// Returns null both for an absent member and for any non-Array value.
const JsonArray* array_or_null(const JsonValue* value) {
    return value != nullptr && value->is_array() ? &value->as_array() : nullptr;
}

}  // namespace

NodeViews node_views(const GraphFacts& facts, std::size_t index) {
    NodeViews views;
    // Precondition: index is within node_list and facts.nodes. The element pointer is set even
    // when the node is not an Object.
    views.element = &(*facts.node_list)[index];
    if (!views.element->is_object()) return views;
    const JsonObject& node = views.element->as_object();
    const JsonValue* id = node.get("id");
    if (id != nullptr && id->is_string()) views.id = &id->as_string();
    views.next = node.get("next");
    if (views.next != nullptr && views.next->is_string()) views.next_text = &views.next->as_string();
    // The recorded type decides which member is read, so a node recorded as Other gets no targets,
    // mappings or inputs.
    const NodeType type = facts.nodes[index].type;
    switch (type) {
        case NodeType::RandomisedGate:
        case NodeType::DeterministicGate:
        case NodeType::FanOut: views.targets = array_or_null(node.get(target_member(type))); break;
        case NodeType::MapSchema: views.mappings = array_or_null(node.get("mappings")); break;
        case NodeType::Converge: {
            const JsonValue* inputs = node.get("inputs");
            if (inputs != nullptr && inputs->is_object()) views.inputs = &inputs->as_object();
            break;
        }
        default: break;
    }
    return views;
}

}  // namespace tovik
