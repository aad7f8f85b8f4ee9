#pragma once
// UTF-8: the one decoder and validator (the reader, the quoting form, the command line) and the
// encoding of one code point.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovik {

// Decodes the UTF-8 sequence that starts at text[at] (at < text.size()) into `point` and returns
// its length, 1 to 4; returns 0, leaving `point` unspecified, where no well-formed sequence
// starts: a continuation or invalid lead byte, a sequence broken or cut short by the end, an
// overlong form, a surrogate or a point above U+10FFFF.
inline std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& point) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const unsigned char lead = bytes[at];
    auto continuation = [&](std::size_t k, unsigned char low, unsigned char high) {
        return at + k < size && bytes[at + k] >= low && bytes[at + k] <= high;
    };
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continuation(1, 0x80, 0xBF)) return 0;
        point = static_cast<char32_t>((lead & 0x1F) << 6 | (bytes[at + 1] & 0x3F));
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 needs A0..BF) and no surrogates (ED needs 80..9F).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2, 0x80, 0xBF)) return 0;
        point = static_cast<char32_t>((lead & 0x0F) << 12 | (bytes[at + 1] & 0x3F) << 6 | (bytes[at + 2] & 0x3F));
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms (F0 needs 90..BF) and nothing above U+10FFFF (F4 needs 80..8F).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2, 0x80, 0xBF) || !continuation(3, 0x80, 0xBF)) return 0;
        point = static_cast<char32_t>((lead & 0x07) << 18 | (bytes[at + 1] & 0x3F) << 12 |
                                      (bytes[at + 2] & 0x3F) << 6 | (bytes[at + 3] & 0x3F));
        return 4;
    }
    return 0;
}

// Whether the whole text is well-formed UTF-8; runs of ASCII are passed over eight bytes at a time.
inline bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        char32_t point;
        const std::size_t length = decode_utf8(text, i, point);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// `point` must be a Unicode scalar value (at most U+10FFFF, no surrogate).
inline void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
        return;
    }
    if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
}

}  // namespace tovik
