// The JSON layer's text primitives: the UTF-8 decoder and validator, and the JSON writer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/utf8.hpp"
#include "core/json/writer.hpp"

namespace tovik {
namespace {

// Each case pairs a byte string with whether is_valid_utf8 must accept it; the valid set includes
// a leading byte-order mark before "{}", so the validator does not reject one.
TEST(Utf8, StrictValidation) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"\xEF\xBB\xBF{}", true},
        {"\xFF", false},
        {"\x80", false},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},          // cut short
        {"\xC3", false},
        // Around the eight-byte steps over ASCII: a fault just inside, just after, and at the end.
        {"1234567\x80", false},
        {"12345678\x80", false},
        {"123456789abcdef\xC3", false},
        {"12345678\xC3\xA9" "12345678", true},
    };
    // The text is streamed with each mismatch so the failing case shows in the output.
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

// decode_utf8 reads one sequence at the given offset, returns its byte length and writes the code
// point; a returned length of 0 means nothing was decoded, and then point is not compared.
TEST(Utf8, DecodesOneSequence) {
    const struct {
        std::string_view text;
        std::size_t length;
        char32_t point;
    } cases[] = {
        {"A", 1, U'A'},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC2", 0, 0},
        {"\xE2\x28\xA1", 0, 0},
    };
    for (const auto& c : cases) {
        char32_t point = 0;
        EXPECT_EQ(decode_utf8(c.text, 0, point), c.length) << c.text;
        if (c.length != 0) {
            EXPECT_EQ(point, c.point) << c.text;
        }
    }
}

// round_trip is what json_text writes under FloatForm::RoundTrip, where a whole number keeps ".0"
// (2.0 gives "2.0"); positional is positional_float_text, which never writes an exponent (1.5e-7
// gives "0.00000015" against "1.5e-07"); an empty positional skips that check.
TEST(JsonWriter, FloatForms) {
    const struct {
        double value;
        std::string_view round_trip;
        std::string_view positional;
    } cases[] = {
        {2.0, "2.0", "2"},
        {-0.0, "-0.0", "-0"},
        {0.1, "0.1", "0.1"},
        {1e300, "1e+300", ""},
        {1.5e-7, "1.5e-07", "0.00000015"},
        {123456789012.5, "123456789012.5", "123456789012.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_text(JsonValue::floating(c.value), FloatForm::RoundTrip), c.round_trip) << c.value;
        if (!c.positional.empty()) {
            EXPECT_EQ(positional_float_text(c.value), c.positional) << c.value;
        }
    }
    // Even a value as large as 1e21 is spelled out positionally, as a 1 followed by 21 zeros.
    EXPECT_EQ(positional_float_text(1e21), "1" + std::string(21, '0'));
}

// The round-trip form reads back to an equal value, Floats staying Floats, at any depth.
TEST(JsonWriter, RoundTripReadsBack) {
    // Each round of the loops adds two levels, an array and then an object keyed "k", around the
    // 1.0 leaf.
    std::string deep;  // 126 levels, one short of the reader's limit
    for (int i = 0; i < 63; ++i) deep += "[{\"k\":";
    deep += "1.0";
    for (int i = 0; i < 63; ++i) deep += "}]";
    const std::string_view texts[] = {
        R"({"b":[1,2.0,-0.0,1e300,true,false,null,"tab\tquote\"\u0001\u00e9"],"a":{"x":{},"y":[[]]}})",
        R"([-9223372036854775808,9223372036854775807,5e-324])",
        deep,
    };
    // Each text is parsed, written and parsed again: the two trees must be equal, and the second
    // writing must match the first byte for byte, so the written form is stable.
    for (std::string_view text : texts) {
        ParseOutcome first = parse_json(text);
        ASSERT_TRUE(first.has_document()) << text;
        const std::string written = json_text(*first.document(), FloatForm::RoundTrip);
        ParseOutcome again = parse_json(written);
        ASSERT_TRUE(again.has_document()) << written;
        EXPECT_TRUE(json_equal(*first.document(), *again.document())) << written;
        EXPECT_EQ(json_text(*again.document(), FloatForm::RoundTrip), written);
    }
}

}  // namespace
}  // namespace tovik
