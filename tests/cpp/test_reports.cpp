/*
 * Checks the three issue reports, plain text, JUnit XML and GitHub workflow-command annotations,
 * along with their escape helpers. XmlChecker is a single-pass well-formedness scanner: failure()
 * checks every character first, then the prolog, then exactly one root element through element(),
 * and returns either an empty string or the first error with its byte offset. Every JUnit document
 * a test compares passes through junit(), so each expected string is also proved well-formed. The
 * tables cover empty, single and several-issue lists and the characters each format must escape or
 * replace.
 */
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/assessment/reports.hpp"

namespace tovik {
namespace {

// A small XML 1.0 well-formedness check, enough for the documents these reports write:
// legal characters only, the prolog, one root element, matching tags, quoted attributes
// without "<", unique attribute names, and "&" only as a predefined or character reference.
class XmlChecker {
public:
    // doc_ is only a view, so the text must outlive the checker.
    explicit XmlChecker(std::string_view doc) : doc_(doc) {}

    // pos_ advances and is never reset, so each checker is meant for one call.
    std::string failure() {
        if (!legal_characters()) return error_;
        // The prolog is only required to start with "<?xml" and end at the next "?>"; its contents
        // are not parsed.
        if (!skip_literal("<?xml") || (pos_ = doc_.find("?>", pos_)) == std::string_view::npos) return "no prolog";
        pos_ += 2;
        skip_blanks();
        if (!element()) return error_;
        skip_blanks();
        if (pos_ != doc_.size()) return "content after the root element";
        return "";
    }

private:
    // Records the reason at the current pos_ and returns false, so callers can return fail(...)
    // directly.
    bool fail(std::string why) {
        error_ = std::move(why) + " at byte " + std::to_string(pos_);
        return false;
    }

    bool legal_characters() {
        for (std::size_t i = 0; i < doc_.size();) {
            auto byte = static_cast<unsigned char>(doc_[i]);
            std::uint32_t code = byte;
            // The sequence length comes from the lead byte alone; a continuation byte in lead
            // position, 0x80 to 0xBF, gives 0 and fails.
            std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
            // pos_ is moved to the offending byte so the message points at it.
            if (length == 0 || i + length > doc_.size()) return pos_ = i, fail("bad UTF-8");
            if (length > 1) {
                // The mask keeps the lead byte's payload bits: for a three-byte lead, 0xFF >> 4
                // keeps the low four.
                code = byte & (0xFF >> (length + 1));
                for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (doc_[i + k] & 0x3F);
            }
            // These are the XML 1.0 character ranges; U+FFFE and U+FFFF fall outside them.
            bool legal = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
            if (!legal) return pos_ = i, fail("character not allowed in XML");
            i += length;
        }
        return true;
    }

    bool skip_literal(std::string_view literal) {
        if (doc_.substr(pos_, literal.size()) != literal) return false;
        pos_ += literal.size();
        return true;
    }

    void skip_blanks() {
        while (pos_ < doc_.size() && std::string_view(" \t\r\n").find(doc_[pos_]) != std::string_view::npos) ++pos_;
    }

    // Names are ASCII only: a letter, "_" or ":" first, then also digits, "-" and "."; nullopt
    // when none is there.
    std::optional<std::string> name() {
        std::size_t start = pos_;
        auto name_char = [&](char c, bool first) {
            return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
                   (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'));
        };
        while (pos_ < doc_.size() && name_char(doc_[pos_], pos_ == start)) ++pos_;
        if (pos_ == start) return std::nullopt;
        return std::string(doc_.substr(start, pos_ - start));
    }

    // Accepts the five predefined entities and "#" followed only by decimal digits, such as
    // "&#9;".
    bool reference() {  // at "&"
        std::size_t end = doc_.find(';', pos_);
        if (end == std::string_view::npos) return fail("unterminated reference");
        std::string_view body = doc_.substr(pos_ + 1, end - pos_ - 1);
        static const std::set<std::string_view> kNamed{"amp", "lt", "gt", "quot", "apos"};
        bool numeric = body.size() > 1 && body[0] == '#' &&
                       body.find_first_not_of("0123456789", 1) == std::string_view::npos;
        if (!kNamed.contains(body) && !numeric) return fail("bad reference");
        pos_ = end + 1;
        return true;
    }

    // Reads the name and attributes after "<" and reports through tag and empty whether the tag
    // ended with "/>"; seen rejects a repeated attribute name.
    bool start_tag(std::string& tag, bool& empty) {  // after "<"
        std::optional<std::string> tag_name = name();
        if (!tag_name) return fail("bad element name");
        tag = *tag_name;
        std::set<std::string> seen;
        for (;;) {
            std::size_t before = pos_;
            skip_blanks();
            if (skip_literal("/>")) return empty = true, true;
            if (skip_literal(">")) return empty = false, true;
            // Neither a blank nor a tag end was consumed, so the next attribute would run straight
            // on from the previous one.
            if (pos_ == before) return fail("attributes must be separated by blanks");
            std::optional<std::string> attribute = name();
            if (!attribute || !seen.insert(*attribute).second) return fail("bad or repeated attribute");
            if (!skip_literal("=\"")) return fail("attribute value must be double-quoted");
            while (pos_ < doc_.size() && doc_[pos_] != '"') {
                if (doc_[pos_] == '<') return fail("\"<\" in an attribute value");
                if (doc_[pos_] == '&') {
                    if (!reference()) return false;
                } else {
                    ++pos_;
                }
            }
            if (!skip_literal("\"")) return fail("unterminated attribute value");
        }
    }

    // Nested elements are tracked on an explicit stack rather than by recursion; text is skipped
    // byte by byte except for references and "]]>".
    bool element() {
        if (!skip_literal("<")) return fail("expected the root element");
        std::vector<std::string> open;  // explicit stack of open elements
        std::string tag;
        bool empty = false;
        if (!start_tag(tag, empty)) return false;
        if (!empty) open.push_back(tag);
        while (!open.empty()) {
            // Running out of input with an element open fails, naming the innermost one.
            if (pos_ >= doc_.size()) return fail("unclosed element " + open.back());
            if (skip_literal("</")) {
                std::optional<std::string> closing = name();
                // The end tag's name must match the top of the stack and be closed by ">".
                if (!closing || *closing != open.back() || !skip_literal(">")) return fail("mismatched end tag");
                open.pop_back();
            } else if (skip_literal("<")) {
                if (!start_tag(tag, empty)) return false;
                if (!empty) open.push_back(tag);
            } else if (doc_[pos_] == '&') {
                if (!reference()) return false;
            } else if (skip_literal("]]>")) {
                return fail("\"]]>\" in text");
            } else {
                ++pos_;
            }
        }
        return true;
    }

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Every JUnit document a test looks at goes through here.
std::string junit(const IssueList& issues) {
    // A well-formedness failure prints the whole document, and the document is still returned for
    // the caller's own comparison.
    std::string doc = render_junit_xml(issues);
    EXPECT_EQ(XmlChecker(doc).failure(), "") << doc;
    return doc;
}

TEST(XmlChecker, RejectsWhatConsumersReject) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The good document uses an attribute, an empty element and both kinds of reference; each bad
    // one breaks a single rule: a control character, a bare "&", crossed tags, "<" in an
    // attribute, a repeated attribute, an unclosed root, two roots, a character outside the XML
    // ranges, and an entity XML does not predefine.
    EXPECT_EQ(XmlChecker(head + "<a b=\"x\"><c/>t&amp;&#9;</a>").failure(), "");
    for (std::string bad : {"<a>\x01</a>", "<a>&</a>", "<a><b></a></b>", "<a b=\"<\"/>", "<a b=\"1\" b=\"2\"/>",
                            "<a>", "<a/><b/>", "<a>\xEF\xBF\xBF</a>", "<a>&nbsp;</a>"}) {
        EXPECT_NE(XmlChecker(head + bad).failure(), "") << bad;
    }
}

// An empty list is one passing testcase named "valid"; annotations are empty whether or not a
// source is given.
TEST(Reports, EmptyList) {
    const IssueList none;
    EXPECT_EQ(render_text(none), "Tovik assessment valid\n");
    const std::string doc = junit(none);
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<testsuite name=\"tovik-assessment\" tests=\"1\" failures=\"0\">"
              "<testcase name=\"valid\"/>"
              "</testsuite>");
    EXPECT_EQ(doc.size(), 132u);
    EXPECT_EQ(render_github_annotations(none, std::nullopt), "");
    EXPECT_EQ(render_github_annotations(none, "flow.json"), "");
}

struct OneIssueCase {
    const char* name;
    Issue issue;
    std::string text;
    std::string junit_case;  // the one <testcase> element
    std::string annotation;  // without a source
};

TEST(Reports, OneIssueInEachFormat) {
    // Text prints code, path ("/" when empty) and message, turning "\r" and "\n" in the message
    // into spaces but keeping them in the path; JUnit names the testcase by code and path, escapes
    // markup and replaces controls other than tab, line feed and carriage return; annotations
    // write the message, then " at " and the path, percent-encoding line breaks, "%", ":" and ",".
    const std::vector<OneIssueCase> cases = {
        {"empty path", {"", "JSON_PARSE", "m"},
         "JSON_PARSE /: m\n",
         "<testcase name=\"JSON_PARSE \"><failure type=\"JSON_PARSE\" message=\"m\">m</failure></testcase>",
         "::error title=JSON_PARSE::m at /\n"},
        {"line breaks", {"/nodes/0", "SCHEMA_TYPE", "a\r\nb"},
         "SCHEMA_TYPE /nodes/0: a  b\n",
         "<testcase name=\"SCHEMA_TYPE /nodes/0\"><failure type=\"SCHEMA_TYPE\" message=\"a\r\nb\">a\r\nb</failure>"
         "</testcase>",
         "::error title=SCHEMA_TYPE::a%0D%0Ab at /nodes/0\n"},
        {"markup", {"/nodes/1/id", "ID_INVALID", "x < y & 'z' \"q\" >"},
         "ID_INVALID /nodes/1/id: x < y & 'z' \"q\" >\n",
         "<testcase name=\"ID_INVALID /nodes/1/id\"><failure type=\"ID_INVALID\" "
         "message=\"x &lt; y &amp; &apos;z&apos; &quot;q&quot; &gt;\">x &lt; y &amp; &apos;z&apos; &quot;q&quot; &gt;"
         "</failure></testcase>",
         "::error title=ID_INVALID::x < y & 'z' \"q\" > at /nodes/1/id\n"},
        {"workflow command characters", {"/a:b,c%", "GRAPH_CYCLE", "100% sure: a, b"},
         "GRAPH_CYCLE /a:b,c%: 100% sure: a, b\n",
         "<testcase name=\"GRAPH_CYCLE /a:b,c%\"><failure type=\"GRAPH_CYCLE\" message=\"100% sure: a, b\">"
         "100% sure: a, b</failure></testcase>",
         "::error title=GRAPH_CYCLE::100%25 sure%3A a%2C b at /a%3Ab%2Cc%25\n"},
        {"line break in the path stays in the text report", {"/inputs/a\nb", "FLOW_UNKNOWN", "m"},
         "FLOW_UNKNOWN /inputs/a\nb: m\n",
         "<testcase name=\"FLOW_UNKNOWN /inputs/a\nb\"><failure type=\"FLOW_UNKNOWN\" message=\"m\">m</failure>"
         "</testcase>",
         "::error title=FLOW_UNKNOWN::m at /inputs/a%0Ab\n"},
        {"controls other than tab, line feed and carriage return", {"/k\x01", "SCHEMA_UNKNOWN", std::string("\x00\t\x0b\x0c\x1f", 5)},
         "SCHEMA_UNKNOWN /k\x01: " + std::string("\x00\t\x0b\x0c\x1f\n", 6),
         "<testcase name=\"SCHEMA_UNKNOWN /k\xEF\xBF\xBD\"><failure type=\"SCHEMA_UNKNOWN\" "
         "message=\"\xEF\xBF\xBD\t\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\">"
         "\xEF\xBF\xBD\t\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</failure></testcase>",
         "::error title=SCHEMA_UNKNOWN::" + std::string("\x00\t\x0b\x0c\x1f", 5) + " at /k\x01\n"},
    };
    // The document head for exactly one failing issue.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<testsuite name=\"tovik-assessment\" tests=\"1\" failures=\"1\">";
    for (const OneIssueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IssueList issues{c.issue};
        EXPECT_EQ(render_text(issues), c.text);
        EXPECT_EQ(junit(issues), head + c.junit_case + "</testsuite>");
        EXPECT_EQ(render_github_annotations(issues, std::nullopt), c.annotation);
        // github_annotation_line gives the same line as rendering a one-issue list.
        EXPECT_EQ(github_annotation_line(std::nullopt, c.issue), c.annotation);
    }
}

TEST(Reports, AnnotationSource) {
    const Issue issue{"", "JSON_PARSE", "m"};
    // No source omits file=, an empty one still writes "file=", and ":" and "," in the source are
    // encoded while backslashes stay.
    const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases = {
        {std::nullopt, "::error title=JSON_PARSE::m at /\n"},
        {"", "::error title=JSON_PARSE,file=::m at /\n"},
        {"C:\\work\\flow,1.json", "::error title=JSON_PARSE,file=C%3A\\work\\flow%2C1.json::m at /\n"},
    };
    for (const auto& [source, line] : cases) {
        EXPECT_EQ(github_annotation_line(source, issue), line);
        EXPECT_EQ(render_github_annotations({issue}, source), line);
    }
}

// Output keeps list order: /nodes/10 before /nodes/2 shows there is no sorting.
TEST(Reports, SeveralIssuesInListOrder) {
    const IssueList issues = {
        {"", "SCHEMA_REQUIRED", "required property \"entry\" is missing"},
        {"/nodes/10", "SCHEMA_TYPE", "node must be an object"},
        {"/nodes/2", "ID_INVALID", "identifier has invalid syntax"},
    };
    EXPECT_EQ(render_text(issues),
              "SCHEMA_REQUIRED /: required property \"entry\" is missing\n"
              "SCHEMA_TYPE /nodes/10: node must be an object\n"
              "ID_INVALID /nodes/2: identifier has invalid syntax\n");
    EXPECT_EQ(junit(issues),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<testsuite name=\"tovik-assessment\" tests=\"3\" failures=\"3\">"
              "<testcase name=\"SCHEMA_REQUIRED \"><failure type=\"SCHEMA_REQUIRED\" "
              "message=\"required property &quot;entry&quot; is missing\">"
              "required property &quot;entry&quot; is missing</failure></testcase>"
              "<testcase name=\"SCHEMA_TYPE /nodes/10\"><failure type=\"SCHEMA_TYPE\" "
              "message=\"node must be an object\">node must be an object</failure></testcase>"
              "<testcase name=\"ID_INVALID /nodes/2\"><failure type=\"ID_INVALID\" "
              "message=\"identifier has invalid syntax\">identifier has invalid syntax</failure></testcase>"
              "</testsuite>");
    EXPECT_EQ(render_github_annotations(issues, "s.json"),
              "::error title=SCHEMA_REQUIRED,file=s.json::required property \"entry\" is missing at /\n"
              "::error title=SCHEMA_TYPE,file=s.json::node must be an object at /nodes/10\n"
              "::error title=ID_INVALID,file=s.json::identifier has invalid syntax at /nodes/2\n");
}

TEST(Reports, CountsAreDecimal) {
    // Twelve copies check that two-digit counts are written in decimal.
    const IssueList issues(12, Issue{"/x", "SCHEMA_TYPE", "m"});
    EXPECT_TRUE(junit(issues).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                          "<testsuite name=\"tovik-assessment\" tests=\"12\" failures=\"12\">"));
}

struct EscapeCase {
    std::string input;
    std::string xml;
    std::string workflow;
    std::string flat;
};

// Each input goes through all three helpers; "\r\n\n\r" flattens to four spaces because each break
// character becomes one space, with no pairing of "\r\n".
TEST(Reports, Escapes) {
    const std::vector<EscapeCase> cases = {
        {"", "", "", ""},
        {"plain text", "plain text", "plain text", "plain text"},
        // The first replacement's output is not escaped again.
        {"&lt; %3A", "&amp;lt; %3A", "&lt; %253A", "&lt; %3A"},
        {"<a href='x'>\"", "&lt;a href=&apos;x&apos;&gt;&quot;", "<a href='x'>\"", "<a href='x'>\""},
        {"a:b,c%d", "a:b,c%d", "a%3Ab%2Cc%25d", "a:b,c%d"},
        {"\r\n\n\r", "\r\n\n\r", "%0D%0A%0A%0D", "    "},
        {"\t|\x7f|\xC3\xA9", "\t|\x7f|\xC3\xA9", "\t|\x7f|\xC3\xA9", "\t|\x7f|\xC3\xA9"},
        {std::string("\x00\x08\x0b\x0c\x0e\x1f", 6),
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         std::string("\x00\x08\x0b\x0c\x0e\x1f", 6), std::string("\x00\x08\x0b\x0c\x0e\x1f", 6)},
        // U+FFFE and U+FFFF become U+FFFD in XML only; U+FFFD, U+FFFC and U+1FFFE are XML characters.
        {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD\xEF\xBF\xBC\xF0\x9F\xBF\xBE",
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBC\xF0\x9F\xBF\xBE",
         "\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD\xEF\xBF\xBC\xF0\x9F\xBF\xBE",
         "\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD\xEF\xBF\xBC\xF0\x9F\xBF\xBE"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(escape_xml(c.input), c.xml) << c.input;
        EXPECT_EQ(escape_workflow_command(c.input), c.workflow) << c.input;
        EXPECT_EQ(flatten_line_breaks(c.input), c.flat) << c.input;
    }
}

TEST(Reports, EveryCharacterOutsideXmlGivesWellFormedXml) {
    std::vector<std::string> texts = {"\xEF\xBF\xBE", "\xEF\xBF\xBF", "a\xEF\xBF\xBF\xEF\xBF\xBEz"};
    for (int code = 0; code < 0x20; ++code) texts.emplace_back(1, static_cast<char>(code));
    // Each text goes in as path, code and message at once, and junit checks the result is
    // well-formed.
    for (const std::string& text : texts) junit({Issue{"/" + text, text, text}});
}

}  // namespace
}  // namespace tovik
