// Arbitrary argument lists through the command-line parser: it always answers with a command
// or a failure text and never crashes. A command must be the one a plain reading of the
// definition gives (subcommand, specification path, report format); help and version go to
// standard output only when asked for and then show the texts of the definition; every other
// failure is an error text whose tips take only the forms the definition lists.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/internal/definition.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tovik;

namespace {

[[noreturn]] void fail(const char* what, const std::vector<std::string>& args) {
    std::fprintf(stderr, "BROKEN GUARANTEE: %s\nargs:", what);
    for (const std::string& arg : args) std::fprintf(stderr, " [%s]", arg.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

// The command that the definition gives for the words after the program name, read plainly:
// the subcommand first; for assess and diagram one non-empty path and, for assess, at most one
// -f/--format whose value (attached, after "=", or the next word unless that looks like an
// option) names a format; after "--" every word is a path. None for anything else.
std::optional<cli::CliCommand> plain_reading(const std::vector<std::string>& args) {
    if (args.size() < 2) return std::nullopt;
    const std::string& sub = args[1];
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    if (sub == "schema") {
        if (rest.empty() || (rest.size() == 1 && rest[0] == "--")) return cli::Schema{};
        return std::nullopt;
    }
    if (sub != "assess" && sub != "diagram") return std::nullopt;
    std::optional<std::string> path, format;
    bool trailing = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& word = rest[i];
        const bool option_like = !trailing && word.size() > 1 && word[0] == '-';
        if (!trailing && word == "--") {
            trailing = true;
        } else if (option_like) {
            if (sub != "assess" || format) return std::nullopt;
            std::optional<std::string> value;
            if (word == "-f" || word == "--format") {
                if (i + 1 == rest.size()) return std::nullopt;
                const std::string& next = rest[++i];
                if (next.size() > 1 && next[0] == '-') return std::nullopt;
                value = next;
            } else if (word.starts_with("--format=")) {
                value = word.substr(9);
            } else if (word.starts_with("-f")) {
                value = word.substr(word[2] == '=' ? 3 : 2);
            } else {
                return std::nullopt;
            }
            format = *value;
        } else {
            if (path || word.empty()) return std::nullopt;
            path = word;
        }
    }
    if (!path) return std::nullopt;
    if (sub == "diagram") return cli::Diagram{*path};
    constexpr std::array<ReportFormat, 3> kFormats = {ReportFormat::Text, ReportFormat::Junit, ReportFormat::Github};
    for (ReportFormat candidate : kFormats)
        if (cli::format_name(candidate) == format.value_or("text")) return cli::Assess{*path, candidate};
    return std::nullopt;
}

bool same_command(const cli::CliCommand& a, const cli::CliCommand& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<cli::Assess>(&a)) {
        const auto& y = std::get<cli::Assess>(b);
        return x->specification == y.specification && x->format == y.format;
    }
    if (const auto* x = std::get_if<cli::Diagram>(&a)) return x->specification == std::get<cli::Diagram>(b).specification;
    return true;
}

std::string help_of(std::vector<std::string> words) {
    words.insert(words.begin(), "tovik");
    auto result = cli::parse_command_line(words);
    const auto* help = std::get_if<cli::ParseFailure>(&result);
    if (help == nullptr || help->kind != cli::FailureKind::DisplayHelp) std::abort();
    return help->text;
}

bool asks_for_help_or_version(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "help" || word == "--help" || word == "--version" || word.starts_with("--help=") ||
            word.starts_with("--version="))
            return true;
        if (word.size() > 1 && word[0] == '-' && word[1] != '-' &&
            word.find_first_of("hV") != std::string::npos)
            return true;
    }
    return false;
}

// The tip forms of the definition, and nothing else.
bool listed_tip(std::string_view line) {
    for (std::string_view what : {"subcommand", "argument", "value"})
        if (line.starts_with(std::string("  tip: a similar ") + std::string(what) + " exists: '") && line.ends_with("'"))
            return true;
    if (line.starts_with("  tip: some similar subcommands exist: '") && line.ends_with("'")) return true;
    return line.starts_with("  tip: to pass '") && line.find("' as a value, use '-- ") != std::string_view::npos &&
           line.ends_with("'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes, as in /proc/<pid>/cmdline; the program path comes first.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(all)) return -1;  // the interpreter hands over text
    std::vector<std::string> args{"tovik"};
    std::size_t start = 0;
    while (start <= all.size() && args.size() < 64) {
        const std::size_t nul = all.find('\0', start);
        args.emplace_back(all.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    static const std::string top_help = help_of({"-h"});
    static const std::array<std::string, 3> sub_names = {"schema", "assess", "diagram"};
    static const std::array<std::string, 3> sub_helps = {help_of({"help", "schema"}), help_of({"help", "assess"}),
                                                         help_of({"help", "diagram"})};

    const auto result = cli::parse_command_line(args);
    const std::optional<cli::CliCommand> plain = plain_reading(args);
    if (const auto* command = std::get_if<cli::CliCommand>(&result)) {
        if (!plain || !same_command(*command, *plain)) fail("parsed command differs from the definition", args);
        return 0;
    }
    const auto& failure = std::get<cli::ParseFailure>(result);
    if (plain) fail("a command the definition accepts was refused", args);
    if (failure.text.empty() || failure.text.back() != '\n') fail("failure text without a final line feed", args);

    // The exact forms of help and version.
    const std::vector<std::string> words(args.begin() + 1, args.end());
    std::optional<std::string> expected_help;
    if (words.size() == 1 && (words[0] == "-h" || words[0] == "--help" || words[0] == "help")) expected_help = top_help;
    for (std::size_t i = 0; i < sub_names.size(); ++i) {
        if (words.size() == 2 && ((words[0] == sub_names[i] && (words[1] == "-h" || words[1] == "--help")) ||
                                  (words[0] == "help" && words[1] == sub_names[i])))
            expected_help = sub_helps[i];
    }
    const bool version = words.size() == 1 && (words[0] == "-V" || words[0] == "--version");
    if (expected_help && (failure.kind != cli::FailureKind::DisplayHelp || failure.text != *expected_help))
        fail("help asked for is not the level's help text", args);
    if (version && (failure.kind != cli::FailureKind::DisplayVersion || failure.text != "tovik 0.1.0\n"))
        fail("version asked for is not the version text", args);

    if (failure.to_stdout()) {
        if (failure.exit_code() != 0 || !asks_for_help_or_version(args)) fail("help or version not asked for", args);
        static const std::string help_help = help_of({"help", "help"});
        const bool known_help = failure.text == top_help || failure.text == sub_helps[0] ||
                                failure.text == sub_helps[1] || failure.text == sub_helps[2] ||
                                failure.text == help_help;
        if (failure.kind == cli::FailureKind::DisplayHelp ? !known_help : failure.text != "tovik 0.1.0\n")
            fail("help or version text not of the definition", args);
        return 0;
    }
    if (failure.exit_code() != 2) fail("failure does not exit with 2", args);
    if (failure.kind == cli::FailureKind::HelpOnEmpty) {
        if (args.size() > 2 || (args.size() == 2 && args[1] != "--") || failure.text != top_help)
            fail("help on an empty command line is not the top-level help", args);
        return 0;
    }
    if (!failure.text.starts_with("error: ") || !failure.text.ends_with("\nFor more information, try '--help'.\n"))
        fail("failure text is not an error text", args);
    // Lines are told apart only when no word holds a line feed of its own.
    for (const std::string& arg : args)
        if (arg.find('\n') != std::string::npos) return 0;
    std::size_t line_start = 0;
    while (line_start < failure.text.size()) {
        const std::size_t line_end = failure.text.find('\n', line_start);
        const std::string_view line = std::string_view(failure.text).substr(line_start, line_end - line_start);
        if (line.starts_with("  tip: ") && !listed_tip(line)) fail("tip of a form the definition does not list", args);
        line_start = line_end + 1;
    }
    return 0;
}
