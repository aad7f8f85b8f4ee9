#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_parser.hpp"
#include "core/schema_text.hpp"

namespace tovik {
namespace {

std::vector<std::string> keys_of(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.as_object()) keys.push_back(member.first);
    return keys;
}

TEST(SchemaText, HasItsStoredForm) {
    std::string_view text = structural_schema_text();
    EXPECT_EQ(text.size(), 7372u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 244);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 244);
    // Every line feed is preceded by its carriage return, the last line included.
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(text[at - 1], '\r') << "at byte " << at;
    }
    EXPECT_TRUE(text.ends_with("}\r\n"));
    EXPECT_TRUE(text.starts_with("{\r\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\r\n"));
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        return c == '\r' || c == '\n' || (c >= ' ' && c <= '~');
    })) << "ASCII only, no tab";
    EXPECT_EQ(text.find('\\'), std::string_view::npos);
}

TEST(SchemaText, ParsesWithoutIssueIntoItsMembers) {
    ParseOutcome parsed = parse_json(structural_schema_text());
    ASSERT_TRUE(parsed.value.has_value());
    EXPECT_TRUE(parsed.issues.empty());
    const JsonValue& schema = *parsed.value;
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(keys_of(schema), (std::vector<std::string>{"$schema", "title", "description", "type",
                                                         "additionalProperties", "required", "properties",
                                                         "$defs"}));
    const JsonValue* definitions = schema.find("$defs");
    ASSERT_NE(definitions, nullptr);
    EXPECT_EQ(keys_of(*definitions),
              (std::vector<std::string>{"identifier", "taskName", "sourcePointer", "targetPointer", "node",
                                        "taskNode", "mapping", "mapNode", "scalar", "eqCase", "numericCase",
                                        "rangeCase", "setCase", "otherwiseCase", "deterministicCase",
                                        "deterministicGateNode", "weightedRoute", "randomisedGateNode", "branch",
                                        "fanOutNode", "convergeNode", "raiseErrorNode"}));
}

}  // namespace
}  // namespace tovik
