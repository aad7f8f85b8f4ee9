// Overlapping mapping targets and deterministic-gate cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/assessment/internal/semantics/case_index.hpp"
#include "core/assessment/internal/semantics/case_intervals.hpp"
#include "core/assessment/internal/semantics/gate_validation.hpp"
#include "core/json/reader.hpp"
#include "tests/cpp/semantics_support.hpp"

namespace tovik {

namespace {

// The first earlier case each case overlaps, by comparing every pair: the reference for the index.
std::vector<std::optional<std::size_t>> first_overlapped_cases_pairwise(const JsonArray& cases) {
    // One slot per case. Slot 0 always stays empty because no case precedes it.
    std::vector<std::optional<std::size_t>> result(cases.size());
    // Every pair is compared, so the cost grows with the square of the count; it serves only as
    // the reference for the indexed version.
    for (std::size_t k = 1; k < cases.size(); ++k) {
        for (std::size_t e = 0; e < k; ++e) {
            // Scanning e upward and breaking at the first hit gives the smallest earlier index.
            // For [lt 10, le 3, eq 2] the result is [none, 0, 0], although le 3 also covers 2.
            if (case_overlaps(cases[e], cases[k])) {
                result[k] = e;
                break;
            }
        }
    }
    return result;
}


using namespace testing_support;

JsonValue parsed(const std::string& text) {
    ParseOutcome outcome = parse_json(text);
    // The text is streamed so a failing input is named. EXPECT records the failure without
    // stopping the test.
    EXPECT_TRUE(outcome.has_document()) << text;
    // On a parse failure a default JsonValue is returned, so the caller can go on and fail through
    // its own expectation.
    return outcome.document() ? JsonValue(*outcome.document()) : JsonValue();
}

TEST(GateCases, Overlap) {
    struct Case {
        const char* earlier;
        const char* later;
        // Expected result of case_overlaps with the earlier case passed first. Some pairs are
        // given in both orders.
        bool overlaps;
    };
    // Overlap is type-strict. The number 1 and the string "1" never meet; 1 and 1.0 do as scalars,
    // but [1] and [1.0] do not as arrays. A missing value matches only another missing value, not
    // null. Bounds are inclusive, so le 5 and ge 5 share 5 while lt 5 and ge 5 do not. A reversed
    // or non-numeric range, an order on strings, otherwise, and any malformed case overlap
    // nothing.
    const std::vector<Case> cases{
        {R"({"operator": "eq", "value": "x"})", R"({"operator": "in_set", "values": ["y", "x"]})", true},
        {R"({"operator": "in_set", "values": ["y", "x"]})", R"({"operator": "eq", "value": "x"})", true},
        {R"({"operator": "in_set", "values": ["a", "b"]})", R"({"operator": "in_set", "values": ["b"]})", true},
        {R"({"operator": "in_set", "values": ["a", 1]})", R"({"operator": "in_set", "values": [1, "c"]})", false},
        {R"({"operator": "in_set", "values": "a"})", R"({"operator": "in_set", "values": ["a"]})", false},
        {R"({"operator": "in_set", "values": ["1"]})", R"({"operator": "eq", "value": 1})", false},
        {R"({"operator": "eq", "value": 1})", R"({"operator": "eq", "value": 1.0})", true},
        {R"({"operator": "eq", "value": true})", R"({"operator": "eq", "value": true})", true},
        {R"({"operator": "eq", "value": true})", R"({"operator": "eq", "value": false})", false},
        {R"({"operator": "eq", "value": null})", R"({"operator": "eq", "value": null})", true},
        {R"({"operator": "eq", "value": "1"})", R"({"operator": "eq", "value": 1})", false},
        {R"({"operator": "eq"})", R"({"operator": "eq"})", true},
        {R"({"operator": "eq"})", R"({"operator": "eq", "value": null})", false},
        {R"({"operator": "eq", "value": [1]})", R"({"operator": "eq", "value": [1]})", true},
        {R"({"operator": "eq", "value": [1]})", R"({"operator": "eq", "value": [1.0]})", false},
        {R"({"operator": "lt", "value": 5})", R"({"operator": "ge", "value": 5})", false},
        {R"({"operator": "le", "value": 5})", R"({"operator": "ge", "value": 5})", true},
        {R"({"operator": "le", "value": 5})", R"({"operator": "gt", "value": 5.0})", false},
        {R"({"operator": "lt", "value": 5})", R"({"operator": "lt", "value": 3})", true},
        {R"({"operator": "gt", "value": 1})", R"({"operator": "lt", "value": 2})", true},
        {R"({"operator": "gt", "value": 1})", R"({"operator": "lt", "value": 1})", false},
        {R"({"operator": "ge", "value": 1})", R"({"operator": "le", "value": 1.0})", true},
        {R"({"operator": "in_range", "lower": 1, "upper": 2})", R"({"operator": "in_range", "lower": 2.0, "upper": 3})", true},
        {R"({"operator": "in_range", "lower": 1, "upper": 2})", R"({"operator": "eq", "value": 2.5})", false},
        {R"({"operator": "in_range", "lower": 3, "upper": 1})", R"({"operator": "eq", "value": 2})", false},
        {R"({"operator": "in_range", "lower": "1", "upper": 2})", R"({"operator": "eq", "value": 2})", false},
        {R"({"operator": "eq", "value": 9007199254740993})", R"({"operator": "eq", "value": 9007199254740992.0})", false},
        {R"({"operator": "ge", "value": 9007199254740993})", R"({"operator": "le", "value": 9007199254740992.0})", false},
        {R"({"operator": "lt", "value": "5"})", R"({"operator": "lt", "value": "5"})", false},
        {R"({"operator": "eq", "value": 1})", R"({"operator": "otherwise"})", false},
        {R"({"operator": "otherwise"})", R"({"operator": "otherwise"})", false},
        {R"({"value": 1})", R"({"operator": "eq", "value": 1})", false},
        {R"({"operator": 7, "value": 1})", R"({"operator": "eq", "value": 1})", false},
        {R"({"operator": "EQ", "value": 1})", R"({"operator": "eq", "value": 1})", false},
        {R"(["operator", "eq"])", R"({"operator": "eq", "value": 1})", false},
    };
    // The two long integers differ by one yet round to the same double. Their expected false shows
    // numbers are not compared through double.
    for (const Case& c : cases) {
        // Both case texts are streamed, so a failing pair is named in the output.
        EXPECT_EQ(case_overlaps(parsed(c.earlier), parsed(c.later)), c.overlaps) << c.earlier << " / " << c.later;
    }
}

TEST(GateCases, ReportedAtTheLaterCaseNamingTheFirstEarlierOne) {
    // The edit keeps case 0 and inserts three cases after it. eq 2 is reported against index 0,
    // not index 1 where le 3 also covers 2, because only the first earlier overlap is named.
    const std::string text = edited(kDeterministicGate,
                                    {{R"({"operator": "lt", "value": 10, "target": "small"},)",
                                      R"({"operator": "lt", "value": 10, "target": "small"},
                                         {"operator": "le", "value": 3, "target": "small"},
                                         {"operator": "eq", "value": 2, "target": "large"},
                                         {"operator": "eq", "value": "vast", "target": "small"},)"}});
    // Index 4 is the base case following the inserted ones. It is reported against the inserted eq
    // "vast" at index 3, while eq "vast" itself overlaps nothing before it.
    EXPECT_EQ(assessed(text), render({{"/nodes/0/cases/1", "GATE_OVERLAP", "case overlaps earlier case at index 0"},
                                      {"/nodes/0/cases/2", "GATE_OVERLAP", "case overlaps earlier case at index 0"},
                                      {"/nodes/0/cases/4", "GATE_OVERLAP", "case overlaps earlier case at index 3"}}));
}

TEST(GateCases, CheckedEvenWhenReferencesAreMissing) {
    // Three edits: the in_set values are made duplicate, a task's next names an undefined node,
    // and a new in_set case repeating a value of case 1 is inserted before otherwise.
    const std::string text =
        edited(kDeterministicGate, {{R"("values": ["huge", "vast"])", R"("values": ["huge", "huge"])"},
                                    {R"("task": "shrink", "next": "done")", R"("task": "shrink", "next": "ghost")"},
                                    {R"({"operator": "otherwise", "target": "large"})",
                                     R"({"operator": "in_set", "values": ["huge"], "target": "large"},
                                        {"operator": "otherwise", "target": "large"})"}});
    // Gate findings still appear alongside the missing reference. The repeated value yields
    // GATE_CASE at case 1, and the inserted case at index 2 is reported against it.
    EXPECT_EQ(assessed(text), render({{"/nodes/0/cases/1/values", "GATE_CASE", "in_set values must be unique"},
                                      {"/nodes/0/cases/2", "GATE_OVERLAP", "case overlaps earlier case at index 1"},
                                      {"/nodes/1/next", "REFERENCE_MISSING", "node reference is missing or ambiguous"}}));
}

// Long case lists are indexed instead of compared pair by pair; both must give
// the same first overlapped case for every case.
TEST(GateCases, IndexedAgreesWithPairwise) {
    // Pairs values that are equal but written differently (2 and 2.0, -0.0 and 0.0). It adds
    // neighbours that share one double and extreme magnitudes, probing how the index groups
    // numbers.
    const std::vector<std::string> numbers{"-1", "0", "1", "2", "2.0", "2.5", "3", "-0.0", "0.0",
                                           "9007199254740993", "9007199254740992.0", "1e300", "-1e300"};
    // Includes arrays that differ only in how a number is written, and two objects with the same
    // members in different key order.
    const std::vector<std::string> others{R"("a")", R"("b")", R"("1")", "true", "false", "null", "[1]", "[1.0]",
                                          R"({"x": 1, "y": [2]})", R"({"y": [2], "x": 1})", R"({"x": 1.0})"};
    // Mixes strings with the number 1, so in_set lists hold values of more than one type.
    const std::vector<std::string> texts{R"("a")", R"("b")", R"("c")", R"("1")", "1"};
    // A fixed seed makes every run build the same 200 lists, so a failure repeats.
    std::mt19937 random(11);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // One in eight bounds is the string "5". By the Overlap table this makes the case overlap
    // nothing.
    auto number_or_not = [&] { return random() % 8 == 0 ? std::string(R"("5")") : pick(numbers); };
    for (int round = 0; round < 200; ++round) {
        std::string text = "[";
        // Short lists of small cases are compared pairwise; long lists, and short
        // ones holding a long in_set list or an eq array or object, are indexed.
        const std::size_t count = round % 4 == 0 ? 1 + random() % 32 : 33 + random() % 90;
        for (std::size_t n = 0; n < count; ++n) {
            if (n != 0) text += ", ";
            switch (random() % 10) {
                case 0: text += R"({"operator": "eq", "value": )" + pick(others) + "}"; break;
                case 1: text += R"({"operator": "eq", "value": )" + pick(numbers) + "}"; break;
                // Three in four of these are otherwise; the rest are eq without a value.
                case 2: text += random() % 4 == 0 ? R"({"operator": "eq"})" : R"({"operator": "otherwise"})"; break;
                case 3: text += R"({"operator": "lt", "value": )" + number_or_not() + "}"; break;
                case 4: text += R"({"operator": "le", "value": )" + number_or_not() + "}"; break;
                case 5: text += R"({"operator": "ge", "value": )" + number_or_not() + "}"; break;
                case 6: text += R"({"operator": "gt", "value": )" + number_or_not() + "}"; break;
                case 7:
                    text += R"({"operator": "in_range", "lower": )" + number_or_not() + R"(, "upper": )" + number_or_not() + "}";
                    break;
                case 8: {
                    // One in ten in_set cases gets a bare string instead of a list, which is a
                    // malformed case.
                    std::string values = random() % 10 == 0 ? R"("a")" : "[";
                    if (values == "[") {
                        if (random() % 8 == 0) {
                            // One in eight lists first gets 300 filler strings, so the list is
                            // long even when few real values follow.
                            for (int filler = 0; filler < 300; ++filler) values += "\"f" + std::to_string(filler) + "\", ";
                        }
                        for (std::size_t v = random() % 4; v > 0; --v) values += pick(texts) + (v > 1 ? ", " : "");
                        // Drops the trailing separator left when fillers were added but no value
                        // was picked, keeping the text valid JSON. With neither fillers nor values
                        // the list is empty.
                        if (values.size() > 2 && values.compare(values.size() - 2, 2, ", ") == 0) values.resize(values.size() - 2);
                        values += "]";
                    }
                    text += R"({"operator": "in_set", "values": )" + values + "}";
                    break;
                }
                // The remaining tenth are malformed: either an upper-case operator or a case
                // written as an array.
                default: text += random() % 2 == 0 ? R"({"operator": "EQ", "value": 1})" : R"(["eq", 1])"; break;
            }
        }
        text += "]";
        const JsonValue cases = parsed(text);
        // ASSERT ends the test on a parse failure, because as_array needs an array.
        ASSERT_TRUE(cases.is_array()) << text;
        // The list text is streamed so a mismatch can be reproduced by hand.
        EXPECT_EQ(first_overlapped_cases(cases.as_array()), first_overlapped_cases_pairwise(cases.as_array())) << text;
    }
}

TEST(MappingTargets, Overlap) {
    struct Case {
        const char* earlier;
        const char* target;
        bool overlaps;
    };
    // Targets are JSON pointers compared segment by segment. /a does not cover /ab. Under the
    // pointer escaping rule /a~1b is the single segment "a/b", not a child of /a. The empty
    // pointer names the whole document and covers /x. /a/ ends in an empty segment under /a.
    const std::vector<Case> cases{
        {"/a", "/a", true},  {"/a", "/a/b", true}, {"/a/b", "/a", true},  {"/a", "/ab", false},
        {"/a", "/a~1b", false}, {"/ab", "/a", false}, {"", "/x", true}, {"/a/", "/a", true},
        {"/a", "/b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(targets_overlap(c.earlier, c.target), c.overlaps) << c.earlier << " " << c.target;
}

// The MAPPING_TARGET paths of one map-schema node with the given targets.
std::string reported_targets(const std::vector<std::string>& targets) {
    std::string mappings;
    for (const std::string& target : targets) {
        if (!mappings.empty()) mappings += ", ";
        mappings += R"({"target": ")" + target + R"(", "default": 1, "type": "integer"})";
    }
    // Replaces the two mappings of the map-schema base with the given targets. Each gets the same
    // default and type, so only the target differs between mappings.
    const std::string text = edited(kMapSchema, {{R"({"target": "/a", "path-to-source": "/x", "type": "string"},
    {"target": "/b/c", "default": 1, "type": "integer"})",
                                                  mappings}});
    std::string reported;
    // Only MAPPING_TARGET findings are kept, one line each with path and message.
    for (const Issue& issue : assess_text(text).issues()) {
        if (issue.code == "MAPPING_TARGET") reported += issue.path + " " + issue.message + "\n";
    }
    return reported;
}

// The same by the pairwise rule, in the issue order (paths compared as bytes).
std::string expected_targets(const std::vector<std::string>& targets) {
    std::vector<std::string> lines;
    for (std::size_t j = 0; j < targets.size(); ++j) {
        // Stops at the first overlapping earlier target, so a mapping yields at most one line
        // however many targets it overlaps.
        for (std::size_t r = 0; r < j; ++r) {
            if (!targets_overlap(targets[r], targets[j])) continue;
            lines.push_back("/nodes/0/mappings/" + std::to_string(j) +
                            "/target mapping target duplicates or overlaps an earlier target\n");
            break;
        }
    }
    // Sorted as bytes to follow the issue order. For example, mappings/10 sorts before mappings/2.
    std::sort(lines.begin(), lines.end());
    std::string expected;
    for (const std::string& line : lines) expected += line;
    return expected;
}

TEST(MappingTargets, ReportedOncePerMapping) {
    // Index 2 repeats /a and index 3 lies under /a. /ab overlaps nothing. /b/c/d lies under /b.
    // /b/c lies under /b and over /b/c/d, yet it is reported only once.
    EXPECT_EQ(reported_targets({"/a", "/b", "/a", "/a/b", "/ab", "/b/c/d", "/b/c"}),
              "/nodes/0/mappings/2/target mapping target duplicates or overlaps an earlier target\n"
              "/nodes/0/mappings/3/target mapping target duplicates or overlaps an earlier target\n"
              "/nodes/0/mappings/5/target mapping target duplicates or overlaps an earlier target\n"
              "/nodes/0/mappings/6/target mapping target duplicates or overlaps an earlier target\n");
}

TEST(MappingTargets, AgreesWithThePairwiseRule) {
    std::mt19937 random(7);
    // Built from "/", "a", "~" and "1", the targets include repeats, empty segments, escapes such
    // as ~1 and lone tildes, each up to five characters long.
    const std::string alphabet = "/a~1";
    for (int round = 0; round < 300; ++round) {
        // 1 to 40 targets, so two-digit indices exercise the byte ordering of the paths.
        std::vector<std::string> targets(1 + random() % 40);
        for (std::string& target : targets) {
            target.assign(1, '/');
            for (std::size_t n = random() % 5; n > 0; --n) target += alphabet[random() % alphabet.size()];
        }
        // Any difference shows a mapping reported by one rule but not the other.
        EXPECT_EQ(reported_targets(targets), expected_targets(targets));
    }
}

}  // namespace
}  // namespace tovik
