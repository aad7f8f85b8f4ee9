#pragma once
// Findings of an assessment and the one order in which issue lists leave the system.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/issue_codes.hpp"

namespace tovik {

struct Issue {
    std::string path;
    std::string code;
    std::string message;
};

using IssueList = std::vector<Issue>;

// Argument order is code, path, message; the record stores path, code, message.
Issue new_issue(IssueCode code, std::string path, std::string_view message);
// The same with the code given as its text.
Issue new_issue(std::string_view code, std::string path, std::string_view message);

// Byte order of path, then of code; the message takes no part. Returns <0, 0 or >0.
int issue_order(const Issue& a, const Issue& b);

// Stable sort by issue_order, then drop every issue repeating the path and code of the one kept before it.
IssueList normalise_issues(IssueList issues);

}  // namespace tovik
