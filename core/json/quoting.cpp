#include "core/json/quoting.hpp"

#include <cstdint>

#include "core/json/internal/unicode_tables.hpp"
#include "core/json/utf8.hpp"

namespace tovik {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. A malformed sequence
// yields U+FFFD and consumes one byte, so no input can stall or overrun.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    char32_t point;
    const std::size_t length = decode_utf8(text, i, point);
    // A length of 0 is taken as a malformed sequence.
    if (length == 0) {
        ++i;
        return replacement_character;
    }
    i += length;
    return point;
}

void append_hex_escape(std::string& out, char32_t point) {
    static constexpr char digits[] = "0123456789abcdef";
    char buffer[8];
    int count = 0;
    do {
        buffer[count++] = digits[point & 0xF];
        point >>= 4;
    } while (point != 0);
    out.append("\\u{");
    while (count > 0) out.push_back(buffer[--count]);
    out.push_back('}');
}

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out;
    // Sized for text that needs no escapes, plus the two quotes.
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        switch (byte) {
            case '"': out.append("\\\""); ++i; continue;
            case '\\': out.append("\\\\"); ++i; continue;
            case '\n': out.append("\\n"); ++i; continue;
            case '\r': out.append("\\r"); ++i; continue;
            case '\t': out.append("\\t"); ++i; continue;
            case '\0': out.append("\\0"); ++i; continue;
            default: break;
        }
        // Reached by the remaining control bytes, by 0x7F and by every byte of 0x80 and above.
        char32_t point = next_code_point(text, i);
        if (is_escaped_code_point(point)) {
            append_hex_escape(out, point);
        } else {
            append_utf8(out, point);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace tovik
