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
// Global counter that the replaced operator new bumps and allocations_per_node reads before and
// after a call; it counts every allocation made through the global operator new, the benchmark
// library's included.
std::size_t allocations = 0;  // calls of the global operator new
}  // namespace

// Not inlined, so that the compiler never pairs a new-expression with the free inside.
__attribute__((noinline)) void* operator new(std::size_t size) {
    // Counted before malloc is tried, so a request that ends in bad_alloc still adds one.
    ++allocations;
    // A zero-byte request is sent to malloc as one byte, so each call still gets its own non-null
    // block, as operator new must return.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Array new goes through the scalar operator new above, so each array allocation is counted
// exactly once.
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every delete form releases with free because the replaced operator new took its blocks from
// malloc; deletes are not counted.
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete[](void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// A specification-shaped text: nodes of every type with ids, types, task names,
// mappings with defaults and gate cases, written compact or indented by two.
class Writer {
public:
    // `indented` decides both the newlines with two spaces per depth and whether a key's colon is
    // followed by a space.
    explicit Writer(bool indented) : indented_(indented) {}
    // The growing output; the text generators move it out once the root is closed.
    std::string text;

    // Used directly only for the root; nested containers go through open_value, which first places
    // the comma and newline. Resetting first_ keeps the container's first item from getting a
    // comma.
    void open(char bracket) {
        text.push_back(bracket);
        ++depth_;
        first_ = true;
    }
    // Depth drops before the newline so the closing bracket lines up with the line of its opener;
    // an empty container keeps first_ true and closes on the same line, as "[]". Example,
    // indented: open('{'), key("a"), string("x"), close('}') gives "{\n  \"a\": \"x\"\n}".
    void close(char bracket) {
        --depth_;
        if (!first_) newline();
        text.push_back(bracket);
        // Clearing first_ makes the next sibling after this container start with a comma.
        first_ = false;
    }
    // Marks a value as pending so the following string, raw or open_value skips item() and stays
    // on the key's line.
    void key(const std::string& name) {
        item();
        text.push_back('"');
        text.append(name);
        text.append(indented_ ? "\": " : "\":");
        pending_value_ = true;
    }
    // The value is written between quotes as is, so it must need no JSON escaping; all generators
    // here pass plain ids, paths and words.
    void string(const std::string& value) {
        if (!pending_value_) item();
        pending_value_ = false;
        text.push_back('"');
        text.append(value);
        text.push_back('"');
    }
    // For numbers and other literals that must appear without quotes.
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
    // Writes the separator before an array element or member: a comma unless it is the first in
    // its container, then the line break and indentation.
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
    // True only between a key and its value.
    bool pending_value_ = false;
};

// The offset keeps every id at six digits for i below 900,000; i = 5 gives "node-100005".
std::string node_id(int i) { return "node-" + std::to_string(100000 + i); }

// Every node's "next" or targets name node_id(i + 1), so nodes form one row in order.
void write_node(Writer& w, int i) {
    const std::string next = node_id(i + 1);
    w.open_value('{');
    w.member("id", node_id(i));
    // The type cycles with i % 6: task, map-schema, deterministic gate, randomised gate, fan-out,
    // converge; i = 8 gives 8 % 6 = 2, a deterministic gate.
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
                // Only the fourth mapping carries a default, e.g. i = 1 gives 1.25.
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
                // A converge node has i % 6 == 5, so i - 1 is always the fan-out just before it.
                w.member("source", node_id(i - 1));
                w.close('}');
            }
            w.close(']');
            w.member("next", next);
            break;
    }
    w.close('}');
}

struct Generated {
    std::string text;
    // Node count used to divide allocation totals per node.
    std::size_t nodes;
};

// The mixed shape: nodes of every type in a row.
Generated mixed(std::size_t target_bytes, bool indented) {
    Writer w(indented);
    w.open('{');
    w.member("entry", node_id(0));
    w.member("output", "done");
    w.key("nodes");
    w.open_value('[');
    int i = 0;
    // Whole nodes are written until the text reaches the target, so the result overshoots by up to
    // one node plus the closing brackets; i ends as the number of nodes written.
    for (; w.text.size() < target_bytes; ++i) write_node(w, i);
    w.close(']');
    w.close('}');
    w.text.push_back('\n');
    return {std::move(w.text), static_cast<std::size_t>(i)};
}

// The shapes of bench_assess.py, written by count; `sized` finds the count that reaches a size.
std::string numbered(char prefix, long i) { return std::to_string(i).insert(0, 1, prefix); }

// An empty `next` leaves the member out, which marks the last node of a row.
void task(Writer& w, const std::string& id, const std::string& next) {
    w.open_value('{');
    w.member("id", id);
    w.member("type", "task");
    w.member("task", "work");
    if (!next.empty()) w.member("next", next);
    w.close('}');
}

// Alternating task and map-schema nodes in a row.
std::string chain_text(long n, bool indented) {
    // Even indices are tasks, odd ones map-schema nodes; with n = 3 the row is n0 → n1 → n2 and
    // "output" names n2.
    Writer w(indented);
    w.open('{');
    w.member("entry", "n0");
    w.member("output", numbered('n', n - 1));
    w.key("nodes");
    w.open_value('[');
    for (long i = 0; i < n; ++i) {
        const std::string next = i + 1 < n ? numbered('n', i + 1) : "";
        if (i % 2 == 0) {
            task(w, numbered('n', i), next);
            continue;
        }
        w.open_value('{');
        w.member("id", numbered('n', i));
        w.member("type", "map-schema");
        w.key("mappings");
        w.open_value('[');
        for (int m = 0; m < 2; ++m) {
            w.open_value('{');
            w.member("target", m == 0 ? "/record/a" : "/record/b");
            w.member("path-to-source", m == 0 ? "/input/a" : "/input/b");
            w.member("type", m == 0 ? "string" : "number");
            if (m == 1) w.member_raw("default", "0");
            w.close('}');
        }
        w.close(']');
        if (!next.empty()) w.member("next", next);
        w.close('}');
    }
    w.close(']');
    w.close('}');
    return std::move(w.text);
}

// Fan-out/converge rungs in sequence, four nodes each.
std::string ladder_text(long rungs, bool indented) {
    Writer w(indented);
    w.open('{');
    w.member("entry", "f0");
    w.member("output", numbered('c', rungs - 1));
    w.key("nodes");
    w.open_value('[');
    for (long i = 0; i < rungs; ++i) {
        // Per rung: fan-out f, tasks a and b, converge c, and flow names l and r that key the
        // converge inputs.
        const std::string a = numbered('a', i), b = numbered('b', i), c = numbered('c', i);
        const std::string left = numbered('l', i), right = numbered('r', i);
        w.open_value('{');
        w.member("id", numbered('f', i));
        w.member("type", "fan-out");
        w.key("branches");
        w.open_value('[');
        for (const auto& [flow, target] : {std::pair{left, a}, std::pair{right, b}}) {
            w.open_value('{');
            w.member("id", flow);
            w.member("target", target);
            w.close('}');
        }
        w.close(']');
        w.close('}');
        task(w, a, c);
        task(w, b, c);
        w.open_value('{');
        w.member("id", c);
        w.member("type", "converge");
        w.key("inputs");
        // Here "inputs" is an object from flow name to task id, not the array of objects that
        // mixed writes.
        w.open_value('{');
        w.member(left, a);
        w.member(right, b);
        w.close('}');
        // Each converge leads to the next rung's fan-out; the last rung's converge has no next and
        // is the output.
        if (i + 1 < rungs) w.member("next", numbered('f', i + 1));
        w.close('}');
    }
    w.close(']');
    w.close('}');
    return std::move(w.text);
}

// One fan-out of n branches, n tasks and one converge node over all of them.
std::string wide_text(long n, bool indented) {
    // n + 2 nodes in all: the fan-out, n tasks and the converge, which is why sized gets
    // extra_nodes 2 for this shape.
    Writer w(indented);
    w.open('{');
    w.member("entry", "split");
    w.member("output", "join");
    w.key("nodes");
    w.open_value('[');
    w.open_value('{');
    w.member("id", "split");
    w.member("type", "fan-out");
    w.key("branches");
    w.open_value('[');
    for (long i = 0; i < n; ++i) {
        w.open_value('{');
        w.member("id", numbered('x', i));
        w.member("target", numbered('t', i));
        w.close('}');
    }
    w.close(']');
    w.close('}');
    for (long i = 0; i < n; ++i) task(w, numbered('t', i), "join");
    w.open_value('{');
    w.member("id", "join");
    w.member("type", "converge");
    w.key("inputs");
    w.open_value('{');
    // One member per branch, pairing flow x_i with the task t_i it targets.
    for (long i = 0; i < n; ++i) w.member(numbered('x', i), numbered('t', i));
    w.close('}');
    w.close('}');
    w.close(']');
    w.close('}');
    return std::move(w.text);
}

// Deterministic gates of 16 cases in a row, each with 15 raise-error targets.
std::string gates_text(long gates, bool indented) {
    // Each gate brings 16 nodes (the gate and its 15 raise-error targets), and one "end" task
    // closes the row, hence 16 per count plus 1 in samples().
    Writer w(indented);
    w.open('{');
    w.member("entry", "g0");
    w.member("output", "end");
    w.key("nodes");
    w.open_value('[');
    for (long i = 0; i < gates; ++i) {
        w.open_value('{');
        w.member("id", numbered('g', i));
        w.member("type", "deterministic-gate");
        w.member("select", "/v");
        w.key("cases");
        w.open_value('[');
        for (int c = 0; c < 15; ++c) {
            w.open_value('{');
            w.member("operator", "eq");
            w.member_raw("value", std::to_string(c));
            // Error ids are numbered across gates, so they stay unique: gate 1, case 0 gives e15.
            w.member("target", numbered('e', i * 15 + c));
            w.close('}');
        }
        w.open_value('{');
        w.member("operator", "otherwise");
        w.member("target", i + 1 < gates ? numbered('g', i + 1) : "end");
        w.close('}');
        w.close(']');
        w.close('}');
        for (int c = 0; c < 15; ++c) {
            w.open_value('{');
            w.member("id", numbered('e', i * 15 + c));
            w.member("type", "raise-error");
            w.member("message", "stop");
            w.close('}');
        }
    }
    // The final task has no next and is the "output" named above.
    task(w, "end", "");
    w.close(']');
    w.close('}');
    return std::move(w.text);
}

// The text of the smallest count whose text reaches `target_bytes`, found from a small probe.
Generated sized(std::string (*write)(long, bool), long nodes_per_count, long extra_nodes, std::size_t target_bytes,
                bool indented) {
    // A run of 100 counts gives the bytes per count; the estimate is target over that plus one.
    // With a 20,000-byte probe and 1 MB (1,048,576 bytes), 1,048,576 / 200 = 5242.88, truncated to
    // 5242, so count starts at 5243.
    const std::size_t probe = write(100, indented).size();
    long count = static_cast<long>(target_bytes / (probe / 100.0)) + 1;
    std::string text = write(count, indented);
    while (text.size() < target_bytes) text = write(++count, indented);
    text.push_back('\n');
    // Gates at count 5243 would report 5243 × 16 + 1 = 83,889 nodes.
    return {std::move(text), static_cast<std::size_t>(count * nodes_per_count + extra_nodes)};
}

struct Sample {
    std::string name;
    std::string text;
    std::size_t nodes;
};

// Built once on first call: 2 sizes × 2 layouts × 5 shapes = 20 samples, in the order 1 MB
// indented, 1 MB compact, 10 MB indented, 10 MB compact, the shapes in table order within each.
// Each benchmark's argument is an index into this vector.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        std::vector<Sample> out;
        for (std::size_t megabytes : {1, 10}) {
            for (bool indented : {true, false}) {
                // Sizes are binary megabytes: 1 becomes 1,048,576 bytes.
                const std::size_t bytes = megabytes << 20;
                std::string suffix = "/";
                // Gives names such as "chain/10MB/compact", which become the benchmark labels and
                // the report rows.
                suffix.append(std::to_string(megabytes)).append("MB/").append(indented ? "indented" : "compact");
                const std::pair<const char*, Generated> shapes[] = {
                    {"mixed", mixed(bytes, indented)},
                    {"chain", sized(chain_text, 1, 0, bytes, indented)},
                    {"ladder", sized(ladder_text, 4, 0, bytes, indented)},
                    {"wide", sized(wide_text, 1, 2, bytes, indented)},
                    {"gates", sized(gates_text, 16, 1, bytes, indented)},
                };
                for (const auto& [shape, generated] : shapes) {
                    // The shapes array is const, so each text is copied into its Sample.
                    out.push_back({std::string(shape).append(suffix), generated.text, generated.nodes});
                }
            }
        }
        return out;
    }();
    return all;
}

// The value is released outside the timed region, as json.loads's result is in
// its timing; BM_parse_json_and_free shows the cost with the release included.
void BM_parse_json(benchmark::State& state) {
    // range(0) is the sample index registered in main.
    const Sample& sample = samples()[static_cast<std::size_t>(state.range(0))];
    // Held in an optional so its release can be done with the timer paused.
    std::optional<tovik::ParseOutcome> outcome;
    for (auto _ : state) {
        outcome = tovik::parse_json(sample.text);
        state.PauseTiming();
        // The check and the release both run with the timer paused, so only parse_json is timed.
        if (!outcome->document() || !outcome->issues().empty()) state.SkipWithError("sample did not read cleanly");
        outcome.reset();
        state.ResumeTiming();
    }
    state.SetLabel(sample.name);
    // Bytes processed gives the bytes_per_second counter that CollectingReporter collects.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.text.size()));
}

// The outcome is destroyed at the end of each iteration, inside the timed region.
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
// The parser and the padded copy are set up once outside the loop, so the parser's buffers can be
// reused across iterations.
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
    // Keyed by the registered function name and then by the label, which is the sample name.
    std::map<std::string, std::map<std::string, double>> rates;  // family -> sample -> MB/s
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            // Skips runs that failed or set no throughput.
            if (run.error_occurred || rate == run.counters.end()) continue;
            // With repetitions only the median stands for the family.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            std::string family = run.run_name.function_name;
            // Bytes per second divided by 1e6 gives decimal megabytes per second.
            rates[family][run.report_label] = rate->second.value / 1e6;
        }
        // Printing is left to the console reporter after the figures are taken.
        ConsoleReporter::ReportRuns(runs);
    }
};

// json.loads throughput in MB/s from the median thread CPU time of nine reads, measured by the
// machine's python3.
double json_loads_rate(const Sample& sample) {
    namespace fs = std::filesystem;
    // The process id keeps the name apart from other runs sharing the temporary directory.
    fs::path path = fs::temp_directory_path() / ("tovik_bench_" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(path, std::ios::binary);
        out << sample.text;
    }
    // The script times nine json.loads calls with thread CPU time and prints the text's UTF-8 size
    // over the median time in MB/s; the file's path is its argv[1].
    std::string command =
        "python3 -c \"import json, statistics, sys, time\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "size = len(text.encode('utf-8'))\n"
        "times = []\n"
        "for _ in range(9):\n"
        "    started = time.thread_time()\n"
        "    value = json.loads(text)\n"
        "    times.append(time.thread_time() - started)\n"
        "    del value\n"
        "print(size / statistics.median(times) / 1e6)\" " +
        path.string();
    // Stays 0 when python3 cannot be started or prints no number, which the table then shows as 0
    // MB/s.
    double rate = 0.0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &rate) != 1) rate = 0.0;
        ::pclose(pipe);
    }
    // Removed after pclose has waited for python3 to finish.
    fs::remove(path);
    return rate;
}

// Heap allocations per node of one read and of one whole assessment.
std::pair<double, double> allocations_per_node(const Sample& sample) {
    // The scopes destroy each outcome before the next count starts, and deletes are not counted,
    // so each figure is the new calls of one step alone.
    std::size_t before = allocations;
    { tovik::ParseOutcome outcome = tovik::parse_json(sample.text); }
    const std::size_t reading = allocations - before;
    before = allocations;
    { tovik::AssessOutcome outcome = tovik::assess_text(sample.text); }
    const std::size_t assessing = allocations - before;
    const auto nodes = static_cast<double>(sample.nodes);
    // For example, 50,000 calls over 10,000 nodes give 5.00 per node.
    return {static_cast<double>(reading) / nodes, static_cast<double>(assessing) / nodes};
}

// Bytes of the value tree's blocks (the arena) against the text size.
double tree_ratio(const Sample& sample) {
    tovik::ParseOutcome outcome = tovik::parse_json(sample.text);
    // Arena bytes over text bytes; 2 MB of blocks for 1 MB of text reads as 2.00x.
    return static_cast<double>(outcome.document()->arena_bytes()) / static_cast<double>(sample.text.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of five repetitions stand for each figure.
    auto add = [](const char* name, void (*run)(benchmark::State&), std::size_t sample) {
        // One registration per sample index; each repetition runs at least 0.1 s, and only
        // aggregates reach the reporter.
        benchmark::RegisterBenchmark(name, run)
            ->Arg(static_cast<int>(sample))
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    // Calling samples() here generates all texts before any timing starts.
    for (std::size_t i = 0; i < samples().size(); ++i) {
        add("BM_parse_json", BM_parse_json, i);
        add("BM_parse_json_and_free", BM_parse_json_and_free, i);
#ifdef TOVIK_HAVE_SIMDJSON
        add("BM_simdjson_dom", BM_simdjson_dom, i);
#endif
    }
    // Runs after registration so command-line flags such as a filter apply to the registered
    // benchmarks.
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-22s %8s %12s %12s %12s %9s %10s\n", "text", "size MB", "parse_json", "json.loads",
                "simdjson", "vs loads", "simd/ours");
    for (const Sample& sample : samples()) {
        // operator[] gives 0 for a family or sample that did not run, e.g. when filtered out.
        double ours = reporter.rates["BM_parse_json"][sample.name];
        // python3 is run per sample only after all benchmarks have finished, so it does not
        // compete with them.
        double loads = json_loads_rate(sample);
        // Without simdjson this family never runs, so the value is 0 and the columns print "n/a".
        double simd = reporter.rates["BM_simdjson_dom"][sample.name];
        char simd_text[32] = "n/a";
        char simd_ratio[32] = "n/a";
        if (simd > 0) {
            std::snprintf(simd_text, sizeof simd_text, "%.0f MB/s", simd);
            std::snprintf(simd_ratio, sizeof simd_ratio, "%.2fx", ours > 0 ? simd / ours : 0.0);
        }
        std::printf("%-22s %8.2f %7.0f MB/s %7.0f MB/s %12s %8.2fx %10s\n", sample.name.c_str(),
                    static_cast<double>(sample.text.size()) / 1e6, ours, loads, simd_text,
                    loads > 0 ? ours / loads : 0.0, simd_ratio);
    }
    // Two targets are printed: parse_json at least 6× json.loads, and simdjson at most 2.5×
    // parse_json.
    std::printf("(medians of thread CPU time; vs loads: parse_json over json.loads, target at least 6x;\n"
                " simd/ours: simdjson over parse_json, target at most 2.5x)\n");

    std::printf("\n%-22s %9s %10s %12s %14s\n", "text", "nodes", "tree/text", "read allocs", "assess allocs");
    for (const Sample& sample : samples()) {
        // Measured after the benchmarks; tree_ratio reads each text once more for its own tree.
        auto [reading, assessing] = allocations_per_node(sample);
        std::printf("%-22s %9zu %9.2fx %8.2f/node %10.2f/node\n", sample.name.c_str(), sample.nodes, tree_ratio(sample),
                    reading, assessing);
    }
    std::printf("(tree: bytes of the value's blocks over the text size; allocs: calls of operator new per node)\n");
    return 0;
}
