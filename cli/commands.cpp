#include "cli/commands.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/internal/definition.hpp"
#include "core/assessment/assessment.hpp"
#include "core/assessment/reports.hpp"
#include "core/assessment/schema_text.hpp"
#include "core/diagram/diagram.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/utf8.hpp"

namespace tovik::cli {

namespace {

// Blocks SIGPIPE on this thread while writing, and takes back a SIGPIPE that
// our own write raised, so a closed pipe is an error code even when the
// process has not chosen to ignore the signal.
class SigpipeShield {
public:
    SigpipeShield() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_) == 0;
        sigset_t pending;
        sigemptyset(&pending);
        already_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeShield() {
        if (!blocked_) return;
        if (raised_ && !already_pending_) {
            const timespec no_wait{0, 0};
            while (sigtimedwait(&pipe_set_, nullptr, &no_wait) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeShield(const SigpipeShield&) = delete;
    SigpipeShield& operator=(const SigpipeShield&) = delete;

    void note_broken_pipe() { raised_ = true; }

private:
    sigset_t pipe_set_;
    sigset_t previous_;
    bool blocked_ = false;
    bool already_pending_ = false;
    bool raised_ = false;
};

// Ends the run when the stop check says so; called where a signal may have
// arrived, never inside the loops that do the work.
void stop_if_asked(const StopCheck& stop) {
    if (stop && stop()) throw Stopped{};
}

// Closes a descriptor on every way out, a stop included.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { ::close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Both standard stream locks for the whole run, taken stdout first and given back in reverse.
class StreamLocks {
public:
    StreamLocks() {
        flockfile(stdout);
        flockfile(stderr);
    }
    ~StreamLocks() {
        funlockfile(stderr);
        funlockfile(stdout);
    }
    StreamLocks(const StreamLocks&) = delete;
    StreamLocks& operator=(const StreamLocks&) = delete;
};

// Writes a text and, when it does not already end with one, a final line
// feed; an empty text writes nothing. False at the first failed write.
bool write_with_final_line_feed(Sink& sink, std::string_view text) {
    if (text.empty()) return true;
    if (!sink.write(text)) return false;
    if (text.back() != '\n') return sink.write("\n");
    return true;
}

// A message on standard error: written once, a failure to write it is ignored.
int fail_with(Sink& err, std::string_view message) {
    std::string line(message);
    line += '\n';
    (void)err.write(line);
    return 2;
}

// Reads the specification or writes the read-failure message.
std::optional<std::string> read_specification(const std::string& path, Sink& err, const StopCheck& stop) {
    auto read = read_text_file(path, stop);
    if (auto* failure = std::get_if<ReadFailure>(&read)) {
        fail_with(err, "tovik: failed to read '" + path + "': " + failure->description);
        return std::nullopt;
    }
    return std::move(std::get<std::string>(read));
}

// Memory that ran out while a specification was read, assessed, reported or
// drawn: by now the run's own texts and tables are freed, so the line usually
// fits; should even that fail, it goes out in pieces, which need no memory.
int fail_out_of_memory(Sink& err, const std::string& path) {
    constexpr std::string_view kHead = "tovik: out of memory while processing '";
    try {
        return fail_with(err, std::string(kHead).append(path).append("'"));
    } catch (const std::bad_alloc&) {
        (void)(err.write(kHead) && err.write(path) && err.write("'\n"));
        return 2;
    }
}

int run_schema(Sink& out, Sink& err) {
    if (!out.write(structural_schema_text())) return fail_with(err, "tovik: failed to write schema");
    return 0;
}

int run_assess(const Assess& command, Sink& out, Sink& err, const StopCheck& stop) {
    std::optional<std::string> text = read_specification(command.specification, err, stop);
    if (!text) return 2;
    stop_if_asked(stop);
    const AssessOutcome outcome = assess_text(*text);
    stop_if_asked(stop);
    const std::string report = render_report(outcome.issues(), command.format, command.specification);
    stop_if_asked(stop);
    if (!write_with_final_line_feed(out, report)) return fail_with(err, "tovik: failed to write report");
    return outcome.issues().empty() ? 0 : 1;
}

int run_diagram(const Diagram& command, Sink& out, Sink& err, const StopCheck& stop) {
    std::optional<std::string> text = read_specification(command.specification, err, stop);
    if (!text) return 2;
    stop_if_asked(stop);
    const AssessOutcome outcome = assess_text(*text);
    stop_if_asked(stop);
    if (!outcome.issues().empty()) {
        const std::string report = render_text(outcome.issues());
        stop_if_asked(stop);
        if (!write_with_final_line_feed(err, report)) {
            return fail_with(err, "tovik: failed to write report");
        }
        return 1;
    }
    const std::optional<RoutingGraph> graph = compile_assessed(outcome);
    const std::string document = render_diagram(*graph);
    stop_if_asked(stop);
    if (!write_with_final_line_feed(out, document)) return fail_with(err, "tovik: failed to write diagram");
    return 0;
}

}  // namespace

bool FdSink::write(std::string_view text) {
    if (text.empty()) return true;
    SigpipeShield shield;
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, std::min(text.size() - done, kChunk));
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            // A signal that arrives once some bytes are through cuts the write short instead of failing it.
            if (done < text.size()) stop_if_asked(stop_);
            continue;
        }
        if (written == 0) return false;
        const int code = errno;
        if (code == EINTR) {
            stop_if_asked(stop_);
            continue;
        }
        if (code == EAGAIN || code == EWOULDBLOCK) {
            // A non-blocking descriptor: wait until it takes more.
            pollfd ready{fd_, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0) continue;
            if (errno != EINTR) return false;
            stop_if_asked(stop_);
            continue;
        }
        if (code == EBADF) return true;  // no such stream: the text is dropped
        if (code == EPIPE) shield.note_broken_pipe();
        return false;
    }
    return true;
}

std::variant<std::string, ReadFailure> read_text_file(const std::string& path, const StopCheck& stop) {
    if (path.find('\0') != std::string::npos) return ReadFailure{"file name contained an unexpected NUL byte"};
    int fd = -1;
    for (;;) {
        // Opening a FIFO waits here until it has a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) break;
        stop_if_asked(stop);
    }
    if (fd < 0) return ReadFailure{os_error(errno)};
    const FdCloser closer(fd);

    std::string text;
    int failure = 0;
    try {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            text.reserve(static_cast<std::size_t>(info.st_size));
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) break;
            if (errno == EINTR) {
                stop_if_asked(stop);
                continue;
            }
            failure = errno;
            break;
        }
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    } catch (const std::length_error&) {
        failure = ENOMEM;
    }
    if (failure != 0) return ReadFailure{os_error(failure)};
    if (!is_valid_utf8(text)) return ReadFailure{"stream did not contain valid UTF-8"};
    return text;
}

namespace {

int run_parsed(const std::vector<std::string>& args, Sink& out, Sink& err, const StopCheck& stop) {
    auto parsed = parse_command_line(args);
    if (auto* failure = std::get_if<ParseFailure>(&parsed)) {
        // Help, version and usage texts: a failure to write them changes nothing.
        (void)(failure->to_stdout() ? out : err).write(failure->text);
        return failure->exit_code();
    }
    const CliCommand& command = std::get<CliCommand>(parsed);
    if (std::holds_alternative<Schema>(command)) return run_schema(out, err);
    // Reports and the diagram are built whole before their first write, so memory
    // that runs out leaves standard output untouched; only bad_alloc is taken here,
    // stops and internal errors leave the run as they are.
    const auto* assess = std::get_if<Assess>(&command);
    const Diagram* diagram = std::get_if<Diagram>(&command);
    try {
        return assess != nullptr ? run_assess(*assess, out, err, stop) : run_diagram(*diagram, out, err, stop);
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory(err, assess != nullptr ? assess->specification : diagram->specification);
    }
}

}  // namespace

std::optional<int> run_command_line(const std::vector<std::string>& args, Sink& out, Sink& err,
                                    const StopCheck& stop) {
    try {
        return run_parsed(args, out, err, stop);
    } catch (const Stopped&) {
        return std::nullopt;
    }
}

std::optional<int> run_on_process_streams(const std::vector<std::string>& args, const StopCheck& stop) {
    StreamLocks locks;
    FdSink out(STDOUT_FILENO, stop);
    FdSink err(STDERR_FILENO, stop);
    return run_command_line(args, out, err, stop);
}

}  // namespace tovik::cli
