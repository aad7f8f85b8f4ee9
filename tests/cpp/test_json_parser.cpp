/*
 * Tests parse_json, the JSON reader, on every scan path the processor offers. The tests cover
 * values, number classes, repeated keys reported every time or once per path, failure reasons with
 * line and column, nesting limits, and reads that end at a buffer's edge. render prints a value
 * compactly, with "i" and "f" prefixes so integers and floats stay apart. summary appends the
 * issues, so most checks compare one string. GuardedPage puts a text right before an unreadable
 * page so that any read past it faults. RefusedMappings has the system turn down chosen mappings,
 * to show that scarce address space changes no result or ends in std::bad_alloc.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/quoting.hpp"
#include "core/json/reader.hpp"
#include "tests/cpp/refused_mappings.hpp"
#include "tests/cpp/scan_path_support.hpp"

namespace tovik {
namespace {

// A compact rendering that keeps the variants apart: i1 is an Integer, f1 a Float.
void render(const JsonValue& value, std::string& out) {
    switch (value.kind()) {
        case JsonKind::Null: out += "null"; break;
        case JsonKind::Bool: out += value.as_bool() ? "true" : "false"; break;
        case JsonKind::Integer: out.append("i").append(std::to_string(value.as_integer())); break;
        // to_chars with no format writes the shortest text that reads back as the same double, so
        // 1.0 prints as f1 and -0.0 as f-0.
        case JsonKind::Float: {
            char buffer[32];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, value.as_float()).ptr;
            out.append("f").append(buffer, end);
            break;
        }
        case JsonKind::String: out += quote_text(value.as_string()); break;
        case JsonKind::Array: {
            out += "[";
            const char* separator = "";
            for (const JsonValue& element : value.as_array()) {
                out += separator;
                render(element, out);
                separator = ",";
            }
            out += "]";
            break;
        }
        case JsonKind::Object: {
            out += "{";
            const char* separator = "";
            // Members print in the object's stored order. A repeated key keeps its first place:
            // {"a": 1, "b": 0, "a": 2, "a": 3} renders as {"a":i3,"b":i0}.
            for (const auto& [key, member] : value.as_object()) {
                out.append(separator).append(quote_text(key)).append(":");
                render(member, out);
                separator = ",";
            }
            out += "}";
            break;
        }
    }
}

std::string rendered(const ParseOutcome& outcome) {
    // "(none)" marks an outcome with no document and matches Case::value for failed reads.
    if (!outcome.document()) return "(none)";
    std::string out;
    render(*outcome.document(), out);
    return out;
}

std::string line_of(const ParseIssue& issue) {
    return std::string(issue.path).append(" | ").append(issue.code).append(" | ").append(issue.message);
}

std::vector<std::string> issues_of(const ParseOutcome& outcome) {
    std::vector<std::string> out;
    for (const ParseIssue& issue : outcome.issues()) out.push_back(line_of(issue));
    return out;
}

struct Case {
    std::string text;
    std::string value;  // "(none)" when no value is read
    std::vector<std::string> issues;
};

// Each text's rendering and its issue lines are both compared. The text is printed through
// quote_text so control bytes show in failures.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ParseOutcome outcome = parse_json(c.text);
        EXPECT_EQ(rendered(outcome), c.value) << quote_text(c.text);
        EXPECT_EQ(issues_of(outcome), c.issues) << quote_text(c.text);
    }
}

// Every test of the reader runs on each path of its scans.
class ParseJson : public testing_support::OnEachScanPath {};
TOVIK_ON_EACH_SCAN_PATH(ParseJson);

// The single line of a reader failure, whose path is empty.
std::vector<std::string> parse_failure(const std::string& code, const std::string& message) {
    return {std::string(" | ").append(code).append(" | ").append(message)};
}

TEST_P(ParseJson, Values) {
    check({
        {"null", "null", {}},
        {" true ", "true", {}},
        {"false", "false", {}},
        {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u0000\"", "\"a\\\"\\\\/\\u{8}\\u{c}\\n\\r\\t\xc3\xa9\\0\"", {}},
        {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\"", {}},
        {"\"caf\xc3\xa9 plain and long enough to pass the word scan\"",
         "\"caf\xc3\xa9 plain and long enough to pass the word scan\"", {}},
        {"[1, [], {}, \"x\", [null]]", "[i1,[],{},\"x\",[null]]", {}},
        {"{\"b\": 1, \"a\": {\"c\": [true]}}", "{\"b\":i1,\"a\":{\"c\":[true]}}", {}},
        {"\t\r\n{ \"k\" :\n 1 }\n", "{\"k\":i1}", {}},
    });
}

// k from 0 to 23 puts the escape, the high byte and the control byte at every offset across three
// eight-byte words.
TEST_P(ParseJson, StringStopsAtEveryOffset) {
    // The plain-run scan works on eight bytes at a time; a stop may fall anywhere.
    for (std::size_t k = 0; k < 24; ++k) {
        const std::string plain(k, 'a');
        const std::string high = std::string(k, 'a') + "\xc3\xa9";
        EXPECT_EQ(rendered(parse_json("\"" + plain + "\\n" + plain + "\"")), "\"" + plain + "\\n" + plain + "\"") << k;
        EXPECT_EQ(rendered(parse_json("\"" + high + "\"   ")), "\"" + high + "\"") << k;
        // The opening quote is column 1 and the plain run fills columns 2 to k+1, so the control
        // byte sits at column k+2. For k = 0 that is column 2.
        EXPECT_EQ(issues_of(parse_json("\"" + plain + "\x1f" + plain + "\"")),
                  parse_failure("JSON_PARSE", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                                  std::to_string(k + 2)))
            << k;
    }
}

TEST_P(ParseJson, RunsThatEndWithTheText) {
    // The scans take many bytes at a time; a text in a buffer of exactly its
    // size must still read the same (the sanitizer build catches a read past it).
    // The value and the issues, each line an issue, of a text read from a buffer of its size.
    auto read_exact = [](const std::string& text) {
        // A heap block exactly the text's size, with no terminator or slack after it for a scan to
        // read.
        std::unique_ptr<char[]> exact(new char[text.size()]);
        std::copy(text.begin(), text.end(), exact.get());
        const ParseOutcome outcome = parse_json(std::string_view(exact.get(), text.size()));
        std::string out = rendered(outcome);
        for (const std::string& issue : issues_of(outcome)) out.append("\n").append(issue);
        return out;
    };
    for (std::size_t k = 0; k < 70; ++k) {
        const std::string run(k, 'a');
        const std::string blanks(k, ' ');
        EXPECT_EQ(read_exact("\"" + run + "\""), "\"" + run + "\"") << k;
        EXPECT_EQ(read_exact("[" + blanks + "1" + blanks + "]" + blanks), "[i1]") << k;
        EXPECT_EQ(read_exact("{\"" + run + "\":\n" + blanks + "true}"), "{\"" + run + "\":true}") << k;
        // At EOF the column is the number of bytes read on the line: the quote plus k bytes gives
        // k+1.
        EXPECT_EQ(read_exact("\"" + run),
                  "(none)\n | JSON_PARSE | EOF while parsing a string at line 1 column " + std::to_string(k + 1))
            << k;
        // "[1," plus k blanks ends at column k+3.
        EXPECT_EQ(read_exact("[1," + blanks),
                  "(none)\n | JSON_PARSE | EOF while parsing a value at line 1 column " + std::to_string(k + 3))
            << k;
    }
}

TEST_P(ParseJson, NumberClasses) {
    const std::string signed_range = "number out of range for signed 64-bit integer at line 1 column ";
    // Values that fit int64 stay Integers. From 2^63 up to 2^64-1 the read fails as out of signed
    // range, yet 2^64 and beyond become Floats, as does a negative below int64's minimum. Anything
    // with a point, an exponent or a minus zero is a Float. Range failures sit at the number's
    // last digit: in "[1, 9223372036854775808]" that digit is column 23.
    check({
        {"0", "i0", {}},
        {"9223372036854775807", "i9223372036854775807", {}},
        {"9223372036854775808", "(none)", parse_failure("JSON_VALUE", signed_range + "19")},
        {"18446744073709551615", "(none)", parse_failure("JSON_VALUE", signed_range + "20")},
        {"[1, 9223372036854775808]", "(none)", parse_failure("JSON_VALUE", signed_range + "23")},
        {"18446744073709551616", "f18446744073709551616", {}},
        {"-1", "i-1", {}},
        {"-9223372036854775808", "i-9223372036854775808", {}},
        {"-9223372036854775809", "f-9223372036854775808", {}},
        {"-0", "f-0", {}},
        {"-0.0", "f-0", {}},
        {"1.0", "f1", {}},
        {"1e2", "f100", {}},
        {"1E2", "f100", {}},
        {"1.5e-3", "f0.0015", {}},
        {"0.1", "f0.1", {}},
        {"1e400", "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 5")},
        {"[-1.5e308, -1e309]", "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 17")},
        {"1.7976931348623157e308", "f1.7976931348623157e+308", {}},
        {"1e-400", "f0", {}},
        {"-1e-400", "f-0", {}},
        {"0e999999999999999999999", "f0", {}},
        {"-0.00e99999999999", "f-0", {}},
        {"1e-99999999999", "f0", {}},
        // An exponent beyond 32 bits fails at the digit that overflows it.
        {"1e99999999999", "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 12")},
        {"-0.01e2147483648", "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 16")},
        {"1e2147483647", "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 12")},
        {"5e-324", "f5e-324", {}},
        {std::string(400, '9'), "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 400")},
    });
}

TEST_P(ParseJson, RepeatedKeys) {
    const std::string repeated_a = "/a | JSON_DUPLICATE_KEY | object key \"a\" is repeated";
    // Each later repeat adds an issue at the key's path once its value has been read. Issues
    // inside that value therefore come first: /x/a/b before /x/a. Paths use the decoded key, with
    // '/' written as ~1 and a newline kept raw. A failure inside the object keeps the repeats
    // found so far. Trailing characters after a whole value leave only the failure, and a repeat
    // whose value fails is never reported.
    check({
        {R"({"a": 1, "a": 2})", "{\"a\":i2}", {repeated_a}},
        {R"({"a": 1, "b": 0, "a": 2, "a": 3})", "{\"a\":i3,\"b\":i0}", {repeated_a, repeated_a}},
        {R"({"x": {"a": 1, "a": {"b": 1, "b": 2}}})",
         "{\"x\":{\"a\":{\"b\":i2}}}",
         {"/x/a/b | JSON_DUPLICATE_KEY | object key \"b\" is repeated",
          "/x/a | JSON_DUPLICATE_KEY | object key \"a\" is repeated"}},
        {R"({"a\nb": 1, "a\nb": 2})", "{\"a\\nb\":i2}",
         {"/a\nb | JSON_DUPLICATE_KEY | object key \"a\\nb\" is repeated"}},
        {R"({"a/b": 1, "a/b": 2})", "{\"a/b\":i2}", {"/a~1b | JSON_DUPLICATE_KEY | object key \"a/b\" is repeated"}},
        {R"({"a": 1, "\u0061": 2})", "{\"a\":i2}", {repeated_a}},
        {R"([{"k": 0}, {"n": [{"k": 1, "k": 2}]}])", "[{\"k\":i0},{\"n\":[{\"k\":i2}]}]",
         {"/1/n/0/k | JSON_DUPLICATE_KEY | object key \"k\" is repeated"}},
        {R"({"a": 1, "a": 2} x)", "(none)",
         parse_failure("JSON_PARSE", "trailing characters at line 1 column 18")},
        {R"({"a": 1, "a": 2, })", "(none)",
         {repeated_a, " | JSON_PARSE | trailing comma at line 1 column 18"}},
        {R"({"a": 1, "a": [})", "(none)", parse_failure("JSON_PARSE", "expected value at line 1 column 16")},
    });
}

// Handing the document over takes its blocks along: its strings read after the outcome is gone,
// and the outcome keeps the issues, which then leave it as owned texts.
TEST_P(ParseJson, DocumentAndIssuesLeaveTheOutcomeWhole) {
    std::optional<JsonDocument> taken;
    std::vector<ParseIssue> issues;
    {
        ParseOutcome parsed = parse_json(std::string(R"({"plain": "text", "escaped": "a\nb", "plain": "again"})"));
        // take_document on an rvalue moves the document out, after which the outcome reports none.
        taken = std::move(parsed).take_document();
        EXPECT_FALSE(parsed.has_document());
        EXPECT_EQ(parsed.document(), nullptr);
        ASSERT_EQ(parsed.issues().size(), 1u);
        issues = std::move(parsed).issues();
    }
    ASSERT_TRUE(taken.has_value());
    // Both strings are read after the outcome and its temporary input string are gone, so the
    // document must own what they refer to.
    EXPECT_EQ(*taken->find_string("plain"), "again");
    EXPECT_EQ(*taken->find_string("escaped"), "a\nb");
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].path, "/plain");
    EXPECT_EQ(issues[0].message, "object key \"plain\" is repeated");
    EXPECT_STREQ(issues[0].code, "JSON_DUPLICATE_KEY");
}

TEST_P(ParseJson, ManyMembersFindRepeatsThroughTheIndex) {
    std::string text = "{";
    // 500 distinct keys, then repeats of the 8th and the last. The object stays at 500 members,
    // and each repeat keeps its first index, so nth(7) is still "k7", but takes the new value.
    for (int i = 0; i < 500; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k7\": -1, \"k499\": -2}";
    ParseOutcome outcome = parse_json(text);
    ASSERT_TRUE(outcome.has_document());
    const JsonObject& object = outcome.document()->as_object();
    EXPECT_EQ(object.size(), 500u);
    EXPECT_EQ(object.get("k7")->as_integer(), -1);
    EXPECT_EQ(object.nth(7)->first, "k7");
    EXPECT_EQ(object.get("k499")->as_integer(), -2);
    EXPECT_EQ(issues_of(outcome), (std::vector<std::string>{
                                      "/k7 | JSON_DUPLICATE_KEY | object key \"k7\" is repeated",
                                      "/k499 | JSON_DUPLICATE_KEY | object key \"k499\" is repeated"}));
}

// Reporting each repeated key once per path leaves out exactly the issues of
// every-repeat reporting whose path an earlier repeated-key issue already has.
TEST_P(ParseJson, RepeatsReportedOncePerPath) {
    auto repeated = [](const std::string& path, const std::string& key) {
        return path + " | JSON_DUPLICATE_KEY | object key \"" + key + "\" is repeated";
    };
    std::string many_members = "{";
    for (int i = 0; i < 500; ++i) many_members += "\"k" + std::to_string(i) + "\": 0, ";
    // k7 repeats three more times and k499 twice, yet in once-per-path mode each path reports only
    // once.
    many_members += "\"k7\": 1, \"k499\": 1, \"k7\": 2, \"k499\": 2, \"k7\": 3}";
    std::string one_key = "{\"k\": 0";
    // 10001 members under one key, which is one issue in once-per-path mode.
    for (int i = 0; i < 10000; ++i) one_key += ", \"k\": " + std::to_string(i);
    one_key += "}";
    const std::vector<Case> cases = {
        {R"({"a": 1, "a": 2, "a": 3, "a": 4})", "{\"a\":i4}", {repeated("/a", "a")}},
        {R"({"a": 1, "b": 1, "b": 2, "a": 2, "a": 3, "b": 3})", "{\"a\":i3,\"b\":i3}",
         {repeated("/b", "b"), repeated("/a", "a")}},
        // Spellings that decode to the same key.
        {R"({"k": 1, "\u006b": 2, "\u006B": 3, "k": 4})", "{\"k\":i4}", {repeated("/k", "k")}},
        {R"({"a/b": 1, "a\/b": 2, "a\u002fb": 3})", "{\"a/b\":i3}", {repeated("/a~1b", "a/b")}},
        {R"({"": 1, "": 2, "": 3})", "{\"\":i3}", {repeated("/", "")}},
        // Objects read at one path, each with its own repeats, report the path once.
        {R"({"x": {"k": 1, "k": 2}, "x": {"k": 3, "k": 4, "k": 5}, "x": 0})", "{\"x\":i0}",
         {repeated("/x/k", "k"), repeated("/x", "x")}},
        // Other paths keep their own issue.
        {R"([{"k": 1, "k": 2}, {"k": 1, "k": 2}])", "[{\"k\":i2},{\"k\":i2}]",
         {repeated("/0/k", "k"), repeated("/1/k", "k")}},
        // An object at the same depth as an earlier one with repeats starts afresh.
        {R"({"p": {"a": 1, "a": 2}, "q": {"b": 1, "a": 1, "a": 2, "b": 2, "b": 3}})",
         "{\"p\":{\"a\":i2},\"q\":{\"b\":i3,\"a\":i2}}",
         {repeated("/p/a", "a"), repeated("/q/a", "a"), repeated("/q/b", "b")}},
        {R"({"a": 1, "x": {"a": 1, "a": 2}, "a": 2, "a": 3})", "{\"a\":i3,\"x\":{\"a\":i2}}",
         {repeated("/x/a", "a"), repeated("/a", "a")}},
        {R"({"a": 1, "a": 2, "a": 3, })", "(none)",
         {repeated("/a", "a"), " | JSON_PARSE | trailing comma at line 1 column 26"}},
        {R"({"a": 1, "a": 2, "a": 3} x)", "(none)",
         parse_failure("JSON_PARSE", "trailing characters at line 1 column 26")},
        {many_members, "", {repeated("/k7", "k7"), repeated("/k499", "k499")}},
        {one_key, "{\"k\":i9999}", {repeated("/k", "k")}},
    };
    for (const Case& c : cases) {
        // first_per_path keeps one repeat issue per path. The default reports every repeat.
        const ParseOutcome once = parse_json(c.text, RepeatedKeyReports::first_per_path);
        const ParseOutcome every = parse_json(c.text);
        // An empty expected value skips the rendering check, as for many_members, whose rendering
        // is long.
        if (!c.value.empty()) {
            EXPECT_EQ(rendered(once), c.value) << c.text.substr(0, 80);
        }
        // The reporting mode may change only the issues, never the value read.
        EXPECT_EQ(rendered(once), rendered(every)) << c.text.substr(0, 80);
        EXPECT_EQ(issues_of(once), c.issues) << c.text.substr(0, 80);
        // Thinning the every-repeat list, by keeping the first JSON_DUPLICATE_KEY at each path and
        // every other issue, must give exactly the once-per-path list.
        std::vector<std::string> thinned;
        std::vector<std::string> reported_paths;
        for (const ParseIssue& issue : every.issues()) {
            if (std::string_view(issue.code) == "JSON_DUPLICATE_KEY") {
                if (std::find(reported_paths.begin(), reported_paths.end(), issue.path) != reported_paths.end()) continue;
                reported_paths.push_back(issue.path);
            }
            thinned.push_back(line_of(issue));
        }
        EXPECT_EQ(issues_of(once), thinned) << c.text.substr(0, 80);
    }
}

TEST_P(ParseJson, LargeAndSmallContainersAtOneDepth) {
    // Containers are written where they end up; small and large ones follow
    // each other at the same depth, and large ones grow past any fixed stretch.
    std::string text = "[";
    std::string expected = "[";
    for (int round = 0; round < 3; ++round) {
        // The middle round is large, 20000 members, and the first and last are small, 3 members. A
        // large container therefore sits between small ones at the same depth.
        const int size = round == 1 ? 20000 : 3;
        text += "[";
        expected += "[";
        for (int i = 0; i < size; ++i) {
            const std::string n = std::to_string(i);
            text.append(i == 0 ? "" : ",").append("{\"k\":").append(n).append("}");
            expected.append(i == 0 ? "" : ",").append("{\"k\":i").append(n).append("}");
        }
        text += "],{";
        expected += "],{";
        for (int i = 0; i < size; ++i) {
            const std::string n = std::to_string(i);
            // Every member is followed by a comma and the closing "m0":true ends the object, so m0
            // is repeated once per round.
            text.append("\"m").append(n).append("\":[").append(n).append("],");
            // The key repeated at the end keeps its first place and takes the last value.
            expected.append(i == 0 ? "" : ",").append("\"m").append(n).append("\":").append(i == 0 ? "true" : "[i" + n + "]");
        }
        text += "\"m0\":true},";
        expected += "},";
    }
    text += "null]";
    expected += "null]";
    ParseOutcome outcome = parse_json(text);
    ASSERT_TRUE(outcome.has_document());
    const std::string repeated = " | JSON_DUPLICATE_KEY | object key \"m0\" is repeated";
    // /1, /3 and /5 are the objects of the three rounds, each following its array at indices 0, 2
    // and 4.
    EXPECT_EQ(issues_of(outcome), (std::vector<std::string>{std::string("/1/m0").append(repeated),
                                                            std::string("/3/m0").append(repeated),
                                                            std::string("/5/m0").append(repeated)}));
    EXPECT_EQ(rendered(outcome), expected);
    const JsonObject& large = outcome.document()->as_array()[3].as_object();
    EXPECT_EQ(large.size(), 20000u);
    EXPECT_EQ(large.get("m19999")->as_array()[0].as_integer(), 19999);
    // Keys run m0 to m19999, so m20000 is absent.
    EXPECT_EQ(large.get("m20000"), nullptr);
}

// ----- short of address space

using testing_support::megabytes;
using testing_support::RefusedMappings;
// Read by the third refusal's predicate and decremented for each mapping over a megabyte. Starting
// at 1, it refuses only the first such mapping. It is set again before each case.
int refusals_left = 0;

// About 4 MB of text whose tree outgrows every stretch: a large array of small
// objects, an array of numbers, a long string and a repeated key.
std::string mixed_text() {
    std::string text = "{\"items\":[";
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        text.append(i == 0 ? "" : ",").append("{\"id\":\"n").append(n).append("\",\"at\":").append(n);
        text.append(",\"tags\":[\"a\",true,null],\"x\":").append(n).append(".5}");
    }
    text += "],\"numbers\":[";
    for (int i = 0; i < 200000; ++i) text.append(i == 0 ? "" : ",").append(std::to_string(i % 97));
    text.append("],\"text\":\"").append(std::size_t{1} << 20, 'q').append("\",\"items\":0}");
    return text;
}

// A text below the size from which its tree's space is reserved, holding one
// array of 3 MB in a block of its own.
std::string zeros_text() {
    std::string text = "[";
    for (int i = 0; i < 200000; ++i) text.append(i == 0 ? "0" : ",0");
    return text + "]";
}

// Whatever the system refuses, the tree and the issues are those read with
// all the space granted: the text's reservation shrinks or gives way to
// ordinary chunks, space starts off a huge-page boundary, and a container whose
// block stopped short moves to a larger one.
TEST_P(ParseJson, ShortAddressSpaceReadsTheSameTree) {
    // refuse picks, by requested length, which mappings the system turns down. refusals is the
    // starting value for refusals_left.
    struct Refusal {
        const char* name;
        std::string (*text)();
        detail::MappingRefusal refuse;
        int refusals;
    };
    const Refusal refusals[] = {
        {"the text's reservation halves", mixed_text, [](std::size_t length) { return length > 9 * megabytes; }, 0},
        {"no reservation, ordinary chunks", mixed_text, [](std::size_t length) { return length > 5 * megabytes; }, 0},
        {"a block short of the container's bound", zeros_text,
         [](std::size_t length) { return length > megabytes && refusals_left-- > 0; }, 1},
    };
    for (const Refusal& r : refusals) {
        const std::string text = r.text();
        // The same text read with everything granted is the reference each refused read must
        // match.
        const ParseOutcome granted = parse_json(text);
        ASSERT_TRUE(granted.has_document()) << r.name;
        // Set before the guard is installed, since only the third predicate reads it.
        refusals_left = r.refusals;
        RefusedMappings refused(r.refuse);
        const ParseOutcome outcome = parse_json(text);
        EXPECT_EQ(rendered(outcome), rendered(granted)) << r.name;
        EXPECT_EQ(issues_of(outcome), issues_of(granted)) << r.name;
    }
}

// Where not even ordinary chunks are granted the read fails as out of memory,
// and what it had taken goes back.
TEST_P(ParseJson, NoAddressSpaceIsOutOfMemory) {
    // With every mapping of 2 MB or more turned down, both large texts end in std::bad_alloc. A
    // small text still reads under the same guard.
    RefusedMappings refused([](std::size_t length) { return length >= 2 * megabytes; });
    EXPECT_THROW(parse_json(mixed_text()), std::bad_alloc);
    EXPECT_THROW(parse_json(zeros_text()), std::bad_alloc);
    EXPECT_TRUE(parse_json(std::string("[1,{\"a\":[]}]")).has_document());
}

TEST_P(ParseJson, ReasonsAndPositions) {
    auto parse = [](const char* message) { return parse_failure("JSON_PARSE", message); };
    // Lines count from 1. A failure at a byte names that byte's column, counting from 1, and EOF
    // names the number of bytes on the last line, so "" gives column 0. A newline byte counts as
    // column 0 of the line it begins, as in "tr\nue". A carriage return is an ordinary column, as
    // " \rx" at column 3 shows. A leading byte-order mark is not skipped.
    check({
        {"", "(none)", parse("EOF while parsing a value at line 1 column 0")},
        {" \n ", "(none)", parse("EOF while parsing a value at line 2 column 1")},
        {"[", "(none)", parse("EOF while parsing a list at line 1 column 1")},
        {"[1", "(none)", parse("EOF while parsing a list at line 1 column 2")},
        {"[1,", "(none)", parse("EOF while parsing a value at line 1 column 3")},
        {"[\n", "(none)", parse("EOF while parsing a list at line 2 column 0")},
        {"{", "(none)", parse("EOF while parsing an object at line 1 column 1")},
        {"{\"a\"", "(none)", parse("EOF while parsing an object at line 1 column 4")},
        {"{\"a\":", "(none)", parse("EOF while parsing a value at line 1 column 5")},
        {"{\"a\":1", "(none)", parse("EOF while parsing an object at line 1 column 6")},
        {"{\"a\":1,", "(none)", parse("EOF while parsing a value at line 1 column 7")},
        {"\"abc", "(none)", parse("EOF while parsing a string at line 1 column 4")},
        {"\"\\", "(none)", parse("EOF while parsing a string at line 1 column 2")},
        {"\"\\u12", "(none)", parse("EOF while parsing a string at line 1 column 5")},
        {"\"\\u12\"", "(none)", parse("EOF while parsing a string at line 1 column 6")},
        {"\"\\ud800", "(none)", parse("EOF while parsing a string at line 1 column 7")},
        {"\"\\ud800\\", "(none)", parse("EOF while parsing a string at line 1 column 8")},
        {"tr", "(none)", parse("EOF while parsing a value at line 1 column 2")},
        {"-", "(none)", parse("EOF while parsing a value at line 1 column 1")},
        {"1.", "(none)", parse("EOF while parsing a value at line 1 column 2")},
        {"1e", "(none)", parse("EOF while parsing a value at line 1 column 2")},
        {"1e+", "(none)", parse("EOF while parsing a value at line 1 column 3")},
        {"{\"a\" 1}", "(none)", parse("expected `:` at line 1 column 6")},
        {"[1 2]", "(none)", parse("expected `,` or `]` at line 1 column 4")},
        {"{\"a\":1 \"b\"}", "(none)", parse("expected `,` or `}` at line 1 column 8")},
        {"nul1", "(none)", parse("expected ident at line 1 column 4")},
        {"tr\nue", "(none)", parse("expected ident at line 2 column 0")},
        {"nulls", "(none)", parse("trailing characters at line 1 column 5")},
        {"[}", "(none)", parse("expected value at line 1 column 2")},
        {"[,1]", "(none)", parse("expected value at line 1 column 2")},
        {"'a'", "(none)", parse("expected value at line 1 column 1")},
        {"\xef\xbb\xbf{}", "(none)", parse("expected value at line 1 column 1")},
        {"\"\\x\"", "(none)", parse("invalid escape at line 1 column 3")},
        // The four bytes after \u are read as one unit before they are checked.
        {"\"\\u12G4\"", "(none)", parse("invalid escape at line 1 column 7")},
        {"[\"\\u12\"]", "(none)", parse("invalid escape at line 1 column 8")},
        {"\"\\ud800\\u12x4\"", "(none)", parse("invalid escape at line 1 column 13")},
        {"-a", "(none)", parse("invalid number at line 1 column 2")},
        {"01", "(none)", parse("invalid number at line 1 column 2")},
        {"-01", "(none)", parse("invalid number at line 1 column 3")},
        {"1.a", "(none)", parse("invalid number at line 1 column 3")},
        {"1ea", "(none)", parse("invalid number at line 1 column 3")},
        {"1e+a", "(none)", parse("invalid number at line 1 column 4")},
        {".5", "(none)", parse("expected value at line 1 column 1")},
        {"+1", "(none)", parse("expected value at line 1 column 1")},
        {"\"a\x01\"", "(none)", parse("control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3")},
        {"\"a\tb\"", "(none)", parse("control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3")},
        {"\"a\nb\"", "(none)", parse("control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0")},
        {"{1:2}", "(none)", parse("key must be a string at line 1 column 2")},
        {"{,}", "(none)", parse("key must be a string at line 1 column 2")},
        {"{\"a\":1,2}", "(none)", parse("key must be a string at line 1 column 8")},
        {"\"\\udc00\"", "(none)", parse("lone leading surrogate in hex escape at line 1 column 7")},
        {"\"\\ud800\\u0041\"", "(none)", parse("lone leading surrogate in hex escape at line 1 column 13")},
        {"\"\\ud800x\"", "(none)", parse("unexpected end of hex escape at line 1 column 8")},
        {"\"\\ud800\"", "(none)", parse("unexpected end of hex escape at line 1 column 8")},
        {"\"\\ud800\\n\"", "(none)", parse("unexpected end of hex escape at line 1 column 9")},
        {"[1,]", "(none)", parse("trailing comma at line 1 column 4")},
        {"{\"a\":1 , }", "(none)", parse("trailing comma at line 1 column 10")},
        {"[1] 2", "(none)", parse("trailing characters at line 1 column 5")},
        {"\"\xc3\xa9\" x", "(none)", parse("trailing characters at line 1 column 6")},
        {"\r\n\r\n x", "(none)", parse("expected value at line 3 column 2")},
        {" \rx", "(none)", parse("expected value at line 1 column 3")},
    });
}

TEST_P(ParseJson, NonFiniteTokensMakeTheFailureAValueIssue) {
    // A standalone NaN or Infinity makes the failure JSON_VALUE, keeping the plain failure's
    // message and position. This holds even when the failure comes first, as in "[1,] NaN". The
    // same word inside a string, joined to other characters, or standing as trailing characters
    // after a complete value stays JSON_PARSE.
    check({
        {R"({"a": NaN})", "(none)", parse_failure("JSON_VALUE", "expected value at line 1 column 7")},
        {R"({"a": "NaN", "b": tru})", "(none)", parse_failure("JSON_PARSE", "expected ident at line 1 column 22")},
        {"[1,] NaN", "(none)", parse_failure("JSON_VALUE", "trailing comma at line 1 column 4")},
        {"[Infinity]", "(none)", parse_failure("JSON_VALUE", "expected value at line 1 column 2")},
        {"-Infinity", "(none)", parse_failure("JSON_VALUE", "invalid number at line 1 column 2")},
        {"+Infinity", "(none)", parse_failure("JSON_VALUE", "expected value at line 1 column 1")},
        {"[NaNa]", "(none)", parse_failure("JSON_PARSE", "expected value at line 1 column 2")},
        {"[xNaN]", "(none)", parse_failure("JSON_PARSE", "expected value at line 1 column 2")},
        {"[Infinity_1]", "(none)", parse_failure("JSON_PARSE", "expected value at line 1 column 2")},
        {R"(["a\"NaN")", "(none)", parse_failure("JSON_PARSE", "EOF while parsing a list at line 1 column 9")},
        {R"({"a": 1} NaN)", "(none)", parse_failure("JSON_PARSE", "trailing characters at line 1 column 10")},
        {"[1e999, NaN]", "(none)", parse_failure("JSON_VALUE", "number out of range at line 1 column 6")},
    });
}

TEST_P(ParseJson, NestingBudget) {
    auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    // 127 nested arrays read, while the 128th opening fails at its own column.
    EXPECT_TRUE(parse_json(nested(127, "[", "]")).has_document());
    EXPECT_EQ(issues_of(parse_json(nested(128, "[", "]"))),
              parse_failure("JSON_PARSE", "recursion limit exceeded at line 1 column 128"));
    // Mixed arrays and objects share one budget: 64 pairs make 128 levels.
    std::string mixed = nested(64, "{\"k\":[", "]}");
    // Each pair is six bytes, so the 128th level, a '[', ends at column 64 × 6 = 384.
    EXPECT_EQ(issues_of(parse_json(mixed)),
              parse_failure("JSON_PARSE", "recursion limit exceeded at line 1 column 384"));
    // One outer array plus 63 pairs is 127 levels, just inside the budget.
    EXPECT_TRUE(parse_json(std::string("[").append(nested(63, "{\"k\":[", "]}")).append("]")).has_document());

    std::string siblings = "[";
    for (int i = 0; i < 20000; ++i) siblings.append(i == 0 ? "" : ",").append(nested(100, "[", "]"));
    siblings += "]";
    // 20000 siblings each 100 deep read, so the budget limits depth, not the total count of
    // containers.
    EXPECT_TRUE(parse_json(siblings).has_document());

    EXPECT_EQ(issues_of(parse_json(std::string(1 << 20, '['))),
              parse_failure("JSON_PARSE", "recursion limit exceeded at line 1 column 128"));
    // Braces fail at the second byte, since an object needs a string key before anything else.
    EXPECT_EQ(issues_of(parse_json(std::string(1 << 20, '{'))),
              parse_failure("JSON_PARSE", "key must be a string at line 1 column 2"));
}

// scan_paths lists the paths this processor can take, widest first and word last, and scan_path is
// the one in use. On x86 the widest is avx2 when the processor reports it, otherwise sse2.
// Elsewhere only the word path exists.
TEST(ScanPaths, TheWidestPathIsChosenAtLoad) {
    std::string here;
    for (detail::ScanPath path : detail::scan_paths()) here.append(" ").append(detail::scan_path_name(path));
    std::printf("[ scans    ] chosen at load: %s; this processor can take:%s\n",
                std::string(detail::scan_path_name(detail::scan_path())).c_str(), here.c_str());
#ifdef TOVIK_READER_X86
    // Fills in the processor data that __builtin_cpu_supports reads next.
    __builtin_cpu_init();
    const detail::ScanPath widest = __builtin_cpu_supports("avx2") ? detail::ScanPath::avx2 : detail::ScanPath::sse2;
#else
    const detail::ScanPath widest = detail::ScanPath::word;
#endif
    EXPECT_EQ(detail::scan_path(), widest);
    EXPECT_EQ(detail::scan_paths().front(), widest);
    // The word scans are compiled and taken everywhere.
    EXPECT_EQ(detail::scan_paths().back(), detail::ScanPath::word);
}

// The value and the issues of an outcome, each issue on a line of its own.
std::string summary(const ParseOutcome& outcome) {
    std::string out = rendered(outcome);
    for (const std::string& issue : issues_of(outcome)) out.append("\n").append(issue);
    return out;
}

// Texts placed so that their last byte is the last before a page that may not
// be read, so that a scan reading one byte past the text faults. The reader is
// lent the text as a view, which it reads where it lies.
class GuardedPage {
public:
    // Maps two read-write pages, then makes the second one unreadable. Any failure throws.
    GuardedPage() : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void* mapped = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("mmap of two pages failed");
        base_ = static_cast<char*>(mapped);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~GuardedPage() { ::munmap(base_, 2 * page_); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // Copies the text so its last byte is the last of the first page, with the guard page right
    // after. Each call overwrites the earlier placement, so a returned view holds only until the
    // next call.
    std::string_view place(const std::string& text) {
        if (text.size() > page_) throw std::length_error("text longer than a page");
        char* at = base_ + page_ - text.size();
        std::memcpy(at, text.data(), text.size());
        return {at, text.size()};
    }

private:
    std::size_t page_;
    char* base_ = nullptr;
};

// Where the reader places a failure at the end of the text, or at its last byte.
std::string at_end(const std::string& text) {
    const std::size_t feed = text.rfind('\n');
    const std::size_t column = feed == std::string::npos ? text.size() : text.size() - feed - 1;
    return " at line " + std::to_string(1 + std::count(text.begin(), text.end(), '\n')) + " column " +
           std::to_string(column);
}

// Turns a numeric token into render's Float form through a from_chars and to_chars round trip, so
// expected floats need no hand-written digits.
std::string float_of(const std::string& token) {
    double value = 0.0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    char buffer[32];
    return std::string("f").append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The runs of a tail of k bytes: plain string bytes, two-byte characters (and
// an ASCII byte for odd k), blanks of one style.
struct Tail {
    std::string run;
    std::string wide;
    std::string blanks;
};

// A kind of token or run that ends a text, after a run of a tail's length.
struct Ending {
    const char* kind;
    std::string (*text)(const Tail& tail);
    // The value read, rendered; null when the read fails at the end with `reason`.
    std::string (*value)(const Tail& tail);
    const char* reason;
};

const std::vector<Ending>& endings() {
    // Built once and shared. Each text lambda puts its token k bytes further along as k grows. The
    // integer takes k mod 19 extra '2's, capping it at 19 digits: "4" then eighteen '2's still
    // fits int64.
    static const std::vector<Ending> all = {
        {"integer", [](const Tail& t) { return t.blanks + "4" + std::string(t.run.size() % 19, '2'); },
         [](const Tail& t) { return "i4" + std::string(t.run.size() % 19, '2'); }, nullptr},
        {"fraction with exponent", [](const Tail& t) { return t.blanks + "-0." + std::string(t.run.size() + 1, '5') + "e2"; },
         [](const Tail& t) { return float_of(std::string("-0.").append(t.run.size() + 1, '5').append("e2")); }, nullptr},
        {"true", [](const Tail& t) { return t.blanks + "true"; }, [](const Tail&) { return std::string("true"); }, nullptr},
        {"false", [](const Tail& t) { return t.blanks + "false"; }, [](const Tail&) { return std::string("false"); }, nullptr},
        {"null", [](const Tail& t) { return t.blanks + "null"; }, [](const Tail&) { return std::string("null"); }, nullptr},
        {"string", [](const Tail& t) { return "\"" + t.run + "\""; }, [](const Tail& t) { return quote_text(t.run); }, nullptr},
        {"string of two-byte characters", [](const Tail& t) { return "\"" + t.wide + "\""; },
         [](const Tail& t) { return quote_text(t.wide); }, nullptr},
        {"escape last", [](const Tail& t) { return "\"" + t.run + "\\n\""; },
         [](const Tail& t) { return quote_text(t.run + "\n"); }, nullptr},
        {"escaped quote last", [](const Tail& t) { return "\"" + t.run + "\\\"\""; },
         [](const Tail& t) { return quote_text(t.run + "\""); }, nullptr},
        {"escape first", [](const Tail& t) { return "\"\\u00e9" + t.run + "\""; },
         [](const Tail& t) { return quote_text("\xc3\xa9" + t.run); }, nullptr},
        {"surrogate pair last", [](const Tail& t) { return "\"" + t.run + "\\ud83d\\ude00\""; },
         [](const Tail& t) { return quote_text(t.run + "\xf0\x9f\x98\x80"); }, nullptr},
        {"array", [](const Tail& t) { return "[" + t.blanks + "\"" + t.run + "\"" + t.blanks + "]"; },
         [](const Tail& t) { return std::string("[").append(quote_text(t.run)).append("]"); }, nullptr},
        {"array of numbers", [](const Tail& t) { return "[1," + t.blanks + "2]"; },
         [](const Tail&) { return std::string("[i1,i2]"); }, nullptr},
        {"object", [](const Tail& t) { return "{\"" + t.run + "\":" + t.blanks + "null}"; },
         [](const Tail& t) { return std::string("{").append(quote_text(t.run)).append(":null}"); }, nullptr},
        {"object of a string", [](const Tail& t) { return "{\"k\":\"" + t.run + "\"}"; },
         [](const Tail& t) { return "{\"k\":" + quote_text(t.run) + "}"; }, nullptr},
        {"blanks after an array", [](const Tail& t) { return "[1]" + t.blanks; },
         [](const Tail&) { return std::string("[i1]"); }, nullptr},
        {"blanks after a string", [](const Tail& t) { return "\"" + t.run + "\"" + t.blanks; },
         [](const Tail& t) { return quote_text(t.run); }, nullptr},
        {"blanks after a number", [](const Tail& t) { return "7" + t.blanks; },
         [](const Tail&) { return std::string("i7"); }, nullptr},
        {"open string", [](const Tail& t) { return "\"" + t.run; }, nullptr, "EOF while parsing a string"},
        {"open string of two-byte characters", [](const Tail& t) { return "[\"" + t.wide; }, nullptr,
         "EOF while parsing a string"},
        {"open key", [](const Tail& t) { return "{\"" + t.run; }, nullptr, "EOF while parsing a string"},
        {"backslash last", [](const Tail& t) { return "\"" + t.run + "\\"; }, nullptr, "EOF while parsing a string"},
        {"short hex escape", [](const Tail& t) { return "\"" + t.run + "\\u00"; }, nullptr, "EOF while parsing a string"},
        {"lone leading surrogate last", [](const Tail& t) { return "\"" + t.run + "\\ud800"; }, nullptr,
         "EOF while parsing a string"},
        {"control character last", [](const Tail& t) { return "\"" + t.run + "\x01"; }, nullptr,
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {"truncated literal", [](const Tail& t) { return t.blanks + "tru"; }, nullptr, "EOF while parsing a value"},
        {"truncated literal in an array", [](const Tail& t) { return "[" + t.blanks + "fals"; }, nullptr,
         "EOF while parsing a value"},
        {"truncated literal in an object", [](const Tail& t) { return "{\"a\":" + t.blanks + "nul"; }, nullptr,
         "EOF while parsing a value"},
        {"minus last", [](const Tail& t) { return t.blanks + "-"; }, nullptr, "EOF while parsing a value"},
        {"point last", [](const Tail& t) { return "[" + t.blanks + "1."; }, nullptr, "EOF while parsing a value"},
        {"exponent sign last", [](const Tail& t) { return t.blanks + "1e+"; }, nullptr, "EOF while parsing a value"},
        {"open array", [](const Tail& t) { return "[" + t.blanks; }, nullptr, "EOF while parsing a list"},
        {"open array after a value", [](const Tail& t) { return "[1" + t.blanks; }, nullptr, "EOF while parsing a list"},
        {"open object", [](const Tail& t) { return "{" + t.blanks; }, nullptr, "EOF while parsing an object"},
        {"open object after a key", [](const Tail& t) { return "{\"" + t.run + "\"" + t.blanks; }, nullptr,
         "EOF while parsing an object"},
        {"open object after a colon", [](const Tail& t) { return "{\"a\":" + t.blanks; }, nullptr,
         "EOF while parsing a value"},
        {"open object after a value", [](const Tail& t) { return "{\"a\":1" + t.blanks; }, nullptr,
         "EOF while parsing an object"},
        {"comma last", [](const Tail& t) { return "[1," + t.blanks; }, nullptr, "EOF while parsing a value"},
        {"trailing comma", [](const Tail& t) { return "[1," + t.blanks + "]"; }, nullptr, "trailing comma"},
        {"trailing byte after a number", [](const Tail& t) { return "1" + t.blanks + "x"; }, nullptr,
         "trailing characters"},
        {"trailing byte after a string", [](const Tail& t) { return "\"" + t.run + "\"x"; }, nullptr,
         "trailing characters"},
        {"blanks only", [](const Tail& t) { return t.blanks; }, nullptr, "EOF while parsing a value"},
    };
    return all;
}

TEST_P(ParseJson, TextsEndingRightBeforeAnInaccessiblePage) {
    GuardedPage guarded;
    // Spaces take the word scan's eight at a time; mixed blanks end its words early.
    const std::string spaces = "        ";
    const std::string mixed = " \n \t  \r ";
    for (const std::string* style : {&spaces, &mixed}) {
        // k up to 64 passes two 32-byte vectors, so each ending falls at every offset of the
        // widest scan.
        for (std::size_t k = 0; k <= 64; ++k) {
            Tail tail{std::string(k, 'a'), "", ""};
            // Pairs of a two-byte character, with a final ASCII "b" when k is odd, make wide
            // exactly k bytes.
            for (std::size_t i = 0; i + 1 < k; i += 2) tail.wide += "\xc3\xa9";
            if (k % 2 == 1) tail.wide += "b";
            for (std::size_t i = 0; i < k; ++i) tail.blanks += (*style)[i % style->size()];
            for (const Ending& ending : endings()) {
                const std::string text = ending.text(tail);
                const std::string expected =
                    ending.value != nullptr ? ending.value(tail)
                                            : "(none)\n | JSON_PARSE | " + std::string(ending.reason) + at_end(text);
                const std::string_view placed = guarded.place(text);
                EXPECT_EQ(summary(parse_json(placed)), expected) << ending.kind << ", tail " << k << ": " << quote_text(text);
                // A text the reader is given to keep reads the same.
                EXPECT_EQ(summary(parse_json(std::string(text))), expected) << ending.kind << ", tail " << k;
            }
        }
    }
}

// Documents that hold every kind of token, runs of every length up to past two
// vectors and escapes at every offset of one.
std::vector<std::string> rich_documents() {
    std::vector<std::string> out;
    out.push_back(
        "{\"name\": \"a string long enough to need more than one vector of thirty-two bytes\", "
        "\"esc\": \"tab\\there \\u00e9 \\ud83d\\ude00 quote\\\" slash\\\\ \\/ end\", "
        "\"nums\": [0, -1, 12.5e-3, 1E+2, -0.0, 9223372036854775807, 18446744073709551616], "
        "\"lits\": [true, false, null], \"nested\": {\"empty\": {}, \"list\": [[], [[]]], \"k\": \"v\"}, "
        "\"blanks\":      [   1   ,    2    ]   }   ");
    // Objects nested six deep, indented by eight spaces a level, with tabs and CR LF among them.
    std::string indented = "[]";
    for (int depth = 1; depth <= 6; ++depth) {
        const std::string inner(std::size_t(8) * static_cast<std::size_t>(depth), ' ');
        const std::string outer(inner.size() - 8, ' ');
        indented = "{\r\n" + inner + "\"level" + std::to_string(depth) + "\": " + indented + ",\n" + inner +
                   "\"list\": [\n\t\t\"a\",\n\t\t\t\t\"b\"" + inner + "]\n" + outer + "}";
    }
    indented += "\n";
    out.push_back(indented);
    std::string strings = "[";
    for (std::size_t n = 0; n <= 40; ++n) {
        strings.append(n == 0 ? "" : ",").append(n % 5, ' ').append("\"").append(n, 'x');
        if (n % 3 == 0) strings.append("\\t");
        strings.append(n % 7, 'y').append("\"");
    }
    strings.append("]");
    out.push_back(strings);
    std::string spaced = "{";
    for (std::size_t n = 0; n <= 40; ++n) {
        spaced.append(n == 0 ? "" : ",").append(n, ' ').append("\"k").append(std::to_string(n)).append("\"");
        spaced.append(n, ' ').append(":").append(n, ' ').append(std::to_string(n)).append(n, ' ');
    }
    spaced.append("}");
    out.push_back(spaced);
    return out;
}

TEST(ScanPaths, EveryPrefixOfADocumentReadsTheSameOnEachPath) {
    // Every prefix ends within some token or run; each lies right before an
    // inaccessible page, and each path must read it as the others do.
    GuardedPage guarded;
    const std::vector<std::string> documents = rich_documents();
    // Each whole document must read before its prefixes are compared, so that their readings rest
    // on a valid text.
    for (const std::string& document : documents) ASSERT_TRUE(parse_json(document).has_document()) << document;
    // The first path's reading of each prefix of each document.
    std::vector<std::vector<std::string>> first(documents.size());
    // The readings of scan_paths().front() are recorded, and every other path is compared against
    // them. This needs the front path to run first.
    testing_support::on_every_scan_path([&](detail::ScanPath path) {
        for (std::size_t d = 0; d < documents.size(); ++d) {
            for (std::size_t n = 0; n <= documents[d].size(); ++n) {
                // n runs from 0 to the full size, so the empty text and the whole document are
                // included.
                const std::string text = documents[d].substr(0, n);
                const std::string read = summary(parse_json(guarded.place(text)));
                if (path == detail::scan_paths().front()) {
                    first[d].push_back(read);
                } else {
                    EXPECT_EQ(read, first[d][n]) << "prefix of " << n << " bytes: " << quote_text(text);
                }
            }
        }
    });
}

}  // namespace
}  // namespace tovik
