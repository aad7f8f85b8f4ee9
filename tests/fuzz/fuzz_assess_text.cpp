// Arbitrary UTF-8 text through the reader and the whole assessment: no crash, no leak, no
// internal error, and the outcomes keep their stated shape. The JUnit report must read back
// in expat, a strict XML parser, and every annotation line must decode to its issue under
// the workflow-command rules.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <expat.h>

#include "core/assessment/assessment.hpp"
#include "core/assessment/reports.hpp"
#include "core/json/reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tovik;

namespace {
[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "BROKEN GUARANTEE: %s\ninput: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool same_issues(const IssueList& a, const IssueList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Issue& x, const Issue& y) {
        return x.path == y.path && x.code == y.code && x.message == y.message;
    });
}

// What expat reports of a JUnit document: the elements in document order, each with its
// attributes and, for a failure, its text.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
};

struct XmlRead {
    std::vector<XmlElement> elements;
    std::vector<std::size_t> open;  // indices into elements
};

std::optional<std::vector<XmlElement>> read_xml(const std::string& document) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) std::abort();
    XmlRead read;
    XML_SetUserData(parser, &read);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& into = *static_cast<XmlRead*>(data);
            XmlElement element{name, {}, {}};
            for (std::size_t i = 0; attributes[i] != nullptr; i += 2) element.attributes.emplace_back(attributes[i], attributes[i + 1]);
            into.open.push_back(into.elements.size());
            into.elements.push_back(std::move(element));
        },
        [](void* data, const XML_Char*) { static_cast<XmlRead*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto& into = *static_cast<XmlRead*>(data);
        if (!into.open.empty()) into.elements[into.open.back()].text.append(text, static_cast<std::size_t>(length));
    });
    const bool well_formed = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!well_formed) return std::nullopt;
    return std::move(read.elements);
}

// A text as an XML reader gives it back: the characters outside XML 1.0 replaced by U+FFFD,
// line ends normalised to line feeds, and in an attribute every blank-like control a blank.
std::string as_read_back(std::string_view text, bool attribute) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += attribute ? ' ' : '\n';
        } else if (c == '\n' || c == '\t') {
            out += attribute ? ' ' : static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\xEF\xBF\xBD";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string attribute(const XmlElement& element, std::string_view name) {
    for (const auto& [key, value] : element.attributes)
        if (key == name) return value;
    return "\x01missing";
}

void check_junit(const IssueList& issues, std::string_view input) {
    const std::optional<std::vector<XmlElement>> read = read_xml(render_junit_xml(issues));
    if (!read) fail("JUnit report is not well-formed XML", input);
    const std::vector<XmlElement>& elements = *read;
    const std::string count = std::to_string(issues.empty() ? 1 : issues.size());
    if (elements.empty() || elements[0].name != "testsuite" || attribute(elements[0], "name") != "tovik-assessment" ||
        attribute(elements[0], "tests") != count ||
        attribute(elements[0], "failures") != std::to_string(issues.size()))
        fail("JUnit head does not match the issues", input);
    if (issues.empty()) {
        if (elements.size() != 2 || elements[1].name != "testcase" || attribute(elements[1], "name") != "valid")
            fail("valid JUnit report is not one passing test case", input);
        return;
    }
    if (elements.size() != 1 + 2 * issues.size()) fail("JUnit report has not one test case per issue", input);
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const Issue& issue = issues[i];
        const XmlElement& testcase = elements[1 + 2 * i];
        const XmlElement& failure = elements[2 + 2 * i];
        if (testcase.name != "testcase" || failure.name != "failure" ||
            attribute(testcase, "name") != as_read_back(issue.code + " " + issue.path, true) ||
            attribute(failure, "type") != as_read_back(issue.code, true) ||
            attribute(failure, "message") != as_read_back(issue.message, true) ||
            failure.text != as_read_back(issue.message, false))
            fail("JUnit test case does not read back to its issue", input);
    }
}

// Undoes the workflow-command escapes in one pass; none for a "%" that starts no escape.
std::optional<std::string> decode_workflow(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::string_view escape = text.substr(i, 3);
        if (escape == "%25") out += '%';
        else if (escape == "%0D") out += '\r';
        else if (escape == "%0A") out += '\n';
        else if (escape == "%3A") out += ':';
        else if (escape == "%2C") out += ',';
        else return std::nullopt;
        i += 2;
    }
    return out;
}

// Reads the lines as the runner does: the command up to the first "::", its properties split
// at ",", each as key "=" value, then the message.
void check_annotations(const IssueList& issues, std::string_view source, std::string_view input) {
    const std::string lines = render_github_annotations(issues, source);
    std::size_t at = 0;
    for (const Issue& issue : issues) {
        const std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) fail("annotation without its line feed", input);
        const std::string_view line = std::string_view(lines).substr(at, end - at);
        at = end + 1;
        static constexpr std::string_view kCommand = "::error ";
        const std::size_t data = line.find("::", kCommand.size());
        if (!line.starts_with(kCommand) || data == std::string_view::npos) fail("annotation is not an error command", input);
        std::vector<std::pair<std::string_view, std::optional<std::string>>> properties;
        std::string_view rest = line.substr(kCommand.size(), data - kCommand.size());
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string_view property = rest.substr(0, comma);
            const std::size_t equals = property.find('=');
            if (equals == std::string_view::npos) fail("annotation property without a value", input);
            properties.emplace_back(property.substr(0, equals), decode_workflow(property.substr(equals + 1)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        const std::string shown_path = issue.path.empty() ? "/" : issue.path;
        if (properties.size() != 2 || properties[0].first != "title" || properties[0].second != issue.code ||
            properties[1].first != "file" || properties[1].second != std::string(source) ||
            decode_workflow(line.substr(data + 2)) != issue.message + " at " + shown_path)
            fail("annotation does not decode to its issue", input);
    }
    if (at != lines.size()) fail("annotation lines beyond the issues", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return -1;  // callers guarantee UTF-8

    ParseOutcome parsed = parse_json(text);
    for (const ParseIssue& issue : parsed.issues()) {
        const std::string_view code = issue.code;
        if (code != "JSON_DUPLICATE_KEY" && code != "JSON_PARSE" && code != "JSON_VALUE") fail("unknown reader code", text);
        if (!parsed.document() && code == "JSON_DUPLICATE_KEY" && parsed.issues().size() == 1) fail("duplicate key alone lost the value", text);
    }
    if (parsed.document() && parsed.issues().empty()) {
        // What was read writes back and reads again to the same value.
        const std::string again = fuzz::to_json(*parsed.document());
        ParseOutcome reread = parse_json(again);
        if (!reread.document() || !reread.issues().empty() || !json_equal(*reread.document(), *parsed.document()))
            fail("written value does not read back", text);
    }

    AssessOutcome outcome = assess_text(text);
    if (parsed.has_document() != outcome.has_document()) fail("reader and assessment disagree on the value", text);
    for (std::size_t i = 1; i < outcome.issues().size(); ++i)
        if (issue_order(outcome.issues()[i - 1], outcome.issues()[i]) >= 0) fail("issues not in order or repeated", text);
    for (const Issue& issue : outcome.issues())
        if (issue.code.empty() || issue.message.empty() || issue.message.back() == '.') fail("malformed issue", text);
    // The assessment reports each repeated key once per path; normalising the issues of every
    // repeat must come to the same list.
    IssueList every_repeat;
    for (const ParseIssue& problem : parsed.issues()) every_repeat.push_back(new_issue(problem.code, problem.path, problem.message));
    if (parsed.document()) {
        IssueList checks = assess_value(*parsed.document());
        every_repeat.insert(every_repeat.end(), checks.begin(), checks.end());
    }
    if (!same_issues(normalise_issues(std::move(every_repeat)), outcome.issues()))
        fail("issues differ from those of every repeat normalised", text);

    // The renderers take any issue list.
    const std::string text_report = render_text(outcome.issues());
    if (text_report.empty() || text_report.back() != '\n') fail("text report without a final line feed", text);
    check_junit(outcome.issues(), text);
    check_annotations(outcome.issues(), "C:\\specs\\spec,1%2.json", text);
    // The reports of issues built from the input's own text, whatever characters it holds.
    std::size_t cut = std::min<std::size_t>(text.size(), 200);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    const std::string piece(text.substr(0, cut));
    const IssueList made = {Issue{"", piece, piece}, Issue{"/" + piece, "JSON_PARSE", piece + "\r\n" + piece}};
    check_junit(made, text);
    check_annotations(made, piece, text);

    if (parsed.document() && parsed.issues().empty()) {
        // The assessment depends on the value alone, not on how the text spelled it.
        AssessOutcome again = assess_text(fuzz::to_json(*parsed.document()));
        if (!same_issues(again.issues(), outcome.issues())) fail("the same value written another way assesses differently", text);
    }
    return 0;
}
