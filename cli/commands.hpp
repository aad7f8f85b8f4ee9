#pragma once
// The run of the tovik command line on an argument list: parse, then schema,
// assess or diagram, with their streams, messages and exit codes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovik::cli {

// Asked whether the run should end now: after a system call was interrupted
// by a signal, after a short write and between the phases of a run. True
// means stop (the embedding program's signal handler wants the run over).
// An empty check never stops.
using StopCheck = std::function<bool()>;

// Thrown by FdSink::write and read_text_file when their stop check says stop.
struct Stopped {};

// One output stream; write hands over the whole text and reports success.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(std::string_view text) = 0;
};

// A file descriptor written with write(2). A descriptor that is not open
// (no stream at all) drops the text and counts as success. A broken pipe
// is a failure, never a SIGPIPE.
class FdSink final : public Sink {
public:
    explicit FdSink(int fd, StopCheck stop = {}) : fd_(fd), stop_(std::move(stop)) {}
    bool write(std::string_view text) override;

private:
    int fd_;
    StopCheck stop_;
};

struct ReadFailure {
    std::string description;  // "No such file or directory (os error 2)"
};

// The whole file as text, strictly valid UTF-8.
std::variant<std::string, ReadFailure> read_text_file(const std::string& path, const StopCheck& stop = {});

// Runs the command line; returns the exit code 0, 1 or 2, or nothing when the
// stop check (here, in a sink or in the read) said stop: the run then ends at
// once, writing nothing more. Memory that runs out during assess or diagram
// is exit code 2 with one line on the error sink; other exceptions pass.
std::optional<int> run_command_line(const std::vector<std::string>& args, Sink& out, Sink& err,
                                    const StopCheck& stop = {});

// The same on the process's standard output and error (descriptors 1 and 2),
// holding the stdio locks of stdout, then stderr, for the whole run, stopped
// or not.
std::optional<int> run_on_process_streams(const std::vector<std::string>& args, const StopCheck& stop = {});

}  // namespace tovik::cli
