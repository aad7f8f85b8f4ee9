// The tovik command line: parsed commands, help and version texts, failure
// texts with their tips, the program name and the similarity behind the tips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/internal/definition.hpp"
#include "cli/internal/parser.hpp"

namespace tovik::cli {
namespace {

using Args = std::vector<std::string>;

// Help texts are compared byte for byte, so column alignment, blank lines and the final newline
// all matter.
const std::string kTopHelp =
    "Work with Tovik routing specifications\n"
    "\n"
    "Usage: tovik <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  schema   Write the structural routing specification schema\n"
    "  assess   Assess one routing specification\n"
    "  diagram  Render one routing specification as a Markdown workflow graph\n"
    "  help     Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

// The option line shows the default and the possible values in brackets, the same values a refused
// format lists.
const std::string kAssessHelp =
    "Assess one routing specification\n"
    "\n"
    "Usage: tovik assess [OPTIONS] <SPECIFICATION>\n"
    "\n"
    "Arguments:\n"
    "  <SPECIFICATION>  JSON routing specification to assess\n"
    "\n"
    "Options:\n"
    "  -f, --format <FORMAT>  Report format written to stdout [default: text] [possible values: text, junit, github]\n"
    "  -h, --help             Print help\n";

const std::string kDiagramHelp =
    "Render one routing specification as a Markdown workflow graph\n"
    "\n"
    "Usage: tovik diagram <SPECIFICATION>\n"
    "\n"
    "Arguments:\n"
    "  <SPECIFICATION>  JSON routing specification to render\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

const std::string kSchemaHelp =
    "Write the structural routing specification schema\n"
    "\n"
    "Usage: tovik schema\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

// Unlike the other help texts, this one has no options section.
const std::string kHelpHelp =
    "Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Usage: tovik help [COMMAND]...\n"
    "\n"
    "Arguments:\n"
    "  [COMMAND]...  Print help for the subcommand(s)\n";

// The usage line that ends every assess failure text below.
const std::string kAssessUsage = "Usage: tovik assess [OPTIONS] <SPECIFICATION>\n";
// The closing hint that ends every failure text below.
const std::string kMore = "\nFor more information, try '--help'.\n";
// The line that follows each refused or missing format, listing the accepted values.
const std::string kFormats = "  [possible values: text, junit, github]\n";

// Expects a failure. When parsing succeeds instead, it records a non-fatal failure and returns
// DisplayHelp with empty text, so the caller's own comparisons fail too instead of reading an
// absent alternative.
ParseFailure failure_of(const Args& args) {
    auto parsed = parse_command_line(args);
    EXPECT_TRUE(std::holds_alternative<ParseFailure>(parsed));
    if (auto* failure = std::get_if<ParseFailure>(&parsed)) return *failure;
    return ParseFailure{FailureKind::DisplayHelp, ""};
}

struct CommandCase {
    Args args;
    CliCommand expected;
};

TEST(CliParse, ArgumentListsGiveTheirCommand) {
    // Options may come before or after the path, with the value as a separate word, after '=', or
    // attached to '-f'. A lone '-' is a path, and '--' makes the next word a path even if it looks
    // like an option. 'help' after diagram is only a file name.
    const std::vector<CommandCase> cases = {
        {{"tovik", "schema"}, Schema{}},
        {{"tovik", "assess", "spec.json"}, Assess{"spec.json", ReportFormat::Text}},
        {{"tovik", "assess", "spec.json", "--format=github"}, Assess{"spec.json", ReportFormat::Github}},
        {{"tovik", "assess", "spec.json", "-f", "github"}, Assess{"spec.json", ReportFormat::Github}},
        {{"tovik", "assess", "--format", "junit", "spec.json"}, Assess{"spec.json", ReportFormat::Junit}},
        {{"tovik", "assess", "-fjunit", "spec.json"}, Assess{"spec.json", ReportFormat::Junit}},
        {{"tovik", "assess", "-f=text", "spec.json"}, Assess{"spec.json", ReportFormat::Text}},
        {{"tovik", "assess", "-"}, Assess{"-", ReportFormat::Text}},
        {{"tovik", "assess", "--", "-x"}, Assess{"-x", ReportFormat::Text}},
        {{"tovik", "assess", "-f", "junit", "--", "--format"}, Assess{"--format", ReportFormat::Junit}},
        {{"tovik", "diagram", "dir/flow chart.json"}, Diagram{"dir/flow chart.json"}},
        {{"tovik", "diagram", "help"}, Diagram{"help"}},
    };
    for (const CommandCase& c : cases) {
        auto parsed = parse_command_line(c.args);
        // On failure the message shows the last argument and the parse failure text.
        ASSERT_TRUE(std::holds_alternative<CliCommand>(parsed)) << c.args.back() << std::get<ParseFailure>(parsed).text;
        const CliCommand& got = std::get<CliCommand>(parsed);
        // Variant indices are compared first, because only Assess and Diagram carry fields to
        // check.
        ASSERT_EQ(got.index(), c.expected.index()) << c.args.back();
        if (const auto* assess = std::get_if<Assess>(&got)) {
            EXPECT_EQ(assess->specification, std::get<Assess>(c.expected).specification);
            EXPECT_EQ(assess->format, std::get<Assess>(c.expected).format) << c.args.back();
        }
        if (const auto* diagram = std::get_if<Diagram>(&got)) {
            EXPECT_EQ(diagram->specification, std::get<Diagram>(c.expected).specification);
        }
    }
}

struct TextCase {
    Args args;
    FailureKind kind;
    std::string text;
};

// Each argument is bracketed in the failure message, so empty arguments and spaces stay visible.
void expect_texts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += "[" + arg + "]";
        // failure_of already flags a parse that succeeds; the kind and text are compared anyway.
        const ParseFailure failure = failure_of(c.args);
        EXPECT_EQ(failure.kind, c.kind) << joined;
        EXPECT_EQ(failure.text, c.text) << joined;
    }
}

TEST(CliParse, HelpAndVersionTexts) {
    // A top-level help flag wins over whatever follows it. No arguments, an empty list or only
    // '--' give the same top help text, but as HelpOnEmpty. A help flag after complete assess
    // arguments still gives assess help. The version line names tovik even when the program file
    // is called route-cli.
    expect_texts({
        {{"tovik", "-h"}, FailureKind::DisplayHelp, kTopHelp},
        {{"tovik", "--help"}, FailureKind::DisplayHelp, kTopHelp},
        {{"tovik", "help"}, FailureKind::DisplayHelp, kTopHelp},
        {{"tovik", "--help", "nonsense"}, FailureKind::DisplayHelp, kTopHelp},
        {{"tovik"}, FailureKind::HelpOnEmpty, kTopHelp},
        {{}, FailureKind::HelpOnEmpty, kTopHelp},
        {{"tovik", "--"}, FailureKind::HelpOnEmpty, kTopHelp},
        {{"tovik", "assess", "-h"}, FailureKind::DisplayHelp, kAssessHelp},
        {{"tovik", "assess", "--help"}, FailureKind::DisplayHelp, kAssessHelp},
        {{"tovik", "assess", "spec.json", "-f", "junit", "--help"}, FailureKind::DisplayHelp, kAssessHelp},
        {{"tovik", "help", "assess"}, FailureKind::DisplayHelp, kAssessHelp},
        {{"tovik", "diagram", "--help"}, FailureKind::DisplayHelp, kDiagramHelp},
        {{"tovik", "help", "diagram"}, FailureKind::DisplayHelp, kDiagramHelp},
        {{"tovik", "schema", "-h"}, FailureKind::DisplayHelp, kSchemaHelp},
        {{"tovik", "help", "schema"}, FailureKind::DisplayHelp, kSchemaHelp},
        {{"tovik", "help", "help"}, FailureKind::DisplayHelp, kHelpHelp},
        {{"tovik", "-V"}, FailureKind::DisplayVersion, "tovik 0.1.0\n"},
        {{"tovik", "--version"}, FailureKind::DisplayVersion, "tovik 0.1.0\n"},
        {{"/opt/tools/route-cli", "-V"}, FailureKind::DisplayVersion, "tovik 0.1.0\n"},
    });
}

// Requested help and version go to standard output and exit with 0. Help shown for an empty
// command line, and an unknown subcommand, do not go to standard output and exit with 2.
TEST(CliParse, HelpAndVersionGoToStdoutWithZero) {
    EXPECT_TRUE(failure_of({"tovik", "--help"}).to_stdout());
    EXPECT_EQ(failure_of({"tovik", "--help"}).exit_code(), 0);
    EXPECT_TRUE(failure_of({"tovik", "-V"}).to_stdout());
    EXPECT_FALSE(failure_of({"tovik"}).to_stdout());
    EXPECT_EQ(failure_of({"tovik"}).exit_code(), 2);
    EXPECT_FALSE(failure_of({"tovik", "asess"}).to_stdout());
    EXPECT_EQ(failure_of({"tovik", "asess"}).exit_code(), 2);
}

// Usage lines take the final path component of the first argument, unlike the version line.
TEST(CliParse, UsageLinesNameTheProgramFile) {
    const ParseFailure failure = failure_of({"/usr/local/bin/route-cli", "--help"});
    EXPECT_NE(failure.text.find("\nUsage: route-cli <COMMAND>\n"), std::string::npos) << failure.text;
    // 'assess' without a path fails, and that failure's usage line uses the same short name.
    const ParseFailure assess = failure_of({"bin/tv", "assess"});
    EXPECT_NE(assess.text.find("\nUsage: tv assess [OPTIONS] <SPECIFICATION>\n"), std::string::npos) << assess.text;
}

// Subcommand names are case-sensitive, so 'Schema' is refused with a tip. After 'help', an unknown
// name gets no tip, and a second name is refused against the usage of the first. An empty value
// counts as missing, and repeating --format is a conflict. In a subcommand, a stray word starting
// with '-' gets a tip to pass it after '--', unless a near long option can be suggested. At the
// top level that tip is never given. '-V' is unknown inside a subcommand, and a value attached to
// '--help' is refused.
TEST(CliParse, FailureTexts) {
    expect_texts({
        {{"tovik", "asess"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'asess'\n"
         "\n"
         "  tip: a similar subcommand exists: 'assess'\n"
         "\n"
         "Usage: tovik <COMMAND>\n" +
             kMore},
        {{"tovik", "frobnicate"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'frobnicate'\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "Schema"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'Schema'\n\n  tip: a similar subcommand exists: 'schema'\n\nUsage: tovik <COMMAND>\n" +
             kMore},
        // Equally similar candidates keep their order; otherwise the most similar comes last.
        {{"tovik", "assema"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'assema'\n\n  tip: some similar subcommands exist: 'schema', 'assess'\n\n"
         "Usage: tovik <COMMAND>\n" +
             kMore},
        {{"tovik", "asshema"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'asshema'\n\n  tip: some similar subcommands exist: 'assess', 'schema'\n\n"
         "Usage: tovik <COMMAND>\n" +
             kMore},
        {{"tovik", "help", "nope"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'nope'\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "help", "asess"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'asess'\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "help", "assess", "extra"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'extra'\n\n" + kAssessUsage + kMore},
        {{"tovik", "assess"},
         FailureKind::MissingRequired,
         "error: the following required arguments were not provided:\n"
         "  <SPECIFICATION>\n"
         "\n" +
             kAssessUsage + kMore},
        {{"tovik", "diagram"},
         FailureKind::MissingRequired,
         "error: the following required arguments were not provided:\n  <SPECIFICATION>\n\n"
         "Usage: tovik diagram <SPECIFICATION>\n" +
             kMore},
        {{"tovik", "assess", "spec.json", "-f", "Text"},
         FailureKind::InvalidValue,
         "error: invalid value 'Text' for '--format <FORMAT>'\n" + kFormats +
             "\n"
             "  tip: a similar value exists: 'text'\n" +
             kMore},
        {{"tovik", "assess", "spec.json", "--format=JUNIT"},
         FailureKind::InvalidValue,
         "error: invalid value 'JUNIT' for '--format <FORMAT>'\n" + kFormats + kMore},
        {{"tovik", "assess", "spec.json", "-f", "xml"},
         FailureKind::InvalidValue,
         "error: invalid value 'xml' for '--format <FORMAT>'\n" + kFormats + kMore},
        // An empty value reads as none, with the possible values all the same.
        {{"tovik", "assess", "spec.json", "--format="},
         FailureKind::MissingValue,
         "error: a value is required for '--format <FORMAT>' but none was supplied\n" + kFormats + kMore},
        {{"tovik", "assess", "spec.json", "-f", ""},
         FailureKind::MissingValue,
         "error: a value is required for '--format <FORMAT>' but none was supplied\n" + kFormats + kMore},
        {{"tovik", "assess", "spec.json", "-f="},
         FailureKind::MissingValue,
         "error: a value is required for '--format <FORMAT>' but none was supplied\n" + kFormats + kMore},
        {{"tovik", "assess", "spec.json", "--format"},
         FailureKind::MissingValue,
         "error: a value is required for '--format <FORMAT>' but none was supplied\n" + kFormats + kMore},
        {{"tovik", "assess", "spec.json", "-f"},
         FailureKind::MissingValue,
         "error: a value is required for '--format <FORMAT>' but none was supplied\n" + kFormats + kMore},
        {{"tovik", "assess", ""},
         FailureKind::MissingValue,
         "error: a value is required for '<SPECIFICATION>' but none was supplied\n" + kMore},
        {{"tovik", "diagram", ""},
         FailureKind::MissingValue,
         "error: a value is required for '<SPECIFICATION>' but none was supplied\n" + kMore},
        {{"tovik", "assess", "spec.json", "-f", "text", "--format", "junit"},
         FailureKind::ArgumentConflict,
         "error: the argument '--format <FORMAT>' cannot be used multiple times\n\n" + kAssessUsage + kMore},
        {{"tovik", "schema", "extra"},
         FailureKind::UnknownArgument,
         "error: unexpected argument 'extra' found\n\nUsage: tovik schema\n" + kMore},
        {{"tovik", "assess", "one.json", "two.json"},
         FailureKind::UnknownArgument,
         "error: unexpected argument 'two.json' found\n\n" + kAssessUsage + kMore},
        {{"tovik", "assess", "-x", "spec.json"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '-x' found\n"
         "\n"
         "  tip: to pass '-x' as a value, use '-- -x'\n"
         "\n" +
             kAssessUsage + kMore},
        {{"tovik", "diagram", "spec.json", "--wide"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--wide' found\n\n  tip: to pass '--wide' as a value, use '-- --wide'\n\n"
         "Usage: tovik diagram <SPECIFICATION>\n" +
             kMore},
        {{"tovik", "diagram", "spec.json", "-V"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '-V' found\n\n  tip: to pass '-V' as a value, use '-- -V'\n\n"
         "Usage: tovik diagram <SPECIFICATION>\n" +
             kMore},
        {{"tovik", "assess", "spec.json", "--formt", "junit"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--formt' found\n\n  tip: a similar argument exists: '--format'\n\n" + kAssessUsage +
             kMore},
        {{"tovik", "-x"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '-x' found\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "--verison"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--verison' found\n\n  tip: a similar argument exists: '--version'\n\n"
         "Usage: tovik <COMMAND>\n" +
             kMore},
        {{"tovik", "schema", "-V"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '-V' found\n\nUsage: tovik schema\n" + kMore},
        {{"tovik", "--help=all"},
         FailureKind::UnexpectedValue,
         "error: unexpected value 'all' for '--help' found; no more were expected\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "-\xC3\xA9"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '-\xC3\xA9' found\n\nUsage: tovik <COMMAND>\n" + kMore},
        // The top level offers only its own long options, not those of a subcommand named later.
        {{"tovik", "--formt", "assess", "spec.json"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--formt' found\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "--format", "text", "assess", "spec.json"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--format' found\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "--formt"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--formt' found\n\nUsage: tovik <COMMAND>\n" + kMore},
        // After "--" the top level still only takes subcommand names, which are then misplaced.
        {{"tovik", "--", "schema"},
         FailureKind::UnknownArgument,
         "error: unexpected argument 'schema' found\n\nUsage: tovik <COMMAND>\n" + kMore},
        {{"tovik", "--", "asess"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand 'asess'\n\n  tip: a similar subcommand exists: 'assess'\n\nUsage: tovik <COMMAND>\n" +
             kMore},
        {{"tovik", "--", "-x"},
         FailureKind::UnrecognizedSubcommand,
         "error: unrecognized subcommand '-x'\n\nUsage: tovik <COMMAND>\n" + kMore},
    });
}

TEST(CliParse, ValuesAreCheckedWhenTheNextArgumentIsTaken) {
    // A value waits until the next argument is taken on or the list ends; a
    // word that has no place at all is reported instead of it.
    const std::string missing_format =
        "error: a value is required for '--format <FORMAT>' but none was supplied\n" + kFormats + kMore;
    const std::string invalid_xml = "error: invalid value 'xml' for '--format <FORMAT>'\n" + kFormats + kMore;
    // An empty path counts as a missing value, not as an unknown argument.
    const std::string missing_path = "error: a value is required for '<SPECIFICATION>' but none was supplied\n" + kMore;
    // An unknown word wins over a pending missing or invalid value. A known flag such as '-h',
    // another '--format' or '--' is not taken as a value, so the value is reported missing. An
    // invalid value is reported as soon as the next argument is taken, before a later '-h' is
    // honoured. An empty path is reported even before a following '-h' or option.
    expect_texts({
        {{"tovik", "assess", "spec.json", "-f", "-x"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '-x' found\n\n  tip: to pass '-x' as a value, use '-- -x'\n\n" + kAssessUsage + kMore},
        {{"tovik", "assess", "spec.json", "-f", "--formt"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--formt' found\n\n  tip: a similar argument exists: '--format'\n\n" + kAssessUsage +
             kMore},
        {{"tovik", "assess", "spec.json", "-f", "xml", "extra"},
         FailureKind::UnknownArgument,
         "error: unexpected argument 'extra' found\n\n" + kAssessUsage + kMore},
        {{"tovik", "assess", "", "--bogus"},
         FailureKind::UnknownArgument,
         "error: unexpected argument '--bogus' found\n\n  tip: to pass '--bogus' as a value, use '-- --bogus'\n\n" +
             kAssessUsage + kMore},
        {{"tovik", "assess", "spec.json", "-f", "-h"}, FailureKind::MissingValue, missing_format},
        {{"tovik", "assess", "spec.json", "-f", "--format", "junit"}, FailureKind::MissingValue, missing_format},
        {{"tovik", "assess", "-f", "--", "spec.json"}, FailureKind::MissingValue, missing_format},
        // The count comes before the repetition.
        {{"tovik", "assess", "spec.json", "-f", "text", "-f"}, FailureKind::MissingValue, missing_format},
        {{"tovik", "assess", "spec.json", "-fjunit", "-f"}, FailureKind::MissingValue, missing_format},
        {{"tovik", "assess", "-f", "xml", "spec.json"}, FailureKind::InvalidValue, invalid_xml},
        {{"tovik", "assess", "spec.json", "-f", "xml", "-h"}, FailureKind::InvalidValue, invalid_xml},
        {{"tovik", "assess", "", "-h"}, FailureKind::MissingValue, missing_path},
        {{"tovik", "assess", "", "-f", "junit"}, FailureKind::MissingValue, missing_path},
    });
}

// parse_format neither trims nor folds case: 'junit ' and 'Text' are refused, each with the exact
// name as suggestion, while 'xml' and the empty text get none. For 'Text' against 'text', three of
// four letters match and none is out of order, giving (3/4 + 3/4 + 3/3) / 3 = 5/6. 'JUNIT' matches
// no letter of 'junit', so it gets no tip.
TEST(CliParse, FormatNamesAreExact) {
    struct Case {
        std::string text;
        std::optional<ReportFormat> format;
        std::optional<std::string> suggestion;
    };
    const std::vector<Case> cases = {
        {"text", ReportFormat::Text, std::nullopt},     {"junit", ReportFormat::Junit, std::nullopt},
        {"github", ReportFormat::Github, std::nullopt}, {"Text", std::nullopt, "text"},
        {"githb", std::nullopt, "github"},              {"junit ", std::nullopt, "junit"},
        {"xml", std::nullopt, std::nullopt},            {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_format(c.text);
        if (c.format) {
            ASSERT_TRUE(std::holds_alternative<ReportFormat>(parsed)) << c.text;
            EXPECT_EQ(std::get<ReportFormat>(parsed), *c.format);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<InvalidValue>(parsed)) << c.text;
        const InvalidValue& refused = std::get<InvalidValue>(parsed);
        EXPECT_EQ(refused.value, c.text);
        // Every refusal lists the same three values in this order and names the option with its
        // placeholder.
        EXPECT_EQ(refused.possible_values, (std::vector<std::string>{"text", "junit", "github"}));
        EXPECT_EQ(refused.argument, "--format <FORMAT>");
        EXPECT_EQ(refused.suggestion, c.suggestion) << c.text;
    }
}

TEST(CliProgramName, FinalPathComponentOrTheCommandName) {
    // The name is the last path component, with a trailing '/' or '.' dropped. When that leaves
    // nothing, '.', or '..', as for '/', '', 'bin/..' or an empty list, the given fallback is
    // used. Spaces and '...' are kept as they are.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"tovik"}, "tovik"},
        {{"/usr/local/bin/route-cli"}, "route-cli"},
        {{"./venv/bin/tv", "schema"}, "tv"},
        {{"bin/tv/"}, "tv"},
        {{"bin/tv/."}, "tv"},
        {{"my tool"}, "my tool"},
        {{"..."}, "..."},
        {{"/"}, "tovik"},
        {{""}, "tovik"},
        {{"."}, "tovik"},
        {{".."}, "tovik"},
        {{"bin/.."}, "tovik"},
        {{}, "tovik"},
    };
    // The first argument, if any, labels a failure.
    for (const auto& [args, expected] : cases) EXPECT_EQ(program_name(args, "tovik"), expected) << (args.empty() ? "" : args[0]);
}

TEST(CliSimilarity, JaroValues) {
    struct Case {
        std::string a, b;
        double similarity;
    };
    // This is Jaro similarity: with m matching characters and t transpositions, it is (m/|a| +
    // m/|b| + (m - t)/m) / 3. Two empty texts count as equal, and one empty text as wholly
    // different. For 'asess' against 'assess', all five letters match with one transposition,
    // giving the terms 1, 5/6 and 4/5.
    const std::vector<Case> cases = {
        {"", "", 1.0},
        {"abc", "", 0.0},
        {"", "abc", 0.0},
        {"abc", "abc", 1.0},
        {"abc", "xyz", 0.0},
        {"Text", "text", 5.0 / 6.0},
        {"MARTHA", "MARHTA", 17.0 / 18.0},
        {"DIXON", "DICKSONX", 23.0 / 30.0},
        {"JELLYFISH", "SMELLYFISH", 0.8962962962962963},
        {"asess", "assess", (1.0 + 5.0 / 6.0 + 4.0 / 5.0) / 3.0},
        // Code points, not bytes: one differing accented letter.
        {"caf\xC3\xA9", "cafe", 5.0 / 6.0},
    };
    // 'café' against 'cafe' is four code points each, with three matching, which gives 5/6.
    // Counted in bytes the first would be five long and the value would differ.
    for (const Case& c : cases) EXPECT_NEAR(jaro_similarity(c.a, c.b), c.similarity, 1e-12) << c.a << " / " << c.b;
}

TEST(CliSimilarity, CandidateOrder) {
    // Only candidates above 0.7 count; least similar first, ties in candidate order.
    EXPECT_EQ(similar_candidates("assema", {"schema", "assess", "diagram", "help"}),
              (std::vector<std::string>{"schema", "assess"}));
    // Here 'schema' is the more similar of the two, so it comes last.
    EXPECT_EQ(similar_candidates("asshema", {"schema", "assess", "diagram", "help"}),
              (std::vector<std::string>{"assess", "schema"}));
    // With equal similarity the later candidate is returned, in line with the most similar coming
    // last. With no candidate above the threshold the result is empty.
    EXPECT_EQ(most_similar("ab", {"abx", "aby"}), std::optional<std::string>("aby"));
    EXPECT_EQ(most_similar("zzz", {"abx", "aby"}), std::nullopt);
}

}  // namespace
}  // namespace tovik::cli
