#include <iterator>
#include <utility>

#include "core/issue.hpp"
#include "core/json_parser.hpp"
#include "core/structural_fields.hpp"

namespace tovik {

AssessOutcome assess_text(std::string_view text) {
    ParseOutcome parsed = parse_json(text);
    AssessOutcome outcome;
    outcome.issues.reserve(parsed.issues.size());
    for (ParseIssue& problem : parsed.issues) {
        outcome.issues.push_back(new_issue(problem.code, std::move(problem.path), problem.message));
    }
    if (parsed.value) {
        // Repeated keys do not stop the checks: they see the value in which the last member won.
        IssueList checks = assess_value(*parsed.value);
        outcome.issues.insert(outcome.issues.end(), std::make_move_iterator(checks.begin()),
                              std::make_move_iterator(checks.end()));
        outcome.value = std::move(parsed.value);
    }
    outcome.issues = normalise_issues(std::move(outcome.issues));
    return outcome;
}

}  // namespace tovik
