/*
 * Checks that compile_graph turns a parsed specification into a RoutingGraph: nodes stay in
 * specification order with their kind, every node name is resolved to an index, gate operands keep
 * Integer or Float, and route weights are summed in order. Malformed documents give no graph,
 * while a next that names no node or a non-string source is only dropped. compile_assessed must
 * match compile_graph, and it works only while its AssessOutcome still holds the document. The
 * local read and compiled record a gtest failure and return an empty value instead of throwing, so
 * a bad fixture fails its own test without stopping the file.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/structural_fields.hpp"
#include "core/assessment/reports.hpp"
#include "core/diagram/diagram.hpp"
#include "core/graph/compiler.hpp"
#include "core/graph/internal/element_converters.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/reader.hpp"

namespace tovik {
namespace {

// Unlike test::json, this returns a document that reads with issues; only a missing document
// counts as a failure, and then a default-constructed JsonValue comes back.
JsonValue read(std::string_view text) {
    ParseOutcome parsed = parse_json(text);
    if (!parsed.document()) {
        ADD_FAILURE() << "does not read: " << text;
        return JsonValue();
    }
    return *parsed.document();
}

// On failure the caller gets an empty RoutingGraph, so a size assertion such as the one in
// EveryKindInSpecificationOrder stops the test before any indexing.
RoutingGraph compiled(std::string_view text) {
    std::optional<RoutingGraph> graph = compile_graph(read(text));
    if (!graph) {
        ADD_FAILURE() << "does not compile: " << text;
        return RoutingGraph{};
    }
    return std::move(*graph);
}

// One node of every kind.
constexpr std::string_view kEveryKind = R"({
  "entry": "gate",
  "output": "join",
  "nodes": [
    {"id": "gate", "type": "deterministic-gate", "select": "/score", "cases": [
      {"operator": "eq", "value": 1, "target": "work"},
      {"operator": "eq", "value": 1.0, "target": "work"},
      {"operator": "lt", "value": 2, "target": "work"},
      {"operator": "le", "value": 2.5, "target": "work"},
      {"operator": "ge", "value": -3, "target": "pick"},
      {"operator": "gt", "value": 4, "target": "pick"},
      {"operator": "in_range", "lower": 1, "upper": 9.5, "target": "pick"},
      {"operator": "in_set", "values": ["b", "a"], "target": "stop"},
      {"operator": "otherwise", "target": "stop"}]},
    {"id": "work", "type": "task", "task": "GWALL", "next": "shape"},
    {"id": "shape", "type": "map-schema", "next": "split", "mappings": [
      {"target": "/a", "path-to-source": "/x", "type": "integer"},
      {"target": "/b", "default": {"k": [1, null]}, "type": "object"}]},
    {"id": "pick", "type": "randomised-gate", "routes": [
      {"weight": 3, "target": "work"}, {"weight": 0.5, "target": "split"}]},
    {"id": "split", "type": "fan-out", "branches": [
      {"id": "left", "target": "join"}, {"id": "right", "target": "join"}]},
    {"id": "join", "type": "converge", "inputs": {"right": "split", "left": "work"}},
    {"id": "stop", "type": "raise-error", "message": "no route"}
  ]
})";

// The expected kinds read the NodeKind alternatives as Task 0, MapSchema 1, DeterministicGate 2,
// RandomisedGate 3, FanOut 4, Converge 5 and RaiseError 6. Indices follow specification order, so
// entry gate is 0 and output join is 5.
TEST(GraphCompiler, EveryKindInSpecificationOrder) {
    const RoutingGraph graph = compiled(kEveryKind);
    ASSERT_EQ(graph.nodes.size(), 7u);
    const std::vector<std::string> ids = {"gate", "work", "shape", "pick", "split", "join", "stop"};
    const std::vector<std::size_t> kinds = {2, 0, 1, 3, 4, 5, 6};  // NodeKind alternatives
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(graph.nodes[i].id, ids[i]);
        EXPECT_EQ(graph.nodes[i].kind.index(), kinds[i]) << ids[i];
    }
    EXPECT_EQ(graph.entry, 0u);
    EXPECT_EQ(graph.output, 5u);

    const auto& gate = std::get<node_kind::DeterministicGate>(graph.nodes[0].kind);
    EXPECT_EQ(gate.select, "/score");
    ASSERT_EQ(gate.cases.size(), 9u);
    // eq, eq, lt, le, ge, gt, in_range, in_set and otherwise map to alternatives 0 to 7, with both
    // eq cases sharing 0; the targets are work 1, pick 3 and stop 6.
    const std::vector<std::size_t> case_kinds = {0, 0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<NodeIndex> case_targets = {1, 1, 1, 1, 3, 3, 3, 6, 6};
    for (std::size_t i = 0; i < gate.cases.size(); ++i) {
        EXPECT_EQ(gate.cases[i].index(), case_kinds[i]) << "case " << i;
        EXPECT_EQ(case_target(gate.cases[i]), case_targets[i]) << "case " << i;
    }
    // 1 and 1.0 stay distinct values.
    const JsonValue& integer_one = std::get<gate_case::Eq>(gate.cases[0]).value;
    const JsonValue& float_one = std::get<gate_case::Eq>(gate.cases[1]).value;
    ASSERT_TRUE(integer_one.is_integer());
    EXPECT_EQ(integer_one.as_integer(), 1);
    ASSERT_TRUE(float_one.is_float());
    EXPECT_EQ(float_one.as_float(), 1.0);
    // A comparison operand keeps the kind of its literal: 2 is an Integer and 2.5 a Float, and
    // in_range may mix the two.
    const Number lt = std::get<gate_case::Lt>(gate.cases[2]).operand;
    EXPECT_EQ(lt.kind, Number::Kind::Integer);
    EXPECT_EQ(lt.integer, 2);
    const Number le = std::get<gate_case::Le>(gate.cases[3]).operand;
    EXPECT_EQ(le.kind, Number::Kind::Float);
    EXPECT_EQ(le.floating, 2.5);
    EXPECT_EQ(std::get<gate_case::Ge>(gate.cases[4]).operand.integer, -3);
    EXPECT_EQ(std::get<gate_case::Gt>(gate.cases[5]).operand.integer, 4);
    const auto& range = std::get<gate_case::InRange>(gate.cases[6]);
    EXPECT_EQ(range.lower.kind, Number::Kind::Integer);
    EXPECT_EQ(range.lower.integer, 1);
    EXPECT_EQ(range.upper.kind, Number::Kind::Float);
    EXPECT_EQ(range.upper.floating, 9.5);
    // in_set values keep their listed order and are not sorted.
    EXPECT_EQ(std::get<gate_case::InSet>(gate.cases[7]).values, (std::vector<std::string>{"b", "a"}));

    const auto& task = std::get<node_kind::Task>(graph.nodes[1].kind);
    EXPECT_EQ(task.task, "GWALL");
    EXPECT_EQ(task.next, std::optional<NodeIndex>(2));

    const auto& shape = std::get<node_kind::MapSchema>(graph.nodes[2].kind);
    // next names are resolved as well: shape's next, split, is index 4.
    EXPECT_EQ(shape.next, std::optional<NodeIndex>(4));
    ASSERT_EQ(shape.mappings.size(), 2u);
    EXPECT_EQ(shape.mappings[0].target, "/a");
    EXPECT_EQ(shape.mappings[0].source, std::optional<std::string>("/x"));
    // A mapping without default has no default_value, and one without path-to-source has no
    // source; neither is an empty value.
    EXPECT_FALSE(shape.mappings[0].default_value.has_value());
    EXPECT_EQ(shape.mappings[0].type, MappingType::Integer);
    EXPECT_EQ(shape.mappings[1].target, "/b");
    EXPECT_FALSE(shape.mappings[1].source.has_value());
    ASSERT_TRUE(shape.mappings[1].default_value.has_value());
    EXPECT_TRUE(json_equal(*shape.mappings[1].default_value, read(R"({"k": [1, null]})")));
    EXPECT_EQ(shape.mappings[1].type, MappingType::Object);

    const auto& pick = std::get<node_kind::RandomisedGate>(graph.nodes[3].kind);
    ASSERT_EQ(pick.routes.size(), 2u);
    // The Integer weight 3 is stored as the double 3.0, and total_weight is 3 + 0.5.
    EXPECT_EQ(pick.routes[0].weight, 3.0);
    EXPECT_EQ(pick.routes[0].target, 1u);
    EXPECT_EQ(pick.routes[1].weight, 0.5);
    EXPECT_EQ(pick.routes[1].target, 4u);
    EXPECT_EQ(pick.total_weight, 3.5);

    const auto& split = std::get<node_kind::FanOut>(graph.nodes[4].kind);
    ASSERT_EQ(split.branches.size(), 2u);
    // A branch's id becomes its flow name.
    EXPECT_EQ(split.branches[0].flow, "left");
    EXPECT_EQ(split.branches[0].target, 5u);
    EXPECT_EQ(split.branches[1].flow, "right");

    // Inputs keep member order, not sorted by key; the output node has no next.
    const auto& join = std::get<node_kind::Converge>(graph.nodes[5].kind);
    EXPECT_FALSE(join.next.has_value());
    ASSERT_EQ(join.inputs.size(), 2u);
    EXPECT_EQ(join.inputs[0].flow, "right");
    // right names split, index 4, and left names work, index 1.
    EXPECT_EQ(join.inputs[0].source, 4u);
    EXPECT_EQ(join.inputs[1].flow, "left");
    EXPECT_EQ(join.inputs[1].source, 1u);

    EXPECT_EQ(std::get<node_kind::RaiseError>(graph.nodes[6].kind).message, "no route");
}

// Compiling an assessment's result gives the graph compiled from the value alone.
TEST(GraphCompiler, FromAssessmentAsFromValue) {
    const std::string text = R"({"entry": "gate", "output": "done", "nodes": [
      {"id": "gate", "type": "deterministic-gate", "select": "/score", "cases": [
        {"operator": "lt", "value": 2, "target": "pick"}, {"operator": "otherwise", "target": "stop"}]},
      {"id": "pick", "type": "randomised-gate", "routes": [{"weight": 3, "target": "split"}, {"weight": 0.5, "target": "stop"}]},
      {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "a"}, {"id": "right", "target": "b"}]},
      {"id": "a", "type": "task", "task": "work", "next": "join"},
      {"id": "b", "type": "map-schema", "next": "join", "mappings": [{"target": "/x", "default": 1, "type": "integer"}]},
      {"id": "join", "type": "converge", "inputs": {"right": "b", "left": "a"}, "next": "done"},
      {"id": "done", "type": "task", "task": "save"},
      {"id": "stop", "type": "raise-error", "message": "no route"}]})";
    const JsonValue specification = read(text);
    const AssessOutcome outcome = assess_text(text);
    // Only an outcome with no issues is expected to compile.
    ASSERT_TRUE(outcome.issues().empty());
    const std::optional<RoutingGraph> from_outcome = compile_assessed(outcome);
    const std::optional<RoutingGraph> from_value = compile_graph(specification);
    ASSERT_TRUE(from_outcome.has_value());
    ASSERT_TRUE(from_value.has_value());
    ASSERT_EQ(from_outcome->nodes.size(), from_value->nodes.size());
    EXPECT_EQ(from_outcome->entry, from_value->entry);
    EXPECT_EQ(from_outcome->output, from_value->output);
    // Graphs are not compared with == here, so node count, entry, output and the rendered diagram
    // stand in for equality.
    EXPECT_EQ(render_diagram(*from_outcome), render_diagram(*from_value));
}

// The facts go where their outcome goes and die with its document: a moved outcome compiles as
// before, the graph outlives the outcome, and an outcome whose document was released has no facts
// left, so compiling it stops instead of reading freed blocks. Its issues stay.
TEST(GraphCompiler, FactsStayWithTheirDocument) {
    const std::string valid = R"({"entry": "gate", "output": "done", "nodes": [
      {"id": "gate", "type": "deterministic-gate", "select": "/k", "cases": [
        {"operator": "eq", "value": "a text of its own", "target": "done"}, {"operator": "otherwise", "target": "done"}]},
      {"id": "done", "type": "task", "task": "save"}]})";
    const std::string invalid = R"({"entry": "a", "output": "a", "nodes": [{"id": "a", "type": "task"}]})";
    std::optional<RoutingGraph> graph;
    {
        std::vector<AssessOutcome> outcomes;
        outcomes.push_back(assess_text(std::string(valid)));
        outcomes.push_back(assess_text(std::string(invalid)));
        // The outcomes move to a new buffer. clean and broken are bound only after this, so
        // neither refers to the old one.
        outcomes.reserve(outcomes.capacity() + 1);  // moves both again
        AssessOutcome& clean = outcomes[0];
        AssessOutcome& broken = outcomes[1];
        ASSERT_TRUE(clean.issues().empty()) << render_text(clean.issues());
        ASSERT_FALSE(broken.issues().empty());
        // The graph is taken while the document exists and is checked again after every outcome is
        // gone.
        graph = compile_assessed(clean);
        ASSERT_TRUE(graph.has_value());
        EXPECT_FALSE(compile_assessed(broken).has_value());

        // Copied before the release so that the issues can be compared afterwards.
        const IssueList issues = broken.issues();
        for (AssessOutcome* outcome : {&clean, &broken}) {
            ASSERT_NE(outcome->facts(), nullptr);
            // Releasing drops the document and the facts with it, for the clean and the broken
            // outcome alike.
            outcome->release_document();
            EXPECT_FALSE(outcome->has_document());
            EXPECT_EQ(outcome->document(), nullptr);
            EXPECT_EQ(outcome->facts(), nullptr);
        }
        // With its facts gone, the clean outcome throws InternalError instead of reading them,
        // while the broken one still just gives no graph.
        EXPECT_THROW(compile_assessed(clean), InternalError);
        EXPECT_FALSE(compile_assessed(broken).has_value());
        EXPECT_EQ(render_text(broken.issues()), render_text(issues));
    }
    // The outcomes were destroyed with the scope above, yet the graph still renders like one
    // compiled straight from the text.
    EXPECT_EQ(render_diagram(*graph), render_diagram(*compile_graph(read(valid))));
}

// The second node named a, index 2, wins for entry, output and every next that names a; node 0
// keeps its id, but nothing resolves to it.
TEST(GraphCompiler, RepeatedIdResolvesToTheLaterNode) {
    const RoutingGraph graph = compiled(R"({"entry": "a", "output": "a", "nodes": [
      {"id": "a", "type": "task", "task": "first", "next": "a"},
      {"id": "b", "type": "task", "task": "middle", "next": "a"},
      {"id": "a", "type": "task", "task": "last"}]})");
    ASSERT_EQ(graph.nodes.size(), 3u);
    EXPECT_EQ(graph.nodes[0].id, "a");
    EXPECT_EQ(graph.entry, 2u);
    EXPECT_EQ(graph.output, 2u);
    EXPECT_EQ(std::get<node_kind::Task>(graph.nodes[0].kind).next, std::optional<NodeIndex>(2));
    EXPECT_EQ(std::get<node_kind::Task>(graph.nodes[1].kind).next, std::optional<NodeIndex>(2));
}

// A next that names no node, is a number or is null leaves the task without a next, and the graph
// still compiles.
TEST(GraphCompiler, UnresolvableNextIsNoNext) {
    for (std::string_view next : {R"("nowhere")", "7", "null"}) {
        const RoutingGraph graph = compiled(std::string(R"({"entry": "a", "output": "a", "nodes": [
          {"id": "a", "type": "task", "task": "t", "next": )") + std::string(next) + "}]}");
        EXPECT_FALSE(std::get<node_kind::Task>(graph.nodes[0].kind).next.has_value()) << next;
    }
}

// total_weight is compared bit for bit. 0.1 + 0.2 and 0.2 + 0.1 both give 0.30000000000000004,
// 1e308 + 1e308 overflows to infinity, and the largest double plus 1 stays the largest double.
TEST(GraphCompiler, TotalWeightIsTheOrderedSum) {
    const double largest = std::numeric_limits<double>::max();
    const std::vector<std::pair<std::string, double>> cases = {
        {"3, 1", 4.0},
        {"0.1, 0.2", 0.30000000000000004},
        {"0.2, 0.1", 0.30000000000000004},
        {"1e308, 1e308", std::numeric_limits<double>::infinity()},
        {"9007199254740993, 1", 9007199254740992.0 + 1.0},  // the Integer rounds to the nearest binary64 first
        {"1.7976931348623157e308, 1", largest},
    };
    for (const auto& [weights, total] : cases) {
        std::string routes;
        std::string_view rest = weights;
        // Splits the weights on ", ". substr(comma + 2) skips the separator, and a last piece with
        // no separator left empties rest, which ends the loop.
        for (std::size_t comma; !rest.empty(); rest = comma == std::string_view::npos ? "" : rest.substr(comma + 2)) {
            comma = rest.find(", ");
            if (!routes.empty()) routes += ", ";
            // Every weight becomes a route to the one task t.
            routes += R"({"target": "t", "weight": )" + std::string(rest.substr(0, comma)) + "}";
        }
        const RoutingGraph graph = compiled(R"({"entry": "g", "output": "t", "nodes": [
          {"id": "g", "type": "randomised-gate", "routes": [)" + routes + R"(]},
          {"id": "t", "type": "task", "task": "t"}]})");
        const auto& gate = std::get<node_kind::RandomisedGate>(graph.nodes[0].kind);
        // bit_cast compares the stored bits, so infinity and exact rounding results must match
        // exactly and not just compare equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(gate.total_weight), std::bit_cast<std::uint64_t>(total)) << weights;
    }
}

// A repeated key b keeps the position of its first appearance but takes the later value: input 0
// is b from y, index 1, then a follows, and no third input is added.
TEST(GraphCompiler, RepeatedInputKeyKeepsTheFirstPosition) {
    const RoutingGraph graph = compiled(R"({"entry": "x", "output": "j", "nodes": [
      {"id": "x", "type": "task", "task": "t", "next": "j"},
      {"id": "y", "type": "task", "task": "t", "next": "j"},
      {"id": "j", "type": "converge", "inputs": {"b": "x", "a": "x", "b": "y"}}]})");
    const auto& join = std::get<node_kind::Converge>(graph.nodes[2].kind);
    ASSERT_EQ(join.inputs.size(), 2u);
    EXPECT_EQ(join.inputs[0].flow, "b");
    EXPECT_EQ(join.inputs[0].source, 1u);
    EXPECT_EQ(join.inputs[1].flow, "a");
}

// A non-string path-to-source is dropped without failing the compile, and a null default is kept
// as a present default, not as an absent one.
TEST(GraphCompiler, SourceThatIsNotAStringIsDropped) {
    const RoutingGraph graph = compiled(R"({"entry": "m", "output": "m", "nodes": [
      {"id": "m", "type": "map-schema", "mappings": [{"target": "/a", "path-to-source": 5, "default": null,
                                                      "type": "null"}]}]})");
    const Mapping& mapping = std::get<node_kind::MapSchema>(graph.nodes[0].kind).mappings[0];
    EXPECT_FALSE(mapping.source.has_value());
    ASSERT_TRUE(mapping.default_value.has_value());
    EXPECT_TRUE(mapping.default_value->is_null());
}

// Each fixture replaces NODE in a valid one-node specification, or is a whole document.
TEST(GraphCompiler, FailuresGiveNone) {
    const std::string task = R"({"id": "a", "type": "task", "task": "t"})";
    // These whole documents must each give no graph: a non-object, nodes missing, not an array or
    // empty, an entry that names no node, a non-string output, a missing entry, and a non-object
    // element.
    const std::vector<std::pair<const char*, std::string>> whole = {
        {"not an object", "[]"},
        {"no nodes", R"({"entry": "a", "output": "a"})"},
        {"nodes not an array", R"({"entry": "a", "output": "a", "nodes": {}})"},
        {"empty nodes", R"({"entry": "a", "output": "a", "nodes": []})"},
        {"entry names no node", R"({"entry": "b", "output": "a", "nodes": [)" + task + "]}"},
        {"output not a string", R"({"entry": "a", "output": 1, "nodes": [)" + task + "]}"},
        {"entry missing", R"({"output": "a", "nodes": [)" + task + "]}"},
        {"element not an object", R"({"entry": "a", "output": "a", "nodes": [)" + task + ", 3]}"},
    };
    // Each document reads as JSON, so any failure comes from compiling it.
    for (const auto& [name, text] : whole) EXPECT_FALSE(compile_graph(read(text)).has_value()) << name;

    // Each node here is appended after the valid task a, so only the second node can make the
    // compile fail; "Task" shows that type names are matched case-sensitively.
    const std::vector<std::pair<const char*, std::string>> second = {
        {"id not a string", R"({"id": 1, "type": "task", "task": "t"})"},
        {"unknown type", R"({"id": "b", "type": "Task", "task": "t"})"},
        {"type missing", R"({"id": "b", "task": "t"})"},
        {"task missing", R"({"id": "b", "type": "task"})"},
        {"mappings not an array", R"({"id": "b", "type": "map-schema", "mappings": {}})"},
        {"mapping type unknown", R"({"id": "b", "type": "map-schema",
                                     "mappings": [{"target": "/a", "default": 1, "type": "int"}]})"},
        {"mapping target missing", R"({"id": "b", "type": "map-schema", "mappings": [{"default": 1, "type": "null"}]})"},
        {"select missing", R"({"id": "b", "type": "deterministic-gate", "cases": []})"},
        {"unknown operator", R"({"id": "b", "type": "deterministic-gate", "select": "",
                                 "cases": [{"operator": "ne", "value": 1, "target": "a"}]})"},
        {"eq without value", R"({"id": "b", "type": "deterministic-gate", "select": "",
                                 "cases": [{"operator": "eq", "target": "a"}]})"},
        {"lt with a string", R"({"id": "b", "type": "deterministic-gate", "select": "",
                                 "cases": [{"operator": "lt", "value": "1", "target": "a"}]})"},
        {"in_range without upper", R"({"id": "b", "type": "deterministic-gate", "select": "",
                                       "cases": [{"operator": "in_range", "lower": 1, "target": "a"}]})"},
        {"in_set with a number", R"({"id": "b", "type": "deterministic-gate", "select": "",
                                     "cases": [{"operator": "in_set", "values": ["x", 1], "target": "a"}]})"},
        {"case target names no node", R"({"id": "b", "type": "deterministic-gate", "select": "",
                                          "cases": [{"operator": "otherwise", "target": "z"}]})"},
        {"weight not a number", R"({"id": "b", "type": "randomised-gate", "routes": [{"weight": "1", "target": "a"}]})"},
        {"route target names no node", R"({"id": "b", "type": "randomised-gate", "routes": [{"weight": 1, "target": "z"}]})"},
        {"branch without id", R"({"id": "b", "type": "fan-out", "branches": [{"target": "a"}]})"},
        {"inputs not an object", R"({"id": "b", "type": "converge", "inputs": ["a"]})"},
        {"input names no node", R"({"id": "b", "type": "converge", "inputs": {"f": "a", "g": "z"}})"},
        {"raise-error without message", R"({"id": "b", "type": "raise-error"})"},
    };
    for (const auto& [name, node] : second) {
        // entry and output stay a, so a failure comes from the faulty node itself.
        const std::string text = R"({"entry": "a", "output": "a", "nodes": [)" + task + ", " + node + "]}";
        EXPECT_FALSE(compile_graph(read(text)).has_value()) << name;
    }
    // The fixture compiles once the faulty node is a sound one.
    EXPECT_TRUE(compile_graph(read(R"({"entry": "a", "output": "a", "nodes": [)" + task + "]}")).has_value());
}

// collect_strings gives an empty list for no values and nothing at all once any value is not a
// string, and it keeps empty strings. member_str gives a value only for a string member under the
// exact key, so "S" does not find "s".
TEST(GraphCompiler, Helpers) {
    EXPECT_EQ(collect_strings({}), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_EQ(collect_strings({JsonValue::string("x"), JsonValue::string("")}),
              std::optional<std::vector<std::string>>(std::vector<std::string>{"x", ""}));
    EXPECT_FALSE(collect_strings({JsonValue::string("x"), JsonValue::null()}).has_value());

    const JsonValue object = read(R"({"s": "text", "n": 1})");
    EXPECT_EQ(member_str(object.as_object(), "s"), std::optional<std::string_view>("text"));
    EXPECT_FALSE(member_str(object.as_object(), "n").has_value());
    EXPECT_FALSE(member_str(object.as_object(), "S").has_value());
}

}  // namespace
}  // namespace tovik
