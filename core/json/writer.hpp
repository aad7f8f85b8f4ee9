#pragma once
// The one JSON writer: compact text (no blanks, members in insertion order, strings with the
// standard escapes), with a choice of how Floats are written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace tovik {

enum class FloatForm : std::uint8_t {
    // The shortest digits that read back to the same double, always with a fraction or an
    // exponent, so that the text reads back as a Float (2.0, 1e+300): for texts fed to a reader.
    RoundTrip,
    // The same digits placed around the decimal point, never with an exponent
    // (1e21 as 1000000000000000000000, 1e-7 as 0.0000001): for texts people read.
    Positional,
};

// Appends the value's JSON text; nesting of any depth is written with an explicit stack.
void append_json(std::string& out, const JsonValue& value, FloatForm floats);
std::string json_text(const JsonValue& value, FloatForm floats);

// The text as a JSON string literal: quote and backslash escaped, \b \f \n \r \t by name, the
// other control characters as \u00XX; every other byte as it stands.
void append_json_string(std::string& out, std::string_view text);
std::string json_string_text(std::string_view text);

// A double in the positional form (finite values; others as their scientific text).
std::string positional_float_text(double value);

}  // namespace tovik
