#pragma once
// The three assessment reports and their escapes.
#include <optional>
#include <string>
#include <string_view>

#include "core/assessment/issue.hpp"

namespace tovik {

enum class ReportFormat { Text, Junit, Github };

std::string render_text(const IssueList& issues);
std::string render_junit_xml(const IssueList& issues);
std::string render_github_annotations(const IssueList& issues, std::optional<std::string_view> source);
// The report in the chosen format; `source` names the file in GitHub annotations.
std::string render_report(const IssueList& issues, ReportFormat format, std::string_view source);
std::string github_annotation_line(std::optional<std::string_view> source, const Issue& issue);
std::string escape_xml(std::string_view text);
std::string escape_workflow_command(std::string_view text);
std::string flatten_line_breaks(std::string_view text);

}  // namespace tovik
