/*
 * Holds the out-of-line parts of the vector scans and the choice of scan path. Each run function
 * steps a whole vector while that many bytes remain, returns the first byte whose mask bit is set,
 * and hands what is left to the narrower path or the byte loop. The available paths are found once
 * from the processor, widest first, and the current path starts as the first of them;
 * set_scan_path switches it only to one of those.
 */
#include "core/json/internal/scans.hpp"

#include <atomic>

namespace tovik::detail {

namespace scans {

#ifdef TOVIK_READER_X86

const char* blank_run_sse2(const char* p, const char* end) {
    while (end - p >= 16) {
        // movemask fills only the low 16 bits, so the mask keeps the inverted upper bits from
        // passing as non-blank bytes.
        const unsigned other = ~blank_bits(load16(p)) & 0xFFFF;
        if (other != 0) return p + std::countr_zero(other);
        p += 16;
    }
    return blank_tail(p, end);
}

const char* plain_run_sse2(const char* p, const char* end) {
    while (end - p >= 16) {
        const unsigned stops = stop_bits(load16(p));
        if (stops != 0) return p + std::countr_zero(stops);
        p += 16;
    }
    return plain_tail(p, end);
}

__attribute__((target("avx2"))) const char* blank_run_avx2(const char* p, const char* end) {
    while (end - p >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i blanks = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))),
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\t'))));
        // All 32 mask bits belong to bytes, so the inversion needs no mask here.
        const auto other = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(blanks));
        if (other != 0) return p + std::countr_zero(other);
        p += 32;
    }
    // Fewer than 32 bytes remain: the SSE2 scan takes one more 16-byte step if it can, then the
    // byte loop.
    return blank_run_sse2(p, end);
}

__attribute__((target("avx2"))) const char* plain_run_avx2(const char* p, const char* end) {
    while (end - p >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(0x1F));
        const __m256i stops = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\'))),
            control);
        const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
        if (found != 0) return p + std::countr_zero(found);
        p += 32;
    }
    return plain_run_sse2(p, end);
}

#endif

}  // namespace scans

namespace {

// Up to three paths; word is added on every build, so count is at least 1 and paths[0] is always
// set.
struct Available {
    ScanPath paths[3];
    std::size_t count = 0;
};

// The processor is asked once, when the library loads (or at the first parse, if sooner).
const Available& available() {
    static const Available found = [] {
        Available out{};
#ifdef TOVIK_READER_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) out.paths[out.count++] = ScanPath::avx2;
        out.paths[out.count++] = ScanPath::sse2;
#endif
        out.paths[out.count++] = ScanPath::word;
        return out;
    }();
    return found;
}

std::atomic<ScanPath>& current() {
    static std::atomic<ScanPath> path{available().paths[0]};
    return path;
}

// Calling current() from a namespace-scope initializer fixes the path during static initialization
// rather than at the first parse.
[[maybe_unused]] const bool chosen_at_load = (current(), true);

}  // namespace

std::string_view scan_path_name(ScanPath path) {
    switch (path) {
        case ScanPath::avx2: return "avx2";
        case ScanPath::sse2: return "sse2";
        case ScanPath::word: return "word";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

std::span<const ScanPath> scan_paths() {
    const Available& found = available();
    return {found.paths, found.count};
}

ScanPath scan_path() { return current().load(std::memory_order_relaxed); }

bool set_scan_path(ScanPath path) {
    for (ScanPath here : scan_paths()) {
        if (here == path) {
            current().store(path, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace tovik::detail
