// Large and hostile specifications: long chains, long runs of gates, ids and
// flows defined many times, deep nesting of flows. Each must finish with its
// findings, without deep call stacks or work that grows with the square.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/cpp/semantics_support.hpp"

namespace tovik {
namespace {

using namespace testing_support;

std::string spec(const std::string& entry, const std::string& output, const std::string& nodes) {
    return R"({"entry": ")" + entry + R"(", "output": ")" + output + R"(", "nodes": [)" + nodes + "]}";
}

std::string task(const std::string& id, const std::string& next) {
    std::string node = R"({"id": ")" + id + R"(", "type": "task", "task": "t")";
    if (!next.empty()) node += R"(, "next": ")" + next + R"(")";
    return node + "}";
}

std::string numbered(char prefix, int n) { return std::to_string(n).insert(0, 1, prefix); }

// Issue counts by code.
std::map<std::string, int> codes(const std::string& text) {
    std::map<std::string, int> counts;
    for (const Issue& issue : assess_text(text).issues()) ++counts[issue.code];
    return counts;
}

TEST(BadInput, ChainOfAHundredThousandTasks) {
    constexpr int kCount = 100'000;
    std::string nodes;
    for (int i = 0; i < kCount; ++i) {
        nodes += task(numbered('n', i), i + 1 < kCount ? numbered('n', i + 1) : "") + (i + 1 < kCount ? "," : "");
    }
    EXPECT_EQ(assessed(spec("n0", numbered('n', kCount - 1), nodes)), "");
}

TEST(BadInput, TenThousandGatesInARow) {
    constexpr int kCount = 10'000;
    std::string nodes;
    for (int i = 0; i < kCount; ++i) {
        const std::string next = i + 1 < kCount ? numbered('g', i + 1) : "end";
        nodes += R"({"id": ")" + numbered('g', i) + R"(", "type": "deterministic-gate", "select": "/v", "cases": [)"
                 R"({"operator": "eq", "value": 1, "target": ")" + next + R"("}, {"operator": "otherwise", "target": "stop"}]},)";
    }
    nodes += R"({"id": "stop", "type": "raise-error", "message": "m"},)" + task("end", "");
    EXPECT_EQ(assessed(spec("g0", "end", nodes)), "");
}

TEST(BadInput, OneIdDefinedTwentyThousandTimes) {
    std::string nodes = task("start", "x");
    for (int i = 0; i < 20'000; ++i) {
        nodes += ',';
        nodes += task("x", "start");
    }
    EXPECT_EQ(codes(spec("start", "x", nodes)),
              (std::map<std::string, int>{{"ID_COLLISION", 19'999}, {"OUTPUT_INVALID", 1}, {"REFERENCE_MISSING", 1}}));
}

TEST(BadInput, FlowsCollidingWithNodeIds) {
    constexpr int kCount = 5'000;
    std::string branches;
    std::string nodes;
    for (int i = 0; i < kCount; ++i) {
        branches += std::string(i == 0 ? "" : ",") + R"({"id": ")" + numbered('n', i) + R"(", "target": ")" +
                    numbered('n', i) + R"("})";
        nodes += ',';
        nodes += task(numbered('n', i), "join");
    }
    const std::string text = spec("split", "join",
                                  R"({"id": "split", "type": "fan-out", "branches": [)" + branches + "]}" + nodes +
                                      R"(, {"id": "join", "type": "converge", "inputs": {"n0": "n0", "n1": "n1"}})");
    const std::map<std::string, int> counts = codes(text);
    // Every flow and both input keys collide; every task but the two listed leads to the converge node unlisted.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"CONVERGE_LINK", kCount - 2}, {"ID_COLLISION", kCount + 2}}));
}

// Each fan-out opens its flow inside the previous one; the outermost flow is
// consumed at the bottom, where five thousand flows are open around it.
TEST(BadInput, FiveThousandNestedFlows) {
    constexpr int kCount = 5'000;
    std::string nodes;
    for (int i = 0; i < kCount; ++i) {
        const std::string inner = i + 1 < kCount ? numbered('f', i + 1) : "c";
        nodes += R"({"id": ")" + numbered('f', i) + R"(", "type": "fan-out", "branches": [{"id": ")" +
                 numbered('o', i) + R"(", "target": ")" + inner + R"("}, {"id": ")" + numbered('s', i) +
                 R"(", "target": "stop"}]},)";
    }
    nodes += task("c", "join") + "," + task("d", "join") +
             R"(, {"id": "stop", "type": "raise-error", "message": "m"}, {"id": "join", "type": "converge", "inputs": {"o0": "c", "o1": "d"}})";
    const IssueList issues = assess_text(spec("f0", "join", nodes)).issues();
    std::string flow_issues;
    for (const Issue& issue : issues) {
        if (issue.code == "FLOW_INVALID") flow_issues += issue.path + " " + issue.message + "\n";
    }
    EXPECT_EQ(flow_issues, "/nodes/5003/inputs/o0 suspended parent flow cannot be consumed before child recombination\n");
}

// One gate with fifty thousand cases, and one map-schema node with as many
// mappings: compared with every earlier one, they would cost billions of pairs.
TEST(BadInput, FiftyThousandCasesAndMappings) {
    constexpr int kCount = 50'000;
    std::string cases;
    std::string mappings;
    for (int i = 0; i < kCount; ++i) {
        const std::string n = std::to_string(i);
        cases += i % 2 == 0 ? R"({"operator": "eq", "value": )" + n + R"(, "target": "end"}, )"
                            : R"({"operator": "in_set", "values": ["s)" + n + R"("], "target": "end"}, )";
        mappings += R"({"target": "/a)" + n + R"(/b", "default": 1, "type": "integer"}, )";
    }
    // The last case repeats the first number, the last mapping lies inside the first.
    cases += R"({"operator": "in_range", "lower": -0.5, "upper": 0.5, "target": "end"}, {"operator": "otherwise", "target": "end"})";
    mappings += R"({"target": "/a0/b/c", "default": 1, "type": "integer"})";
    const std::string text = spec("gate", "end",
                                  R"({"id": "gate", "type": "deterministic-gate", "select": "/v", "cases": [)" + cases +
                                      R"(]}, {"id": "shape", "type": "map-schema", "next": "end", "mappings": [)" +
                                      mappings + "]}," + task("end", ""));
    EXPECT_EQ(assessed(text), render({{"/nodes/0/cases/50000", "GATE_OVERLAP", "case overlaps earlier case at index 0"},
                                      {"/nodes/1/id", "GRAPH_UNREACHABLE", "node is unreachable from entry"},
                                      {"/nodes/1/mappings/50000/target", "MAPPING_TARGET",
                                       "mapping target duplicates or overlaps an earlier target"}}));
}

// Converge nodes sharing one (invalid) id, and as many tasks whose next names it.
TEST(BadInput, TenThousandConvergeNodesSharingAnId) {
    constexpr int kCount = 10'000;
    std::string nodes = task("start", "");
    for (int i = 0; i < kCount; ++i) {
        nodes += ',';
        nodes += task(numbered('t', i), "9") + R"(, {"id": "9", "type": "converge", "inputs": {"a": ")" +
                 numbered('t', i) + R"(", "b": "start"}, "next": "start"})";
    }
    const std::map<std::string, int> counts = codes(spec("start", "start", nodes));
    // Every task is left out by all but one of the converge nodes; each input
    // naming "start" disagrees with its next.
    EXPECT_EQ(counts.at("CONVERGE_LINK"), 2 * kCount);
}

}  // namespace
}  // namespace tovik
