#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"

namespace tovik {
namespace {

std::vector<std::string> issues_of(const AssessOutcome& outcome) {
    std::vector<std::string> out;
    for (const Issue& issue : outcome.issues()) {
        out.push_back(std::string(issue.path).append(" | ").append(issue.code).append(" | ").append(issue.message));
    }
    return out;
}

constexpr const char* valid_with_repeat = R"({
  "entry": "start",
  "output": "start",
  "nodes": [
    {"id": "start", "type": "task", "task": "first", "task": "work"}
  ]
})";

TEST(AssessText, RepeatedKeyInAnOtherwiseValidSpecification) {
    AssessOutcome outcome = assess_text(valid_with_repeat);
    ASSERT_TRUE(outcome.has_document());
    EXPECT_EQ(*outcome.document()->find("nodes")->as_array()[0].find_string("task"), "work");
    EXPECT_EQ(issues_of(outcome),
              std::vector<std::string>{"/nodes/0/task | JSON_DUPLICATE_KEY | object key \"task\" is repeated"});
}

TEST(AssessText, UnreadableTextGivesOnlyTheReaderIssue) {
    AssessOutcome outcome = assess_text(R"({"entry": "a", "entry": "b"} x)");
    EXPECT_FALSE(outcome.has_document());
    EXPECT_EQ(issues_of(outcome),
              std::vector<std::string>{" | JSON_PARSE | trailing characters at line 1 column 30"});
}

TEST(AssessText, ReaderAndCheckIssuesLeaveNormalised) {
    AssessOutcome outcome = assess_text(R"({"nodes": 1, "nodes": 2, "output": 1, "output": 2})");
    ASSERT_TRUE(outcome.has_document());
    std::vector<std::string> issues = issues_of(outcome);
    ASSERT_GE(issues.size(), 3u);
    EXPECT_TRUE(std::is_sorted(outcome.issues().begin(), outcome.issues().end(),
                               [](const Issue& a, const Issue& b) { return issue_order(a, b) < 0; }));
    EXPECT_EQ(std::count(issues.begin(), issues.end(), "/nodes | JSON_DUPLICATE_KEY | object key \"nodes\" is repeated"), 1);
    EXPECT_EQ(std::count(issues.begin(), issues.end(), "/output | JSON_DUPLICATE_KEY | object key \"output\" is repeated"), 1);
    EXPECT_EQ(std::count(issues.begin(), issues.end(), "/nodes | SCHEMA_TYPE | nodes must be an array"), 1);
}

// An outcome of issues alone leaves them normalised, as every outcome does, and holds no document.
TEST(AssessText, IssuesAloneLeaveNormalised) {
    const AssessOutcome outcome(IssueList{new_issue(issue_code::kJsonValue, "/b", "second"),
                                          new_issue(issue_code::kJsonValue, "/a", "first"),
                                          new_issue(issue_code::kJsonValue, "/b", "repeated")});
    EXPECT_FALSE(outcome.has_document());
    EXPECT_EQ(outcome.facts(), nullptr);
    EXPECT_EQ(issues_of(outcome), (std::vector<std::string>{"/a | JSON_VALUE | first", "/b | JSON_VALUE | second"}));
}

}  // namespace
}  // namespace tovik
