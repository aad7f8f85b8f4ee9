// The semantic phase alone: everything the assessment does after the structural
// walk (identifiers, references, entry and output, the graph searches, the gate,
// mapping, flow and convergence checks and the activity analysis), on the shared
// shapes at 1,000, 10,000 and 100,000 nodes and at about 10 MB of text. The
// anchor is a simdjson DOM parse plus one walk over every value of the same
// text: per shape the report prints how much the time per node grows from
// 1,000 to 100,000 nodes for each. The structural walk is timed beside them for scale.
//
// Built with -DTOVIK_SEMANTICS_BENCH_BEFORE_RESULT=1 it calls the entries as
// they were before the assessment kept its facts in one result, so that the
// same file times an older build beside a newer one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/spec_shapes.hpp"
#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/json/reader.hpp"

#ifdef TOVIK_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {
std::size_t allocations = 0;      // calls of the global operator new
std::size_t allocated_bytes = 0;  // and the bytes they asked for
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    allocated_bytes += size;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The replaced operator new takes its blocks from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using namespace tovik;
using namespace bench_shapes;

struct Shape {
    const char* name;
    std::function<std::string(long)> make;
    // The generator's argument for about `nodes` nodes.
    std::function<long(long)> for_nodes;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> table{
        {"chain", chain, [](long n) { return n; }},
        {"ladder", rungs, [](long n) { return n / 4; }},
        {"wide", wide, [](long n) { return n - 2; }},
        {"gates", gate_run, [](long n) { return (n - 1) / 16; }},
    };
    return table;
}

// The generator's argument for a text of about 10 MB.
long for_ten_megabytes(const Shape& shape) {
    const long probe = shape.for_nodes(10'000);
    const double per_unit = static_cast<double>(shape.make(probe).size()) / static_cast<double>(probe);
    return static_cast<long>(10'000'000.0 / per_unit);
}

// The text, read, and walked once by the structural checks; the semantic phase
// runs on what the walk left.
GraphFacts structure_of(const ParseOutcome& parsed) {
    IssueList issues;
    return check_structure(*parsed.document(), issues);
}

struct Prepared {
    explicit Prepared(std::string made)
        : text(std::move(made)), parsed(parse_json(std::string_view(text))), facts(structure_of(parsed)),
          nodes(facts.nodes.size()) {}
    std::string text;
    ParseOutcome parsed;
    GraphFacts facts;
    std::size_t nodes = 0;
};

std::unique_ptr<Prepared> prepare(const Shape& shape, long argument) {
    return std::make_unique<Prepared>(shape.make(argument));
}

IssueList semantic_issues(const Prepared& in) {
    IssueList issues;
#if TOVIK_SEMANTICS_BENCH_BEFORE_RESULT
    check_semantics(*in.parsed.document(), in.facts, issues);
#else
    check_semantics(in.facts, issues, SemanticOptions{});
#endif
    return issues;
}

const Prepared& prepared(const Shape& shape, long argument) {
    static std::map<std::pair<std::string, long>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{shape.name, argument}];
    if (!slot) slot = prepare(shape, argument);
    return *slot;
}

void semantics(benchmark::State& state, const Shape* shape) {
    const Prepared& in = prepared(*shape, state.range(0));
    const std::size_t before = allocations;
    const std::size_t bytes_before = allocated_bytes;
    if (!semantic_issues(in).empty()) {
        state.SkipWithError("generated specification has semantic issues");
        return;
    }
    const std::size_t blocks = allocations - before;
    const std::size_t bytes = allocated_bytes - bytes_before;
    for (auto _ : state) benchmark::DoNotOptimize(semantic_issues(in));
    state.counters["nodes"] = static_cast<double>(in.nodes);
    state.counters["allocs"] = static_cast<double>(blocks);
    state.counters["bytes/node"] = static_cast<double>(bytes) / static_cast<double>(in.nodes);
    state.counters["MB"] = static_cast<double>(in.text.size()) / 1e6;
}

// The structural walk before it, for scale: what the semantic phase follows.
void walk_only(benchmark::State& state, const Shape* shape) {
    const Prepared& in = prepared(*shape, state.range(0));
    for (auto _ : state) {
        IssueList issues;
        benchmark::DoNotOptimize(check_structure(*in.parsed.document(), issues));
    }
    state.counters["nodes"] = static_cast<double>(in.nodes);
    state.counters["MB"] = static_cast<double>(in.text.size()) / 1e6;
}

#ifdef TOVIK_HAVE_SIMDJSON
// Every value of the document visited once with an explicit stack, every string's bytes touched.
std::size_t walk(simdjson::dom::element root) {
    std::size_t seen = 0;
    std::vector<simdjson::dom::element> stack{root};
    while (!stack.empty()) {
        const simdjson::dom::element value = stack.back();
        stack.pop_back();
        switch (value.type()) {
            case simdjson::dom::element_type::ARRAY:
                for (simdjson::dom::element child : value.get_array()) stack.push_back(child);
                break;
            case simdjson::dom::element_type::OBJECT:
                for (simdjson::dom::key_value_pair member : value.get_object()) {
                    seen += member.key.size();
                    stack.push_back(member.value);
                }
                break;
            case simdjson::dom::element_type::STRING: {
                const std::string_view text = value.get_string().value_unsafe();
                for (char c : text) seen += static_cast<unsigned char>(c) & 1;
                break;
            }
            default: ++seen;
        }
    }
    return seen;
}

void simdjson_walk(benchmark::State& state, const Shape* shape) {
    const Prepared& in = prepared(*shape, state.range(0));
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(in.text);
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the text");
            return;
        }
        benchmark::DoNotOptimize(walk(root));
    }
    state.counters["nodes"] = static_cast<double>(in.nodes);
    state.counters["MB"] = static_cast<double>(in.text.size()) / 1e6;
}
#endif

// The arguments of one shape: 1,000, 10,000 and 100,000 nodes, then about 10 MB.
std::vector<long> arguments(const Shape& shape) {
    return {shape.for_nodes(1'000), shape.for_nodes(10'000), shape.for_nodes(100'000), for_ten_megabytes(shape)};
}

void register_all() {
    for (const Shape& shape : shapes()) {
        for (long argument : arguments(shape)) {
            benchmark::RegisterBenchmark((std::string("semantics/") + shape.name).c_str(), semantics, &shape)
                ->Arg(argument)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("walk/") + shape.name).c_str(), walk_only, &shape)
                ->Arg(argument)
                ->Unit(benchmark::kMillisecond);
#ifdef TOVIK_HAVE_SIMDJSON
            benchmark::RegisterBenchmark((std::string("simdjson_walk/") + shape.name).c_str(), simdjson_walk, &shape)
                ->Arg(argument)
                ->Unit(benchmark::kMillisecond);
#endif
        }
    }
}

// The usual table, then per shape the growth of the CPU time per node from
// 1,000 to 100,000 nodes of the semantic phase and of the anchor.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto nodes = run.counters.find("nodes");
            if (nodes == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            per_node_[name][static_cast<long>(nodes->second.value)] =
                run.GetAdjustedCPUTime() / nodes->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nCPU time per node at 100,000 nodes over that at 1,000\n");
        for (const Shape& shape : shapes()) {
            const double ours = growth(std::string("semantics/") + shape.name);
            const double anchor = growth(std::string("simdjson_walk/") + shape.name);
            std::printf("  %-8s semantic phase %.2fx   simdjson parse + walk %.2fx\n", shape.name, ours, anchor);
        }
    }

private:
    double growth(const std::string& name) const {
        const auto found = per_node_.find(name);
        if (found == per_node_.end() || found->second.size() < 2) return 0.0;
        // The smallest run and the largest of at most 100,000 nodes.
        double small = 0.0, large = 0.0;
        for (const auto& [nodes, time] : found->second) {
            if (nodes > 100'000) continue;
            if (small == 0.0) small = time;
            large = time;
        }
        return small == 0.0 ? 0.0 : large / small;
    }
    std::map<std::string, std::map<long, double>> per_node_;
};

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
