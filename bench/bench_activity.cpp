// The activity analysis alone, on the lookup structures of generated
// specifications, against the analysis over explicit state sets on the same
// input; then whole assessments of long decision ladders. Prints the ratio of
// each analysis to the explicit one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/spec_shapes.hpp"
#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/semantics/activity.hpp"
#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/json/reader.hpp"
#include "tests/cpp/activity_oracle.hpp"

namespace {

using namespace tovik;

using namespace bench_shapes;

void add_gate(std::string& nodes, std::string_view name, std::string_view a, std::string_view b) {
    add(nodes, {R"({"id": ")", name, R"(", "type": "randomised-gate", "routes": [{"weight": 1, "target": ")", a,
                R"("}, {"weight": 1, "target": ")", b, "\"}]},\n"});
}

// k two-way gates in a row whose routes rejoin at the next gate (or, with a
// join task, at a task in front of it).
std::string ladder_of(long k, bool join_task) {
    std::string nodes;
    for (long i = 0; i < k; ++i) {
        const std::string a = id('a', i), b = id('b', i), j = id('j', i), next = i + 1 < k ? id('g', i + 1) : "end";
        add_gate(nodes, id('g', i), a, b);
        add_task(nodes, a, join_task ? j : next);
        add_task(nodes, b, join_task ? j : next);
        if (join_task) add_task(nodes, j, next);
    }
    add_task(nodes, "end", "");
    return finish(std::move(nodes), "g0", "end");
}
std::string ladder(long k) { return ladder_of(k, false); }
std::string joined_ladder(long k) { return ladder_of(k, true); }

// A fan-out whose two flows meet in one task, then k two-way gates: both flow
// lists travel through every gate beside each other.
std::string join_then_ladder(long k) {
    std::string nodes;
    add(nodes, {R"({"id": "split", "type": "fan-out", "branches": [{"id": "f1", "target": "left"}, {"id": "f2", "target": "right"}]},)", "\n"});
    add_task(nodes, "left", "meet");
    add_task(nodes, "right", "meet");
    add_task(nodes, "meet", "g0");
    std::string rest = ladder_of(k, false);
    rest = rest.substr(rest.find('\n') + 1);
    rest.resize(rest.size() - 4);  // "\n]}\n"
    nodes += rest + ",\n";
    return finish(std::move(nodes), "split", "end");
}

// One gate of w routes, each to its own task, all meeting in one task. The
// tasks stand in `nodes` in the reverse order of the routes, so the join receives
// the routes' choices last first.
std::string gate_fan_in(long w) {
    std::string routes, tasks;
    for (long i = 0; i < w; ++i) {
        if (i != 0) routes += ", ";
        add(routes, {R"({"weight": 1, "target": ")", id('t', i), "\"}"});
    }
    for (long i = w - 1; i >= 0; --i) add_task(tasks, id('t', i), "join");
    std::string nodes;
    add(nodes, {R"({"id": "pick", "type": "randomised-gate", "routes": [)", routes, "]},\n", tasks});
    add_task(nodes, "join", "");
    return finish(std::move(nodes), "pick", "join");
}

// The parsed specification with the facts of the structural walk and the
// lookup structures check_semantics builds from them.
GraphFacts structure_of(const ParseOutcome& parsed) {
    IssueList structural;
    return check_structure(*parsed.document(), structural);
}

struct Prepared {
    explicit Prepared(std::string text) : parsed(parse_json(std::move(text))), facts(structure_of(parsed)) {}
    ParseOutcome parsed;
    GraphFacts facts;
    std::unique_ptr<LinkedGraph> linked;
    Adjacency adjacency;  // the same successors, for the explicit analysis
    std::size_t entry = 0;
};

// The document keeps the text: the facts view strings inside it.
std::unique_ptr<Prepared> prepare(std::string text) {
    auto in = std::make_unique<Prepared>(std::move(text));
    in->linked = std::make_unique<LinkedGraph>(link_graph(in->facts));
    in->adjacency = in->linked->adjacency.to_adjacency();
    in->entry = UniqueIdMap(in->linked->definitions).find(in->facts.entry.symbol);
    return in;
}

const std::map<std::string, std::function<std::string(long)>>& shapes() {
    static const std::map<std::string, std::function<std::string(long)>> table{
        {"chain", chain},         {"rungs", rungs},
        {"wide_fan_out", wide},   {"gate_run", gate_run},
        {"gate_ladder", ladder},  {"joined_gate_ladder", joined_ladder},
        {"join_then_ladder", join_then_ladder}, {"gate_fan_in", gate_fan_in},
    };
    return table;
}

const Prepared& prepared(const std::string& shape, long size) {
    static std::map<std::pair<std::string, long>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{shape, size}];
    if (!slot) slot = prepare(shapes().at(shape)(size));
    return *slot;
}

using Analysis = void (*)(const Prepared&, IssueList&, std::size_t);

void symbolic_sets(const Prepared& in, IssueList& issues, std::size_t budget) {
    analyse_activity(in.facts, in.linked->links, in.linked->adjacency, in.entry, issues, budget);
}

void explicit_sets(const Prepared& in, IssueList& issues, std::size_t budget) {
    testing_support::analyse_activity_explicitly(in.facts, in.adjacency, in.entry, issues, budget);
}

void run_analysis(benchmark::State& state, const std::string& shape, Analysis analysis) {
    const Prepared& in = prepared(shape, state.range(0));
    IssueList issues;
    analysis(in, issues, kActivityStateBudget);
    std::size_t limits = 0;
    for (const Issue& issue : issues) limits += issue.code == "ACTIVITY_LIMIT";
    state.SetLabel(std::to_string(issues.size()) + " issues" + (limits != 0 ? ", ACTIVITY_LIMIT" : ""));
    for (auto _ : state) {
        IssueList round;
        analysis(in, round, kActivityStateBudget);
        benchmark::DoNotOptimize(round);
    }
}

void symbolic(benchmark::State& state, const std::string& shape) { run_analysis(state, shape, symbolic_sets); }
void explicit_(benchmark::State& state, const std::string& shape) { run_analysis(state, shape, explicit_sets); }

// The whole assessment from the text: reading, structural checks, graph semantics and the analysis.
void assess(benchmark::State& state, const std::string& shape) {
    const std::string text = shapes().at(shape)(state.range(0));
    const IssueList issues = assess_text(text).issues();
    std::map<std::string, std::size_t> codes;
    for (const Issue& issue : issues) ++codes[issue.code];
    std::string label = issues.empty() ? "valid" : "";
    for (const auto& [code, count] : codes) label += (label.empty() ? "" : ", ") + code + " x" + std::to_string(count);
    state.SetLabel(label);
    for (auto _ : state) benchmark::DoNotOptimize(assess_text(text));
}

#define SIDE_BY_SIDE(shape, ...)                                                                   \
    BENCHMARK_CAPTURE(symbolic, shape, std::string(#shape))->__VA_ARGS__->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(explicit_, shape, std::string(#shape))->__VA_ARGS__->Unit(benchmark::kMillisecond)

SIDE_BY_SIDE(chain, Arg(10'000));
SIDE_BY_SIDE(rungs, Arg(1'000)->Arg(10'000));
SIDE_BY_SIDE(wide_fan_out, Arg(10'000));
SIDE_BY_SIDE(gate_run, Arg(5'000));
SIDE_BY_SIDE(gate_ladder, Arg(8)->Arg(12)->Arg(16));
SIDE_BY_SIDE(joined_gate_ladder, Arg(8)->Arg(12)->Arg(16));
SIDE_BY_SIDE(join_then_ladder, Arg(8)->Arg(12)->Arg(16));
SIDE_BY_SIDE(gate_fan_in, Arg(1'000)->Arg(10'000));
BENCHMARK_CAPTURE(symbolic, gate_ladder, std::string("gate_ladder"))->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(symbolic, joined_gate_ladder, std::string("joined_gate_ladder"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(symbolic, join_then_ladder, std::string("join_then_ladder"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, gate_ladder, std::string("gate_ladder"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, joined_gate_ladder, std::string("joined_gate_ladder"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assess, join_then_ladder, std::string("join_then_ladder"))->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each symbolic run as a ratio of the explicit one on the same input.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nsymbolic analysis against explicit sets on the same input\n");
        for (const auto& [name, time] : times_) {
            if (name.rfind("explicit_/", 0) != 0) continue;
            auto matched = times_.find("symbolic" + name.substr(std::string("explicit_").size()));
            if (matched == times_.end()) continue;
            std::printf("  %-40s %.2fx\n", matched->first.c_str(), matched->second / time);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
