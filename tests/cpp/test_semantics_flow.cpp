// Convergence inputs, their sources and next, targets into converge nodes and
// the consumption of fan-out flows.
#include <gtest/gtest.h>

#include "tests/cpp/semantics_support.hpp"

namespace tovik {
namespace {

using namespace testing_support;

// Messages the checker attaches to its issue codes. The cases below compare them as exact text, so
// any change in the checker's wording must be repeated here.
constexpr const char* kAbsent = "source points to convergence but is absent from inputs";
// Reported at an input key when the named source's next does not lead to that converge node.
// Examples are a source whose next names another node, an input naming the converge node itself,
// or a source listed without naming it in next.
constexpr const char* kDisagree = "convergence input and source next do not agree";
// Reported at the fan-out branch id whose flow no converge input key names. Dropping or renaming
// the "right" key leaves branch 1 of the fan-out unconsumed.
constexpr const char* kUnconsumed = "fan-out flow is never consumed by convergence";
// Reported at the later key when one converge node lists the same source under two keys, as when
// "left" and "right" both name "a".
constexpr const char* kSuppliedTwice = "one source is supplied more than once to convergence";
// Reported at the later listing when a source already feeding one converge node is listed by
// another, as "more": "a" in the second rung or "p" in the shared-id case.
constexpr const char* kFeedsMany = "one source feeds multiple convergence points";
// Reported at an input key that equals a node id defined once, or a non-flow key already used by
// another converge node. A key equal to an id defined twice is not reported.
constexpr const char* kKeyCollides = "convergence flow identifier collides in the graph namespace";
// Reported at an input key whose flow cannot be active at its source. Examples are a key reused
// from the earlier rung, or a second key fed by the source of the other branch.
constexpr const char* kNotActive = "flow is not active at the declared source";
// Reported on the whole inputs object when its keys cannot all carry active flows at once. It
// appears alongside several of the per-key findings below.
constexpr const char* kNeverTogether = "declared convergence inputs cannot all be active together";

// Two fan-out and converge rungs in sequence.
const std::string kTwoRungs = R"({"entry": "split", "output": "end", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "a"}, {"id": "right", "target": "b"}]},
  {"id": "a", "type": "task", "task": "work", "next": "join"},
  {"id": "b", "type": "task", "task": "work", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"left": "a", "right": "b"}, "next": "again"},
  {"id": "again", "type": "fan-out", "branches": [{"id": "up", "target": "c"}, {"id": "down", "target": "d"}]},
  {"id": "c", "type": "task", "task": "work", "next": "end"},
  {"id": "d", "type": "task", "task": "work", "next": "end"},
  {"id": "end", "type": "converge", "inputs": {"up": "c", "down": "d"}}
]})";

// A gate in front of a fan-out whose second route leads straight into the converge node.
const std::string kGateIntoJoin = R"({"entry": "pick", "output": "join", "nodes": [
  {"id": "pick", "type": "randomised-gate", "routes": [{"weight": 1, "target": "split"}, {"weight": 1, "target": "join"}]},
  {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "a"}, {"id": "right", "target": "b"}]},
  {"id": "a", "type": "task", "task": "work", "next": "join"},
  {"id": "b", "type": "task", "task": "work", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"left": "a", "right": "b"}}
]})";

// One edited specification: the base text, the edits made to it, and every finding expected from
// them. Because the full rendering is compared, an unexpected extra finding also fails the case.
struct Case {
    const char* name;
    // Held by reference. The bases are namespace-scope constants that outlive the case list; a
    // temporary string here would dangle.
    const std::string& base;
    // Each edit pairs a text occurring in the base with its replacement. An empty replacement
    // removes the text, as done to the converge node's id.
    std::vector<Edit> edits;
    // Expected findings as path, code and message, listed by path and then by code within one
    // path.
    std::vector<Expected> issues;
};

// The unedited two-rung base yields no findings at all. Every finding in the cases built on it
// therefore comes from their edits.
TEST(Flows, ValidBase) {
    EXPECT_EQ(assessed(kTwoRungs), "");
}

TEST(Flows, EditedSpecifications) {
    // Some cases show how checks interact. When a branch target is missing, the renamed key
    // "other" yields no flow finding at all. A source naming an undefined node or GWALL still
    // leaves b's next reported as absent, while the key itself gets only its structural finding.
    // With join's next looping to join, the cycle cuts the first rung off from output and leaves
    // the second rung unreachable.
    const std::vector<Case> cases{
        {"a dropped input leaves its flow unconsumed and its source unlisted",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"({"left": "a"})"}},
         {{"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/2/next", "CONVERGE_LINK", kAbsent},
          {"/nodes/3/inputs", "SCHEMA_VALUE", "converge requires at least two inputs"}}},
        {"an input key naming a node collides",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"({"left": "a", "a": "b"})"}},
         {{"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/a", "ID_COLLISION", kKeyCollides}}},
        {"an input key naming an id defined twice does not collide",
         kFanOut,
         {{R"({"left": "a", "right": "b"}})",
           R"({"left": "a", "twice": "b"}}, {"id": "twice", "type": "raise-error", "message": "m"},
              {"id": "twice", "type": "raise-error", "message": "m"})"}},
         {{"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/4/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/5/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/5/id", "ID_COLLISION", "node identifier collides with an earlier definition"}}},
        {"one source under two keys of one converge node",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"({"left": "a", "right": "a"})"}},
         {{"/nodes/2/next", "CONVERGE_LINK", kAbsent},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/right", "FLOW_INVALID", kNotActive},
          {"/nodes/3/inputs/right", "FLOW_REUSED", kSuppliedTwice}}},
        {"a source whose next names another node",
         kFanOut,
         {{R"("task": "work", "next": "join"},
  {"id": "b")",
           R"("task": "work", "next": "b"},
  {"id": "b")"}},
         {{"/nodes/2/id", "GRAPH_IMPLICIT_JOIN", "ordinary node may receive simultaneously active values"},
          {"/nodes/3/inputs/left", "CONVERGE_LINK", kDisagree},
          {"/nodes/3/inputs/right", "FLOW_INVALID", kNotActive}}},
        {"an input key with a slash and a tilde is escaped in its path",
         kFanOut,
         {{R"("right": "b")", R"("r/x~y": "a")"}},
         {{"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/2/next", "CONVERGE_LINK", kAbsent},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/r~1x~0y", "FLOW_REUSED", kSuppliedTwice},
          {"/nodes/3/inputs/r~1x~0y", "ID_INVALID", "identifier has invalid syntax"}}},
        {"a missing reference suppresses every flow check",
         kFanOut,
         {{R"({"id": "right", "target": "b"})", R"({"id": "right", "target": "ghost"})"},
          {R"({"left": "a", "right": "b"})", R"({"left": "a", "other": "b"})"}},
         {{"/nodes/0/branches/1/target", "REFERENCE_MISSING", "node reference is missing or ambiguous"}}},
        {"a source naming no node is a missing reference",
         kFanOut,
         {{R"("right": "b")", R"("right": "ghost")"}},
         {{"/nodes/2/next", "CONVERGE_LINK", kAbsent},
          {"/nodes/3/inputs/right", "REFERENCE_MISSING", "node reference is missing or ambiguous"}}},
        {"a GWALL source is left to the structural checks",
         kFanOut,
         {{R"("right": "b")", R"("right": "GWALL")"}},
         {{"/nodes/2/next", "CONVERGE_LINK", kAbsent},
          {"/nodes/3/inputs/right", "ID_RESERVED", "GWALL is reserved"}}},
        {"a converge node without id is named by the empty text",
         kFanOut,
         {{R"("next": "join"},
  {"id": "b", "type": "task", "task": "work", "next": "join"})",
           R"("next": ""},
  {"id": "b", "type": "task", "task": "work"})"},
          {R"("id": "join", )", ""}},
         {{"/nodes/1/next", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/2", "GRAPH_DEAD_END", "non-output node requires next"},
          {"/nodes/3", "GRAPH_DEAD_END", "non-output node requires next"},
          {"/nodes/3", "SCHEMA_REQUIRED", "required property \"id\" is missing"},
          {"/nodes/3/inputs/right", "CONVERGE_LINK", kDisagree},
          {"/output", "OUTPUT_INVALID", "output does not name exactly one node"}}},
        {"a converge node listing itself",
         kFanOut,
         {{R"({"left": "a", "right": "b"})", R"({"left": "a", "right": "b", "self": "join"})"}},
         {{"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/3/inputs/self", "CONVERGE_LINK", kDisagree}}},
        {"a converge node whose next names itself",
         kTwoRungs,
         {{R"("next": "again")", R"("next": "join")"}},
         {{"/nodes/0/id", "GRAPH_DEAD_END", "successful path cannot reach output"},
          {"/nodes/1/id", "GRAPH_DEAD_END", "successful path cannot reach output"},
          {"/nodes/2/id", "GRAPH_DEAD_END", "successful path cannot reach output"},
          {"/nodes/3/id", "GRAPH_CYCLE", "workflow graph contains a cycle"},
          {"/nodes/3/id", "GRAPH_DEAD_END", "successful path cannot reach output"},
          {"/nodes/3/next", "CONVERGE_LINK", kAbsent},
          {"/nodes/4/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/5/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/6/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/7/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"}}},
        {"a fan-out branch into the converge node",
         kFanOut,
         {{R"({"id": "right", "target": "b"})", R"({"id": "right", "target": "join"})"}},
         {{"/nodes/0/branches/1/target", "CONVERGE_LINK", kAbsent},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether}}},
        {"a randomised route into the converge node", kGateIntoJoin, {}, {{"/nodes/0/routes/1/target", "CONVERGE_LINK", kAbsent}}},
        {"a deterministic case into the converge node",
         kGateIntoJoin,
         {{R"("type": "randomised-gate", "routes": [{"weight": 1, "target": "split"}, {"weight": 1, "target": "join"}])",
           R"("type": "deterministic-gate", "select": "", "cases": [{"operator": "eq", "value": 1, "target": "join"},
              {"operator": "otherwise", "target": "split"}])"}},
         {{"/nodes/0/cases/0/target", "CONVERGE_LINK", kAbsent}}},
        {"a flow consumed by two converge nodes",
         kTwoRungs,
         {{R"({"up": "c", "down": "d"})", R"({"left": "c", "down": "d"})"}},
         {{"/nodes/4/branches/0/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/7/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/7/inputs/left", "FLOW_INVALID", kNotActive},
          {"/nodes/7/inputs/left", "FLOW_REUSED", "fan-out flow is consumed more than once"}}},
        {"one key that is no flow in two converge nodes",
         kTwoRungs,
         {{R"({"left": "a", "right": "b"})", R"({"left": "a", "k": "b"})"},
          {R"({"up": "c", "down": "d"})", R"({"up": "c", "k": "d"})"}},
         {{"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/4/branches/1/id", "FLOW_UNCONSUMED", kUnconsumed},
          {"/nodes/7/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/7/inputs/k", "ID_COLLISION", kKeyCollides}}},
        {"one source feeding two converge nodes",
         kTwoRungs,
         {{R"({"up": "c", "down": "d"})", R"({"up": "c", "down": "d", "more": "a"})"}},
         {{"/nodes/7/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
          {"/nodes/7/inputs/more", "CONVERGE_LINK", kDisagree},
          {"/nodes/7/inputs/more", "FLOW_REUSED", kFeedsMany}}},
    };
    // One loop runs every case. EXPECT lets later cases still run after a failure.
    for (const Case& c : cases) {
        // The streamed name tells which case failed, since all cases share one test.
        EXPECT_EQ(assessed(edited(c.base, c.edits)), render(c.issues)) << c.name;
    }
}

// Converge nodes sharing one id text are checked together against the nodes
// whose next names it: a node is reported once when some of them omit it.
TEST(Flows, ConvergeNodesSharingAnId) {
    // Ids beginning with a digit are invalid. The entry is also the output and has no next, so
    // every node but s is unreachable. The converge checks still run on both "9j" nodes.
    const std::string text = R"({"entry": "s", "output": "s", "nodes": [
  {"id": "s", "type": "task", "task": "t"},
  {"id": "p", "type": "task", "task": "t", "next": "9j"},
  {"id": "q", "type": "task", "task": "t", "next": "9j"},
  {"id": "9j", "type": "converge", "inputs": {"x": "p", "y": "q"}},
  {"id": "9j", "type": "converge", "inputs": {"z": "p", "w": "s"}}
]})";
    // q is omitted by the second "9j" node, so q's next is reported absent once. p is listed by
    // both nodes, so it is not absent, but its second listing is reported as feeding many. s is
    // listed without naming "9j", so key w disagrees. Neither converge node has next, which gives
    // the two dead-end findings.
    EXPECT_EQ(assessed(text), render({{"/nodes/1/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
                                      {"/nodes/1/next", "ID_INVALID", "identifier has invalid syntax"},
                                      {"/nodes/2/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
                                      {"/nodes/2/next", "CONVERGE_LINK", kAbsent},
                                      {"/nodes/2/next", "ID_INVALID", "identifier has invalid syntax"},
                                      {"/nodes/3", "GRAPH_DEAD_END", "non-output node requires next"},
                                      {"/nodes/3/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
                                      {"/nodes/3/id", "ID_INVALID", "identifier has invalid syntax"},
                                      {"/nodes/3/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
                                      {"/nodes/4", "GRAPH_DEAD_END", "non-output node requires next"},
                                      {"/nodes/4/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
                                      {"/nodes/4/id", "ID_INVALID", "identifier has invalid syntax"},
                                      {"/nodes/4/inputs", "CONVERGE_ACTIVITY", kNeverTogether},
                                      {"/nodes/4/inputs/w", "CONVERGE_LINK", kDisagree},
                                      {"/nodes/4/inputs/z", "FLOW_REUSED", kFeedsMany}}));
}

}  // namespace
}  // namespace tovik
