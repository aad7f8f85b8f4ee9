// Arbitrary UTF-8 text through the reader and the whole assessment: no crash, no leak, no
// internal error, and the outcomes keep their stated shape.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/issue.hpp"
#include "core/json_parser.hpp"
#include "core/reports.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tovik;

namespace {
[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "BROKEN GUARANTEE: %s\ninput: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!fuzz::valid_utf8(text)) return -1;  // callers guarantee UTF-8

    ParseOutcome parsed = parse_json(text);
    for (const ParseIssue& issue : parsed.issues) {
        const std::string_view code = issue.code;
        if (code != "JSON_DUPLICATE_KEY" && code != "JSON_PARSE" && code != "JSON_VALUE") fail("unknown reader code", text);
        if (!parsed.value && code == "JSON_DUPLICATE_KEY" && parsed.issues.size() == 1) fail("duplicate key alone lost the value", text);
    }
    if (parsed.value && parsed.issues.empty()) {
        // What was read writes back and reads again to the same value.
        const std::string again = fuzz::to_json(*parsed.value);
        ParseOutcome reread = parse_json(again);
        if (!reread.value || !reread.issues.empty() || !json_equal(*reread.value, *parsed.value))
            fail("written value does not read back", text);
    }

    AssessOutcome outcome = assess_text(text);
    if (parsed.value.has_value() != outcome.value.has_value()) fail("reader and assessment disagree on the value", text);
    for (std::size_t i = 1; i < outcome.issues.size(); ++i)
        if (issue_order(outcome.issues[i - 1], outcome.issues[i]) >= 0) fail("issues not in order or repeated", text);
    for (const Issue& issue : outcome.issues)
        if (issue.code.empty() || issue.message.empty() || issue.message.back() == '.') fail("malformed issue", text);

    // The renderers take any issue list.
    const std::string text_report = render_text(outcome.issues);
    if (text_report.empty() || text_report.back() != '\n') fail("text report without a final line feed", text);
    (void)render_junit_xml(outcome.issues);
    (void)render_github_annotations(outcome.issues, std::string_view("spec,1:2.json"));

    if (parsed.value && parsed.issues.empty()) {
        // The assessment depends on the value alone, not on how the text spelled it.
        AssessOutcome again = assess_text(fuzz::to_json(*parsed.value));
        bool same = again.issues.size() == outcome.issues.size();
        for (std::size_t i = 0; same && i < again.issues.size(); ++i)
            same = again.issues[i].path == outcome.issues[i].path && again.issues[i].code == outcome.issues[i].code &&
                   again.issues[i].message == outcome.issues[i].message;
        if (!same) fail("the same value written another way assesses differently", text);
    }
    return 0;
}
