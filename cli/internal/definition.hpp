#pragma once
// The definition of the tovik command line and the command it parses to.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/internal/parser.hpp"
#include "core/assessment/reports.hpp"

namespace tovik::cli {

struct Schema {};

struct Assess {
    std::string specification;
    ReportFormat format = ReportFormat::Text;
};

struct Diagram {
    std::string specification;
};

using CliCommand = std::variant<Schema, Assess, Diagram>;

// The whole definition, built afresh for each parse.
Command Cli();

// The name of a report format on the command line.
std::string_view format_name(ReportFormat format);

// The value parser of --format: exact, case-sensitive names only.
std::variant<ReportFormat, InvalidValue> parse_format(std::string_view text);

// Parses an argument list (program path first) against Cli().
std::variant<CliCommand, ParseFailure> parse_command_line(const std::vector<std::string>& args);

}  // namespace tovik::cli
