/*
 * Defines the tovik command line and turns a parse result into a CliCommand. The report formats
 * listed in kFormats supply the names, the possible values and the value check of --format, and
 * parse_format uses them both to accept a name and to build the refusal with a close suggestion.
 * parse_command_line parses the arguments against Cli(), passes any ParseFailure on unchanged, and
 * builds Schema, Diagram or Assess from the first subcommand. The format is parsed again there,
 * and a refusal at that point, or a subcommand with no match, ends in internal_stop.
 */
#include "cli/internal/definition.hpp"

#include <array>
#include <utility>

#include "core/json/internal_error.hpp"

namespace tovik::cli {

namespace {

// Their order sets the order of the possible values and of the names listed in a refusal.
constexpr std::array<ReportFormat, 3> kFormats = {ReportFormat::Text, ReportFormat::Junit, ReportFormat::Github};

// The display form of --format in value failures.
constexpr std::string_view kFormatArgument = "--format <FORMAT>";

std::vector<std::string> format_names() {
    std::vector<std::string> names;
    for (ReportFormat format : kFormats) names.emplace_back(format_name(format));
    return names;
}

// The default of --format, worked out once and kept.
const std::string& default_format_text() {
    // A function-local static, built on the first call and reused after.
    static const std::string text(format_name(ReportFormat::Text));
    return text;
}

// Keeps only the refusal; a known format yields nothing, and the parsed value is thrown away here.
std::optional<InvalidValue> check_format(std::string_view text) {
    auto parsed = parse_format(text);
    if (auto* refused = std::get_if<InvalidValue>(&parsed)) return std::move(*refused);
    return std::nullopt;
}

Arg specification_argument(std::string help) {
    Arg arg;
    arg.id = "specification";
    arg.help = std::move(help);
    arg.value_name = "SPECIFICATION";
    arg.required = true;
    arg.allow_empty = false;
    return arg;
}

Arg format_argument() {
    Arg arg;
    arg.id = "format";
    arg.help = "Report format written to stdout";
    arg.value_name = "FORMAT";
    arg.short_name = 'f';
    arg.long_name = "format";
    arg.default_value = default_format_text();
    arg.possible_values = format_names();
    // Uses the same rule as parse_format, which parse_command_line applies again to the chosen
    // value.
    arg.check = check_format;
    return arg;
}

}  // namespace

std::string_view format_name(ReportFormat format) {
    switch (format) {
        case ReportFormat::Text: return "text";
        case ReportFormat::Junit: return "junit";
        case ReportFormat::Github: return "github";
    }
    // Reached only for a value outside the listed enumerators, which then names as "text".
    return "text";
}

std::variant<ReportFormat, InvalidValue> parse_format(std::string_view text) {
    for (ReportFormat format : kFormats)
        if (format_name(format) == text) return format;
    std::vector<std::string> names = format_names();
    std::optional<std::string> suggestion = most_similar(text, names);
    // The refusal carries the rejected text, every accepted name, the argument's display form and
    // the suggestion when one was found.
    return InvalidValue{std::string(text), std::move(names), std::string(kFormatArgument), std::move(suggestion)};
}

Command Cli() {
    Command schema;
    schema.name = "schema";
    schema.about = "Write the structural routing specification schema";

    Command assess;
    assess.name = "assess";
    assess.about = "Assess one routing specification";
    assess.args = {specification_argument("JSON routing specification to assess"), format_argument()};
    assess.groups = {ArgGroup{"Assess", {"specification", "format"}, false, true}};

    Command diagram;
    diagram.name = "diagram";
    diagram.about = "Render one routing specification as a Markdown workflow graph";
    diagram.args = {specification_argument("JSON routing specification to render")};
    diagram.groups = {ArgGroup{"Diagram", {"specification"}, false, true}};

    Command cli;
    cli.name = "tovik";
    cli.version = TOVIK_VERSION;
    cli.about = "Work with Tovik routing specifications";
    cli.subcommand_required = true;
    cli.help_on_empty = true;
    cli.groups = {ArgGroup{"Cli", {}, false, true}};
    cli.subcommands = {std::move(schema), std::move(assess), std::move(diagram)};
    return cli;
}

std::variant<CliCommand, ParseFailure> parse_command_line(const std::vector<std::string>& args) {
    using Outcome = std::variant<CliCommand, ParseFailure>;
    ParseResult result = parse(Cli(), args);
    if (auto* failure = std::get_if<ParseFailure>(&result)) return std::move(*failure);
    Matches& matches = std::get<Matches>(result);
    // No subcommand leaves chosen empty, which matches no name and reaches internal_stop.
    const std::string chosen = matches.subcommands.empty() ? std::string() : matches.subcommands.front();
    // Built in place: the command is never copied through a temporary variant.
    if (chosen == "schema") return Outcome(std::in_place_index<0>, std::in_place_type<Schema>);
    if (chosen == "diagram") {
        return Outcome(std::in_place_index<0>, std::in_place_type<Diagram>, Diagram{matches.values.at("specification")});
    }
    if (chosen == "assess") {
        // The format argument has a default and the same check, so its value is expected to parse
        // here.
        auto format = parse_format(matches.values.at("format"));
        if (!std::holds_alternative<ReportFormat>(format)) internal_stop("parsed format is a report format");
        return Outcome(std::in_place_index<0>, std::in_place_type<Assess>,
                       Assess{matches.values.at("specification"), std::get<ReportFormat>(format)});
    }
    internal_stop("parsed command names a subcommand");
}

}  // namespace tovik::cli
