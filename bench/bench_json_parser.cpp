// Reading throughput of parse_json on specification-shaped texts of about 1 MB
// and 10 MB, indented and compact, against CPython's json.loads on the same
// text and, when simdjson is available, its DOM parse as the practical ceiling.
// Also reports the memory held by the resulting JsonValue against the text size,
// and the heap allocations per node of reading and of the whole assessment
// (counted by replacing the global operator new).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/json/reader.hpp"

#ifdef TOVIK_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {
std::size_t allocations = 0;  // calls of the global operator new
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// A specification-shaped text: nodes of every type with ids, types, task names,
// mappings with defaults and gate cases, written compact or indented by two.
class Writer {
public:
    explicit Writer(bool indented) : indented_(indented) {}
    std::string text;

    void open(char bracket) {
        text.push_back(bracket);
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        if (!first_) newline();
        text.push_back(bracket);
        first_ = false;
    }
    void key(const std::string& name) {
        item();
        text.push_back('"');
        text.append(name);
        text.append(indented_ ? "\": " : "\":");
        pending_value_ = true;
    }
    void string(const std::string& value) {
        if (!pending_value_) item();
        pending_value_ = false;
        text.push_back('"');
        text.append(value);
        text.push_back('"');
    }
    void raw(const std::string& value) {
        if (!pending_value_) item();
        pending_value_ = false;
        text.append(value);
    }
    void open_value(char bracket) {
        if (!pending_value_) item();
        pending_value_ = false;
        open(bracket);
    }
    void member(const std::string& name, const std::string& value) {
        key(name);
        string(value);
    }
    void member_raw(const std::string& name, const std::string& value) {
        key(name);
        raw(value);
    }

private:
    void item() {
        if (!first_) text.push_back(',');
        first_ = false;
        newline();
    }
    void newline() {
        if (!indented_) return;
        text.push_back('\n');
        text.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    bool indented_;
    int depth_ = 0;
    bool first_ = true;
    bool pending_value_ = false;
};

std::string node_id(int i) { return "node-" + std::to_string(100000 + i); }

void write_node(Writer& w, int i) {
    const std::string next = node_id(i + 1);
    w.open_value('{');
    w.member("id", node_id(i));
    switch (i % 6) {
        case 0:
            w.member("type", "task");
            w.member("task", "orders.step_" + std::to_string(i % 97));
            w.member("next", next);
            break;
        case 1:
            w.member("type", "map-schema");
            w.key("mappings");
            w.open_value('[');
            for (int m = 0; m < 4; ++m) {
                w.open_value('{');
                w.member("target", "/record/field_" + std::to_string(m));
                w.member("path-to-source", "/input/section_" + std::to_string(i % 13) + "/value_" + std::to_string(m));
                w.member("type", m % 2 == 0 ? "string" : "number");
                if (m == 3) w.member_raw("default", std::to_string(i % 1000) + ".25");
                w.close('}');
            }
            w.close(']');
            w.member("next", next);
            break;
        case 2:
            w.member("type", "deterministic-gate");
            w.member("select", "/record/field_1");
            w.key("cases");
            w.open_value('[');
            w.open_value('{');
            w.member("operator", "lt");
            w.member_raw("value", "-12.5");
            w.member("target", next);
            w.close('}');
            w.open_value('{');
            w.member("operator", "in_range");
            w.member_raw("lower", "0");
            w.member_raw("upper", std::to_string(1000 + i));
            w.member("target", next);
            w.close('}');
            w.open_value('{');
            w.member("operator", "in_set");
            w.key("values");
            w.open_value('[');
            w.string("gold");
            w.string("silver");
            w.string("bronze");
            w.close(']');
            w.member("target", next);
            w.close('}');
            w.open_value('{');
            w.member("operator", "otherwise");
            w.member("target", next);
            w.close('}');
            w.close(']');
            break;
        case 3:
            w.member("type", "randomised-gate");
            w.key("routes");
            w.open_value('[');
            for (int r = 0; r < 2; ++r) {
                w.open_value('{');
                w.member_raw("weight", r == 0 ? "0.75" : "1");
                w.member("target", next);
                w.close('}');
            }
            w.close(']');
            break;
        case 4:
            w.member("type", "fan-out");
            w.key("branches");
            w.open_value('[');
            for (const char* flow : {"payment", "stock"}) {
                w.open_value('{');
                w.member("id", flow);
                w.member("target", next);
                w.close('}');
            }
            w.close(']');
            break;
        default:
            w.member("type", "converge");
            w.key("inputs");
            w.open_value('[');
            for (const char* flow : {"payment", "stock"}) {
                w.open_value('{');
                w.member("flow", flow);
                w.member("source", node_id(i - 1));
                w.close('}');
            }
            w.close(']');
            w.member("next", next);
            break;
    }
    w.close('}');
}

std::size_t last_node_count = 0;

std::string specification_text(std::size_t target_bytes, bool indented) {
    Writer w(indented);
    w.open('{');
    w.member("entry", node_id(0));
    w.member("output", "done");
    w.key("nodes");
    w.open_value('[');
    int i = 0;
    for (; w.text.size() < target_bytes; ++i) write_node(w, i);
    last_node_count = static_cast<std::size_t>(i);
    w.close(']');
    w.close('}');
    w.text.push_back('\n');
    return std::move(w.text);
}

struct Sample {
    std::string name;
    std::string text;
    std::size_t nodes;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        std::vector<Sample> out;
        for (std::size_t megabytes : {1, 10}) {
            for (bool indented : {true, false}) {
                std::string text = specification_text(megabytes << 20, indented);
                out.push_back({std::to_string(megabytes) + "MB/" + (indented ? "indented" : "compact"),
                               std::move(text), last_node_count});
            }
        }
        return out;
    }();
    return all;
}

// The value is released outside the timed region, as json.loads's result is in
// its timing; BM_parse_json_and_free shows the cost with the release included.
void BM_parse_json(benchmark::State& state) {
    const Sample& sample = samples()[static_cast<std::size_t>(state.range(0))];
    std::optional<tovik::ParseOutcome> outcome;
    for (auto _ : state) {
        outcome = tovik::parse_json(sample.text);
        state.PauseTiming();
        if (!outcome->value || !outcome->issues.empty()) state.SkipWithError("sample did not read cleanly");
        outcome.reset();
        state.ResumeTiming();
    }
    state.SetLabel(sample.name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.text.size()));
}

void BM_parse_json_and_free(benchmark::State& state) {
    const Sample& sample = samples()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        tovik::ParseOutcome outcome = tovik::parse_json(sample.text);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetLabel(sample.name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.text.size()));
}

#ifdef TOVIK_HAVE_SIMDJSON
void BM_simdjson_dom(benchmark::State& state) {
    const Sample& sample = samples()[static_cast<std::size_t>(state.range(0))];
    simdjson::dom::parser parser;
    simdjson::padded_string padded(sample.text);
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson refused the sample");
        benchmark::DoNotOptimize(root);
    }
    state.SetLabel(sample.name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.text.size()));
}
#endif

// Collects bytes per second by benchmark family and sample while printing as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> rates;  // family -> sample -> MB/s
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end()) continue;
            // With repetitions only the median stands for the family.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            std::string family = run.run_name.function_name;
            rates[family][run.report_label] = rate->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Best-of-N json.loads throughput in MB/s, measured by the machine's python3.
double json_loads_rate(const Sample& sample) {
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() / ("tovik_bench_" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(path, std::ios::binary);
        out << sample.text;
    }
    std::string command =
        "python3 -c \"import json, sys, time\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "size = len(text.encode('utf-8'))\n"
        "best = min((lambda t0: (json.loads(text), time.perf_counter() - t0)[1])(time.perf_counter()) "
        "for _ in range(7))\n"
        "print(size / best / 1e6)\" " +
        path.string();
    double rate = 0.0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &rate) != 1) rate = 0.0;
        ::pclose(pipe);
    }
    fs::remove(path);
    return rate;
}

// Heap allocations per node of one read and of one whole assessment.
std::pair<double, double> allocations_per_node(const Sample& sample) {
    std::size_t before = allocations;
    { tovik::ParseOutcome outcome = tovik::parse_json(sample.text); }
    const std::size_t reading = allocations - before;
    before = allocations;
    { tovik::AssessOutcome outcome = tovik::assess_text(sample.text); }
    const std::size_t assessing = allocations - before;
    const auto nodes = static_cast<double>(sample.nodes);
    return {static_cast<double>(reading) / nodes, static_cast<double>(assessing) / nodes};
}

// Bytes of the value tree's blocks (the arena) against the text size.
double tree_ratio(const Sample& sample) {
    tovik::ParseOutcome outcome = tovik::parse_json(sample.text);
    return static_cast<double>(outcome.value->arena_bytes()) / static_cast<double>(sample.text.size());
}

}  // namespace

int main(int argc, char** argv) {
    for (std::size_t i = 0; i < samples().size(); ++i) {
        benchmark::RegisterBenchmark("BM_parse_json", BM_parse_json)->Arg(static_cast<int>(i))->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_parse_json_and_free", BM_parse_json_and_free)
            ->Arg(static_cast<int>(i))
            ->Unit(benchmark::kMillisecond);
#ifdef TOVIK_HAVE_SIMDJSON
        benchmark::RegisterBenchmark("BM_simdjson_dom", BM_simdjson_dom)->Arg(static_cast<int>(i))->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-14s %9s %12s %12s %12s %9s %11s\n", "text", "size MB", "parse_json", "json.loads",
                "simdjson", "vs loads", "simd/ours");
    for (const Sample& sample : samples()) {
        double ours = reporter.rates["BM_parse_json"][sample.name];
        double loads = json_loads_rate(sample);
        double simd = reporter.rates["BM_simdjson_dom"][sample.name];
        char simd_text[32] = "n/a";
        char simd_ratio[32] = "n/a";
        if (simd > 0) {
            std::snprintf(simd_text, sizeof simd_text, "%.0f MB/s", simd);
            std::snprintf(simd_ratio, sizeof simd_ratio, "%.2fx", ours > 0 ? simd / ours : 0.0);
        }
        std::printf("%-14s %9.2f %7.0f MB/s %7.0f MB/s %12s %8.2fx %11s\n", sample.name.c_str(),
                    static_cast<double>(sample.text.size()) / 1e6, ours, loads, simd_text,
                    loads > 0 ? ours / loads : 0.0, simd_ratio);
    }
    std::printf("(vs loads: parse_json over json.loads; simd/ours: simdjson over parse_json)\n");

    std::printf("\n%-14s %9s %10s %12s %14s\n", "text", "nodes", "tree/text", "read allocs", "assess allocs");
    for (const Sample& sample : samples()) {
        auto [reading, assessing] = allocations_per_node(sample);
        std::printf("%-14s %9zu %9.2fx %8.2f/node %10.2f/node\n", sample.name.c_str(), sample.nodes, tree_ratio(sample),
                    reading, assessing);
    }
    std::printf("(tree: bytes of the value's blocks over the text size; allocs: calls of operator new per node)\n");
    return 0;
}
