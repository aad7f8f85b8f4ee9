#include "core/assessment/node_facts.hpp"

#include <string_view>

namespace tovik {

namespace {

OptionalText text_member(const JsonValue& element, std::string_view key) {
    const JsonValue* member = element.find(key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return std::string_view(member->as_string());
}

}  // namespace

std::string_view target_member(NodeType type) {
    switch (type) {
        case NodeType::RandomisedGate: return "routes";
        case NodeType::DeterministicGate: return "cases";
        case NodeType::FanOut: return "branches";
        default: return {};
    }
}

NodeTable read_node_facts(const JsonArray& nodes) {
    NodeTable table(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeFacts& facts = table[i];
        facts.element = &nodes[i];
        if (!nodes[i].is_object()) continue;
        facts.is_object = true;
        // Keys are unique within an object, so one walk over the members finds them all.
        const JsonValue* routes = nullptr;
        const JsonValue* cases = nullptr;
        const JsonValue* branches = nullptr;
        const JsonValue* mappings = nullptr;
        const JsonValue* inputs = nullptr;
        for (const auto& [key, value] : nodes[i].as_object()) {
            if (key == "id") {
                if (value.is_string()) facts.id = &value.as_string();
            } else if (key == "type") {
                if (value.is_string()) facts.type_text = &value.as_string();
            } else if (key == "next") {
                facts.next = &value;
                if (value.is_string()) facts.next_text = &value.as_string();
            } else if (key == "routes") {
                routes = &value;
            } else if (key == "cases") {
                cases = &value;
            } else if (key == "branches") {
                branches = &value;
            } else if (key == "mappings") {
                mappings = &value;
            } else if (key == "inputs") {
                inputs = &value;
            }
        }
        if (facts.type_text != nullptr) facts.type = node_type_named(*facts.type_text);
        auto array = [](const JsonValue* value) { return value != nullptr && value->is_array() ? &value->as_array() : nullptr; };
        switch (facts.type) {
            case NodeType::RandomisedGate: facts.targets = array(routes); break;
            case NodeType::DeterministicGate: facts.targets = array(cases); break;
            case NodeType::FanOut: facts.targets = array(branches); break;
            case NodeType::MapSchema: facts.mappings = array(mappings); break;
            case NodeType::Converge:
                if (inputs != nullptr && inputs->is_object()) facts.inputs = &inputs->as_object();
                break;
            default: break;
        }
    }
    return table;
}

GraphFacts read_graph_facts(const JsonArray& nodes) {
    GraphFacts facts;
    facts.nodes = read_node_facts(nodes);
    for (NodeFacts& node : facts.nodes) {
        node.first_element = static_cast<std::uint32_t>(facts.elements.size());
        node.first_mapping = static_cast<std::uint32_t>(facts.mapping_targets.size());
        node.first_input = static_cast<std::uint32_t>(facts.input_sources.size());
        if (node.targets != nullptr) {
            for (const JsonValue& element : *node.targets) {
                ElementFacts entry{text_member(element, "target"), std::nullopt};
                if (node.type == NodeType::FanOut) entry.flow = text_member(element, "id");
                facts.elements.push_back(entry);
            }
        }
        if (node.mappings != nullptr) {
            for (const JsonValue& mapping : *node.mappings) facts.mapping_targets.push_back(text_member(mapping, "target"));
        }
        if (node.inputs != nullptr) {
            for (const auto& [key, source] : *node.inputs) {
                facts.input_sources.push_back(source.is_string() ? OptionalText(source.as_string()) : std::nullopt);
            }
        }
    }
    return facts;
}

}  // namespace tovik
