#include "core/json/reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/json/internal/document_access.hpp"
#include "core/json/internal/scans.hpp"
#include "core/json/keyed_hash.hpp"
#include "core/json/pointer.hpp"
#include "core/json/quoting.hpp"
#include "core/json/utf8.hpp"

namespace tovik {

namespace {

constexpr int nesting_budget = 128;

// Reason texts; they reach users inside issue messages.
constexpr const char* eof_list = "EOF while parsing a list";
constexpr const char* eof_object = "EOF while parsing an object";
constexpr const char* eof_string = "EOF while parsing a string";
constexpr const char* eof_value = "EOF while parsing a value";
constexpr const char* expected_colon = "expected `:`";
constexpr const char* expected_list_separator = "expected `,` or `]`";
constexpr const char* expected_object_separator = "expected `,` or `}`";
constexpr const char* expected_ident = "expected ident";
constexpr const char* expected_value = "expected value";
constexpr const char* invalid_escape = "invalid escape";
constexpr const char* invalid_number = "invalid number";
constexpr const char* number_out_of_range = "number out of range";
constexpr const char* control_character = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* key_must_be_string = "key must be a string";
constexpr const char* lone_surrogate = "lone leading surrogate in hex escape";
constexpr const char* trailing_comma = "trailing comma";
constexpr const char* trailing_characters = "trailing characters";
constexpr const char* unexpected_end_of_hex = "unexpected end of hex escape";
constexpr const char* recursion_limit = "recursion limit exceeded";
constexpr const char* signed_range = "number out of range for signed 64-bit integer";
constexpr const char* finite_range = "number out of range for finite binary64";

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

#ifdef TOVIK_READER_X86
using detail::scans::Avx2Scans;
using detail::scans::Sse2Scans;
using detail::scans::blank_bits;
using detail::scans::load16;
using detail::scans::short_string_size;
#endif
using detail::scans::WordScans;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Failure {
    std::size_t position = 0;  // byte index; the text's size for its end
    bool counts_byte = false;
};

// ----- where the containers are written

// At most one container is open at each depth, so each depth has a lane: a
// stretch of arena memory where its open container grows in place, element
// after element, and where the next container of that depth starts once it
// closes. A lane that runs out moves its open container (only that one) to a
// fresh stretch; a container that outgrows every stretch moves into a block of
// its own that grows in place to any size.
struct Lane {
    char* next = nullptr;  // start of the next container; the open one grows from here
    char* end = nullptr;
    std::size_t last = 0;  // size of the lane's latest stretch
    bool apart = false;    // the open container has a block of its own
    char* kept_next = nullptr;  // while it has: the lane's stretch, free from here
    char* kept_end = nullptr;
};

// Stretches left behind of this many bytes and more serve other lanes.
constexpr std::size_t min_spare = 4096;

// Containers of this many bytes and more move into a block of their own.
constexpr std::size_t apart_from = std::size_t{256} << 10;

// Repeated keys in the open object of one depth. Objects too small for an index
// are scanned by a tag of each key (its length and first bytes), comparing texts
// only when tags agree; from `detail::indexed_from` members on the keys are
// hashed, once, into a table that becomes the object's own index.
struct KeyScratch {
    std::uint64_t tags[detail::indexed_from];
    std::vector<std::uint32_t> slots;  // position + 1; 0 is empty
    std::vector<std::uint64_t> hashes;
};

// What a read reporting each repeated key once per path remembers, made at its first repeat.
struct ReportedRepeats {
    std::vector<bool> members[nesting_budget];  // by depth: the open object's members reported, by position
    std::unordered_set<std::string, KeyedTextHash, TextEqual> paths;
};

// The key's first eight bytes (zeros after its end) marked with its length: equal
// keys have equal tags, and keys of up to seven bytes are equal when their tags are.
inline std::uint64_t key_tag(std::uint64_t first_bytes, std::size_t size) {
    if (size < 8) first_bytes &= (std::uint64_t{1} << (8 * size)) - 1;
    return first_bytes ^ (static_cast<std::uint64_t>(size) << 56);
}

inline std::uint64_t key_tag(std::string_view key) {
    std::uint64_t first_bytes = 0;
    const std::size_t take = key.size() < 8 ? key.size() : 8;
    for (std::size_t i = 0; i < take; ++i) {
        first_bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
    }
    return key_tag(first_bytes, key.size());
}

constexpr std::size_t exact_tag_size = 7;

// `Scans` is the path of scans the reader is compiled for (core/json/internal/scans.hpp).
template <class Scans>
class Reader {
public:
    Reader(std::string_view text, JsonArena& arena, std::vector<ParseIssue>& issues, RepeatedKeyReports reports)
        : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()), arena_(arena), issues_(issues),
          reports_(reports) {
        // Stretches double from small up to a size that suits the text.
        stretch_cap_ = std::clamp<std::size_t>(text.size() / 128, 4096, std::size_t{64} << 10) & ~std::size_t{7};
    }

    bool read_root(JsonValue& out) {
        if (!read_value(&out, PathFrame())) return false;
        skip_blanks();
        if (cur_ != end_) return fail_here(trailing_characters);
        return true;
    }

    const char* reason() const { return reason_; }
    Failure failure() const { return failure_; }

private:
    // A failure seen at a byte counts that byte in its column; one placed just
    // after a token or at the end of the text counts only the bytes before it.
    bool fail_at(const char* reason, const char* position, bool counts_byte) {
        reason_ = reason;
        failure_ = Failure{static_cast<std::size_t>(position - begin_), counts_byte};
        return false;
    }
    bool fail_here(const char* reason) { return fail_at(reason, cur_, true); }
    bool fail_after(const char* reason) { return fail_at(reason, cur_, false); }
    bool fail_eof(const char* reason) { return fail_at(reason, end_, false); }

    void skip_blanks() {
        if (cur_ != end_ && static_cast<unsigned char>(*cur_) > ' ') return;
        // One space, as after a colon in indented text.
        if (cur_ != end_ && *cur_ == ' ' && end_ - cur_ >= 2 && static_cast<unsigned char>(cur_[1]) > ' ') {
            ++cur_;
            return;
        }
        cur_ = Scans::blank_run(cur_, end_);
    }

    // The blanks between two items of a container, where indented text puts
    // the same line feed and indentation each time: the run of the item before
    // is tested in one step, so that the next item's place does not wait on a
    // search. `gap` is that run, up to 15 bytes.
    void skip_gap(unsigned& gap) {
        if (gap == 0 && cur_ != end_ && static_cast<unsigned char>(*cur_) > ' ') return;
#ifdef TOVIK_READER_X86
        if (Scans::vectors && end_ - cur_ >= 16) {
            const unsigned other = ~blank_bits(load16(cur_)) & 0xFFFF;
            if ((other & ((2u << gap) - 1)) == (1u << gap)) {
                cur_ += gap;
                return;
            }
            if (other != 0) {
                gap = static_cast<unsigned>(std::countr_zero(other));
                cur_ += gap;
                return;
            }
        }
#endif
        const char* before = cur_;
        skip_blanks();
        gap = std::min<unsigned>(15, static_cast<unsigned>(cur_ - before));
    }

    // Writes the value that starts at the next byte into `out`, raw memory.
    bool read_value(JsonValue* out, const PathFrame& path) {
        skip_blanks();
        if (cur_ == end_) return fail_eof(eof_value);
        switch (*cur_) {
            case '"': {
                std::string_view text;
                if (!read_string(text)) return false;
                ::new (static_cast<void*>(out)) JsonValue(detail::DocumentAccess::string(text));
                return true;
            }
            case '{': return read_object(out, path);
            case '[': return read_array(out, path);
            case 'n': return read_literal("null", JsonValue(), out);
            case 't': return read_literal("true", JsonValue::boolean(true), out);
            case 'f': return read_literal("false", JsonValue::boolean(false), out);
            default:
                if (*cur_ == '-' || is_digit(*cur_)) return read_number(out);
                return fail_here(expected_value);
        }
    }

    bool read_literal(const char* word, JsonValue value, JsonValue* out) {
        ++cur_;
        for (const char* expected = word + 1; *expected != '\0'; ++expected, ++cur_) {
            if (cur_ == end_) return fail_eof(eof_value);
            if (*cur_ != *expected) return fail_here(expected_ident);
        }
        ::new (static_cast<void*>(out)) JsonValue(std::move(value));
        return true;
    }

    // Reads a string token from its opening quote: a view into the text when
    // it holds no escape, else the decoded text placed in the arena. Most
    // strings end within the 16 bytes after the quote and take one test.
    bool read_string(std::string_view& text) {
#ifdef TOVIK_READER_X86
        const char* start = cur_ + 1;
        if (Scans::vectors && end_ - start >= 16) {
            const int size = short_string_size(load16(start));
            if (size >= 0) {
                text = std::string_view(start, static_cast<std::size_t>(size));
                cur_ = start + size + 1;
                return true;
            }
        }
#endif
        return read_any_string(text);
    }

    // A key, with its tag for finding repeats (see key_tag).
    bool read_key(std::string_view& key, std::uint64_t& tag) {
#ifdef TOVIK_READER_X86
        const char* start = cur_ + 1;
        if (Scans::vectors && end_ - start >= 16) {
            const __m128i bytes = load16(start);
            const int size = short_string_size(bytes);
            if (size >= 0) {
                key = std::string_view(start, static_cast<std::size_t>(size));
                tag = key_tag(static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes)), static_cast<std::size_t>(size));
                cur_ = start + size + 1;
                return true;
            }
        }
#endif
        if (!read_any_string(key)) return false;
        tag = key_tag(key);
        return true;
    }

    __attribute__((noinline)) bool read_any_string(std::string_view& text) {
        ++cur_;
        const char* run = cur_;
        cur_ = Scans::plain_run(cur_, end_);
        if (cur_ != end_ && *cur_ == '"') {
            text = std::string_view(run, static_cast<std::size_t>(cur_ - run));
            ++cur_;
            return true;
        }
        return read_escaped_string(run, text);
    }

    bool read_escaped_string(const char* run, std::string_view& text) {
        if (cur_ == end_) return fail_eof(eof_string);
        std::string& out = scratch_;
        out.assign(run, cur_);
        while (true) {
            if (cur_ == end_) return fail_eof(eof_string);
            char c = *cur_;
            if (c == '"') {
                ++cur_;
                char* placed = static_cast<char*>(arena_.allocate(out.size()));
                if (!out.empty()) std::memcpy(placed, out.data(), out.size());
                text = std::string_view(placed, out.size());
                return true;
            }
            if (c == '\\') {
                if (!read_escape(out)) return false;
            } else {
                // Only control characters stop a plain run besides quote and backslash.
                return fail_here(control_character);
            }
            run = cur_;
            cur_ = Scans::plain_run(cur_, end_);
            out.append(run, cur_);
        }
    }

    // The four bytes after "\u", taken as one unit: fewer than four left is the
    // end of the text inside the string, and a byte that is not a hexadecimal
    // digit fails once all four are read.
    bool read_hex4(std::uint32_t& value) {
        if (end_ - cur_ < 4) return fail_eof(eof_string);
        value = 0;
        bool all_hex = true;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_value(cur_[i]);
            all_hex = all_hex && digit >= 0;
            value = value * 16 + static_cast<std::uint32_t>(digit & 0xF);
        }
        cur_ += 4;
        if (!all_hex) return fail_at(invalid_escape, cur_ - 1, true);
        return true;
    }

    bool read_escape(std::string& out) {
        ++cur_;  // the backslash
        if (cur_ == end_) return fail_eof(eof_string);
        char c = *cur_;
        switch (c) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                ++cur_;
                std::uint32_t first;
                if (!read_hex4(first)) return false;
                if (first >= 0xDC00 && first <= 0xDFFF) return fail_at(lone_surrogate, cur_ - 1, true);
                if (first >= 0xD800 && first <= 0xDBFF) {
                    if (cur_ == end_) return fail_eof(eof_string);
                    if (*cur_ != '\\') return fail_here(unexpected_end_of_hex);
                    ++cur_;
                    if (cur_ == end_) return fail_eof(eof_string);
                    if (*cur_ != 'u') return fail_here(unexpected_end_of_hex);
                    ++cur_;
                    std::uint32_t second;
                    if (!read_hex4(second)) return false;
                    if (second < 0xDC00 || second > 0xDFFF) return fail_at(lone_surrogate, cur_ - 1, true);
                    first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
                }
                append_utf8(out, static_cast<char32_t>(first));
                return true;
            }
            default: return fail_here(invalid_escape);
        }
        ++cur_;
        return true;
    }

    bool read_digits_after_mark() {
        // After "-", "." or an exponent mark at least one digit must follow.
        if (cur_ == end_) return fail_eof(eof_value);
        if (!is_digit(*cur_)) return fail_here(invalid_number);
        while (cur_ != end_ && is_digit(*cur_)) ++cur_;
        return true;
    }

    bool read_number(JsonValue* out) {
        const char* start = cur_;
        bool negative = *cur_ == '-';
        if (negative) {
            ++cur_;
            if (cur_ == end_) return fail_eof(eof_value);
        }
        std::uint64_t magnitude = 0;
        bool beyond_u64 = false;
        if (*cur_ == '0') {
            ++cur_;
            if (cur_ != end_ && is_digit(*cur_)) return fail_here(invalid_number);
        } else if (is_digit(*cur_)) {
            while (cur_ != end_ && is_digit(*cur_)) {
                auto digit = static_cast<std::uint64_t>(*cur_ - '0');
                if (magnitude > (UINT64_MAX - digit) / 10) beyond_u64 = true;
                magnitude = magnitude * 10 + digit;
                ++cur_;
            }
        } else {
            return fail_here(invalid_number);
        }
        bool fraction_or_exponent = false;
        bool nonzero = magnitude != 0 || beyond_u64;
        if (cur_ != end_ && *cur_ == '.') {
            ++cur_;
            const char* digits = cur_;
            if (!read_digits_after_mark()) return false;
            nonzero = nonzero || std::any_of(digits, cur_, [](char c) { return c != '0'; });
            fraction_or_exponent = true;
        }
        if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
            ++cur_;
            bool negative_exponent = false;
            if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-')) {
                negative_exponent = *cur_ == '-';
                ++cur_;
            }
            if (cur_ == end_) return fail_eof(eof_value);
            if (!is_digit(*cur_)) return fail_here(invalid_number);
            // The exponent is held in 32 bits; the digit that would overflow it
            // decides the number: too large when its significand is not zero and
            // the exponent is positive, else a zero of the number's sign.
            std::int32_t exponent = *cur_++ - '0';
            while (cur_ != end_ && is_digit(*cur_)) {
                std::int32_t digit = *cur_++ - '0';
                if (exponent > (INT32_MAX - digit) / 10) {
                    if (nonzero && !negative_exponent) return fail_after(number_out_of_range);
                    while (cur_ != end_ && is_digit(*cur_)) ++cur_;
                    ::new (static_cast<void*>(out)) JsonValue(JsonValue::floating(negative ? -0.0 : 0.0));
                    return true;
                }
                exponent = exponent * 10 + digit;
            }
            fraction_or_exponent = true;
        }
        constexpr std::uint64_t int64_limit = 9223372036854775808ULL;  // 2^63
        if (!fraction_or_exponent && !beyond_u64) {
            if (!negative) {
                if (magnitude >= int64_limit) return fail_after(signed_range);
                ::new (static_cast<void*>(out)) JsonValue(JsonValue::integer(static_cast<std::int64_t>(magnitude)));
                return true;
            }
            if (magnitude != 0 && magnitude <= int64_limit) {
                const std::int64_t value = magnitude == int64_limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
                ::new (static_cast<void*>(out)) JsonValue(JsonValue::integer(value));
                return true;
            }
        }
        return read_binary64(start, out);
    }

    // Correctly rounded binary64 of the token [start, cur_); a magnitude beyond
    // the range fails, one below it becomes a zero of the token's sign.
    bool read_binary64(const char* start, JsonValue* out) {
        double value = 0.0;
        auto [ptr, ec] = std::from_chars(start, cur_, value);
        if (ec == std::errc::result_out_of_range) {
            if (magnitude_at_least_one(start)) return fail_after(number_out_of_range);
            ::new (static_cast<void*>(out)) JsonValue(JsonValue::floating(*start == '-' ? -0.0 : 0.0));
            return true;
        }
        if (ec != std::errc() || ptr != cur_) return fail_after(number_out_of_range);
        if (!std::isfinite(value)) return fail_after(finite_range);
        ::new (static_cast<void*>(out)) JsonValue(JsonValue::floating(value));
        return true;
    }

    // Whether the well-formed token [start, cur_) is at least 1 in magnitude,
    // from the place of its first significant digit and its exponent.
    bool magnitude_at_least_one(const char* start) const {
        const char* p = start;
        if (*p == '-') ++p;
        std::int64_t place = -1;  // decimal place of the first nonzero digit
        bool seen_nonzero = false;
        std::int64_t integer_digits = 0;
        while (p != cur_ && is_digit(*p)) {
            if (seen_nonzero || *p != '0') {
                if (!seen_nonzero) seen_nonzero = true;
                ++integer_digits;
            }
            ++p;
        }
        if (seen_nonzero) place = integer_digits - 1;
        if (p != cur_ && *p == '.') {
            ++p;
            std::int64_t zeros = 0;
            while (p != cur_ && is_digit(*p)) {
                if (!seen_nonzero) {
                    if (*p == '0') {
                        ++zeros;
                    } else {
                        seen_nonzero = true;
                        place = -zeros - 1;
                    }
                }
                ++p;
            }
        }
        if (!seen_nonzero) return false;
        std::int64_t exponent = 0;
        if (p != cur_ && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            constexpr std::int64_t cap = std::int64_t{1} << 40;
            for (; p != cur_; ++p) exponent = std::min(cap, exponent * 10 + (*p - '0'));
            if (negative) exponent = -exponent;
        }
        return place + exponent >= 0;
    }

    bool enter_container() {
        if (--budget_ == 0) return fail_here(recursion_limit);
        ++cur_;
        return true;
    }

    // The lane of the containers opened at the current depth (1 for the root's).
    Lane& lane() { return lanes_[static_cast<std::size_t>(nesting_budget - budget_)]; }

    // Room for `bytes` more after the open container [base, cursor) of `lane`.
    void make_room(Lane& lane, char*& base, char*& cursor, std::size_t bytes) {
        if (static_cast<std::size_t>(lane.end - cursor) < bytes) grow_lane(lane, base, cursor, bytes);
    }

    __attribute__((noinline)) void grow_lane(Lane& lane, char*& base, char*& cursor, std::size_t bytes) {
        const auto used = static_cast<std::size_t>(cursor - base);
        const std::size_t need = used + bytes;
        if (lane.apart) {
            const std::size_t ready = arena_.ready_block(base, need);
            if (ready >= need) {
                lane.end = base + ready;
                return;
            }
            // Its block stopped short of the text's bound, the system being short
            // of address space: the container moves to a larger one.
            char* fresh = open_block_for(need);
            std::memcpy(fresh, base, used);
            arena_.close_block(base, 0);
            base = fresh;
            cursor = fresh + used;
            lane.end = fresh + arena_.ready_block(fresh, need * 2);
            return;
        }
        // The lane's stretch is the arena's latest block: it grows where it is.
        const std::size_t more = std::max(need, std::min(lane.last * 2, stretch_cap_));
        if (lane.end != nullptr && arena_.extend(lane.end, more)) {
            lane.end += more;
            return;
        }
        char* fresh;
        std::size_t size;
        if (need >= apart_from) {
            fresh = open_block_for(need);
            size = arena_.ready_block(fresh, need * 2);
            lane.apart = true;
            lane.kept_next = base;  // the container leaves the stretch free from its start
            lane.kept_end = lane.end;
        } else {
            size = std::max({need * 2, std::min(lane.last * 2, stretch_cap_), std::size_t{256}});
            fresh = take_spare(size);
            if (fresh == nullptr) fresh = static_cast<char*>(arena_.allocate(size));
            lane.last = size;
            // What the open container leaves of the old stretch serves other lanes later.
            if (lane.end - base >= static_cast<std::ptrdiff_t>(min_spare)) spare_.push_back({base, lane.end});
        }
        if (used != 0) std::memcpy(fresh, base, used);
        base = fresh;
        cursor = fresh + used;
        lane.end = fresh + size;
    }

    // A block of its own for a container of `need` bytes so far. The rest of the
    // text bounds the container: each further element takes 2 bytes of text at
    // least for its 16, each member 5 for its 32 and up to 16 of the index,
    // which may double for those so far.
    char* open_block_for(std::size_t need) {
        const auto remaining = static_cast<std::size_t>(end_ - cur_);
        return arena_.open_block(need * 2 + remaining * 10 + 4096, need * 2);
    }

    // A stretch of `size` bytes from the ones lanes left behind, or null.
    char* take_spare(std::size_t size) {
        for (std::size_t i = 0; i < spare_.size(); ++i) {
            auto& [start, end] = spare_[i];
            if (static_cast<std::size_t>(end - start) < size) continue;
            char* taken = start;
            start += size;
            if (static_cast<std::size_t>(end - start) < min_spare) {
                spare_[i] = spare_.back();
                spare_.pop_back();
            }
            return taken;
        }
        return nullptr;
    }

    // Closes the container [base, cursor) of `lane`: the next one starts after it.
    void close_in(Lane& lane, char* base, char* cursor) {
        if (!lane.apart) {
            lane.next = cursor;
            // A large container's stretch keeps an ordinary stretch's room for
            // the containers after it; the rest goes back or serves other lanes.
            const std::ptrdiff_t rest = (lane.end - cursor) - static_cast<std::ptrdiff_t>(stretch_cap_);
            if (rest >= static_cast<std::ptrdiff_t>(min_spare)) {
                char* kept_end = cursor + stretch_cap_;
                if (!arena_.shrink(lane.end, static_cast<std::size_t>(rest))) spare_.push_back({kept_end, lane.end});
                lane.end = kept_end;
            }
            return;
        }
        arena_.close_block(base, static_cast<std::size_t>(cursor - base));
        lane.apart = false;
        lane.next = lane.kept_next;
        lane.end = lane.kept_end;
    }

    bool read_array(JsonValue* out, const PathFrame& path) {
        if (!enter_container()) return false;
        const char* opened = cur_;
        skip_blanks();
        unsigned gap = std::min<unsigned>(15, static_cast<unsigned>(cur_ - opened));
        if (cur_ == end_) return fail_eof(eof_list);
        if (*cur_ == ']') {
            ++cur_;
            ::new (static_cast<void*>(out)) JsonValue(detail::DocumentAccess::array(nullptr, 0));
            ++budget_;
            return true;
        }
        Lane& lane = this->lane();
        char* base = lane.next;
        char* cursor = base;
        for (std::size_t index = 0;; ++index) {
            make_room(lane, base, cursor, sizeof(JsonValue));
            const PathFrame frame(path, index);
            if (!read_value(reinterpret_cast<JsonValue*>(cursor), frame)) return false;
            cursor += sizeof(JsonValue);
            skip_blanks();
            if (cur_ == end_) return fail_eof(eof_list);
            if (*cur_ == ']') break;
            if (*cur_ != ',') return fail_here(expected_list_separator);
            ++cur_;
            skip_gap(gap);
            if (cur_ == end_) return fail_eof(eof_value);
            if (*cur_ == ']') return fail_here(trailing_comma);
        }
        ++cur_;
        const auto count = static_cast<std::size_t>(cursor - base) / sizeof(JsonValue);
        close_in(lane, base, cursor);
        ::new (static_cast<void*>(out)) JsonValue(detail::DocumentAccess::array(reinterpret_cast<JsonValue*>(base), count));
        ++budget_;
        return true;
    }

    // The nesting depth of the open container.
    std::size_t depth() const { return static_cast<std::size_t>(nesting_budget - budget_); }
    KeyScratch& key_scratch() { return keys_[depth()]; }

    // Position of an earlier member with `key` among the `count` members at
    // `members`, or npos; a new key is recorded as the member at `count`.
    std::size_t find_or_add(KeyScratch& keys, const JsonMember* members, std::size_t count, std::string_view key,
                            std::uint64_t tag) {
        if (count + 1 < detail::indexed_from) {
            for (std::size_t i = 0; i < count; ++i) {
                if (keys.tags[i] == tag && (key.size() <= exact_tag_size || members[i].first.view() == key)) return i;
            }
            keys.tags[count] = tag;
            return npos;
        }
        return find_or_add_hashed(keys, members, count, key);
    }

    __attribute__((noinline)) std::size_t find_or_add_hashed(KeyScratch& keys, const JsonMember* members,
                                                             std::size_t count, std::string_view key) {
        if (count + 1 == detail::indexed_from) {
            // The object is about to need an index: hash the keys so far, once.
            keys.hashes.clear();
            for (std::size_t i = 0; i < count; ++i) keys.hashes.push_back(hash(members[i].first));
            rebuild_slots(keys, std::bit_ceil((count + 1) * 2));
        }
        const std::uint64_t hashed = hash(key);
        std::size_t mask = keys.slots.size() - 1;
        for (std::size_t slot = static_cast<std::size_t>(hashed) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = keys.slots[slot];
            if (entry == 0) break;
            if (keys.hashes[entry - 1] == hashed && members[entry - 1].first.view() == key) return entry - 1;
        }
        keys.hashes.push_back(hashed);
        if ((count + 1) * 2 > keys.slots.size()) {
            rebuild_slots(keys, keys.slots.size() * 2);
            return npos;  // the rebuild placed the new key too
        }
        place(keys, hashed, count);
        return npos;
    }

    std::uint64_t hash(std::string_view key) {
        if (hash_key_ == nullptr) hash_key_ = &process_hash_key();
        return keyed_hash(key, *hash_key_);
    }

    static void place(KeyScratch& keys, std::uint64_t hashed, std::size_t position) {
        const std::size_t mask = keys.slots.size() - 1;
        std::size_t slot = static_cast<std::size_t>(hashed) & mask;
        while (keys.slots[slot] != 0) slot = (slot + 1) & mask;
        keys.slots[slot] = static_cast<std::uint32_t>(position + 1);
    }

    // The table over every hashed key, in member order, as the object's own index is laid out.
    static void rebuild_slots(KeyScratch& keys, std::size_t slot_count) {
        keys.slots.assign(slot_count, 0);
        for (std::size_t i = 0; i < keys.hashes.size(); ++i) place(keys, keys.hashes[i], i);
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // A repeat of the member at `earlier` among the `count` members of the open object.
    __attribute__((noinline)) void report_repeat(std::size_t earlier, std::size_t count, const PathFrame& frame,
                                                 std::string_view key) {
        const bool first_only = reports_ == RepeatedKeyReports::first_per_path;
        if (first_only) {
            if (reported_ == nullptr) reported_ = std::make_unique<ReportedRepeats>();
            // Further repeats of a member are told without making the path.
            std::vector<bool>& members = reported_->members[depth()];
            if (members.size() < count) members.resize(count, false);
            if (members[earlier]) return;
            members[earlier] = true;
        }
        std::string path = frame.text();
        // The same path always ends in the same key, so a later repeat there (in this
        // object or in another one read at the same path) would give the same issue.
        if (first_only && !reported_->paths.insert(path).second) return;
        issues_.push_back(ParseIssue{std::move(path), "object key " + quote_text(key) + " is repeated",
                                     issue_code_name(IssueCode::JsonDuplicateKey).data()});
    }

    bool read_object(JsonValue* out, const PathFrame& path) {
        if (!enter_container()) return false;
        const char* opened = cur_;
        skip_blanks();
        unsigned gap = std::min<unsigned>(15, static_cast<unsigned>(cur_ - opened));
        if (cur_ == end_) return fail_eof(eof_object);
        if (*cur_ == '}') {
            ++cur_;
            ::new (static_cast<void*>(out)) JsonValue(detail::DocumentAccess::object(nullptr, 0));
            ++budget_;
            return true;
        }
        Lane& lane = this->lane();
        KeyScratch& keys = key_scratch();
        char* base = lane.next;
        char* cursor = base;
        make_room(lane, base, cursor, sizeof(detail::ObjectHeader) + sizeof(JsonMember));
        cursor += sizeof(detail::ObjectHeader);
        std::size_t count = 0;
        while (true) {
            if (*cur_ != '"') return fail_here(key_must_be_string);
            make_room(lane, base, cursor, sizeof(JsonMember));
            auto* member = reinterpret_cast<JsonMember*>(cursor);
            std::string_view key;
            std::uint64_t tag;
            if (!read_key(key, tag)) return false;
            skip_blanks();
            if (cur_ == end_) return fail_eof(eof_object);
            if (*cur_ != ':') return fail_here(expected_colon);
            ++cur_;
            const PathFrame frame(path, key);
            if (!read_value(&member->second, frame)) return false;
            auto* members = reinterpret_cast<JsonMember*>(base + sizeof(detail::ObjectHeader));
            const std::size_t earlier = find_or_add(keys, members, count, key, tag);
            if (earlier == npos) {
                ::new (static_cast<void*>(&member->first)) JsonString(detail::DocumentAccess::key(key));
                ++count;
                cursor += sizeof(JsonMember);
            } else {
                report_repeat(earlier, count, frame, key);
                // Both values are the document's own: the later one takes the earlier's place bitwise.
                std::memcpy(static_cast<void*>(&members[earlier].second), static_cast<const void*>(&member->second),
                            sizeof(JsonValue));
            }
            skip_blanks();
            if (cur_ == end_) return fail_eof(eof_object);
            if (*cur_ == '}') break;
            if (*cur_ != ',') return fail_here(expected_object_separator);
            ++cur_;
            skip_gap(gap);
            if (cur_ == end_) return fail_eof(eof_value);
            if (*cur_ == '}') return fail_here(trailing_comma);
        }
        ++cur_;
        if (reported_ != nullptr) reported_->members[depth()].clear();
        std::uint32_t slot_count = 0;
        if (count >= detail::indexed_from) {
            // The table built while reading is already the object's index.
            slot_count = static_cast<std::uint32_t>(keys.slots.size());
            const std::size_t bytes = std::size_t{slot_count} * sizeof(std::uint32_t);
            make_room(lane, base, cursor, bytes);
            std::memcpy(cursor, keys.slots.data(), bytes);
            cursor += bytes;
        }
        auto* header = reinterpret_cast<detail::ObjectHeader*>(base);
        header->capacity = static_cast<std::uint32_t>(count);
        header->slot_count = slot_count;
        header->chain = nullptr;
        close_in(lane, base, cursor);
        ::new (static_cast<void*>(out)) JsonValue(detail::DocumentAccess::object(header, count));
        ++budget_;
        return true;
    }

    const char* begin_;
    const char* cur_;
    const char* end_;
    int budget_ = nesting_budget;
    JsonArena& arena_;
    std::vector<ParseIssue>& issues_;
    RepeatedKeyReports reports_;
    std::unique_ptr<ReportedRepeats> reported_;
    std::string scratch_;  // a string being decoded
    std::size_t stretch_cap_;
    Lane lanes_[nesting_budget];
    std::vector<std::pair<char*, char*>> spare_;
    KeyScratch keys_[nesting_budget];
    const HashKey* hash_key_ = nullptr;
    const char* reason_ = nullptr;
    Failure failure_;
};

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

// A bare NaN, Infinity or -Infinity outside strings, standing alone as a word.
bool holds_non_finite_token(std::string_view text) {
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c != 'N' && c != 'I' && c != '-') continue;
        for (std::string_view word : {std::string_view("NaN"), std::string_view("Infinity"),
                                      std::string_view("-Infinity")}) {
            if (text.compare(i, word.size(), word) != 0) continue;
            bool clear_before = i == 0 || !is_word_byte(text[i - 1]);
            std::size_t after = i + word.size();
            bool clear_after = after == text.size() || !is_word_byte(text[after]);
            if (clear_before && clear_after) return true;
        }
    }
    return false;
}

std::string failure_message(std::string_view text, const char* reason, Failure failure) {
    // Line and column describe the text up to and including the failing byte, so a
    // failing line feed itself already starts the next line (column 0 there).
    std::size_t end = std::min(text.size(), failure.position + (failure.counts_byte ? 1 : 0));
    std::string_view before = text.substr(0, end);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t last_feed = before.rfind('\n');
    std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    std::size_t column = end - line_start;
    return std::string(reason) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

namespace {

template <class Scans>
ParseOutcome read_document(std::string_view text, std::unique_ptr<JsonDocument::Store> store,
                           RepeatedKeyReports reports) {
    std::vector<ParseIssue> issues;
    Reader<Scans> reader(text, store->arena, issues, reports);
    JsonValue value;
    if (reader.read_root(value)) {
        store->arena.trim();
        return ParseOutcome(JsonDocument(std::move(value), std::move(store)), std::move(issues));
    }
    const char* reason = reader.reason();
    std::string message = failure_message(text, reason, reader.failure());
    if (reason == trailing_characters) {
        // Text after the root voids the whole read, repeated keys included.
        issues.clear();
        issues.push_back(ParseIssue{"", std::move(message), issue_code_name(IssueCode::JsonParse).data()});
        return ParseOutcome(std::nullopt, std::move(issues));
    }
    bool out_of_range = reason == number_out_of_range || reason == signed_range || reason == finite_range;
    const char* code = issue_code_name(out_of_range || holds_non_finite_token(text) ? IssueCode::JsonValue
                                                                                      : IssueCode::JsonParse).data();
    issues.push_back(ParseIssue{"", std::move(message), code});
    return ParseOutcome(std::nullopt, std::move(issues));
}

// The scans are chosen once for the whole parse.
ParseOutcome read_on_scan_path(std::string_view text, std::unique_ptr<JsonDocument::Store> store,
                               RepeatedKeyReports reports) {
    switch (detail::scan_path()) {
#ifdef TOVIK_READER_X86
        case detail::ScanPath::avx2: return read_document<Avx2Scans>(text, std::move(store), reports);
        case detail::ScanPath::sse2: return read_document<Sse2Scans>(text, std::move(store), reports);
#endif
        default: return read_document<WordScans>(text, std::move(store), reports);
    }
}

// The tree takes one to three times the text's bytes (up to eight for texts of
// bare numbers). For a large text, address space for all of that is reserved
// and only the part written is ever faulted in, twice the text at first;
// smaller texts take ordinary chunks, the first of them about the size of the tree.
std::unique_ptr<JsonDocument::Store> store_for(std::size_t text_size) {
    constexpr std::size_t reserved_from = std::size_t{512} << 10;
    if (text_size < reserved_from) {
        return std::make_unique<JsonDocument::Store>(text_size * 3 / 2 + 512, text_size / 2 + 4096);
    }
    auto store = std::make_unique<JsonDocument::Store>(std::size_t{64} << 10);
    store->arena.reserve(text_size * 8 + (std::size_t{1} << 20), text_size * 2);
    return store;
}

}  // namespace

ParseOutcome parse_json(std::string_view text, RepeatedKeyReports reports) {
    return read_on_scan_path(text, store_for(text.size()), reports);
}

ParseOutcome parse_json(std::string&& text, RepeatedKeyReports reports) {
    auto store = store_for(text.size());
    store->text = std::move(text);
    const std::string_view held = store->text;
    return read_on_scan_path(held, std::move(store), reports);
}

}  // namespace tovik
