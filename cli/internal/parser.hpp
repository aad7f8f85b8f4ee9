#pragma once
// A small command-line parser: a command is described as data (subcommands,
// positionals, options, help texts) and the parser derives help, usage,
// version and failure texts from that description, with suggestions for
// mistyped words. It adds the -h/--help flags, the -V/--version flag of a
// versioned command and the `help` subcommand of a command with subcommands.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovik::cli {

// A value refused by an argument's value check.
struct InvalidValue {
    std::string value;
    std::vector<std::string> possible_values;
    std::string argument;  // display form, e.g. "--format <FORMAT>"
    std::optional<std::string> suggestion;
};

// Returns none when the text is an acceptable value.
using ValueCheck = std::optional<InvalidValue> (*)(std::string_view text);

enum class ArgAction { Set, Help, Version };

struct Arg {
    std::string id;                    // key of the value in the parse result
    std::string help;
    std::string value_name;            // "SPECIFICATION", "FORMAT"
    char short_name = '\0';            // options only
    std::string long_name;             // options only; a positional has neither name
    ArgAction action = ArgAction::Set;
    bool required = false;
    bool multiple = false;             // a positional that may repeat
    bool allow_empty = true;           // false: an empty text counts as no value
    std::optional<std::string> default_value;
    std::vector<std::string> possible_values;  // shown in help and in value failures
    ValueCheck check = nullptr;

    bool is_positional() const { return short_name == '\0' && long_name.empty(); }
};

struct ArgGroup {
    std::string id;
    std::vector<std::string> members;
    bool required = false;
    bool multiple = true;
};

struct Command {
    std::string name;
    std::string version;  // empty: no version flag
    std::string about;
    bool subcommand_required = false;
    bool help_on_empty = false;  // no argument and no subcommand given: the help text as a failure
    bool help_command = false;   // the parser's own `help` subcommand
    std::vector<Arg> args;
    std::vector<ArgGroup> groups;
    std::vector<Command> subcommands;
};

enum class FailureKind {
    DisplayHelp,
    DisplayVersion,
    HelpOnEmpty,
    UnrecognizedSubcommand,
    UnknownArgument,
    MissingRequired,
    InvalidValue,
    MissingValue,
    ArgumentConflict,
    UnexpectedValue,
    MissingSubcommand,
};

struct ParseFailure {
    FailureKind kind;
    std::string text;  // rendered whole, ending with a line feed

    // Help or version that was asked for goes to stdout with 0; all else to stderr with 2.
    bool to_stdout() const { return kind == FailureKind::DisplayHelp || kind == FailureKind::DisplayVersion; }
    int exit_code() const { return to_stdout() ? 0 : 2; }
};

struct Matches {
    std::vector<std::string> subcommands;  // the chosen chain, outermost first
    std::map<std::string, std::string, std::less<>> values;  // by argument id, defaults filled in
};

using ParseResult = std::variant<Matches, ParseFailure>;

// Parses a whole argument list; its first element is the program's own path.
ParseResult parse(const Command& command, const std::vector<std::string>& args);

// The final path component of args[0], or the fallback when there is none.
std::string program_name(const std::vector<std::string>& args, std::string_view fallback);

// Jaro similarity over code points, 0.0 to 1.0.
double jaro_similarity(std::string_view a, std::string_view b);

// Candidates whose similarity to the word exceeds 0.7, least similar first
// (equally similar ones keep candidate order).
std::vector<std::string> similar_candidates(std::string_view word, const std::vector<std::string>& candidates);

// The most similar of those, the later one on ties.
std::optional<std::string> most_similar(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace tovik::cli
