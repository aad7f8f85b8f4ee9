// The whole assessment (read, structural checks, graph semantics, activity
// analysis) on generated valid specifications of growing size, with reading
// the text alone as the anchor. Prints microseconds per node and, for the task
// chain, the ratio of the assessment to reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/spec_shapes.hpp"
#include "core/assessment/assessment.hpp"
#include "core/json/reader.hpp"

namespace {

using namespace tovik;

using namespace bench_shapes;

// k two-way gates in a row whose targets rejoin before the next gate: 3 nodes per gate.
std::string ladder(long k) {
    // Each gate adds three nodes (the gate and its two tasks) and one end task closes the ladder,
    // so k gates give 3k + 1 nodes; for k = 8 that is 25. This is the count the table below
    // records as {ladder, 3, 1}.
    std::string nodes;
    for (long i = 0; i < k; ++i) {
        const std::string a = id('a', i), b = id('b', i), next = i + 1 < k ? id('g', i + 1) : "end";
        add(nodes, {R"({"id": ")", id('g', i), R"(", "type": "randomised-gate", "routes": [{"weight": 1, "target": ")", a,
                    R"("}, {"weight": 1, "target": ")", b, "\"}]},\n"});
        add_task(nodes, a, next);
        add_task(nodes, b, next);
    }
    add_task(nodes, "end", "");
    return finish(std::move(nodes), "g0", "end");
}

// Turns a benchmark argument into the node count the counters report: nodes = argument ×
// nodes_per_unit + node_offset. The count is worked out from the argument and never read back from
// the parsed text.
struct Shape {
    std::function<std::string(long)> generate;
    long nodes_per_unit;
    long node_offset;
};

const std::map<std::string, Shape>& shapes() {
    // The factors follow each generator's layout: rungs give 4 nodes a rung, a wide fan-out adds
    // its fan-out and converge nodes (+2), and a gate run gives 16 nodes a gate plus one end task.
    // So gate_run at 5,000 counts 80,001 nodes.
    static const std::map<std::string, Shape> table{
        {"chain", {chain, 1, 0}},   {"rungs", {rungs, 4, 0}},    {"wide_fan_out", {wide, 1, 2}},
        {"gate_run", {gate_run, 16, 1}}, {"gate_ladder", {ladder, 3, 1}},
    };
    return table;
}

// Generates each (shape, size) text once and keeps it for the whole process. read_only and assess
// with the same arguments then time the very same string, and generating it stays outside every
// timed loop. The reference stays valid because std::map entries never move.
const std::string& text_of(const std::string& shape, long size) {
    static std::map<std::pair<std::string, long>, std::string> texts;
    auto found = texts.find({shape, size});
    if (found == texts.end()) found = texts.emplace(std::make_pair(shape, size), shapes().at(shape).generate(size)).first;
    return found->second;
}

// Runs after the timed loop, so working out the counters adds nothing to the measured time. MB is
// the text's byte count divided by 10^6.
void label(benchmark::State& state, const std::string& shape, const std::string& text) {
    const Shape& s = shapes().at(shape);
    const double nodes = static_cast<double>(state.range(0) * s.nodes_per_unit + s.node_offset);
    state.counters["nodes"] = nodes;
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void read_only(benchmark::State& state, const std::string& shape) {
    const std::string& text = text_of(shape, state.range(0));
    // The parse outcome is built and destroyed on every iteration, so the anchor includes freeing
    // the value tree as well as building it.
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
    label(state, shape, text);
}

// Expects a clean assessment, or for too long a ladder the one budget issue.
void assess(benchmark::State& state, const std::string& shape) {
    const std::string& text = text_of(shape, state.range(0));
    // The assessment runs once outside the loop to check its result. Only that run's issues are
    // inspected; the timed iterations are not checked.
    const IssueList issues = assess_text(text).issues();
    const bool expected = issues.empty() || (issues.size() == 1 && issues.front().code == "ACTIVITY_LIMIT");
    if (!expected) {
        // expected is false only when issues is not empty, so front() exists here. A skipped run
        // is marked as an error, and RatioReporter leaves it out of both tables.
        state.SkipWithError(("unexpected issue " + issues.front().code + " at " + issues.front().path).c_str());
        return;
    }
    state.SetLabel(issues.empty() ? "valid" : "ACTIVITY_LIMIT at " + issues.front().path);
    for (auto _ : state) benchmark::DoNotOptimize(assess_text(text));
    label(state, shape, text);
}

BENCHMARK_CAPTURE(read_only, chain, std::string("chain"))->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_only, rungs, std::string("rungs"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_only, wide_fan_out, std::string("wide_fan_out"))->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_only, gate_run, std::string("gate_run"))->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, chain, std::string("chain"))->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, rungs, std::string("rungs"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, wide_fan_out, std::string("wide_fan_out"))->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, gate_run, std::string("gate_run"))->Arg(5'000)->Unit(benchmark::kMillisecond);
// Only the assessment is timed for this shape; with no read_only run it never appears in the ratio
// table.
BENCHMARK_CAPTURE(assess, gate_ladder, std::string("gate_ladder"))
    ->Arg(8)->Arg(12)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the assessment of each read shape as a ratio of reading it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Keys are full benchmark names such as "read_only/rungs/1000", and Finalize pairs
            // runs by these names.
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto nodes = run.counters.find("nodes");
            // Times are in milliseconds (the unit every benchmark here reports in).
            if (nodes != run.counters.end()) per_node_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e3 / nodes->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nmicroseconds per node\n");
        for (const auto& [name, micros] : per_node_) std::printf("  %-28s %8.3f\n", name.c_str(), micros);
        std::printf("\nassessment against reading the same text\n");
        for (const auto& [name, time] : times_) {
            // rfind with position 0 only matches at the start, so this is a prefix test on the
            // name.
            if (name.rfind("read_only/", 0) != 0) continue;
            // Swaps the prefix to find the partner run: "read_only/rungs/1000" becomes
            // "assess/rungs/1000". A read without a surviving assess run is left out.
            auto assessed = times_.find("assess" + name.substr(std::string("read_only").size()));
            if (assessed == times_.end()) continue;
            std::printf("  %-28s %.2fx\n", assessed->first.c_str(), assessed->second / time);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> per_node_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not know end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
