/*
 * Checks assess_text, which reads JSON text and runs the specification checks, against the pieces
 * it is built from. An AssessOutcome holds an optional document plus the issues from reading and
 * checking, kept in the order normalise_issues gives. issues_of flattens them to "path | code |
 * message" lines so whole lists compare at once. A seeded generator writes texts crowded with
 * repeated keys, and assessed_with_every_repeat rebuilds their expected issues from parse_json and
 * assess_value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/json/reader.hpp"

namespace tovik {
namespace {

// The " | " separator keeps an empty path visible as a line starting with " | ".
std::vector<std::string> issues_of(const IssueList& issues) {
    std::vector<std::string> out;
    for (const Issue& issue : issues) {
        out.push_back(std::string(issue.path).append(" | ").append(issue.code).append(" | ").append(issue.message));
    }
    return out;
}

std::vector<std::string> issues_of(const AssessOutcome& outcome) { return issues_of(outcome.issues()); }

// The second "task" replaces the first, so the text is still a valid specification and the repeat
// is its only issue.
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
    // The last value given for a repeated key is the one kept.
    EXPECT_EQ(*outcome.document()->find("nodes")->as_array()[0].find_string("task"), "work");
    EXPECT_EQ(issues_of(outcome),
              std::vector<std::string>{"/nodes/0/task | JSON_DUPLICATE_KEY | object key \"task\" is repeated"});
}

TEST(AssessText, UnreadableTextGivesOnlyTheReaderIssue) {
    // The text does not read, so no document exists and no checks run. Even the repeated "entry"
    // goes unreported, and the one issue has an empty path. Column 30 is the "x", counting from 1.
    AssessOutcome outcome = assess_text(R"({"entry": "a", "entry": "b"} x)");
    EXPECT_FALSE(outcome.has_document());
    EXPECT_EQ(issues_of(outcome),
              std::vector<std::string>{" | JSON_PARSE | trailing characters at line 1 column 30"});
}

TEST(AssessText, ReaderAndCheckIssuesLeaveNormalised) {
    // The repeats come from the reader, and the SCHEMA_TYPE on nodes from the checks run on the
    // final value 2. After merging, each known line appears once.
    AssessOutcome outcome = assess_text(R"({"nodes": 1, "nodes": 2, "output": 1, "output": 2})");
    ASSERT_TRUE(outcome.has_document());
    std::vector<std::string> issues = issues_of(outcome);
    // The checks may add other issues for this text, so only a lower bound and exact counts of the
    // three known lines are asserted.
    ASSERT_GE(issues.size(), 3u);
    EXPECT_TRUE(std::is_sorted(outcome.issues().begin(), outcome.issues().end(),
                               [](const Issue& a, const Issue& b) { return issue_order(a, b) < 0; }));
    EXPECT_EQ(std::count(issues.begin(), issues.end(), "/nodes | JSON_DUPLICATE_KEY | object key \"nodes\" is repeated"), 1);
    EXPECT_EQ(std::count(issues.begin(), issues.end(), "/output | JSON_DUPLICATE_KEY | object key \"output\" is repeated"), 1);
    EXPECT_EQ(std::count(issues.begin(), issues.end(), "/nodes | SCHEMA_TYPE | nodes must be an array"), 1);
}

// An outcome of issues alone leaves them normalised, as every outcome does, and holds no document.
TEST(AssessText, IssuesAloneLeaveNormalised) {
    // The constructor normalises too: "/a" moves to the front and "repeated" goes as a later
    // JSON_VALUE at "/b".
    const AssessOutcome outcome(IssueList{new_issue(issue_code::kJsonValue, "/b", "second"),
                                          new_issue(issue_code::kJsonValue, "/a", "first"),
                                          new_issue(issue_code::kJsonValue, "/b", "repeated")});
    EXPECT_FALSE(outcome.has_document());
    EXPECT_EQ(outcome.facts(), nullptr);
    EXPECT_EQ(issues_of(outcome), (std::vector<std::string>{"/a | JSON_VALUE | first", "/b | JSON_VALUE | second"}));
}

// Texts full of repeated keys: several spellings of each key, runs of repeats,
// repeats at every depth and in objects read at one path, and some texts that
// then fail to read.
class RepeatingText {
public:
    // A fixed seed makes every run produce the same texts, so a failing text can be reproduced.
    explicit RepeatingText(unsigned seed) : random_(seed) {}

    // Wraps top-level members in braces. For three in eight texts (pick(8) giving 0, 1 or 2) it
    // spoils the end: trailing characters, the closing brace cut off, or ", }" in its place. With
    // no members, case 2 gives "{, }", which fails on the key.
    std::string make() {
        std::string text = "{";
        members(text, 0, true);
        text += "}";
        switch (pick(8)) {
            case 0: return text + " x";
            case 1: return text.substr(0, text.size() - 1);
            case 2: return text.substr(0, text.size() - 1) + ", }";
            default: return text;
        }
    }

private:
    // Uniform over 0 to n - 1. Callers pass only positive n, since n - 1 would wrap for zero.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    // Writes 0 to 6 members. Each member's key is repeated about one time in six, as a run of 1 to
    // 40, and each repeat picks a random spelling of that key. Since every spelling in a group
    // decodes to the same key, the reader must compare keys after unescaping.
    void members(std::string& text, int depth, bool top) {
        // Each inner vector holds spellings of one key.
        static const std::vector<std::vector<std::string>> top_keys = {
            {"entry", "\\u0065ntry"}, {"output", "outpu\\u0074"}, {"nodes", "\\u006Eodes"}, {"k", "\\u006b"}};
        static const std::vector<std::vector<std::string>> keys = {
            {"id", "\\u0069d"}, {"type"}, {"task", "t\\u0061sk"}, {"next"}, {"k", "\\u006b", "\\u006B"},
            {"a/b", "a\\/b", "a\\u002fb"}, {"~", "\\u007e"}, {""}};
        // At the top only specification fields and "k" appear. Inner objects draw on keys with
        // '/', '~' and the empty key, whose paths need pointer escaping.
        const auto& pool = top ? top_keys : keys;
        const std::size_t count = pick(7);
        const char* separator = "";
        for (std::size_t i = 0; i < count; ++i) {
            const auto& spellings = pool[pick(pool.size())];
            // One key in six gets a run of 1 + pick(40), that is 1 to 40 repeats.
            const std::size_t run = pick(6) == 0 ? 1 + pick(40) : 1;
            for (std::size_t r = 0; r < run; ++r) {
                text.append(separator).append("\"").append(spellings[pick(spellings.size())]).append("\": ");
                // The separator becomes ", " only after the first member is written, so no member
                // is preceded by a stray comma.
                separator = ", ";
                // A long run repeats plain values, so that the texts stay small.
                value(text, r < 2 ? depth + 1 : max_depth, spellings[0]);
            }
        }
    }

    // The key's first spelling decides. Under "nodes", three times in four, it writes an array of
    // 1 to 3 node objects. Each starts with fixed "id" and "type" members that random members may
    // repeat. Otherwise pick(6) gives a scalar for 0 to 2, an object for 3 or 4 and an array of
    // two objects for 5. At max_depth, pick(3) allows scalars only.
    void value(std::string& text, int depth, const std::string& key) {
        if (key == "nodes" && pick(4) != 0) {
            text += "[";
            const std::size_t count = 1 + pick(3);
            for (std::size_t i = 0; i < count; ++i) {
                text.append(i == 0 ? "" : ", ").append(R"({"id": "a", "type": "task", )");
                members(text, depth + 1, false);
                text += "}";
            }
            text += "]";
            return;
        }
        switch (depth >= max_depth ? pick(3) : pick(6)) {
            case 0: text += "\"a\""; return;
            case 1: text += std::to_string(pick(3)); return;
            case 2: text += "null"; return;
            case 3:
            case 4:
                text += "{";
                members(text, depth, false);
                text += "}";
                return;
            default:
                text += "[{";
                members(text, depth, false);
                text += "}, {";
                members(text, depth, false);
                text += "}]";
                return;
        }
    }

    // Depth at which value writes only scalars, which bounds how deep generated texts nest.
    static constexpr int max_depth = 4;
    std::mt19937 random_;
};

// The assessment with every repeat of a key reported, then normalised.
IssueList assessed_with_every_repeat(std::string_view text) {
    ParseOutcome parsed = parse_json(text);
    IssueList issues;
    // Reader issues go first and check issues after. normalise_issues then sorts and thins them,
    // so the order of appending does not show.
    for (const ParseIssue& problem : parsed.issues()) issues.push_back(new_issue(problem.code, problem.path, problem.message));
    // Checks run only on a document, as with an outcome whose text failed to read.
    if (parsed.document()) {
        IssueList checks = assess_value(*parsed.document());
        issues.insert(issues.end(), checks.begin(), checks.end());
    }
    return normalise_issues(std::move(issues));
}

TEST(AssessText, RepeatedKeysLeaveTheIssuesOfEveryRepeatNormalised) {
    RepeatingText texts(20261216);
    for (int round = 0; round < 500; ++round) {
        const std::string text = texts.make();
        // However assess_text reports repeats, its normalised lines must equal those built from
        // every repeat.
        const std::vector<std::string> expected = issues_of(assessed_with_every_repeat(text));
        AssessOutcome viewed = assess_text(std::string_view(text));
        EXPECT_EQ(issues_of(viewed), expected) << text;
        // An owning temporary string and a borrowed view must give the same lines.
        EXPECT_EQ(issues_of(assess_text(std::string(text))), expected) << text;
        // Whether a document exists must follow parse_json alone, unchanged by the checks.
        EXPECT_EQ(viewed.has_document(), parse_json(text).has_document()) << text;
    }
}

TEST(AssessText, OneKeyRepeatedManyTimes) {
    // A valid specification followed by 100000 copies of "k": 1. However many repeats there are,
    // normalising leaves one line per code at /k.
    std::string text = R"({"entry": "a", "output": "a", "nodes": [{"id": "a", "type": "task", "task": "t"}])";
    for (int i = 0; i < 100000; ++i) text += R"(, "k": 1)";
    text += "}";
    EXPECT_EQ(issues_of(assess_text(text)),
              (std::vector<std::string>{"/k | JSON_DUPLICATE_KEY | object key \"k\" is repeated",
                                        "/k | SCHEMA_UNKNOWN | unknown property"}));
}

}  // namespace
}  // namespace tovik
