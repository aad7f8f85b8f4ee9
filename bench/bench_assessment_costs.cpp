// Per-node costs of a whole assessment on generated valid specifications from
// 1,000 to 100,000 nodes: heap allocations (counted by replacing the global
// operator new), user-space instructions (from the kernel's counter, when the
// system lets a process count its own) and wall time, each the median of
// several rounds. Allocations are split into reading the text (the value tree)
// and the rest of the assessment (structural checks and graph semantics), with
// compiling the graph beside them.
//
//   bench_assessment_costs [rounds]
//   bench_assessment_costs --once SHAPE NODES
//
// Where the kernel offers no instruction counter (as in most virtual machines),
// --once assesses one generated text once and compiles it, for counting under callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='tovik::assess_text*'
//            --toggle-collect='tovik::compile_graph*' bench_assessment_costs --once chain 100000
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/spec_shapes.hpp"
#include "core/assessment/assessment.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/reader.hpp"

namespace {

// Counts every call through the replaced operator new below; frees are not counted. Relaxed order
// is enough because the counter is only read as a running total before and after each round.
std::atomic<std::uint64_t> g_allocations{0};

void* counted_allocation(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request becomes a one-byte malloc, so operator new still returns a distinct
    // non-null block. A failed malloc becomes std::bad_alloc, as throwing operator new requires.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void* counted_aligned_allocation(std::size_t size, std::align_val_t alignment) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 40 bytes at alignment 32 becomes (40 + 31) / 32 × 32 = 64, and 0 bytes becomes 32.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded)) return block;
    throw std::bad_alloc();
}

}  // namespace

// Every throwing form, aligned or not, goes through the counter, so containers that ask for
// over-aligned memory are counted as well.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return counted_aligned_allocation(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_aligned_allocation(size, alignment); }
// The nothrow forms count the same way but turn the std::bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (...) {
        return nullptr;
    }
}
// Every delete form hands the block to free, which matches both malloc and aligned_alloc; the size
// and alignment arguments are not needed.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace {

using namespace tovik;

// --- shapes ---------------------------------------------------------------

using namespace bench_shapes;

// Alternating task and map-schema nodes in a row.
std::string mapped_chain(long n) {
    // Nodes at even indices are tasks and nodes at odd indices are map-schema nodes with two
    // mappings, so n nodes form one row. The last node has an empty next and is also the output.
    std::string nodes;
    for (long i = 0; i < n; ++i) {
        const std::string next = i + 1 < n ? id('n', i + 1) : "";
        if (i % 2 == 0) {
            add_task(nodes, id('n', i), next);
            continue;
        }
        add(nodes, {R"({"id": ")", id('n', i), R"(", "type": "map-schema", "mappings": [)",
                    R"({"target": "/x", "path-to-source": "/result/x", "type": "number"}, )",
                    R"({"target": "/label", "default": "none", "type": "string"}])"});
        // Only the last node goes without a next member.
        if (!next.empty()) add(nodes, {R"(, "next": ")", next, "\""});
        nodes += "},\n";
    }
    return finish(std::move(nodes), "n0", id('n', n - 1));
}

// The shared shapes, sized by the nodes wanted: 4 nodes per rung, a fan-out and a converge node
// around the tasks, 16 nodes per gate and one end task.
std::string ladder(long nodes_wanted) { return rungs(nodes_wanted / 4); }
// The two nodes around the branches are taken off first: 1,000 wanted gives 998 branches + 2 =
// 1,000 nodes.
std::string wide_fan_out(long nodes_wanted) { return wide(nodes_wanted - 2); }
// Rounds down to whole gates: 1,000 wanted gives (999) / 16 = 62 gates, that is 62 × 16 + 1 = 993
// nodes. main divides by the node count read from the document, so per-node figures stay exact.
std::string gates(long nodes_wanted) { return gate_run((nodes_wanted - 1) / 16); }

struct Shape {
    const char* name;
    std::function<std::string(long)> generate;
};

// --- counters -------------------------------------------------------------

class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        // Counts user-space instructions only (kernel and hypervisor excluded) for this process
        // (pid 0) on any CPU (-1), with no group leader. The counter is created disabled, so
        // nothing is counted before start. On failure fd_ is negative and every method does
        // nothing.
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // The object owns a file descriptor that its destructor closes, so copies are forbidden to
    // keep it from being closed twice.
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool available() const { return fd_ >= 0; }
    void start() {
        if (fd_ < 0) return;
        // Reset comes before enable so each round counts from zero rather than adding to the last
        // one.
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    std::uint64_t stop() {
        if (fd_ < 0) return 0;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        std::uint64_t count = 0;
        // With no read format set, a read returns just the 64-bit count. A short read gives 0, the
        // same as an unavailable counter.
        if (read(fd_, &count, sizeof count) != sizeof count) return 0;
        return count;
    }

private:
    int fd_ = -1;
};

struct Sample {
    double allocations = 0;
    double instructions = 0;
    double nanoseconds = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this picks the upper middle value: for four rounds it is the third
    // smallest. The vector must not be empty; main keeps rounds at 1 or more.
    return values[values.size() / 2];
}

// Runs `work` for `rounds` rounds and keeps the median of each measure.
template <class Work>
Sample measure(InstructionCounter& counter, int rounds, Work work) {
    std::vector<double> allocations, instructions, nanoseconds;
    for (int round = 0; round < rounds; ++round) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        // The clock starts before the counter and stops after it, so the wall time also includes
        // the two ioctl calls. The allocation delta covers every allocation made inside work,
        // including its temporaries.
        const auto started = std::chrono::steady_clock::now();
        counter.start();
        work();
        const std::uint64_t counted = counter.stop();
        const auto ended = std::chrono::steady_clock::now();
        allocations.push_back(static_cast<double>(g_allocations.load(std::memory_order_relaxed) - before));
        instructions.push_back(static_cast<double>(counted));
        nanoseconds.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count()));
    }
    return Sample{median(allocations), median(instructions), median(nanoseconds)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Shape> shapes{
        {"chain", mapped_chain}, {"ladder", ladder}, {"wide_fan_out", wide_fan_out}, {"gates_16", gates}};
    // The single-run mode needs exactly three arguments after the program name; any other count
    // falls through to the table.
    if (argc == 4 && std::string_view(argv[1]) == "--once") {
        for (const Shape& shape : shapes) {
            if (shape.name != std::string_view(argv[2])) continue;
            const std::string text = shape.generate(std::atol(argv[3]));
            const AssessOutcome outcome = assess_text(text);
            // Compiles only when the assessment produced a document. compile_graph is called on
            // that already-read value, so a profile of this mode shows assessing and compiling
            // separately.
            const bool compiled = outcome.document() && compile_graph(*outcome.document()).has_value();
            std::printf("%zu nodes, %zu issues, %s\n", outcome.document() ? outcome.document()->find("nodes")->as_array().size() : 0,
                        outcome.issues().size(), compiled ? "compiled" : "not compiled");
            // Exit status 0 only for a clean assessment that also compiled, 1 otherwise, and 2
            // below for an unknown shape name.
            return outcome.issues().empty() && compiled ? 0 : 1;
        }
        std::fprintf(stderr, "unknown shape %s\n", argv[2]);
        return 2;
    }
    // The default is 5 rounds. A non-numeric or non-positive argument becomes 1 through the max,
    // which keeps median from seeing an empty vector.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<long> sizes{1'000, 10'000, 100'000};
    InstructionCounter counter;
    std::printf("per node, medians of %d rounds%s\n", rounds,
                counter.available() ? "" : " (instruction counter unavailable: instructions read 0)");
    std::printf("%-13s %7s %6s | %9s %9s %9s %9s | %9s %9s %9s | %8s %8s %8s\n", "shape", "nodes", "MB", "alloc:rd",
                "alloc:chk", "alloc:cmp", "alloc:all", "instr:rd", "instr:asm", "instr:cmp", "ns:rd", "ns:asm", "ns:cmp");
    for (const Shape& shape : shapes) {
        for (long size : sizes) {
            const std::string text = shape.generate(size);
            // One unmeasured assessment checks the text first; a shape size with any issue gets a
            // one-line note and no measurements.
            const AssessOutcome check = assess_text(text);
            if (!check.issues().empty() || !check.document()) {
                std::printf("%-13s %7ld  unexpected issue %s at %s\n", shape.name, size,
                            check.issues().empty() ? "" : check.issues().front().code.c_str(),
                            check.issues().empty() ? "" : check.issues().front().path.c_str());
                continue;
            }
            const JsonValue* nodes_value = check.document()->find("nodes");
            // The divisor is the real node count, which can fall short of the size asked for (993
            // for gates_16 at 1,000).
            const double nodes = static_cast<double>(nodes_value->as_array().size());
            const Sample read = measure(counter, rounds, [&] { (void)parse_json(text); });
            // The assessment includes reading, so the table's alloc:chk is assessed minus read.
            // The instructions and times stay whole assessments, reading included.
            const Sample assessed = measure(counter, rounds, [&] { (void)assess_text(text); });
            // Reuses the document from the check above, so compiling is measured without reading
            // the text again.
            const Sample compiled = measure(counter, rounds, [&] { (void)compile_graph(*check.document()); });
            std::printf("%-13s %7.0f %6.2f | %9.2f %9.2f %9.2f %9.2f | %9.0f %9.0f %9.0f | %8.1f %8.1f %8.1f\n",
                        shape.name, nodes, static_cast<double>(text.size()) / 1e6, read.allocations / nodes,
                        (assessed.allocations - read.allocations) / nodes, compiled.allocations / nodes,
                        (assessed.allocations + compiled.allocations) / nodes, read.instructions / nodes,
                        assessed.instructions / nodes, compiled.instructions / nodes, read.nanoseconds / nodes,
                        assessed.nanoseconds / nodes, compiled.nanoseconds / nodes);
            // Flushes after each row so progress shows while the larger sizes are still being
            // measured.
            std::fflush(stdout);
        }
    }
    std::printf("\nalloc:rd reading the text; alloc:chk the rest of the assessment (structural checks and\n"
                "graph semantics); alloc:cmp compiling the graph; alloc:all the assessment plus compiling.\n"
                "instr and ns: reading alone (rd), the whole assessment (asm; reading and freeing included)\n"
                "and compiling the value already read (cmp).\n");
    return 0;
}
