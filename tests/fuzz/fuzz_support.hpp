#pragma once
// Shared pieces of the fuzz targets: the UTF-8 gate that callers guarantee, a JSON writer
// that reads back to the same value, and a small byte-driven chooser.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace tovik::fuzz {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) { ++i; continue; }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

inline void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') { out += '\\'; out += ch; }
        else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else out += ch;
    }
    out += '"';
}

// Compact JSON that reads back to an equal value (a Float keeps a fraction or an exponent).
// Recursion is fine here: the fuzz inputs are bounded by -max_len.
inline void write_json(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonKind::Null: out += "null"; break;
        case JsonKind::Bool: out += value.as_bool() ? "true" : "false"; break;
        case JsonKind::Integer: out += std::to_string(value.as_integer()); break;
        case JsonKind::Float: {
            char buffer[40];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, value.as_float()).ptr;
            std::string text(buffer, end);
            if (text.find_first_of(".e") == std::string::npos) text += ".0";
            out += text;
            break;
        }
        case JsonKind::String: write_string(out, value.as_string()); break;
        case JsonKind::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue& element : value.as_array()) {
                if (!first) out += ',';
                first = false;
                write_json(out, element);
            }
            out += ']';
            break;
        }
        case JsonKind::Object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.as_object()) {
                if (!first) out += ',';
                first = false;
                write_string(out, key);
                out += ':';
                write_json(out, member);
            }
            out += '}';
            break;
        }
    }
}

inline std::string to_json(const JsonValue& value) {
    std::string out;
    write_json(out, value);
    return out;
}

// Hands out the bytes of the input one by one; zeros once they run out.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }
    bool empty() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace tovik::fuzz
