/*
 * Compiles a graph specification into a RoutingGraph. check_structure records facts per node;
 * compile_facts maps each node's id symbol to its position, converts every node by its type into a
 * NodeKind whose targets are positions, resolves entry and output, then precomputes the run
 * tables. A missing or ill-typed member, a target with no position, or an unparsable operator or
 * mapping type makes the whole compile yield none. compile_graph compiles whatever facts the check
 * produced, while compile_assessed demands an issue-free assessment.
 */
#include "core/graph/compiler.hpp"

#include <utility>

#include "core/assessment/node_facts.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/graph/internal/element_converters.hpp"
#include "core/graph/run_tables.hpp"
#include "core/json/internal_error.hpp"

namespace tovik {

namespace {

// None when the value is not an object, the key is absent, or its member is not a string.
std::optional<std::string_view> str_of(const JsonValue& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    return member_str(value.as_object(), key);
}

// None when the member is absent or Number::from_json does not accept it.
std::optional<Number> number_of(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.find(key);
    return member == nullptr ? std::nullopt : Number::from_json(*member);
}

// Converts every element of a node's `routes`, `cases` or `branches`, each with the
// position its target names; none when the list is missing or any element fails.
template <typename Item, typename Convert>
std::optional<std::vector<Item>> convert_targets(const GraphFacts& graph, const NodeFacts& facts,
                                                 const NodeViews& views, const IdPositions& ids, Convert convert) {
    // A null view means the node has no such list.
    if (views.targets == nullptr) return std::nullopt;
    std::vector<Item> items;
    items.reserve(views.targets->size());
    for (std::size_t j = 0; j < views.targets->size(); ++j) {
        // The facts of this node's elements lie in a row from first_element, so list element j
        // pairs with facts element first_element + j; its target may have no position, and the
        // converter decides what that means.
        const Symbol target = graph.elements[facts.first_element + j].target;
        std::optional<Item> item = convert((*views.targets)[j], ids.find(target));
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

// The node from the facts its members were read into once.
std::optional<NodeKind> convert_node(const GraphFacts& graph, std::size_t index, const IdPositions& ids) {
    const NodeFacts& facts = graph.nodes[index];
    const NodeViews views = node_views(graph, index);
    const JsonValue& node = *views.element;
    // Resolved for every type, but only Task, MapSchema and Converge keep it.
    const std::optional<NodeIndex> next = resolve_next(facts, ids);
    switch (facts.type) {
        case NodeType::Task: {
            std::optional<std::string_view> task = str_of(node, "task");
            if (!task) return std::nullopt;
            return node_kind::Task{next, std::string(*task)};
        }
        case NodeType::MapSchema: {
            if (views.mappings == nullptr) return std::nullopt;
            std::vector<Mapping> mappings;
            mappings.reserve(views.mappings->size());
            for (const JsonValue& element : *views.mappings) {
                std::optional<Mapping> mapping = convert_mapping(element);
                if (!mapping) return std::nullopt;
                mappings.push_back(std::move(*mapping));
            }
            return node_kind::MapSchema{next, std::move(mappings)};
        }
        case NodeType::DeterministicGate: {
            std::optional<std::string_view> select = str_of(node, "select");
            if (!select) return std::nullopt;
            auto cases = convert_targets<GateCase>(graph, facts, views, ids, convert_case);
            if (!cases) return std::nullopt;
            return node_kind::DeterministicGate{std::string(*select), std::move(*cases)};
        }
        case NodeType::RandomisedGate: {
            auto routes = convert_targets<Route>(graph, facts, views, ids, convert_route);
            if (!routes) return std::nullopt;
            // Summed in route order from negative zero, without a range check.
            double total_weight = -0.0;
            for (const Route& route : *routes) total_weight += route.weight;
            return node_kind::RandomisedGate{std::move(*routes), total_weight};
        }
        case NodeType::FanOut: {
            auto branches = convert_targets<Branch>(graph, facts, views, ids, convert_branch);
            if (!branches) return std::nullopt;
            return node_kind::FanOut{std::move(*branches)};
        }
        case NodeType::Converge: {
            if (views.inputs == nullptr) return std::nullopt;
            std::vector<ConvergeInput> converted;
            converted.reserve(views.inputs->size());
            // The input facts of this node start at first_input in the same order as views.inputs,
            // so at advances in step: the flow name comes from the views and the source symbol
            // from the facts.
            std::size_t at = facts.first_input;
            for (const auto& [flow, source] : *views.inputs) {
                std::optional<ConvergeInput> input = convert_input(flow, graph.inputs[at++], ids);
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
        // Other, like any type not handled above, yields none.
        case NodeType::Other: break;
    }
    return std::nullopt;
}

}  // namespace

// The view points into the object's own string, so it is valid only while the object lives.
std::optional<std::string_view> member_str(const JsonObject& object, std::string_view key) {
    const JsonValue* member = object.get(key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return std::string_view(member->as_string());
}

// All or nothing: one non-string element gives none, and an empty array gives an empty list.
std::optional<std::vector<std::string>> collect_strings(const JsonArray& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const JsonValue& value : values) {
        if (!value.is_string()) return std::nullopt;
        texts.emplace_back(value.as_string());
    }
    return texts;
}

std::optional<NodeIndex> resolve_next(const NodeFacts& node, const IdPositions& ids) {
    return ids.find(node.next_symbol);
}

std::optional<Route> convert_route(const JsonValue& element, std::optional<NodeIndex> target) {
    std::optional<Number> weight = number_of(element, "weight");
    if (!weight) return std::nullopt;
    // Both a numeric weight and a resolved target are required.
    if (!target) return std::nullopt;
    return Route{weight->as_double(), *target};
}

std::optional<Branch> convert_branch(const JsonValue& element, std::optional<NodeIndex> target) {
    std::optional<std::string_view> flow = str_of(element, "id");
    if (!flow) return std::nullopt;
    if (!target) return std::nullopt;
    return Branch{std::string(*flow), *target};
}

std::optional<ConvergeInput> convert_input(std::string_view flow, const InputFacts& input, const IdPositions& ids) {
    const std::optional<NodeIndex> source = ids.find(input.source);
    if (!source) return std::nullopt;
    return ConvergeInput{std::string(flow), *source};
}

std::optional<Mapping> convert_mapping(const JsonValue& element) {
    std::optional<std::string_view> target = str_of(element, "target");
    if (!target) return std::nullopt;
    std::optional<std::string_view> type_name = str_of(element, "type");
    if (!type_name) return std::nullopt;
    std::optional<MappingType> type = parse_mapping_type(*type_name);
    if (!type) return std::nullopt;
    // Source and default are optional; a present default member is kept whatever its JSON type.
    Mapping mapping{std::string(*target), std::nullopt, std::nullopt, *type};
    if (std::optional<std::string_view> source = str_of(element, "path-to-source")) mapping.source.emplace(*source);
    if (const JsonValue* fallback = element.find("default")) mapping.default_value = *fallback;
    return mapping;
}

std::optional<GateCase> convert_case(const JsonValue& element, std::optional<NodeIndex> target) {
    if (!target) return std::nullopt;
    std::optional<std::string_view> op_name = str_of(element, "operator");
    if (!op_name) return std::nullopt;
    const std::optional<CaseOperator> op = parse_case_operator(*op_name);
    if (!op) return std::nullopt;
    // Eq keeps any JSON value; the four comparisons share one numeric value operand; InRange needs
    // both bounds, with no check that lower is below upper.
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
    // Reached only for an operator value that no case above covers.
    return std::nullopt;
}

namespace {

// From the facts that the structural walk recorded for a specification that is still alive.
std::optional<RoutingGraph> compile_facts(const GraphFacts& graph_facts) {
    const NodeTable& facts = graph_facts.nodes;
    // A specification with no nodes does not compile.
    if (facts.empty()) return std::nullopt;

    IdPositions ids(graph_facts.symbols.size());
    for (NodeIndex position = 0; position < facts.size(); ++position) {
        if (facts[position].id_symbol == kNoSymbol) return std::nullopt;  // no String id
        // When two nodes share an id, the later position overwrites the earlier, so every
        // reference to that id resolves to the last such node, while the earlier one still becomes
        // a node of the graph.
        ids.set(facts[position].id_symbol, position);  // the last definition wins
    }

    RoutingGraph graph;
    graph.nodes.reserve(facts.size());
    for (std::size_t index = 0; index < facts.size(); ++index) {
        std::optional<NodeKind> kind = convert_node(graph_facts, index, ids);
        if (!kind) return std::nullopt;
        // Nodes are pushed in fact order, so a node's position in graph.nodes is the position that
        // ids holds for it.
        graph.nodes.push_back(GraphNode{std::string(graph_facts.symbols.text(facts[index].id_symbol)), std::move(*kind)});
    }

    std::optional<NodeIndex> entry = ids.find(graph_facts.entry.symbol);
    std::optional<NodeIndex> output = ids.find(graph_facts.output.symbol);
    // Both entry and output must name a defined node, else the graph does not compile.
    if (!entry || !output) return std::nullopt;
    graph.entry = *entry;
    graph.output = *output;
    // Runs last, once every node, entry and output are in place.
    precompute_run_tables(graph);
    return graph;
}

}  // namespace

std::optional<RoutingGraph> compile_graph(const JsonValue& specification) {
    IssueList ignored;
    // The issues that the check records are dropped; only whether compile_facts succeeds on the
    // facts decides the result.
    return compile_facts(check_structure(specification, ignored));
}

std::optional<RoutingGraph> compile_assessed(const AssessOutcome& outcome) {
    // Any recorded issue makes the result none without compiling.
    if (!outcome.issues().empty()) return std::nullopt;
    const GraphFacts* facts = outcome.facts();
    // An assessment with no issues must carry facts and must compile; otherwise internal_stop is
    // called rather than none returned.
    if (facts == nullptr) internal_stop("valid assessment has a parsed specification");
    std::optional<RoutingGraph> compiled = compile_facts(*facts);
    if (!compiled) internal_stop("valid assessment compiles");
    return compiled;
}

}  // namespace tovik
