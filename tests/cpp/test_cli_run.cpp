// The run of the tovik command line on recorded streams: exit codes, what
// reaches which stream, the final line feed, read and write failures, a run
// that its stop check ends and one whose memory runs out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/commands.hpp"
#include "cli/internal/definition.hpp"
#include "core/assessment/assessment.hpp"
#include "core/assessment/reports.hpp"
#include "core/assessment/schema_text.hpp"
#include "core/diagram/diagram.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/internal_error.hpp"

// Every allocation of this program goes through the operators below, so that
// a test can make the allocations of one run fail: the chosen one only, or it
// and every one after it.
namespace {

// The single state shared by every replaced operator new and by FailingAllocations. While armed,
// each allocation adds one to made and fails once countdown reaches 0. For example, countdown 2
// lets allocations 0 and 1 through (2 to 1 to 0) and throws on allocation 2.
struct AllocationHook {
    bool armed = false;
    bool keep_failing = false;
    bool fired = false;
    long countdown = 0;  // allocations that still succeed
    long made = 0;       // allocations while armed
};

AllocationHook hook;

// Decides failure before touching memory, so a failed allocation takes nothing from the heap. Real
// memory comes from malloc, or from posix_memalign above the plain alignment. Both can be released
// by the free calls in the replaced deletes.
void* hooked_allocation(std::size_t size, std::size_t alignment) {
    if (hook.armed) {
        ++hook.made;
        if (hook.countdown == 0) {
            hook.fired = true;
            // A single failure disarms the hook, so the run's later allocations succeed. With
            // keep_failing the hook stays armed with countdown 0, so every later allocation throws
            // too and made keeps counting.
            hook.armed = hook.keep_failing;
            throw std::bad_alloc();
        }
        // A negative countdown is never lowered and so never reaches 0: the hook then only counts.
        if (hook.countdown > 0) --hook.countdown;
    }
    void* memory = nullptr;
    // malloc(0) may return null, which the check below would take for running out of memory; one
    // byte avoids that.
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    // A real failure of the heap throws as well, even while the hook is not armed.
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

// The nothrow forms must not throw. Both hooked and real failures become a null result here.
void* hooked_allocation_or_null(std::size_t size, std::size_t alignment) noexcept {
    try {
        return hooked_allocation(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Alignment passed by the plain forms, so they always take the malloc branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

// Replacing the global operators sends every allocation of the test binary through the hook. That
// includes the test framework and the standard library, not only the command line code.
void* operator new(std::size_t size) { return hooked_allocation(size, kPlain); }
void* operator new[](std::size_t size) { return hooked_allocation(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return hooked_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return hooked_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return hooked_allocation_or_null(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return hooked_allocation_or_null(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return hooked_allocation_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return hooked_allocation_or_null(size, static_cast<std::size_t>(alignment));
}
// Every form of delete ends in free, to match the malloc or posix_memalign that made the block.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tovik::cli {
namespace {

// Arms the hook for its lifetime: the allocation numbered `failing` (from 0)
// fails, and with `keep_failing` every one after it too; a negative number
// only counts.
class FailingAllocations {
public:
    // Resets the whole hook, so fired and made from an earlier object do not carry over. countdown
    // starts at failing.
    explicit FailingAllocations(long failing, bool keep_failing = false) {
        hook = AllocationHook{true, keep_failing, false, failing, 0};
    }
    // Only disarms. fired and made stay readable, and the test's own allocations after the scope
    // succeed.
    ~FailingAllocations() { hook.armed = false; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    bool fired() const { return hook.fired; }
    long made() const { return hook.made; }
};

// Records what is written; the writes whose numbers are listed fail.
class Recorder final : public Sink {
public:
    // Room for every text a test writes, so that recording allocates nothing.
    explicit Recorder(std::set<int> failing = {}) : failing_(std::move(failing)) { text_.reserve(1 << 16); }
    // Writes are numbered from 0 whether or not they fail, and a failing write records nothing.
    // With failing {1}, the first text is kept, the second is lost, and the third is kept.
    bool write(std::string_view text) override {
        const int call = calls_++;
        if (failing_.count(call) != 0) return false;
        text_ += text;
        return true;
    }
    const std::string& text() const { return text_; }

private:
    std::set<int> failing_;
    int calls_ = 0;
    std::string text_;
};

// Fails writes 0 to 3 of a stream; a fifth write would still succeed.
const std::set<int> kAlways = {0, 1, 2, 3};

// Smallest specification used here: one task node that is both entry and output.
const std::string kValid = R"({"entry":"a","output":"a","nodes":[{"id":"a","type":"task","task":"t"}]})";
const std::string kNotAnObject = "[]";
// Text report of kNotAnObject. assess expects it on stdout and diagram expects it on stderr.
const std::string kNotAnObjectText = "SCHEMA_TYPE /: specification must be an object\n";

class CliRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // literal.
        char pattern[] = "/tmp/tovik-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Only files made through file() are removed. rmdir then succeeds only if nothing else was
        // left in the directory.
        for (const std::string& file : files_) std::remove(file.c_str());
        rmdir(dir_.c_str());
    }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        // Binary mode keeps bytes such as a byte order mark or invalid UTF-8 as given. The
        // temporary stream is closed at the end of the statement, so the content is on disk before
        // the path is used.
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }

    struct Outcome {
        std::optional<int> code;  // none: the run was stopped
        std::string out, err;
    };

    // Prepends the program name as argv[0]. Each call gets fresh recorders, so write numbers start
    // at 0 for every run.
    static Outcome run(const std::vector<std::string>& args, std::set<int> out_failing = {},
                       std::set<int> err_failing = {}, const StopCheck& stop = {}) {
        Recorder out(std::move(out_failing));
        Recorder err(std::move(err_failing));
        std::vector<std::string> argv = {"tovik"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::optional<int> code = run_command_line(argv, out, err, stop);
        return {code, out.text(), err.text()};
    }

    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(CliRun, SchemaIsWrittenUnchanged) {
    // Exit 0, and the schema text byte for byte with nothing on stderr.
    const Outcome ok = run({"schema"});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, std::string(structural_schema_text()));
    EXPECT_EQ(ok.err, "");

    // When every stdout write fails, the exit code is 2 and the message goes to stderr.
    const Outcome failed = run({"schema"}, kAlways);
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(failed.err, "tovik: failed to write schema\n");
}

TEST_F(CliRun, AssessReportsInEachFormat) {
    const std::string valid = file("valid.json", kValid);
    const std::string broken = file("broken.json", kNotAnObject);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    // Exit 1 when the report has issues, 0 when it has none. Every format writes its report to
    // stdout, and a valid file in the github format writes nothing at all.
    const std::vector<Case> cases = {
        {{"assess", valid}, 0, "Tovik assessment valid\n"},
        {{"assess", valid, "--format", "junit"},
         0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuite name=\"tovik-assessment\" tests=\"1\" failures=\"0\">"
         "<testcase name=\"valid\"/></testsuite>\n"},
        {{"assess", valid, "--format", "github"}, 0, ""},
        {{"assess", broken}, 1, kNotAnObjectText},
        {{"assess", broken, "-f", "junit"},
         1,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuite name=\"tovik-assessment\" tests=\"1\" failures=\"1\">"
         "<testcase name=\"SCHEMA_TYPE \"><failure type=\"SCHEMA_TYPE\" message=\"specification must be an object\">"
         "specification must be an object</failure></testcase></testsuite>\n"},
        {{"assess", broken, "-f", "github"},
         1,
         "::error title=SCHEMA_TYPE,file=" + broken + "::specification must be an object at /\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.code, c.code) << c.args.back();
        EXPECT_EQ(outcome.out, c.out) << c.args.back();
        EXPECT_EQ(outcome.err, "") << c.args.back();
    }
}

TEST_F(CliRun, AssessPassesTheTextOnUnchanged) {
    // The expected values come from assess_text on the same bytes, byte order mark included. So
    // the command neither strips nor adds anything before assessing.
    const std::string text = "\xEF\xBB\xBF" + kValid;
    const Outcome outcome = run({"assess", file("bom.json", text)});
    EXPECT_EQ(outcome.out, render_text(assess_text(text).issues()));
    EXPECT_EQ(outcome.code, assess_text(text).issues().empty() ? 0 : 1);
}

TEST_F(CliRun, DiagramWritesTheDocumentOrTheTextReport) {
    const Outcome drawn = run({"diagram", file("valid.json", kValid)});
    // Expected output is the diagram of the compiled assessment, with a line feed appended only
    // when the document lacks one.
    const std::string document = render_diagram(*compile_assessed(assess_text(kValid)));
    EXPECT_EQ(drawn.code, 0);
    EXPECT_EQ(drawn.out, document.back() == '\n' ? document : document + "\n");
    EXPECT_EQ(drawn.err, "");

    // A broken specification sends the text report to stderr, leaves stdout empty and exits 1.
    const Outcome refused = run({"diagram", file("broken.json", kNotAnObject)});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, kNotAnObjectText);
}

TEST_F(CliRun, WriteFailures) {
    const std::string valid = file("valid.json", kValid);
    const std::string broken = file("broken.json", kNotAnObject);
    struct Case {
        std::vector<std::string> args;
        std::set<int> out_failing, err_failing;
        std::string out, err;
    };
    // Every case exits 2. The error message goes to stderr, and whatever was recorded before the
    // failing write stays.
    const std::vector<Case> cases = {
        {{"assess", broken}, kAlways, {}, "", "tovik: failed to write report\n"},
        // The report went out but its final line feed did not.
        {{"assess", broken, "-f", "junit"}, {1}, {}, render_junit_xml(assess_text(kNotAnObject).issues()),
         "tovik: failed to write report\n"},
        {{"diagram", valid}, kAlways, {}, "", "tovik: failed to write diagram\n"},
        // The report itself failed on stderr; the message is still tried there.
        {{"diagram", broken}, {}, {0}, "", "tovik: failed to write report\n"},
        {{"diagram", broken}, {}, kAlways, "", ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.args, c.out_failing, c.err_failing);
        EXPECT_EQ(outcome.code, 2) << c.args[0];
        EXPECT_EQ(outcome.out, c.out) << c.args[0];
        EXPECT_EQ(outcome.err, c.err) << c.args[0];
    }
}

TEST_F(CliRun, ParseFailuresKeepTheirExitCodeWhateverTheStreams) {
    // Help still exits 0 when its output cannot be written, and a usage error still exits 2 when
    // stderr fails.
    EXPECT_EQ(run({"--help"}, kAlways).code, 0);
    EXPECT_EQ(run({"-V"}).out, "tovik 0.1.0\n");
    const Outcome usage = run({"assess"}, {}, kAlways);
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.out, "");
    const Outcome empty = run({});
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.out, "");
    // rfind from position 0 tests only that stderr starts with this line.
    EXPECT_EQ(empty.err.rfind("Work with Tovik routing specifications\n", 0), 0u);
}

TEST_F(CliRun, ReadFailures) {
    struct Case {
        std::string path;
        std::string error;
    };
    // Each expected error is the operating system's message with its error number. The other cases
    // cover a file with bytes the reader rejects and a name with a NUL.
    const std::vector<Case> cases = {
        {dir_ + "/missing.json", "No such file or directory (os error 2)"},
        {dir_, "Is a directory (os error 21)"},
        {file("bad.json", "{\"entry\": \"\xFF\"}"), "stream did not contain valid UTF-8"},
        {file("surrogate.json", "\"\xED\xA0\x80\""), "stream did not contain valid UTF-8"},
        {std::string("nul\0byte.json", 13), "file name contained an unexpected NUL byte"},
    };
    // Both commands read through the same path, so both must give the same message and exit 2.
    for (const char* command : {"assess", "diagram"}) {
        for (const Case& c : cases) {
            const Outcome outcome = run({command, c.path});
            EXPECT_EQ(outcome.code, 2) << c.path;
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "tovik: failed to read '" + c.path + "': " + c.error + "\n");
        }
    }
}

TEST_F(CliRun, StopCheckThatSaysStopEndsTheRunBeforeAnyOutput) {
    const std::string valid = file("valid.json", kValid);
    const std::string broken = file("broken.json", kNotAnObject);
    const std::vector<std::vector<std::string>> cases = {
        {"assess", valid}, {"assess", broken, "-f", "junit"}, {"diagram", valid}, {"diagram", broken}};
    for (const auto& args : cases) {
        int asked = 0;
        // A check that always says stop ends every case at its first question: asked stays 1,
        // nothing is written, and the code is empty.
        const Outcome outcome = run(args, {}, {}, [&asked] {
            ++asked;
            return true;
        });
        EXPECT_EQ(outcome.code, std::nullopt) << args[0] << " " << args[1];
        EXPECT_EQ(asked, 1) << args[0] << " " << args[1];
        EXPECT_EQ(outcome.out, "") << args[0] << " " << args[1];
        EXPECT_EQ(outcome.err, "") << args[0] << " " << args[1];
    }
    // A check that never says stop changes nothing.
    EXPECT_EQ(run({"assess", broken}, {}, {}, [] { return false; }).code, 1);
}

TEST_F(CliRun, MemoryThatRunsOutEndsTheRunWithOneLine) {
    const std::string valid = file("valid.json", kValid);
    const std::string broken = file("broken.json", kNotAnObject);
    const std::vector<std::vector<std::string>> cases = {
        {"assess", valid},  {"assess", broken, "-f", "junit"}, {"assess", broken, "-f", "github"},
        {"assess", broken}, {"diagram", valid},                {"diagram", broken}};
    for (const auto& args : cases) {
        std::vector<std::string> argv = {"tovik"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string label = args[0] + " " + args.back();
        const std::string out_of_memory = "tovik: out of memory while processing '" + args[1] + "'\n";
        // A lone failure in the read keeps the read's own message.
        const std::string read_failure =
            "tovik: failed to read '" + args[1] + "': Cannot allocate memory (os error 12)\n";
        // Reference run without failures, compared against once the failing number passes the
        // run's last allocation.
        const Outcome whole = run(args);
        // The parse is no part of the command: its allocations are not failed here.
        long first = 0;
        {
            // The allocations parse_command_line makes on its own become the first number to fail.
            // For example, 3 of them make failing start at 3, the fourth allocation of the run.
            const FailingAllocations counting(-1);
            (void)parse_command_line(argv);
            first = counting.made();
        }
        // Tries each allocation from first on, once failing alone and once failing with all that
        // follow, until an attempt no longer fires.
        for (const bool keep_failing : {false, true}) {
            bool reached_the_work = false;
            for (long failing = first;; ++failing) {
                // The recorders reserve their memory before the hook is armed, so their setup is
                // not counted.
                Recorder out;
                Recorder err;
                std::optional<int> code;
                bool fired = false;
                {
                    const FailingAllocations failure(failing, keep_failing);
                    code = run_command_line(argv, out, err);
                    fired = failure.fired();
                }
                // Built after the hook is disarmed, so the label's own allocations are not counted
                // or failed.
                const std::string at = label + (keep_failing ? ", failing from " : ", failing ") +
                                       std::to_string(failing);
                if (!fired) {
                    // Past the run's last allocation: the run as without the hook.
                    EXPECT_EQ(code, whole.code) << at;
                    EXPECT_EQ(out.text(), whole.out) << at;
                    EXPECT_EQ(err.text(), whole.err) << at;
                    break;
                }
                EXPECT_EQ(code, 2) << at;
                EXPECT_EQ(out.text(), "") << at;
                // Any fired attempt must exit 2 with empty stdout. stderr holds either the out of
                // memory line or, for a lone failure, the read's own message.
                if (err.text() == out_of_memory) {
                    reached_the_work = true;
                } else if (keep_failing) {
                    // With every later allocation failing, only the out of memory line is
                    // accepted.
                    ADD_FAILURE() << at << ": " << err.text();
                } else {
                    EXPECT_EQ(err.text(), read_failure) << at;
                }
            }
            // At least one attempt in each mode must have got past the read to the out of memory
            // message.
            EXPECT_TRUE(reached_the_work) << label;
        }
    }
}

// Points descriptors 1 and 2 at two files until it goes, whatever ends the test.
class CapturedStreams {
public:
    CapturedStreams(const std::string& out, const std::string& err) {
        // Flushing first makes text buffered before the capture reach the old destinations, and
        // text written during it reach the files.
        std::fflush(stdout);
        std::fflush(stderr);
        redirect(STDOUT_FILENO, out, saved_out_);
        redirect(STDERR_FILENO, err, saved_err_);
    }
    ~CapturedStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        restore(STDOUT_FILENO, saved_out_);
        restore(STDERR_FILENO, saved_err_);
    }
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;

private:
    // The saved duplicate keeps the old target open for restore. open without O_CREAT needs the
    // file to exist, which file() arranges.
    static void redirect(int fd, const std::string& path, int& saved) {
        saved = dup(fd);
        const int target = open(path.c_str(), O_WRONLY | O_TRUNC);
        EXPECT_GE(saved, 0);
        EXPECT_GE(target, 0);
        // On a failed open the descriptor is left as it was.
        if (target >= 0) {
            dup2(target, fd);
            close(target);
        }
    }
    static void restore(int fd, int saved) {
        // Nothing to restore when the duplicate could not be made.
        if (saved < 0) return;
        dup2(saved, fd);
        close(saved);
    }

    int saved_out_ = -1;
    int saved_err_ = -1;
};

TEST_F(CliRun, MemoryThatRunsOutOnTheProcessStreamsGivesTheLocksBack) {
    const std::string path = file("valid.json", kValid);
    const std::string captured_out = file("stdout.txt", "");
    const std::string captured_err = file("stderr.txt", "");
    const std::vector<std::string> argv = {"tovik", "diagram", path};
    // Fail from the last allocation of the run on: the diagram is built by then.
    long last = 0;
    {
        // Counts the allocations of a successful diagram run. made minus 1 is the number of its
        // final allocation, the first to fail below.
        Recorder out;
        Recorder err;
        const FailingAllocations counting(-1);
        ASSERT_EQ(run_command_line(argv, out, err), 0);
        last = counting.made() - 1;
    }
    std::optional<int> code;
    bool fired = false;
    {
        const CapturedStreams captured(captured_out, captured_err);
        // Armed after the capture, so the redirection itself is neither counted nor failed.
        const FailingAllocations failure(last, true);
        code = run_on_process_streams(argv);
        fired = failure.fired();
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(code, 2);
    const auto read_whole = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read_whole(captured_out), "");
    // Exit 2, no diagram on stdout, and only the out of memory line on stderr.
    EXPECT_EQ(read_whole(captured_err), "tovik: out of memory while processing '" + path + "'\n");
    // The stream locks are recursive: only another thread sees whether they are free.
    bool out_free = false;
    bool err_free = false;
    // ftrylockfile returns 0 only when the lock is free. A lock still held after the run would
    // make it fail in this thread.
    std::thread([&] {
        out_free = ftrylockfile(stdout) == 0;
        if (out_free) funlockfile(stdout);
        err_free = ftrylockfile(stderr) == 0;
        if (err_free) funlockfile(stderr);
    }).join();
    EXPECT_TRUE(out_free);
    EXPECT_TRUE(err_free);
}

// Only memory that runs out becomes the message: an internal error raised
// inside the run leaves it unchanged, and nothing is written after it.
TEST_F(CliRun, InternalErrorsPassThrough) {
    // Its first write raises the error; later ones are recorded.
    class BreakingOnce final : public Sink {
    public:
        // Each object throws on its first write only; any later write is recorded.
        bool write(std::string_view text) override {
            if (!broken_) {
                broken_ = true;
                throw InternalError("sink broke");
            }
            text_ += text;
            return true;
        }
        const std::string& text() const { return text_; }

    private:
        bool broken_ = false;
        std::string text_;
    };
    const std::string valid = file("valid.json", kValid);
    const std::string broken = file("broken.json", kNotAnObject);
    for (const char* command : {"assess", "diagram"}) {
        for (const std::string& path : {valid, broken}) {
            BreakingOnce out;
            BreakingOnce err;
            const std::string at = std::string(command) + " " + path;
            // The internal error must leave run_command_line with its own message, not be turned
            // into the out of memory line or an exit code.
            try {
                (void)run_command_line({"tovik", command, path}, out, err);
                ADD_FAILURE() << at << ": no internal error";
            } catch (const InternalError& stop) {
                EXPECT_STREQ(stop.what(), "sink broke") << at;
            }
            // Nothing reaches either stream once the error is raised.
            EXPECT_EQ(out.text(), "") << at;
            EXPECT_EQ(err.text(), "") << at;
        }
    }
}

TEST(CliFdSink, ClosedPipeIsAFailureNotASignal) {
    // Even with the default action for SIGPIPE the write only reports failure.
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the read end closed, a write to the pipe fails with a broken pipe. Under the default
    // action the process would receive SIGPIPE, so a false result shows the write survived it.
    close(ends[0]);
    FdSink sink(ends[1]);
    EXPECT_FALSE(sink.write("lost\n"));
    // The failure repeats on the next write, and the process is still alive.
    EXPECT_FALSE(sink.write("lost again\n"));
    close(ends[1]);
    std::signal(SIGPIPE, previous);
}

TEST(CliFdSink, MissingStreamDropsTheText) {
    const int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    // The descriptor number stays valid as an int but no longer names an open file.
    close(fd);  // now names no open file
    FdSink sink(fd);
    // For such a descriptor the write reports success and the text goes nowhere.
    EXPECT_TRUE(sink.write("dropped\n"));
}

TEST(CliFdSink, WholeTextReachesTheDescriptor) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text(10000, 'x');
    FdSink sink(ends[1]);
    EXPECT_TRUE(sink.write(text));
    // Closing the write end is what lets the read loop end: read returns 0 once the pipe is
    // drained.
    close(ends[1]);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    // All 10000 bytes arrive, in order.
    EXPECT_EQ(got, text);
}

TEST(CliFdSink, ShortWriteAsksTheStopCheck) {
    // A non-blocking pipe that nobody reads takes a part of the text and then no more.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With O_NONBLOCK a full pipe makes write return at once instead of waiting for a reader.
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    // F_GETPIPE_SZ is a Linux fcntl that returns the pipe's capacity in bytes.
    const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    int asked = 0;
    FdSink sink(ends[1], [&asked] {
        ++asked;
        return true;
    });
    // Twice the capacity cannot fit. Once the pipe is full the sink asks the stop check, and a
    // true answer makes it throw Stopped.
    EXPECT_THROW(sink.write(std::string(static_cast<std::size_t>(capacity) * 2, 'x')), Stopped);
    // The check is asked exactly once before the sink gives up.
    EXPECT_EQ(asked, 1);
    close(ends[1]);
    std::size_t got = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) got += static_cast<std::size_t>(n);
    close(ends[0]);
    // What went through stays written.
    EXPECT_GT(got, 0u);
    // Between 1 byte and the pipe's capacity was taken before the write stopped.
    EXPECT_LE(got, static_cast<std::size_t>(capacity));
}

}  // namespace
}  // namespace tovik::cli
