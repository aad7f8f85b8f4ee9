// Gate steps: case matching and the decisions of deterministic gates, the route walk of
// randomised gates, seeded choices, overflowing totals and the poisoned generator.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/execution/drive_run.hpp"
#include "core/execution/internal/gate.hpp"
#include "core/json/internal_error.hpp"
#include "test_execution_support.hpp"

namespace tovik {
namespace {

using test::compile_unchecked;
using test::compile_valid;
using test::expect_error;
using test::expect_result;
using test::json;
using test::show;

// Shorthands for building integer and floating Number bounds in the table below.
Number integer(std::int64_t value) { return Number::from_integer(value); }
Number floating(double value) { return Number::from_float(value); }

// Eq compares numbers by value (1 equals 1.0) but never across JSON types. The ordering operators
// and InRange accept only numbers, and InSet only strings. An absent selection matches only
// Otherwise, not even Eq null. Integer and float bounds compare exactly: int64 max is below the
// float 2^63, and 2^53+1 is above the float 2^53.
TEST(SelectCase, CaseMatching) {
    struct Case {
        GateCase gate_case;
        std::optional<std::string_view> selected;  // none: the select pointer named nothing
        bool matches;
    };
    // Above 2^53, binary64 cannot hold every integer, so 9007199254740993 would round to this
    // value if converted to double.
    const double two_to_53 = 9007199254740992.0;
    const Case cases[] = {
        {gate_case::Eq{json("1"), 0}, "1", true},
        {gate_case::Eq{json("1"), 0}, "1.0", true},
        {gate_case::Eq{json("1.0"), 0}, "1", true},
        {gate_case::Eq{json(R"("1")"), 0}, "1", false},
        {gate_case::Eq{json("1"), 0}, R"("1")", false},
        {gate_case::Eq{json("null"), 0}, "null", true},
        {gate_case::Eq{json("null"), 0}, std::nullopt, false},
        {gate_case::Eq{json("true"), 0}, "true", true},
        {gate_case::Eq{json("true"), 0}, "1", false},
        {gate_case::Eq{json(R"("a")"), 0}, R"("a")", true},
        {gate_case::Eq{json(R"("a")"), 0}, R"(["a"])", false},
        {gate_case::Lt{integer(10), 0}, "5", true},
        {gate_case::Lt{integer(10), 0}, R"("5")", false},
        {gate_case::Lt{integer(10), 0}, "10", false},
        {gate_case::Lt{floating(-1.5), 0}, "-2", true},
        {gate_case::Lt{floating(-1.5), 0}, "-1", false},
        {gate_case::Le{integer(2), 0}, "2.0", true},
        {gate_case::Le{integer(2), 0}, "2.5", false},
        {gate_case::Ge{floating(9223372036854775808.0), 0}, "9223372036854775807", false},
        {gate_case::Ge{integer(3), 0}, "3", true},
        {gate_case::Gt{floating(two_to_53), 0}, "9007199254740993", true},
        {gate_case::Gt{floating(two_to_53), 0}, "9007199254740992", false},
        {gate_case::Gt{integer(0), 0}, "null", false},
        {gate_case::InRange{integer(1), integer(2), 0}, "1", true},
        {gate_case::InRange{integer(1), integer(2), 0}, "1.5", true},
        {gate_case::InRange{integer(1), integer(2), 0}, "2", true},
        {gate_case::InRange{integer(1), integer(2), 0}, "2.0", true},
        {gate_case::InRange{integer(1), integer(2), 0}, "2.0000000000000004", false},
        {gate_case::InRange{integer(1), integer(2), 0}, "0.9999999999999999", false},
        {gate_case::InRange{integer(1), integer(2), 0}, R"("1")", false},
        {gate_case::InSet{{"a", "b"}, 0}, R"("a")", true},
        {gate_case::InSet{{"a", "b"}, 0}, R"("c")", false},
        {gate_case::InSet{{"a", "b"}, 0}, "1", false},
        {gate_case::InSet{{"a", "b"}, 0}, R"(["a"])", false},
        {gate_case::InSet{{"a", "b"}, 0}, std::nullopt, false},
        {gate_case::Otherwise{0}, std::nullopt, true},
        {gate_case::Otherwise{0}, R"({"x": 1})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(case_operator_name(c.gate_case)) + " against " +
                     std::string(c.selected.value_or("nothing")));
        // A null pointer stands for a select pointer that named nothing, which is distinct from a
        // JSON null value.
        const std::optional<JsonValue> selected = c.selected ? std::optional<JsonValue>(json(*c.selected)) : std::nullopt;
        EXPECT_EQ(case_matches(c.gate_case, selected ? &*selected : nullptr), c.matches);
    }
}

// Each route ends at a raise-error node, so the error shows the decision the item carried.
constexpr std::string_view kDecisions = R"({"entry": "gate", "output": "done", "nodes": [
  {"id": "gate", "type": "deterministic-gate", "select": "/v", "cases": [
    {"operator": "eq", "value": "ok", "target": "done"},
    {"operator": "lt", "value": 10, "target": "small"},
    {"operator": "in_set", "values": ["a", "b"], "target": "small"},
    {"operator": "otherwise", "target": "other"}]},
  {"id": "small", "type": "raise-error", "message": "small"},
  {"id": "other", "type": "raise-error", "message": "other"},
  {"id": "done", "type": "task", "task": "finish"}]})";

// Cases are tried in listed order and the first match wins. 10.0 is not lt 10, and the string "5"
// fails lt, so both fall to otherwise. A missing /v shows as none not-found. The value is shown as
// the payload wrote it (10.0 stays 10.0).
TEST(SelectCase, FirstMatchingCaseAndItsDecision) {
    struct Case {
        std::string_view payload;
        std::string_view stopped_at;
        std::string_view decision;
    };
    const Case cases[] = {
        {R"({"v": 5})", "small", R"(gate "/v" "lt" 5 found)"},
        {R"({"v": 10.0})", "other", R"(gate "/v" "otherwise" 10.0 found)"},
        {R"({"v": "b"})", "small", R"(gate "/v" "in_set" "b" found)"},
        {R"({"v": "5"})", "other", R"(gate "/v" "otherwise" "5" found)"},
        {R"({"v": null})", "other", R"(gate "/v" "otherwise" null found)"},
        {R"({"w": 1})", "other", R"(gate "/v" "otherwise" none not-found)"},
        {"{}", "other", R"(gate "/v" "otherwise" none not-found)"},
    };
    // One compiled graph is shared by every case; each run gets its own state and a fresh seed-0
    // generator.
    const GraphHandle graph = compile_valid(kDecisions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        RunState state = new_run_state(graph, new_route_generator(0), json(c.payload));
        ExecutionError error = expect_error(drive_run(state));
        const auto& stopped = std::get<execution_error::RoutingStopped>(error);
        EXPECT_EQ(stopped.node_id, c.stopped_at);
        EXPECT_EQ(show(stopped.decision), c.decision);
    }
}

// A matching case passes the payload on unchanged, so the task sees the extra "k" field. An empty
// select pointer names the whole value, so 3.0 meets eq 3.
TEST(SelectCase, ValueMovesOnUnchangedAndEmptySelectNamesTheWholeValue) {
    RunState state = new_run_state(compile_valid(kDecisions), new_route_generator(0), json(R"({"v": "ok", "k": [1]})"));
    EXPECT_EQ(show(expect_result(drive_run(state)).requests), R"(0 finish 3 {"v":"ok","k":[1]})");

    RunState whole = new_run_state(compile_valid(R"({"entry": "gate", "output": "done", "nodes": [
      {"id": "gate", "type": "deterministic-gate", "select": "", "cases": [
        {"operator": "eq", "value": 3, "target": "stop"}, {"operator": "otherwise", "target": "done"}]},
      {"id": "stop", "type": "raise-error", "message": "three"},
      {"id": "done", "type": "task", "task": "finish"}]})"),
                                   new_route_generator(0), json("3.0"));
    EXPECT_EQ(show(std::get<execution_error::RoutingStopped>(expect_error(drive_run(whole))).decision),
              R"(gate "" "eq" 3.0 found)");
}

// Compiled unchecked without a final otherwise. When no case matches 3, the gate throws instead of
// returning an error.
TEST(SelectCase, GateWithoutMatchingCaseStops) {
    RunState state = new_run_state(compile_unchecked(R"({"entry": "gate", "output": "done", "nodes": [
      {"id": "gate", "type": "deterministic-gate", "select": "/v", "cases": [
        {"operator": "eq", "value": 1, "target": "done"}, {"operator": "eq", "value": 2, "target": "done"}]},
      {"id": "done", "type": "task", "task": "finish"}]})"),
                                   new_route_generator(0), json(R"({"v": 3})"));
    try {
        drive_run(state);
        ADD_FAILURE() << "no stop";
    } catch (const InternalError& error) {
        EXPECT_STREQ(error.what(), "internal error: entered unreachable code: validated gate has final otherwise");
    }
}

// The 64-bit draw whose upper 52 bits make u = fraction / 2^52.
std::uint64_t bits_for(std::uint64_t fraction) { return fraction << 12; }
// 2^50, a quarter of 2^52: bits_for(kQuarter) gives u = 1/4.
constexpr std::uint64_t kQuarter = std::uint64_t{1} << 50;

// The draw u is scaled by the total weight, and the walk takes the first route whose running sum
// exceeds it. For {1, 1, 2} and u = 1/2 the scaled draw is 2, the sums are 1, 2, 4, and 2 is not
// below 2, so route 2. All-ones bits give u just under 1, which picks the last route.
TEST(DrawRoute, RouteWalk) {
    struct Case {
        std::vector<double> weights;
        std::uint64_t bits;
        std::size_t route;
    };
    const Case cases[] = {
        {{1, 3}, 0, 0},
        {{1, 3}, bits_for(kQuarter - 1), 0},  // a draw just below 1
        {{1, 3}, bits_for(kQuarter), 1},      // a draw of exactly 1 goes to the later route
        {{1, 3}, ~std::uint64_t{0}, 1},
        {{3, 1}, bits_for(3 * kQuarter - 1), 0},
        {{3, 1}, bits_for(3 * kQuarter), 1},
        {{1, 1, 2}, bits_for(2 * kQuarter), 2},
        {{1, 1, 2}, bits_for(kQuarter), 1},
        {{0.1, 0.2}, ~std::uint64_t{0}, 1},
        // Sums past the largest binary64: the weights are shared out relative to the largest.
        {{DBL_MAX, DBL_MAX}, bits_for(2 * kQuarter - 1), 0},
        {{DBL_MAX, DBL_MAX}, bits_for(2 * kQuarter), 1},
        {{DBL_MAX, DBL_MAX / 2}, bits_for(2 * kQuarter), 0},
        {{DBL_MAX, DBL_MAX / 2}, bits_for(3 * kQuarter), 1},
        {{DBL_MAX / 2, DBL_MAX}, bits_for(kQuarter), 0},
        {{DBL_MAX / 2, DBL_MAX}, bits_for(2 * kQuarter), 1},
        {{DBL_MAX, DBL_MAX, DBL_MAX}, ~std::uint64_t{0}, 2},
    };
    for (const Case& c : cases) {
        // The total starts at -0.0 and adds each weight in order, so the DBL_MAX cases overflow it
        // to infinity.
        node_kind::RandomisedGate gate{{}, -0.0};
        for (std::size_t i = 0; i < c.weights.size(); ++i) {
            gate.routes.push_back(Route{c.weights[i], i});
            gate.total_weight += c.weights[i];
        }
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " total " + std::to_string(gate.total_weight));
        EXPECT_EQ(choose_route(gate, c.bits), c.route);
    }
}

// Weights 3 and 1 send a run to task A when u < 3/4. The output mapping needs only its default, so
// any payload completes.
constexpr std::string_view kDice = R"({"entry": "dice", "output": "out", "nodes": [
  {"id": "dice", "type": "randomised-gate", "routes": [{"weight": 3, "target": "a"}, {"weight": 1, "target": "b"}]},
  {"id": "a", "type": "task", "task": "A", "next": "out"},
  {"id": "b", "type": "task", "task": "B", "next": "out"},
  {"id": "out", "type": "map-schema", "mappings": [{"target": "/done", "default": true, "type": "boolean"}]}]})";

// The routes taken by `runs` runs of one router, 0 for task A and 1 for task B.
std::string choices(const GraphHandle& graph, const GeneratorHandle& generator, int runs) {
    // Each run gets a new state on the same generator. The first request's task name records which
    // route the draw chose.
    std::string taken;
    for (int i = 0; i < runs; ++i) {
        RunState state = new_run_state(graph, generator, json("{}"));
        taken += expect_result(drive_run(state)).requests.at(0).task_name == "A" ? '0' : '1';
    }
    return taken;
}

TEST(DrawRoute, SeededChoicesFollowTheKeystream) {
    const GraphHandle dice = compile_valid(kDice);
    // Worked out independently from the seed expansion, the keystream and the route walk;
    // the sequence runs past the first refill of the buffer (draw 32).
    EXPECT_EQ(choices(dice, new_route_generator(0), 40), "0100010101100100010001000011010110000010");
    EXPECT_EQ(choices(dice, new_route_generator(7), 40), "0000010000000001100000010011010010000000");

    // Runs of one router continue each other's sequence, in the order their draws happen.
    GeneratorHandle shared = new_route_generator(0);
    // Ten runs and then thirty on one shared generator reproduce the forty-run sequence for seed
    // 0, because the draws continue rather than restart.
    EXPECT_EQ(choices(dice, shared, 10), "0100010101");
    EXPECT_EQ(choices(dice, shared, 30), "100100010001000011010110000010");
}

// Even though a decision is present, a randomised gate records no selected value, only its id.
TEST(DrawRoute, RandomisedDecisionHoldsOnlyTheGateId) {
    RunState state = new_run_state(compile_valid(R"({"entry": "dice", "output": "done", "nodes": [
      {"id": "dice", "type": "randomised-gate", "routes": [
        {"weight": 1e300, "target": "stop"}, {"weight": 1e-300, "target": "done"}]},
      {"id": "stop", "type": "raise-error", "message": "drawn"},
      {"id": "done", "type": "task", "task": "finish"}]})"),
                                   new_route_generator(0), json("{}"));
    const auto stopped = std::get<execution_error::RoutingStopped>(expect_error(drive_run(state)));
    ASSERT_TRUE(stopped.decision.has_value());
    EXPECT_EQ(show(stopped.decision), "dice none none none none");
    EXPECT_FALSE(stopped.decision->value_found.has_value());
}

// Two DBL_MAX weights sum to infinity. The walk must still end on a route, and the generator must
// not be left poisoned.
TEST(DrawRoute, OverflowingTotalNeitherHangsNorPoisons) {
    const GraphHandle graph = compile_valid(R"({"entry": "dice", "output": "out", "nodes": [
      {"id": "dice", "type": "randomised-gate", "routes": [
        {"weight": 1.7976931348623157e308, "target": "a"}, {"weight": 1.7976931348623157e308, "target": "b"}]},
      {"id": "a", "type": "task", "task": "A", "next": "out"},
      {"id": "b", "type": "task", "task": "B", "next": "out"},
      {"id": "out", "type": "map-schema", "mappings": [{"target": "/done", "default": true, "type": "boolean"}]}]})");
    // HUGE_VAL is positive infinity for double, confirming the compiled total overflowed.
    ASSERT_EQ(std::get<node_kind::RandomisedGate>(graph->nodes[0].kind).total_weight, HUGE_VAL);
    GeneratorHandle generator = new_route_generator(0);
    const std::string taken = choices(graph, generator, 40);
    EXPECT_FALSE(generator->poisoned());
    // Even shares: the first route exactly when u < 1/2.
    std::string expected;
    // Replays the same seed-0 draws directly. With even shares, route a is taken exactly when the
    // top bit is 0, that is when u < 1/2.
    GeneratorHandle replay = new_route_generator(0);
    for (int i = 0; i < 40; ++i) {
        // locked runs the lambda on the generator's draws while holding its lock.
        const std::uint64_t bits = replay->locked([](RouteGenerator::Draws& draws) { return draws.next_u64(); });
        expected += (bits >> 63) == 0 ? '0' : '1';
    }
    EXPECT_EQ(taken, expected);
    // Both routes must occur, so the overflow has not collapsed the choice onto one route.
    EXPECT_NE(taken.find('0'), std::string::npos);
    EXPECT_NE(taken.find('1'), std::string::npos);
}

TEST(DrawRoute, EmptyRangeStopsAndPoisonsTheSharedGenerator) {
    // Zero weights compile (the assessment refuses them) and sum to zero.
    const GraphHandle zero = compile_unchecked(R"({"entry": "dice", "output": "a", "nodes": [
      {"id": "dice", "type": "randomised-gate", "routes": [{"weight": 0, "target": "a"}, {"weight": 0, "target": "a"}]},
      {"id": "a", "type": "task", "task": "t"}]})");
    // This generator is shared by all three runs below, which is how poisoning carries over
    // between runs.
    GeneratorHandle generator = new_route_generator(0);
    RunState broken = new_run_state(zero, generator, json("{}"));
    try {
        drive_run(broken);
        ADD_FAILURE() << "no stop";
    } catch (const InternalError& error) {
        // The empty-range failure is raised while the generator's lock is held, which poisons it.
        EXPECT_STREQ(error.what(), "cannot sample empty range");
    }
    EXPECT_TRUE(generator->poisoned());

    // Every later randomised-gate step of the router stops; runs without one still work.
    RunState later = new_run_state(compile_valid(kDice), generator, json("{}"));
    try {
        drive_run(later);
        ADD_FAILURE() << "no stop";
    } catch (const InternalError& error) {
        // Only the first 30 characters, the words "random generator lock poisoned", are compared;
        // any text after them is ignored.
        EXPECT_EQ(std::string_view(error.what()).substr(0, 30), "random generator lock poisoned");
    }
    RunState plain = new_run_state(compile_valid(R"({"entry": "w", "output": "w", "nodes": [
      {"id": "w", "type": "task", "task": "t"}]})"),
                                   generator, json("{}"));
    // A task-only run never takes the generator's lock, so it is unaffected by the poisoning.
    EXPECT_EQ(expect_result(drive_run(plain)).requests.size(), 1u);
}

// A hand-built randomised gate with no routes but a total of 1.0. The draw succeeds, and the empty
// route list is only found during the walk.
TEST(DrawRoute, GateWithoutRoutesStops) {
    RoutingGraph graph;
    graph.nodes.push_back(GraphNode{"dice", node_kind::RandomisedGate{{}, 1.0}});
    GeneratorHandle generator = new_route_generator(0);
    RunState state = new_run_state(std::make_shared<const RoutingGraph>(std::move(graph)), generator, json("{}"));
    try {
        drive_run(state);
        ADD_FAILURE() << "no stop";
    } catch (const InternalError& error) {
        EXPECT_STREQ(error.what(), "validated random routes");
    }
    // The walk runs after the lock is released.
    EXPECT_FALSE(generator->poisoned());
}

}  // namespace
}  // namespace tovik
