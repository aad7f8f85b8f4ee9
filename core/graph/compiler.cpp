#include "core/graph/compiler.hpp"

#include <utility>

#include "core/assessment/node_facts.hpp"
#include "core/graph/internal/element_converters.hpp"
#include "core/json/internal_error.hpp"
#include "core/graph/run_tables.hpp"
#include "core/assessment/vocabulary.hpp"

namespace tovik {

namespace {

std::optional<std::string_view> str_of(const JsonValue& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    return member_str(value.as_object(), key);
}

std::optional<Number> number_of(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.find(key);
    return member == nullptr ? std::nullopt : Number::from_json(*member);
}

// The position of the node that a String member names.
std::optional<NodeIndex> resolve_member(const JsonValue& object, std::string_view key, const IdPositions& ids) {
    std::optional<std::string_view> id = str_of(object, key);
    if (!id) return std::nullopt;
    const NodeIndex* found = ids.find(*id);
    if (found == nullptr) return std::nullopt;
    return *found;
}

std::optional<NodeIndex> resolve_text(const JsonString* text, const IdPositions& ids) {
    if (text == nullptr) return std::nullopt;
    const NodeIndex* found = ids.find(*text);
    if (found == nullptr) return std::nullopt;
    return *found;
}

// Converts every element of a list; none when it is missing or any element fails.
template <typename Item, typename Convert>
std::optional<std::vector<Item>> convert_list(const JsonArray* list, Convert convert) {
    if (list == nullptr) return std::nullopt;
    std::vector<Item> items;
    items.reserve(list->size());
    for (const JsonValue& element : *list) {
        std::optional<Item> item = convert(element);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

// The node from the facts its members were read into once.
std::optional<NodeKind> convert_node(const NodeFacts& facts, const IdPositions& ids) {
    const JsonValue& node = *facts.element;
    const std::optional<NodeIndex> next = resolve_text(facts.next_text, ids);
    switch (facts.type) {
        case NodeType::Task: {
            std::optional<std::string_view> task = str_of(node, "task");
            if (!task) return std::nullopt;
            return node_kind::Task{next, std::string(*task)};
        }
        case NodeType::MapSchema: {
            auto mappings = convert_list<Mapping>(facts.mappings, [](const JsonValue& e) { return convert_mapping(e); });
            if (!mappings) return std::nullopt;
            return node_kind::MapSchema{next, std::move(*mappings)};
        }
        case NodeType::DeterministicGate: {
            std::optional<std::string_view> select = str_of(node, "select");
            if (!select) return std::nullopt;
            auto cases = convert_list<GateCase>(facts.targets, [&](const JsonValue& e) { return convert_case(e, ids); });
            if (!cases) return std::nullopt;
            return node_kind::DeterministicGate{std::string(*select), std::move(*cases)};
        }
        case NodeType::RandomisedGate: {
            auto routes = convert_list<Route>(facts.targets, [&](const JsonValue& e) { return convert_route(e, ids); });
            if (!routes) return std::nullopt;
            // Summed in route order from negative zero, without a range check.
            double total_weight = -0.0;
            for (const Route& route : *routes) total_weight += route.weight;
            return node_kind::RandomisedGate{std::move(*routes), total_weight};
        }
        case NodeType::FanOut: {
            auto branches = convert_list<Branch>(facts.targets, [&](const JsonValue& e) { return convert_branch(e, ids); });
            if (!branches) return std::nullopt;
            return node_kind::FanOut{std::move(*branches)};
        }
        case NodeType::Converge: {
            if (facts.inputs == nullptr) return std::nullopt;
            std::vector<ConvergeInput> converted;
            converted.reserve(facts.inputs->size());
            for (const auto& [flow, source] : *facts.inputs) {
                std::optional<ConvergeInput> input = convert_input(flow, source, ids);
                if (!input) return std::nullopt;
                converted.push_back(std::move(*input));
            }
            return node_kind::Converge{next, std::move(converted)};
        }
        case NodeType::RaiseError: {
            std::optional<std::string_view> message = str_of(node, "message");
            if (!message) return std::nullopt;
            return node_kind::RaiseError{std::string(*message)};
        }
        case NodeType::Other: break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> member_str(const JsonObject& object, std::string_view key) {
    const JsonValue* member = object.get(key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return std::string_view(member->as_string());
}

std::optional<std::vector<std::string>> collect_strings(const JsonArray& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const JsonValue& value : values) {
        if (!value.is_string()) return std::nullopt;
        texts.emplace_back(value.as_string());
    }
    return texts;
}

std::optional<NodeIndex> resolve_next(const JsonValue& node, const IdPositions& ids) {
    return resolve_member(node, "next", ids);
}

std::optional<Route> convert_route(const JsonValue& element, const IdPositions& ids) {
    std::optional<Number> weight = number_of(element, "weight");
    if (!weight) return std::nullopt;
    std::optional<NodeIndex> target = resolve_member(element, "target", ids);
    if (!target) return std::nullopt;
    return Route{weight->as_double(), *target};
}

std::optional<Branch> convert_branch(const JsonValue& element, const IdPositions& ids) {
    std::optional<std::string_view> flow = str_of(element, "id");
    if (!flow) return std::nullopt;
    std::optional<NodeIndex> target = resolve_member(element, "target", ids);
    if (!target) return std::nullopt;
    return Branch{std::string(*flow), *target};
}

std::optional<ConvergeInput> convert_input(std::string_view flow, const JsonValue& source, const IdPositions& ids) {
    if (!source.is_string()) return std::nullopt;
    const NodeIndex* found = ids.find(source.as_string());
    if (found == nullptr) return std::nullopt;
    return ConvergeInput{std::string(flow), *found};
}

std::optional<Mapping> convert_mapping(const JsonValue& element) {
    std::optional<std::string_view> target = str_of(element, "target");
    if (!target) return std::nullopt;
    std::optional<std::string_view> type_name = str_of(element, "type");
    if (!type_name) return std::nullopt;
    std::optional<MappingType> type = parse_mapping_type(*type_name);
    if (!type) return std::nullopt;
    Mapping mapping{std::string(*target), std::nullopt, std::nullopt, *type};
    if (std::optional<std::string_view> source = str_of(element, "path-to-source")) mapping.source.emplace(*source);
    if (const JsonValue* fallback = element.find("default")) mapping.default_value = *fallback;
    return mapping;
}

std::optional<GateCase> convert_case(const JsonValue& element, const IdPositions& ids) {
    std::optional<NodeIndex> target = resolve_member(element, "target", ids);
    if (!target) return std::nullopt;
    std::optional<std::string_view> op_name = str_of(element, "operator");
    if (!op_name) return std::nullopt;
    const std::optional<CaseOperator> op = parse_case_operator(*op_name);
    if (!op) return std::nullopt;
    switch (*op) {
        case CaseOperator::Eq: {
            const JsonValue* value = element.find("value");
            if (value == nullptr) return std::nullopt;
            return gate_case::Eq{*value, *target};
        }
        case CaseOperator::Lt:
        case CaseOperator::Le:
        case CaseOperator::Ge:
        case CaseOperator::Gt: {
            std::optional<Number> operand = number_of(element, "value");
            if (!operand) return std::nullopt;
            if (*op == CaseOperator::Lt) return gate_case::Lt{*operand, *target};
            if (*op == CaseOperator::Le) return gate_case::Le{*operand, *target};
            if (*op == CaseOperator::Ge) return gate_case::Ge{*operand, *target};
            return gate_case::Gt{*operand, *target};
        }
        case CaseOperator::InRange: {
            std::optional<Number> lower = number_of(element, "lower");
            std::optional<Number> upper = number_of(element, "upper");
            if (!lower || !upper) return std::nullopt;
            return gate_case::InRange{*lower, *upper, *target};
        }
        case CaseOperator::InSet: {
            const JsonValue* values = element.find("values");
            if (values == nullptr || !values->is_array()) return std::nullopt;
            std::optional<std::vector<std::string>> texts = collect_strings(values->as_array());
            if (!texts) return std::nullopt;
            return gate_case::InSet{std::move(*texts), *target};
        }
        case CaseOperator::Otherwise: return gate_case::Otherwise{*target};
    }
    return std::nullopt;
}

std::optional<RoutingGraph> compile_graph(const JsonValue& specification) {
    const JsonValue* nodes = specification.find("nodes");
    if (nodes == nullptr || !nodes->is_array()) return std::nullopt;
    GraphFacts facts;
    facts.nodes = read_node_facts(nodes->as_array());
    return compile_graph(specification, facts);
}

std::optional<RoutingGraph> compile_assessed(const AssessOutcome& outcome) {
    if (!outcome.issues.empty()) return std::nullopt;
    if (!outcome.value) internal_stop("valid assessment has a parsed specification");
    std::optional<RoutingGraph> compiled = compile_graph(*outcome.value);
    if (!compiled) internal_stop("valid assessment compiles");
    return compiled;
}

std::optional<RoutingGraph> compile_graph(const JsonValue& specification, const GraphFacts& graph_facts) {
    const NodeTable& facts = graph_facts.nodes;
    if (facts.empty()) return std::nullopt;

    IdPositions ids;
    ids.reserve(facts.size());
    for (NodeIndex position = 0; position < facts.size(); ++position) {
        if (facts[position].id == nullptr) return std::nullopt;
        *ids.try_emplace(*facts[position].id, position).first = position;  // the last definition wins
    }

    RoutingGraph graph;
    graph.nodes.reserve(facts.size());
    for (const NodeFacts& node : facts) {
        std::optional<NodeKind> kind = convert_node(node, ids);
        if (!kind) return std::nullopt;
        graph.nodes.push_back(GraphNode{std::string(*node.id), std::move(*kind)});
    }

    std::optional<NodeIndex> entry = resolve_member(specification, "entry", ids);
    std::optional<NodeIndex> output = resolve_member(specification, "output", ids);
    if (!entry || !output) return std::nullopt;
    graph.entry = *entry;
    graph.output = *output;
    precompute_run_tables(graph);
    return graph;
}

}  // namespace tovik
