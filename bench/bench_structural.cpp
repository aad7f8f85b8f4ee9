// The structural stage against the reading it follows: assess_text on generated valid
// specifications, with parse_json alone as the anchor and the node checks alone beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/node_checks.hpp"
#include "core/assessment/internal/structural_fields.hpp"
#include "core/json/reader.hpp"

namespace {

using namespace tovik;

// Must equal the number of node objects append_block writes (t, m, g, r, e, f, p, q, c and u);
// label and the ratio table multiply a block count by it to report nodes.
constexpr int kNodesPerBlock = 10;

// One block of ten nodes of every type, chained to the next block through its last task:
// task, map-schema, deterministic gate, randomised gate, raise-error, fan-out, two branch
// tasks, converge and a closing task. Gates send their other choice to the raise-error node,
// so every node is reachable and every path ends at the output or a stop.
void append_block(std::string& text, int block, bool last) {
    // The block number is suffixed to every id, so block 3 writes t3, m3 and so on up to u3, and
    // ids stay distinct across blocks.
    const std::string b = std::to_string(block);
    // A block that is not last closes with a next to the following block's first task, so block 3
    // ends with `, "next": "t4"`; the last block's closing task gets no next and ends the chain.
    const std::string next = last ? "" : R"(, "next": "t)" + std::to_string(block + 1) + "\"";
    text += R"({"id": "t)" + b + R"(", "type": "task", "task": "work.step", "next": "m)" + b + R"("},
{"id": "m)" + b + R"(", "type": "map-schema", "next": "g)" + b + R"(", "mappings": [
  {"target": "/x", "path-to-source": "/input/x", "type": "number"},
  {"target": "/label", "path-to-source": "/input/label", "default": "none", "type": "string"},
  {"target": "/count", "default": 2.0, "type": "integer"}]},
{"id": "g)" + b + R"(", "type": "deterministic-gate", "select": "/x", "cases": [
  {"operator": "in_range", "lower": 1, "upper": 10.5, "target": "r)" + b + R"("},
  {"operator": "in_set", "values": ["a", "b", "c"], "target": "e)" + b + R"("},
  {"operator": "lt", "value": 0, "target": "e)" + b + R"("},
  {"operator": "otherwise", "target": "e)" + b + R"("}]},
{"id": "r)" + b + R"(", "type": "randomised-gate", "routes": [
  {"weight": 3, "target": "f)" + b + R"("}, {"weight": 0.25, "target": "e)" + b + R"("}]},
{"id": "e)" + b + R"(", "type": "raise-error", "message": "no route at block )" + b + R"("},
{"id": "f)" + b + R"(", "type": "fan-out", "branches": [
  {"id": "left)" + b + R"(", "target": "p)" + b + R"("}, {"id": "right)" + b + R"(", "target": "q)" + b + R"("}]},
{"id": "p)" + b + R"(", "type": "task", "task": "work.left", "next": "c)" + b + R"("},
{"id": "q)" + b + R"(", "type": "task", "task": "work.right", "next": "c)" + b + R"("},
{"id": "c)" + b + R"(", "type": "converge", "inputs": {"left)" + b + R"(": "p)" + b + R"(", "right)" + b +
            R"(": "q)" + b + R"("}, "next": "u)" + b + R"("},
{"id": "u)" + b + R"(", "type": "task", "task": "work.close")" + next + "}";
}

std::string generate(int blocks) {
    // Entry is always t0 and output is the closing task of the last block: with 100 blocks the
    // output is "u99".
    std::string text = R"({"entry": "t0", "output": "u)" + std::to_string(blocks - 1) + R"(", "nodes": [)" "\n";
    for (int block = 0; block < blocks; ++block) {
        // The comma goes between blocks only, never before the first, so the nodes array stays
        // valid JSON.
        if (block != 0) text += ",\n";
        append_block(text, block, block + 1 == blocks);
    }
    // Closes the nodes array and then the top-level object opened in the header.
    text += "\n]}\n";
    return text;
}

// Blocks for a text of about the given size.
int blocks_for_bytes(std::size_t bytes) {
    // Halving a two-block text spreads the fixed header and trailer over two blocks; if
    // generate(2) were 4,000 bytes, per_block is 2,000 and 10,000,000 bytes gives 5,000 blocks.
    // Ids grow longer with higher block numbers, so the size is only approximate.
    const std::size_t per_block = generate(2).size() / 2;
    return static_cast<int>(bytes / per_block);
}

const std::string& specification(int blocks) {
    // Keyed by block count, so each size is generated once and shared by all three benchmarks;
    // std::map keeps element addresses on insert, so references handed out earlier stay valid.
    static std::map<int, std::string> texts;
    auto found = texts.find(blocks);
    if (found == texts.end()) found = texts.emplace(blocks, generate(blocks)).first;
    return found->second;
}

void label(benchmark::State& state, const std::string& text) {
    // Bytes per iteration are the whole text, so the reported rate is throughput over the JSON
    // input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // range(0) is the block count: Arg(100) reports 1,000 nodes.
    state.counters["nodes"] = static_cast<double>(state.range(0) * kNodesPerBlock);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ParseJson(benchmark::State& state) {
    const std::string& text = specification(static_cast<int>(state.range(0)));
    // DoNotOptimize keeps the parse result from being dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
    label(state, text);
}

void BM_AssessText(benchmark::State& state) {
    const std::string& text = specification(static_cast<int>(state.range(0)));
    // One untimed assessment first: any issue marks the run as an error, and RatioReporter then
    // leaves it out of the ratios.
    if (!assess_text(text).issues().empty()) {
        state.SkipWithError("generated specification is not valid");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(assess_text(text));
    label(state, text);
}

// The structural stage alone, on a value already read: the top-level checks and the node checks.
void BM_StructuralStage(benchmark::State& state) {
    const std::string& text = specification(static_cast<int>(state.range(0)));
    // Read once outside the timed loop, so only the structural checks are timed.
    const JsonValue value = *parse_json(text).take_document();
    const std::vector<std::string_view> keys{"entry", "output", "nodes"};
    for (auto _ : state) {
        // A fresh issue list and root frame each iteration, so every iteration repeats the whole
        // stage.
        IssueList issues;
        const PathFrame root;
        check_properties(value.as_object(), root, keys, keys, issues);
        check_reference(value.find("entry"), PathFrame(root, "entry"), issues);
        check_reference(value.find("output"), PathFrame(root, "output"), issues);
        const JsonArray& nodes = value.find("nodes")->as_array();
        GraphFacts facts;
        // The per-node facts are sized to the node array before any node is checked, and each
        // check is given its node's index.
        facts.nodes.resize(nodes.size());
        facts.node_list = &nodes;
        NodeChecker checker;
        for (std::size_t index = 0; index < nodes.size(); ++index) checker.check(nodes[index], index, facts, issues);
        // An issue found inside the timed loop ends the benchmark with an error rather than timing
        // a failing path.
        if (!issues.empty()) {
            state.SkipWithError("generated specification has structural issues");
            return;
        }
        benchmark::DoNotOptimize(issues);
    }
    label(state, text);
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(100);                               // 1,000 nodes
    bench->Arg(1000);                              // 10,000 nodes
    // Worked out when the benchmarks are registered, which calls generate(2) once before any run.
    bench->Arg(blocks_for_bytes(10'000'000));      // about 10 MB
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ParseJson)->Apply(sizes);
BENCHMARK(BM_AssessText)->Apply(sizes);
BENCHMARK(BM_StructuralStage)->Apply(sizes);

// Prints the usual table, then each stage's time as a ratio of reading the same text.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // OO_Tabular prints the nodes and MB counters as table columns.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Errored or skipped runs get no entry, so they never appear in the ratio table.
            if (run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            // A name such as "BM_AssessText/100" is split at the slash: the outer key is "100" and
            // the inner key "BM_AssessText". Each stage's time is in that run's unit, which is the
            // same for every stage here.
            times_[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios against parse_json of the same text\n");
        // Sizes are map keys held as strings, so they print in string order, not numeric order.
        for (const auto& [size, stages] : times_) {
            auto anchor = stages.find("BM_ParseJson");
            // A size with no parse_json time has nothing to divide by and is left out.
            if (anchor == stages.end()) continue;
            for (const auto& [stage, time] : stages) {
                if (stage == "BM_ParseJson") continue;
                // With an assess time of 30 and a parse time of 10 for 100 blocks, this prints
                // 1000 nodes and 3.000.
                std::printf("  %7d nodes  %-20s %.3f\n", std::stoi(size) * kNodesPerBlock, stage.c_str(),
                            time / anchor->second);
            }
        }
    }

private:
    // Times by size argument, then by benchmark name, filled in ReportRuns and read in Finalize.
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the benchmark library did not consume end the program with exit code 1 before
    // anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
