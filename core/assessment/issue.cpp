/*
 * Builds issue records and puts lists into their single output order: sorted by path, then by
 * code, with repeats of a path and code pair collapsed to the first one.
 */
#include "core/assessment/issue.hpp"

#include <algorithm>
#include <utility>

namespace tovik {

Issue new_issue(IssueCode code, std::string path, std::string_view message) {
    return Issue{std::move(path), std::string(issue_code_name(code)), std::string(message)};
}

Issue new_issue(std::string_view code, std::string path, std::string_view message) {
    return Issue{std::move(path), std::string(code), std::string(message)};
}

int issue_order(const Issue& a, const Issue& b) {
    // std::string compares as unsigned bytes (char_traits<char> orders by unsigned char).
    int by_path = a.path.compare(b.path);
    // The result is reduced to -1, 0 or 1, because std::string::compare may return any negative or
    // positive value.
    if (by_path != 0) return by_path < 0 ? -1 : 1;
    int by_code = a.code.compare(b.code);
    return by_code < 0 ? -1 : (by_code > 0 ? 1 : 0);
}

IssueList normalise_issues(IssueList issues) {
    // A list of fewer than two issues is already ordered and free of repeats.
    if (issues.size() < 2) return issues;
    std::stable_sort(issues.begin(), issues.end(),
                     [](const Issue& a, const Issue& b) { return issue_order(a, b) < 0; });
    // Because the sort was stable, the issue kept from each run is the one appended first, and its
    // message is the one reported. For example, two kSchemaType issues at "/nodes/0" with
    // different messages leave only the earlier one.
    auto kept_end = std::unique(issues.begin(), issues.end(), [](const Issue& kept, const Issue& next) {
        return kept.path == next.path && kept.code == next.code;
    });
    issues.erase(kept_end, issues.end());
    return issues;
}

}  // namespace tovik
