/*
 * Checks the issue helpers against tables. new_issue must store its three fields. issue_order must
 * rank by path and then code, as unsigned bytes. normalise_issues must sort and keep only the
 * first issue of each path and code. quote_text must turn text into a double-quoted literal. Rows
 * of PathCode become an IssueList through make, and render turns each issue back into one "path
 * code message" string, so each table compares plain strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assessment/issue.hpp"
#include "core/json/quoting.hpp"

namespace tovik {
namespace {

// One table row. Fields run path, code, message, while new_issue takes the code first, so rows
// must not be passed to it positionally.
struct PathCode {
    std::string path;
    std::string code;
    std::string message;
};

// Keeps the rows' input order and swaps path and code into new_issue's argument order.
// normalise_issues therefore sees duplicates in the order they are written.
IssueList make(const std::vector<PathCode>& rows) {
    IssueList issues;
    for (const PathCode& row : rows) issues.push_back(new_issue(row.code, row.path, row.message));
    return issues;
}

// An empty path leaves a leading space, which is why the "paths as bytes" row expects "
// JSON_DUPLICATE_KEY c".
std::vector<std::string> render(const IssueList& issues) {
    std::vector<std::string> out;
    for (const Issue& issue : issues) out.push_back(issue.path + " " + issue.code + " " + issue.message);
    return out;
}

TEST(NewIssue, StoresPathCodeMessage) {
    Issue issue = new_issue("GRAPH_CYCLE", "/nodes/0", "a message");
    EXPECT_EQ(issue.path, "/nodes/0");
    EXPECT_EQ(issue.code, "GRAPH_CYCLE");
    EXPECT_EQ(issue.message, "a message");
}

TEST(IssueOrder, ComparesPathThenCodeAsBytes) {
    struct Case {
        PathCode a;
        PathCode b;
        int expected;
    };
    // expected is the sign of issue_order(a, b). The empty path sorts first whatever its code.
    // "/nodes/10" precedes "/nodes/2" because '1' < '2' byte by byte. A path sorts before any
    // longer path it starts. Codes only break ties, and messages never count, so "one" and "two"
    // compare equal. In the last row, byte 0xC3 is above 'z' only when bytes compare unsigned.
    const std::vector<Case> cases = {
        {{"", "Z", ""}, {"/a", "A", ""}, -1},
        {{"/entry", "X", ""}, {"/nodes", "X", ""}, -1},
        {{"/nodes/10", "X", ""}, {"/nodes/2", "X", ""}, -1},
        {{"/nodes", "X", ""}, {"/nodes/0", "A", ""}, -1},
        {{"/a", "SCHEMA_UNKNOWN", ""}, {"/a", "SCHEMA_REQUIRED", ""}, 1},
        {{"/a", "X", "one"}, {"/a", "X", "two"}, 0},
        {{"/\xc3\xa9", "X", ""}, {"/z", "X", ""}, 1},  // bytes compare unsigned
    };
    for (const Case& c : cases) {
        Issue a = new_issue(c.a.code, c.a.path, c.a.message);
        Issue b = new_issue(c.b.code, c.b.path, c.b.message);
        EXPECT_EQ(issue_order(a, b), c.expected) << c.a.path << " " << c.b.path;
        // Checking the swapped call against the negated result holds the order antisymmetric for
        // every row.
        EXPECT_EQ(issue_order(b, a), -c.expected) << c.a.path << " " << c.b.path;
    }
}

TEST(NormaliseIssues, SortsStablyAndKeepsTheFirstOfEachPathAndCode) {
    struct Case {
        const char* name;
        std::vector<PathCode> input;
        std::vector<std::string> expected;
    };
    // Output is sorted by path and then code. Among issues sharing both, the earliest in input
    // keeps its message. In "same code other path kept", "/b X 4" goes as a later repeat of "/b X
    // 1", while "/a X 3" stays because its twin sits at another path.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one", {{"/b", "X", "m"}}, {"/b X m"}},
        {"paths as bytes",
         {{"/nodes/2", "SCHEMA_TYPE", "a"}, {"/nodes/10", "SCHEMA_TYPE", "b"}, {"", "JSON_DUPLICATE_KEY", "c"}},
         {" JSON_DUPLICATE_KEY c", "/nodes/10 SCHEMA_TYPE b", "/nodes/2 SCHEMA_TYPE a"}},
        {"codes within a path",
         {{"/n", "SCHEMA_UNKNOWN", "u"}, {"/n", "SCHEMA_REQUIRED", "r"}},
         {"/n SCHEMA_REQUIRED r", "/n SCHEMA_UNKNOWN u"}},
        {"first message survives",
         {{"/n", "X", "first"}, {"/n", "X", "second"}, {"/n", "X", "third"}},
         {"/n X first"}},
        {"duplicates apart",
         {{"/a", "X", "1"}, {"/b", "X", "2"}, {"/a", "X", "3"}},
         {"/a X 1", "/b X 2"}},
        {"same code other path kept",
         {{"/b", "X", "1"}, {"/a", "Y", "2"}, {"/a", "X", "3"}, {"/b", "X", "4"}},
         {"/a X 3", "/a Y 2", "/b X 1"}},
    };
    // make preserves input order, so which message survives each duplicate shows the sort is
    // stable.
    for (const Case& c : cases) EXPECT_EQ(render(normalise_issues(make(c.input))), c.expected) << c.name;
}

TEST(QuoteText, Table) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"plain id-1.x", R"("plain id-1.x")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"it's", R"("it's")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
        {"a b", R"("a b")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"e\xcc\x81", R"("e\u{301}")"},            // combining acute accent (Mn)
        {"\xe2\x83\x9d", R"("\u{20dd}")"},          // enclosing circle (Me)
        {"\xc2\x85\xc2\xa0", R"("\u{85}\u{a0}")"},  // Cc, then no-break space (Zs)
        {"\xc2\xad", R"("\u{ad}")"},                // soft hyphen (Cf)
        {"\xe2\x80\x8b\xe2\x80\x8d", R"("\u{200b}\u{200d}")"},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u{2028}\u{2029}")"},  // Zl, Zp
        {"\xe3\x80\x80", R"("\u{3000}")"},          // ideographic space (Zs)
        {"\xef\xbb\xbf", R"("\u{feff}")"},          // byte-order mark (Cf)
        {"\xee\x80\x80\xf4\x8f\xbf\xbd", R"("\u{e000}\u{10fffd}")"},  // private use (Co)
        {"\xcd\xb8\xef\xbf\xbf", R"("\u{378}\u{ffff}")"},  // unassigned (Cn)
        {"\xf3\xa0\x80\x81", R"("\u{e0001}")"},     // language tag (Cf)
        {"\xf3\xa0\x84\x80", R"("\u{e0100}")"},     // variation selector 17 (Mn)
        {"\xe0\xa4\x95", "\"\xe0\xa4\x95\""},       // Devanagari KA (Lo)
    };
    for (const Case& c : cases) EXPECT_EQ(quote_text(c.text), c.expected) << c.expected;
}

TEST(QuoteText, MalformedUtf8NeverOverruns) {
    // The inputs cover a byte that can never start a sequence, sequences cut short, an overlong
    // form, an encoded surrogate, a value above the Unicode range and a stray continuation byte.
    const std::vector<std::string> inputs = {"\xff", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xc0\x80",
                                             "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80z"};
    for (const std::string& input : inputs) {
        std::string quoted = quote_text(input);
        // Only the enclosing quotes are checked per input. Getting a well-formed result without
        // reading past the input is the point.
        EXPECT_EQ(quoted.front(), '"');
        EXPECT_EQ(quoted.back(), '"');
    }
    // A stray continuation byte is replaced by a three-byte sequence, and the bytes on either side
    // stay as they were.
    EXPECT_EQ(quote_text("a\x80z"), "\"a\xef\xbf\xbdz\"");
}

}  // namespace
}  // namespace tovik
