// Which values can be active together: implicit joins, flows at convergence
// inputs, convergences that can never complete, the work budget, and
// specifications built to make the analysis or the walks explode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/json/reader.hpp"
#include "tests/cpp/semantics_support.hpp"

namespace tovik {
namespace {

using namespace testing_support;

constexpr const char* kJoin = "ordinary node may receive simultaneously active values";
constexpr const char* kNeverTogether = "declared convergence inputs cannot all be active together";
constexpr const char* kNotActive = "flow is not active at the declared source";
constexpr const char* kSuspended = "suspended parent flow cannot be consumed before child recombination";
constexpr const char* kUnconsumed = "fan-out flow is never consumed by convergence";

// Both flows of a fan-out run into one task without converging.
const std::string kFlowsMeet = R"({"entry": "split", "output": "end", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "a"}, {"id": "right", "target": "b"}]},
  {"id": "a", "type": "task", "task": "t", "next": "m"},
  {"id": "b", "type": "task", "task": "t", "next": "m"},
  {"id": "m", "type": "task", "task": "t", "next": "end"},
  {"id": "end", "type": "task", "task": "t"}
]})";

// The two routes of one gate feed the two inputs of a converge node.
const std::string kGateFeedsJoin = R"({"entry": "pick", "output": "join", "nodes": [
  {"id": "pick", "type": "randomised-gate", "routes": [{"weight": 1, "target": "a"}, {"weight": 1, "target": "b"}]},
  {"id": "a", "type": "task", "task": "t", "next": "join"},
  {"id": "b", "type": "task", "task": "t", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"x": "a", "y": "b"}}
]})";

// A gate inside the left branch, between the fan-out and the converge node.
const std::string kGateInBranch = R"({"entry": "split", "output": "join", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "pick"}, {"id": "right", "target": "b"}]},
  {"id": "pick", "type": "randomised-gate", "routes": [{"weight": 1, "target": "a1"}, {"weight": 1, "target": "a2"}]},
  {"id": "a1", "type": "task", "task": "t", "next": "m"},
  {"id": "a2", "type": "task", "task": "t", "next": "m"},
  {"id": "m", "type": "task", "task": "t", "next": "join"},
  {"id": "b", "type": "task", "task": "t", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"left": "m", "right": "b"}}
]})";

// A gate in front of the fan-out: both of its choices reach both inputs.
const std::string kGateBeforeSplit = R"({"entry": "pick", "output": "end", "nodes": [
  {"id": "pick", "type": "deterministic-gate", "select": "/x", "cases": [
    {"operator": "eq", "value": 1, "target": "split"}, {"operator": "otherwise", "target": "split"}]},
  {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "a"}, {"id": "right", "target": "b"}]},
  {"id": "a", "type": "task", "task": "t", "next": "join"},
  {"id": "b", "type": "task", "task": "t", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"left": "a", "right": "b"}, "next": "end"},
  {"id": "end", "type": "task", "task": "t"}
]})";

// The outer flow is consumed from a value that still carries the inner flow innermost.
const std::string kNested = R"({"entry": "outer", "output": "join", "nodes": [
  {"id": "outer", "type": "fan-out", "branches": [{"id": "left", "target": "inner"}, {"id": "right", "target": "b"}]},
  {"id": "inner", "type": "fan-out", "branches": [{"id": "x", "target": "c"}, {"id": "y", "target": "d"}]},
  {"id": "c", "type": "task", "task": "t", "next": "join"},
  {"id": "d", "type": "raise-error", "message": "stop"},
  {"id": "b", "type": "task", "task": "t", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"left": "c", "right": "b"}}
]})";

struct Case {
    const char* name;
    const std::string& base;
    std::vector<Edit> edits;
    std::vector<Expected> issues;
};

TEST(Activity, Findings) {
    const std::vector<Case> cases{
        {"two flows meeting in a task join there and at every later task",
         kFlowsMeet,
         {},
         {{"/nodes/0/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/id", "GRAPH_IMPLICIT_JOIN", kJoin},
          {"/nodes/4/id", "GRAPH_IMPLICIT_JOIN", kJoin}}},
        {"a raise-error node may receive two flows",
         kFlowsMeet,
         {{R"({"id": "m", "type": "task", "task": "t", "next": "end"})", R"({"id": "m", "type": "raise-error", "message": "x"})"}},
         {{"/nodes/0/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/4/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"}}},
        {"a fan-out may receive two flows; what it opens joins at the next task",
         kFlowsMeet,
         {{R"({"id": "m", "type": "task", "task": "t", "next": "end"})",
           R"({"id": "m", "type": "fan-out", "branches": [{"id": "f1", "target": "end"}, {"id": "f2", "target": "end"}]})"}},
         {{"/nodes/0/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/4/id", "GRAPH_IMPLICIT_JOIN", kJoin}}},
        {"a node of unknown type joins and passes nothing on",
         kFlowsMeet,
         {{R"("type": "task", "task": "t", "next": "end"})", R"("type": "mystery", "next": "end"})"}},
         {{"/nodes/0/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/id", "GRAPH_IMPLICIT_JOIN", kJoin},
          {"/nodes/3/type", "SCHEMA_VALUE", "unsupported node type"}}},
        {"two branches naming one target",
         kFanOut,
         {{R"({"id": "right", "target": "b"})", R"({"id": "right", "target": "a"})"}},
         {{"/nodes/1/id", "GRAPH_IMPLICIT_JOIN", kJoin},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/left", "FLOW_INVALID", kNotActive}}},
        {"inputs fed by the two routes of one gate", kGateFeedsJoin, {}, {{"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether}}},
        {"a gate inside one branch", kGateInBranch, {}, {{"/nodes/6/inputs", "CONVERGE_ACTIVITY", kNeverTogether}}},
        {"a gate before the fan-out", kGateBeforeSplit, {}, {}},
        {"the outer flow consumed while the inner one is open",
         kNested,
         {},
         {{"/nodes/1/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/1/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/5/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/5/inputs/left", "FLOW_INVALID", kSuspended}}},
        {"two failing inputs are both reported",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"({"left": "b", "right": "a"})"}},
         {{"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/left", "FLOW_INVALID", kNotActive},
          {"/nodes/3/inputs/right", "FLOW_INVALID", kNotActive}}},
        {"a converge node whose inputs are no object is passed over",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"(["a", "b"])"}},
         {{"/nodes/0/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/inputs", "SCHEMA_TYPE", "inputs must be an object"}}},
        {"a converge node none of whose sources resolves",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"({"left": "GWALL", "right": "1b"})"}},
         {{"/nodes/1/next", "CONVERGE_LINK", "source points to convergence but is absent from inputs"},
          {"/nodes/2/next", "CONVERGE_LINK", "source points to convergence but is absent from inputs"},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/left", "ID_RESERVED", "GWALL is reserved"},
          {"/nodes/3/inputs/right", "ID_INVALID", "identifier has invalid syntax"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assessed(edited(c.base, c.edits)), render(c.issues)) << c.name;
    }
}

// The issues check_semantics appends, in creation order, with the given work budget.
IssueList semantic_issues(const std::string& text, std::size_t budget) {
    ParseOutcome outcome = parse_json(text);
    EXPECT_TRUE(outcome.has_document());
    IssueList issues;
    if (!outcome.document()) return issues;
    IssueList structural;
    check_semantics(check_structure(*outcome.document(), structural), issues, SemanticOptions{budget});
    return issues;
}

// A source holding offending states of both kinds: the message is that of the
// first offending state in the source's set, the one the issue order keeps, and
// it is the only FLOW_INVALID appended for the input.
TEST(Activity, OffendingStatesInSetOrder) {
    const std::string text = edited(kNested, {{R"({"id": "b", "type": "task", "task": "t", "next": "join"})",
                                               R"({"id": "b", "type": "task", "task": "t", "next": "c"})"}});
    std::string flow_issues;
    for (const Issue& issue : semantic_issues(text, 1000)) {
        if (issue.code == "FLOW_INVALID") flow_issues += issue.path + " " + issue.message + "\n";
    }
    EXPECT_EQ(flow_issues, std::string("/nodes/5/inputs/left ") + kSuspended + "\n");
    EXPECT_EQ(assessed(text), render({{"/nodes/1/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
                                      {"/nodes/1/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
                                      {"/nodes/2/id", "GRAPH_IMPLICIT_JOIN", kJoin},
                                      {"/nodes/5/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
                                      {"/nodes/5/inputs/left", "FLOW_INVALID", kSuspended},
                                      {"/nodes/5/inputs/right", "CONVERGE_LINK", "convergence input and source next do not agree"}}));

    // With b placed before the inner fan-out, b's state comes first in c's set.
    const std::string reordered =
        edited(text, {{R"(
  {"id": "b", "type": "task", "task": "t", "next": "c"},)",
                       ""},
                      {R"({"id": "right", "target": "b"}]},)",
                       R"({"id": "right", "target": "b"}]},
  {"id": "b", "type": "task", "task": "t", "next": "c"},)"}});
    EXPECT_EQ(assessed(reordered), render({{"/nodes/2/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
                                           {"/nodes/2/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
                                           {"/nodes/3/id", "GRAPH_IMPLICIT_JOIN", kJoin},
                                           {"/nodes/5/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
                                           {"/nodes/5/inputs/left", "FLOW_INVALID", kNotActive},
                                           {"/nodes/5/inputs/right", "CONVERGE_LINK", "convergence input and source next do not agree"}}));
}

// k two-way gates in a row whose targets join again before the next gate.
std::string gate_ladder(int k) {
    std::string nodes;
    for (int i = 0; i < k; ++i) {
        const std::string n = std::to_string(i);
        const std::string next = i + 1 < k ? std::to_string(i + 1).insert(0, 1, 'g') : std::string("end");
        nodes += R"({"id": "g)" + n + R"(", "type": "randomised-gate", "routes": [{"weight": 1, "target": "a)" + n +
                 R"("}, {"weight": 1, "target": "b)" + n + R"("}]},)";
        nodes += R"({"id": "a)" + n + R"(", "type": "task", "task": "t", "next": ")" + next + R"("},)";
        nodes += R"({"id": "b)" + n + R"(", "type": "task", "task": "t", "next": ")" + next + R"("},)";
    }
    return R"({"entry": "g0", "output": "end", "nodes": [)" + nodes + R"({"id": "end", "type": "task", "task": "t"}]})";
}

// n one-route gates in a row, each followed by a task.
std::string gate_chain(int n) {
    std::string nodes;
    for (int i = 0; i < n; ++i) {
        const std::string at = std::to_string(i);
        nodes += R"({"id": "g)" + at + R"(", "type": "randomised-gate", "routes": [{"weight": 1, "target": "t)" + at + R"("}]},)";
        const std::string next = i + 1 < n ? std::to_string(i + 1).insert(0, 1, 'g') : std::string("end");
        nodes += R"({"id": "t)" + at + R"(", "type": "task", "task": "t", "next": ")" + next + R"("},)";
    }
    return R"({"entry": "g0", "output": "end", "nodes": [)" + nodes + R"({"id": "end", "type": "task", "task": "t"}]})";
}

TEST(Activity, WorkBudget) {
    struct BudgetCase {
        const std::string& text;
        std::size_t budget;
        std::string issues;
    };
    const std::string ladder = gate_ladder(40);
    const std::string chain = gate_chain(10);
    const std::string limit = " | ACTIVITY_LIMIT | activity analysis exceeded its state budget\n";
    const std::vector<BudgetCase> cases{
        {kTaskChain, 0, "/nodes/0/id" + limit},
        {kTaskChain, 1, "/nodes/1/id" + limit},
        {kTaskChain, 2, ""},
        {kFanOut, 3, "/nodes/3/id" + limit},
        {kFanOut, 4, ""},
        // The ladder's 2^40 states cost a few units per rung: rungs 0 to 11 spend about 8 each.
        {ladder, 1000, ""},
        {ladder, 100, "/nodes/37/id" + limit},
        // One-route gates spend two units per state (the list offered, the choice
        // added): past the budget in units, but its 20 states stay within it.
        {chain, 20, ""},
        {chain, 12, "/nodes/12/id" + limit},
    };
    for (const BudgetCase& c : cases) EXPECT_EQ(render_issues(semantic_issues(c.text, c.budget)), c.issues) << c.budget;
}

TEST(Activity, SixteenGatesInARowStayBelowTheBudget) { EXPECT_EQ(assessed(gate_ladder(16)), ""); }

// One gate of w routes meeting again in one task, the route targets placed in
// `nodes` last route first, so the join receives the choices in falling order.
std::string gate_fan_in(int w) {
    std::string routes;
    std::string tasks;
    for (int i = 0; i < w; ++i) routes += std::string(i == 0 ? "" : ", ") + R"({"weight": 1, "target": "t)" + std::to_string(i) + R"("})";
    for (int i = w - 1; i >= 0; --i) tasks += R"({"id": "t)" + std::to_string(i) + R"(", "type": "task", "task": "t", "next": "join"},)";
    return R"({"entry": "pick", "output": "join", "nodes": [{"id": "pick", "type": "randomised-gate", "routes": [)" + routes +
           "]}," + tasks + R"({"id": "join", "type": "task", "task": "t"}]})";
}

// Far more combinations than the budget, or many choices meeting at once: the
// analysis finishes with the real findings, none.
TEST(Activity, LongDecisionRunsFinish) {
    EXPECT_EQ(assessed(gate_ladder(1000)), "");
    EXPECT_EQ(assessed(gate_fan_in(20'000)), "");
}

}  // namespace
}  // namespace tovik
