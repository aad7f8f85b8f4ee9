// The run engine alone, no Python: a chain of 10,000 map-schema nodes, 1,000 fan-out and
// converge rungs, one fan-out of 1,000 to 100,000 branches into one converge node, and
// 1,000,000 randomised-gate draws. Each benchmark reports its time per step and, as
// "of_target", that time as a share of its target (1 us per map-schema step, 50 ns per draw):
// below 1 meets the target. The fan-in runs report "vs_1000", their CPU time per branch against
// that of 1,000 branches (target: at most 1.5 for every width).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/execution/drive_run.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/reader.hpp"

namespace tovik {
namespace {

GraphHandle compile(const std::string& text) {
    if (!assess_text(text).issues().empty()) throw std::invalid_argument("benchmark specification has issues");
    std::optional<RoutingGraph> graph = compile_graph(*parse_json(text).take_document());
    return std::make_shared<const RoutingGraph>(std::move(*graph));
}

JsonValue small_payload() {
    return *parse_json(R"({"id": 7, "name": "order", "total": 12.5, "tags": ["a", "b"]})").take_document();
}

using Clock = std::chrono::steady_clock;

// `elapsed`: the wall time of the timed loop, measured around it.
void report(benchmark::State& state, double steps_per_iteration, double target_seconds, Clock::duration elapsed) {
    const double steps = steps_per_iteration * static_cast<double>(state.iterations());
    state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["of_target"] = std::chrono::duration<double>(elapsed).count() / (steps * target_seconds);
}

// m0 -> m1 -> ... -> m9999, each keeping the four members of a small object.
std::string map_chain(int length) {
    std::string text = R"({"entry": "m0", "output": "m)" + std::to_string(length - 1) + R"(", "nodes": [)";
    for (int i = 0; i < length; ++i) {
        if (i > 0) text += ",";
        text += R"({"id": "m)" + std::to_string(i) + R"(", "type": "map-schema", )";
        if (i + 1 < length) text += R"("next": "m)" + std::to_string(i + 1) + R"(", )";
        text += R"("mappings": [
          {"target": "/id", "path-to-source": "/id", "type": "integer"},
          {"target": "/name", "path-to-source": "/name", "type": "string"},
          {"target": "/total", "path-to-source": "/total", "type": "number"},
          {"target": "/tags", "path-to-source": "/tags", "type": "array"}]})";
    }
    return text + "]}";
}

void BM_MapSchemaChain(benchmark::State& state) {
    constexpr int kLength = 10000;
    const GraphHandle graph = compile(map_chain(kLength));
    const GeneratorHandle generator = new_route_generator(0);
    const JsonValue payload = small_payload();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        RunState run = new_run_state(graph, generator, payload);
        DriveOutcome outcome = drive_run(run);
        benchmark::DoNotOptimize(outcome);
    }
    report(state, kLength, 1e-6, Clock::now() - start);
}
BENCHMARK(BM_MapSchemaChain)->Unit(benchmark::kMillisecond);

// Rung i: fan-out into two map-schema branches, converge, then one map-schema that keeps
// the small object from one side so the value does not grow from rung to rung.
std::string rungs(int count) {
    std::string text = R"({"entry": "f0", "output": "s)" + std::to_string(count - 1) + R"(", "nodes": [)";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string keep = R"([{"target": "/id", "path-to-source": "/id", "type": "integer"},
                                     {"target": "/name", "path-to-source": "/name", "type": "string"}])";
        if (i > 0) text += ",";
        text += R"({"id": "f)" + n + R"(", "type": "fan-out", "branches": [{"id": "a)" + n + R"(", "target": "l)" + n +
                R"("}, {"id": "b)" + n + R"(", "target": "r)" + n + R"("}]},)";
        text += R"({"id": "l)" + n + R"(", "type": "map-schema", "next": "j)" + n + R"(", "mappings": )" + keep + "},";
        text += R"({"id": "r)" + n + R"(", "type": "map-schema", "next": "j)" + n + R"(", "mappings": )" + keep + "},";
        text += R"({"id": "j)" + n + R"(", "type": "converge", "next": "s)" + n + R"(", "inputs": {"a)" + n +
                R"(": "l)" + n + R"(", "b)" + n + R"(": "r)" + n + R"("}},)";
        text += R"({"id": "s)" + n + R"(", "type": "map-schema", )";
        if (i + 1 < count) text += R"("next": "f)" + std::to_string(i + 1) + R"(", )";
        text += R"("mappings": [{"target": "/id", "path-to-source": "/a)" + n +
                R"(/id", "type": "integer"}, {"target": "/name", "path-to-source": "/b)" + n +
                R"(/name", "type": "string"}]})";
    }
    return text + "]}";
}

void BM_FanOutConvergeRungs(benchmark::State& state) {
    constexpr int kRungs = 1000;
    const GraphHandle graph = compile(rungs(kRungs));
    const GeneratorHandle generator = new_route_generator(0);
    const JsonValue payload = small_payload();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        RunState run = new_run_state(graph, generator, payload);
        DriveOutcome outcome = drive_run(run);
        benchmark::DoNotOptimize(outcome);
    }
    // Six steps a rung: the fan-out, two branches, two arrivals, the map-schema after the merge.
    report(state, 6.0 * kRungs, 1e-6, Clock::now() - start);
    state.counters["per_rung"] =
        benchmark::Counter(kRungs * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FanOutConvergeRungs)->Unit(benchmark::kMillisecond);

// One fan-out of `width` branches, each through its own map-schema node, into one converge node
// that lists every branch: each arrival finds its slot and the node's count of missing inputs
// in constant time, so the time per branch does not grow with the width.
std::string fan_in(int width) {
    std::string branches, sides, inputs;
    for (int i = 0; i < width; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) branches += ",", inputs += ",";
        branches += R"({"id": "b)" + n + R"(", "target": "m)" + n + R"("})";
        sides += R"({"id": "m)" + n + R"(", "type": "map-schema", "next": "join", "mappings": [{"target": "/id", "path-to-source": "/id", "type": "integer"}]},)";
        inputs += R"("b)" + n + R"(": "m)" + n + R"(")";
    }
    return R"({"entry": "split", "output": "join", "nodes": [{"id": "split", "type": "fan-out", "branches": [)" +
           branches + "]}," + sides + R"({"id": "join", "type": "converge", "inputs": {)" + inputs + "}}]}";
}

double fan_in_per_branch_1000 = 0;

// This thread's CPU time: on a shared machine the wall time of wide runs also holds the waits.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void BM_FanIn(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const GraphHandle graph = compile(fan_in(width));
    const GeneratorHandle generator = new_route_generator(0);
    // One member, as in the Python router benchmark: the run's cost, not that of copying a payload.
    const JsonValue payload = *parse_json(R"({"id": 7})").take_document();
    const Clock::time_point start = Clock::now();
    const double cpu_start = thread_seconds();
    for (auto _ : state) {
        RunState run = new_run_state(graph, generator, payload);
        DriveOutcome outcome = drive_run(run);
        benchmark::DoNotOptimize(outcome);
    }
    const double cpu = thread_seconds() - cpu_start;
    // Three steps a branch: the branch's map-schema node, its arrival, its share of the fan-out.
    report(state, 3.0 * width, 1e-6, Clock::now() - start);
    const double per_branch = cpu / (width * static_cast<double>(state.iterations()));
    if (width == 1000) fan_in_per_branch_1000 = per_branch;
    if (fan_in_per_branch_1000 > 0) state.counters["vs_1000"] = per_branch / fan_in_per_branch_1000;
}
BENCHMARK(BM_FanIn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One draw under the generator's lock: what every randomised-gate step pays for its number.
void BM_GeneratorDraw(benchmark::State& state) {
    const GeneratorHandle generator = new_route_generator(0);
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(generator->locked([](RouteGenerator::Draws& draws) { return draws.next_u64(); }));
    report(state, 1, 50e-9, Clock::now() - start);
}
BENCHMARK(BM_GeneratorDraw)->Iterations(1000000);

// A run through 1,000 randomised gates in a row, 1,000 runs: a million draws, each with its
// route walk, decision and queued item. The second route of each gate (to a raise-error node)
// has a weight too small to be drawn.
std::string gate_chain(int count) {
    std::string text = R"({"entry": "g0", "output": "out", "nodes": [)";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string next = i + 1 < count ? std::string("g").append(std::to_string(i + 1)) : "out";
        text += R"({"id": "g)" + n + R"(", "type": "randomised-gate", "routes": [{"weight": 2, "target": ")" + next +
                R"("}, {"weight": 1e-300, "target": "x)" + n + R"("}]},)";
        text += R"({"id": "x)" + n + R"(", "type": "raise-error", "message": "never drawn"},)";
    }
    return text + R"({"id": "out", "type": "map-schema", "mappings": [{"target": "/done", "default": true, "type": "boolean"}]}]})";
}

void BM_RandomisedGateChain(benchmark::State& state) {
    constexpr int kGates = 1000;
    const GraphHandle graph = compile(gate_chain(kGates));
    const GeneratorHandle generator = new_route_generator(0);
    const JsonValue payload = small_payload();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        RunState run = new_run_state(graph, generator, payload);
        DriveOutcome outcome = drive_run(run);
        benchmark::DoNotOptimize(outcome);
    }
    report(state, kGates, 50e-9, Clock::now() - start);
}
BENCHMARK(BM_RandomisedGateChain)->Iterations(1000);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
