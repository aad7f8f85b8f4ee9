#pragma once

// The reader's scans: whitespace runs and the plain runs of strings, many bytes
// at a time. Each path is one set of them; the reader is compiled once per path
// and each parse takes the path chosen when the library loads (the widest the
// processor has) unless a test has picked another, so that every path runs
// on any processor that can run it.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__x86_64__) && defined(__SSE2__)
#define TOVIK_READER_X86 1
#include <immintrin.h>
#endif

namespace tovik::detail {

enum class ScanPath : unsigned char {
    avx2,  // 32 bytes at a time, the first 16 of a run and of a string inline
    sse2,  // 16 bytes at a time
    word,  // 8 bytes at a time in a 64-bit word: the only path off x86-64
};

inline constexpr ScanPath all_scan_paths[] = {ScanPath::avx2, ScanPath::sse2, ScanPath::word};

std::string_view scan_path_name(ScanPath path);

// The paths this processor can take, the one chosen at load first.
std::span<const ScanPath> scan_paths();

// The path the next parse takes.
ScanPath scan_path();

// For tests: parses take `path` from now on, if it is one of scan_paths() (else false).
bool set_scan_path(ScanPath path);

namespace scans {

constexpr bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Bytes that end the plain run of a string: the closing quote, an escape, a control character.
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops() {
        for (int c = 0; c < 0x20; ++c) stop[c] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
inline constexpr StringStops string_stops;

inline const char* plain_tail(const char* p, const char* end) {
    while (p != end && !string_stops.stop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

inline const char* blank_tail(const char* p, const char* end) {
    while (p != end && is_blank(*p)) ++p;
    return p;
}

using Scan = const char* (*)(const char*, const char*);

struct WordScans {
    // Whether the reader tests its short strings and gaps 16 bytes at a time.
    static constexpr bool vectors = false;

    static const char* blank_run(const char* p, const char* end) {
        constexpr std::uint64_t spaces = 0x2020202020202020ULL;
        while (p != end && is_blank(*p)) {
            ++p;
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (word != spaces) break;
                p += 8;
            }
        }
        return p;
    }

    static const char* plain_run(const char* p, const char* end) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t slash = word ^ (ones * '\\');
            const std::uint64_t stops =
                (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word)) & highs;
            if (stops != 0) {
                // The lowest flagged byte is exact (borrows only flag bytes above a true stop).
                if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(stops) >> 3);
                break;
            }
            p += 8;
        }
        return plain_tail(p, end);
    }
};

#ifdef TOVIK_READER_X86

// Every vector load reads 16 or 32 bytes that lie inside the text: the scans
// take whole vectors only while that many bytes are left and finish byte by byte.

inline unsigned blank_bits(__m128i bytes) {
    const __m128i blanks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    return static_cast<unsigned>(_mm_movemask_epi8(blanks));
}

inline unsigned stop_bits(__m128i bytes) {
    // A byte is at most 0x1F exactly when the unsigned maximum with 0x1F is 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))), control);
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

inline unsigned quote_bits(__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
}

// The length of a string that ends within these 16 bytes, its closing quote
// being the first stop; else -1.
inline int short_string_size(__m128i bytes) {
    const unsigned stops = stop_bits(bytes);
    // The lowest stop, tested against the quotes without reading the byte again.
    if ((stops & (0u - stops) & quote_bits(bytes)) == 0) return -1;
    return std::countr_zero(stops);
}

inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The rest of a run past its first 16 bytes (scans.cpp).
const char* blank_run_sse2(const char* p, const char* end);
const char* plain_run_sse2(const char* p, const char* end);
const char* blank_run_avx2(const char* p, const char* end);
const char* plain_run_avx2(const char* p, const char* end);

// The first 16 bytes inline (most runs end there); longer runs go on in `long_blank`, `long_plain`.
template <Scan long_blank, Scan long_plain>
struct VectorScans {
    static constexpr bool vectors = true;

    static const char* blank_run(const char* p, const char* end) {
        if (end - p >= 16) {
            const unsigned other = ~blank_bits(load16(p)) & 0xFFFF;
            if (other != 0) return p + std::countr_zero(other);
            return long_blank(p + 16, end);
        }
        return blank_tail(p, end);
    }

    static const char* plain_run(const char* p, const char* end) {
        if (end - p >= 16) {
            const unsigned stops = stop_bits(load16(p));
            if (stops != 0) return p + std::countr_zero(stops);
            return long_plain(p + 16, end);
        }
        return plain_tail(p, end);
    }
};

using Sse2Scans = VectorScans<blank_run_sse2, plain_run_sse2>;
using Avx2Scans = VectorScans<blank_run_avx2, plain_run_avx2>;

#endif

}  // namespace scans
}  // namespace tovik::detail
