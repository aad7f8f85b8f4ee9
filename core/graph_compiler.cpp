/*
 * Turns a specification into a RoutingGraph in two passes over `nodes`: the first maps every
 * String `id` to its position, and the second converts each element by its `type` through
 * convert_node and the per-element helpers. Those helpers resolve every target, `next` and
 * converge source through that map. The map must be complete before conversion starts, since a
 * node may name one that comes after it. Entry and output are resolved last, through the same map.
 * Any element or member that fails to convert makes the whole result none, so no partial graph is
 * returned.
 */
#include "core/graph_compiler.hpp"

#include <utility>

#include "core/structural_fields.hpp"

namespace tovik {

namespace {

// None both for a value that is not an Object and for a member that is absent or not a String.
std::optional<std::string_view> str_of(const JsonValue& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    return member_str(value.as_object(), key);
}

// None where the member is absent or Number::from_json refuses it; which JSON kinds count as a
// Number is left to that call.
std::optional<Number> number_of(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.find(key);
    return member == nullptr ? std::nullopt : Number::from_json(*member);
}

// The position of the node that a String member names.
std::optional<NodeIndex> resolve_member(const JsonValue& object, std::string_view key, const IdPositions& ids) {
    // An id that is not a String or names no node gives none, so a caller that requires the member
    // fails on a dangling reference.
    std::optional<std::string_view> id = str_of(object, key);
    if (!id) return std::nullopt;
    auto found = ids.find(*id);
    if (found == ids.end()) return std::nullopt;
    return found->second;
}

// Converts every element of the array member `key`; none when it is missing or any element fails.
template <typename Item, typename Convert>
std::optional<std::vector<Item>> convert_all(const JsonValue& node, std::string_view key, Convert convert) {
    const JsonValue* list = node.find(key);
    if (list == nullptr || !list->is_array()) return std::nullopt;
    std::vector<Item> items;
    items.reserve(list->as_array().size());
    for (const JsonValue& element : list->as_array()) {
        std::optional<Item> item = convert(element);
        // One refused element discards the items converted before it: routes [ok, bad, ok] give
        // none, not one route.
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

// Dispatches on the exact type text; any other text gives none. For task, map-schema and converge,
// `next` goes through resolve_next and its none is stored rather than treated as a failure, so an
// absent or unresolved `next` leaves the node without a successor.
std::optional<NodeKind> convert_node(const JsonValue& node, std::string_view type, const IdPositions& ids) {
    if (type == "task") {
        std::optional<std::string_view> task = str_of(node, "task");
        if (!task) return std::nullopt;
        return node_kind::Task{resolve_next(node, ids), std::string(*task)};
    }
    if (type == "map-schema") {
        auto mappings = convert_all<Mapping>(node, "mappings", [](const JsonValue& e) { return convert_mapping(e); });
        if (!mappings) return std::nullopt;
        return node_kind::MapSchema{resolve_next(node, ids), std::move(*mappings)};
    }
    if (type == "deterministic-gate") {
        std::optional<std::string_view> select = str_of(node, "select");
        if (!select) return std::nullopt;
        auto cases = convert_all<GateCase>(node, "cases", [&](const JsonValue& e) { return convert_case(e, ids); });
        if (!cases) return std::nullopt;
        return node_kind::DeterministicGate{std::string(*select), std::move(*cases)};
    }
    if (type == "randomised-gate") {
        auto routes = convert_all<Route>(node, "routes", [&](const JsonValue& e) { return convert_route(e, ids); });
        if (!routes) return std::nullopt;
        // Summed in route order from negative zero, without a range check.
        double total_weight = -0.0;
        // Routes of weight 0.5 and 0.25 total 0.75; an empty `routes` array leaves the total at
        // -0.0.
        for (const Route& route : *routes) total_weight += route.weight;
        return node_kind::RandomisedGate{std::move(*routes), total_weight};
    }
    if (type == "fan-out") {
        auto branches = convert_all<Branch>(node, "branches", [&](const JsonValue& e) { return convert_branch(e, ids); });
        if (!branches) return std::nullopt;
        return node_kind::FanOut{std::move(*branches)};
    }
    if (type == "converge") {
        const JsonValue* inputs = node.find("inputs");
        if (inputs == nullptr || !inputs->is_object()) return std::nullopt;
        std::vector<ConvergeInput> converted;
        converted.reserve(inputs->as_object().size());
        // Each member's key is the flow id and its value is the source node's id; the inputs keep
        // the Object's member order.
        for (const auto& member : inputs->as_object()) {
            std::optional<ConvergeInput> input = convert_input(member.first, member.second, ids);
            if (!input) return std::nullopt;
            converted.push_back(std::move(*input));
        }
        return node_kind::Converge{resolve_next(node, ids), std::move(converted)};
    }
    if (type == "raise-error") {
        std::optional<std::string_view> message = str_of(node, "message");
        if (!message) return std::nullopt;
        return node_kind::RaiseError{std::string(*message)};
    }
    return std::nullopt;
}

}  // namespace

// The view points into the object's own string and is valid only while the object lives.
std::optional<std::string_view> member_str(const JsonObject& object, std::string_view key) {
    const JsonValue* member = object.get(key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return std::string_view(member->as_string());
}

// Any element that is not a String gives none; an empty array gives an empty vector, not none.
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
    // The weight may be any Number and is kept as a double; it is read before the target, and both
    // must succeed.
    std::optional<Number> weight = number_of(element, "weight");
    if (!weight) return std::nullopt;
    std::optional<NodeIndex> target = resolve_member(element, "target", ids);
    if (!target) return std::nullopt;
    return Route{weight->as_double(), *target};
}

std::optional<Branch> convert_branch(const JsonValue& element, const IdPositions& ids) {
    // The branch's `id` is its flow id and is copied into the Branch; the target must name a node.
    std::optional<std::string_view> flow = str_of(element, "id");
    if (!flow) return std::nullopt;
    std::optional<NodeIndex> target = resolve_member(element, "target", ids);
    if (!target) return std::nullopt;
    return Branch{std::string(*flow), *target};
}

std::optional<ConvergeInput> convert_input(std::string_view flow, const JsonValue& source, const IdPositions& ids) {
    // Unlike resolve_member, this takes the source id from the value itself rather than from a
    // member of it.
    if (!source.is_string()) return std::nullopt;
    auto found = ids.find(std::string_view(source.as_string()));
    if (found == ids.end()) return std::nullopt;
    return ConvergeInput{std::string(flow), found->second};
}

std::optional<Mapping> convert_mapping(const JsonValue& element) {
    // `target` and a parseable `type` are required. `path-to-source` is kept only when it is a
    // String. `default` is kept whatever its JSON kind, null included, whenever the member is
    // present.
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
    // The target is resolved before the operator is read, so a case with an unresolvable target
    // fails whatever its operator.
    std::optional<NodeIndex> target = resolve_member(element, "target", ids);
    if (!target) return std::nullopt;
    std::optional<std::string_view> op = str_of(element, "operator");
    if (!op) return std::nullopt;
    // eq compares against a value of any JSON kind, while the four ordering operators below
    // require a Number.
    if (*op == "eq") {
        const JsonValue* value = element.find("value");
        if (value == nullptr) return std::nullopt;
        return gate_case::Eq{*value, *target};
    }
    if (*op == "lt" || *op == "le" || *op == "ge" || *op == "gt") {
        std::optional<Number> operand = number_of(element, "value");
        if (!operand) return std::nullopt;
        if (*op == "lt") return gate_case::Lt{*operand, *target};
        if (*op == "le") return gate_case::Le{*operand, *target};
        if (*op == "ge") return gate_case::Ge{*operand, *target};
        return gate_case::Gt{*operand, *target};
    }
    // Both bounds must be Numbers; their order is not compared here.
    if (*op == "in_range") {
        std::optional<Number> lower = number_of(element, "lower");
        std::optional<Number> upper = number_of(element, "upper");
        if (!lower || !upper) return std::nullopt;
        return gate_case::InRange{*lower, *upper, *target};
    }
    // Every value must be a String; for example, ["a", 1] gives none.
    if (*op == "in_set") {
        const JsonValue* values = element.find("values");
        if (values == nullptr || !values->is_array()) return std::nullopt;
        std::optional<std::vector<std::string>> texts = collect_strings(values->as_array());
        if (!texts) return std::nullopt;
        return gate_case::InSet{std::move(*texts), *target};
    }
    if (*op == "otherwise") return gate_case::Otherwise{*target};
    return std::nullopt;
}

std::optional<RoutingGraph> compile_graph(const JsonValue& specification) {
    // None when `nodes` is absent or not an Array.
    const JsonValue* nodes = specification.find("nodes");
    if (nodes == nullptr || !nodes->is_array()) return std::nullopt;
    const JsonArray& elements = nodes->as_array();

    IdPositions ids;
    ids.reserve(elements.size());
    // Each position equals the element's index, which is the NodeIndex later stored in nexts,
    // routes, cases, branches and inputs.
    for (NodeIndex position = 0; position < elements.size(); ++position) {
        std::optional<std::string_view> id = str_of(elements[position], "id");
        // Every element needs a String id; this is checked here, before any node is converted.
        if (!id) return std::nullopt;
        // Ids "a", "b", "a" map "a" to 2, so every reference to "a" reaches the third element.
        ids.insert_or_assign(std::string(*id), position);  // the last definition wins
    }

    RoutingGraph graph;
    graph.nodes.reserve(elements.size());
    for (const JsonValue& element : elements) {
        std::optional<std::string_view> id = str_of(element, "id");
        std::optional<std::string_view> type = str_of(element, "type");
        if (!id || !type) return std::nullopt;
        std::optional<NodeKind> kind = convert_node(element, *type, ids);
        if (!kind) return std::nullopt;
        // Each element still becomes its own node under its own id, so a repeated id leaves an
        // earlier node that no reference resolves to.
        graph.nodes.push_back(GraphNode{std::string(*id), std::move(*kind)});
    }

    // Both must be String members that name a node; either one failing gives none.
    std::optional<NodeIndex> entry = resolve_member(specification, "entry", ids);
    std::optional<NodeIndex> output = resolve_member(specification, "output", ids);
    if (!entry || !output) return std::nullopt;
    graph.entry = *entry;
    graph.output = *output;
    return graph;
}

}  // namespace tovik
