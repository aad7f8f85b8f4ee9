/*
 * Turns a JsonValue tree into compact JSON text. append_json walks containers with an explicit
 * stack of frames and writes the brackets, commas and object keys itself. It hands each scalar to
 * append_scalar, which formats integers with to_chars and strings through append_json_string.
 * Floats go either to the shortest round-trip form or to positional_float_text, as the FloatForm
 * argument chooses. json_text and json_string_text build a fresh string with the matching
 * appending function.
 */
#include "core/json/writer.hpp"

#include <charconv>
#include <cstddef>
#include <vector>

namespace tovik {
namespace {

// std::to_chars without a format writes the shortest text that reads back to the same double. That
// text may lack both a point and an exponent.
void append_round_trip_float(std::string& out, double value) {
    char buffer[40];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // For example, 2.0 comes out as "2" and becomes "2.0", so a reader sees a Float. "1e+300"
    // already has an 'e' and is left as it is.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_scalar(std::string& out, const JsonValue& value, FloatForm floats) {
    switch (value.kind()) {
        case JsonKind::Null: out += "null"; break;
        case JsonKind::Bool: out += value.as_bool() ? "true" : "false"; break;
        case JsonKind::Integer: {
            // "-9223372036854775808", the longest int64 text, is 20 characters, so 24 bytes hold
            // any value.
            char buffer[24];
            char* end = std::to_chars(buffer, buffer + sizeof buffer, value.as_integer()).ptr;
            out.append(buffer, static_cast<std::size_t>(end - buffer));
            break;
        }
        case JsonKind::Float:
            if (floats == FloatForm::Positional) {
                out += positional_float_text(value.as_float());
            } else {
                append_round_trip_float(out, value.as_float());
            }
            break;
        case JsonKind::String: append_json_string(out, value.as_string()); break;
        // append_json writes containers itself, so append_scalar writes nothing for them.
        case JsonKind::Array:
        case JsonKind::Object: break;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
}

std::string json_string_text(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// Values nest as deep as the reader allows; an explicit stack keeps the native one flat.
void append_json(std::string& out, const JsonValue& root, FloatForm floats) {
    // container is the array or object being written. next is the index of its next child, and a
    // nonzero next also means a comma is due.
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> stack;
    // A container writes its opening bracket and waits on the stack for its children. A scalar is
    // written whole at once, so a scalar root leaves the stack empty and the loop below never
    // runs.
    auto open = [&](const JsonValue& value) {
        if (value.is_array()) {
            out += '[';
            stack.push_back({&value, 0});
        } else if (value.is_object()) {
            out += '{';
            stack.push_back({&value, 0});
        } else {
            append_scalar(out, value, floats);
        }
    };
    open(root);
    while (!stack.empty()) {
        // The reference is taken again on each pass, because the previous open() may have pushed
        // and reallocated the stack.
        Frame& top = stack.back();
        const JsonValue* child = nullptr;
        if (top.container->is_array()) {
            const JsonArray& items = top.container->as_array();
            // An empty container meets this test at once, giving "[]".
            if (top.next == items.size()) {
                out += ']';
                stack.pop_back();
                continue;
            }
            // A comma goes before every child but the first.
            if (top.next > 0) out += ',';
            child = &items[top.next++];
        } else {
            const JsonObject& members = top.container->as_object();
            if (top.next == members.size()) {
                out += '}';
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out += ',';
            // The member is found by advancing begin() by next, so members come out in the map's
            // own order.
            auto member = members.begin() + static_cast<std::ptrdiff_t>(top.next++);
            append_json_string(out, member->first);
            out += ':';
            child = &member->second;
        }
        open(*child);  // may grow the stack; `top` is not used afterwards
    }
}

std::string json_text(const JsonValue& value, FloatForm floats) {
    std::string out;
    append_json(out, value, floats);
    return out;
}

// Shortest round-trip digits from the scientific form, then placed around the
// decimal point so no exponent ever appears.
std::string positional_float_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::size_t e_pos = text.find('e');
    if (e_pos == std::string_view::npos) return std::string(text);  // not finite: never in a valid graph

    std::string out;
    std::string_view mantissa = text.substr(0, e_pos);
    // The sign is moved to the output first, so digits holds only digits.
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    // Dropping the point turns "1.2345" into "12345"; the exponent alone says where the point
    // belongs.
    for (char c : mantissa)
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exponent_text = text.substr(e_pos + 1);
    // std::from_chars rejects a leading '+', while it accepts '-' and leading zeros, so "-07"
    // reads as -7.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    const int count = static_cast<int>(digits.size());
    // Every digit lies left of the point, so zeros pad the integer and no point is written: 100.0
    // is "1e+02", digits "1", exponent 2, giving "100".
    if (exponent >= count - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

}  // namespace tovik
