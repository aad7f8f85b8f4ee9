#pragma once
// The run of the tovik command line on an argument list: parse, then schema,
// assess or diagram, with their streams, messages and exit codes.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovik::cli {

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
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(std::string_view text) override;

private:
    int fd_;
};

struct ReadFailure {
    std::string description;  // "No such file or directory (os error 2)"
};

// The whole file as text, strictly valid UTF-8.
std::variant<std::string, ReadFailure> read_text_file(const std::string& path);

bool is_valid_utf8(std::string_view text);

// Runs the command line; returns the exit code 0, 1 or 2.
int run_command_line(const std::vector<std::string>& args, Sink& out, Sink& err);

// The same on the process's standard output and error (descriptors 1 and 2),
// holding the stdio locks of stdout, then stderr, for the whole run.
int run_on_process_streams(const std::vector<std::string>& args);

}  // namespace tovik::cli
