#include "core/json/reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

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
constexpr StringStops string_stops;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of the value being read, as a chain through the reader's own frames;
// the text is only built when an issue needs it.
struct PathFrame {
    const PathFrame* parent;
    const std::string_view* key;  // null for an array element
    std::size_t index;
};

std::string path_text(const PathFrame* frame) {
    std::vector<const PathFrame*> chain;
    for (; frame != nullptr; frame = frame->parent) chain.push_back(frame);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->key != nullptr) {
            path = child_pointer(path, *(*it)->key);
        } else {
            path.push_back('/');
            path.append(std::to_string((*it)->index));
        }
    }
    return path;
}

using Member = JsonMember;

struct Failure {
    std::size_t position = 0;  // byte index; the text's size for its end
    bool counts_byte = false;
};

// Finds repeated keys among the members of one object while it is read. Small
// objects are scanned; from `hashed_from` members on an open-addressing index
// over the member positions takes over.
class KeyIndex {
public:
    static constexpr std::size_t hashed_from = 12;

    // Position (relative to `base`) of a member with `key`, or npos; records
    // `key` as the member at `count` when it is new.
    std::size_t find_or_add(const std::vector<Member>& members, std::size_t base, std::size_t count,
                            std::string_view key) {
        if (count < hashed_from) {
            for (std::size_t i = 0; i < count; ++i) {
                if (members[base + i].first.view() == key) return i;
            }
            return npos;
        }
        if (slots_.empty()) {
            slots_.assign(64, 0);
            for (std::size_t i = 0; i < count; ++i) place(members[base + i].first, i);
        }
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t entry = slots_[slot];
            if (entry == 0) break;
            if (members[base + entry - 1].first.view() == key) return entry - 1;
        }
        if ((count + 1) * 2 > slots_.size()) grow(members, base, count);
        place(key, count);
        return npos;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::size_t hash(std::string_view key) {
        if (hash_key_ == nullptr) hash_key_ = &process_hash_key();
        return static_cast<std::size_t>(keyed_hash(key, *hash_key_));
    }

    void place(std::string_view key, std::size_t position) {
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash(key) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(position + 1);
    }

    void grow(const std::vector<Member>& members, std::size_t base, std::size_t count) {
        slots_.assign(slots_.size() * 2, 0);
        for (std::size_t i = 0; i < count; ++i) place(members[base + i].first, i);
    }

    std::vector<std::uint32_t> slots_;
    const HashKey* hash_key_ = nullptr;
};

class Reader {
public:
    Reader(std::string_view text, JsonArena& arena, std::vector<ParseIssue>& issues)
        : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()), arena_(arena), issues_(issues) {
        elements_.reserve(64);
        members_.reserve(64);
    }

    bool read_root(JsonValue& out) {
        if (!read_value(out, nullptr)) return false;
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
        while (cur_ != end_ && is_blank(*cur_)) {
            ++cur_;
            // Indented text: runs of spaces after each line feed, eight at a time.
            constexpr std::uint64_t spaces = 0x2020202020202020ULL;
            while (end_ - cur_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, cur_, 8);
                if (word != spaces) break;
                cur_ += 8;
            }
        }
    }

    bool read_value(JsonValue& out, const PathFrame* path) {
        skip_blanks();
        if (cur_ == end_) return fail_eof(eof_value);
        switch (*cur_) {
            case 'n': return read_literal("null", JsonValue(), out);
            case 't': return read_literal("true", JsonValue::boolean(true), out);
            case 'f': return read_literal("false", JsonValue::boolean(false), out);
            case '"': {
                std::string_view text;
                if (!read_string(text)) return false;
                out = JsonValue::borrowed_string(text);
                return true;
            }
            case '[': return read_array(out, path);
            case '{': return read_object(out, path);
            default:
                if (*cur_ == '-' || is_digit(*cur_)) return read_number(out);
                return fail_here(expected_value);
        }
    }

    bool read_literal(const char* word, JsonValue value, JsonValue& out) {
        ++cur_;
        for (const char* expected = word + 1; *expected != '\0'; ++expected, ++cur_) {
            if (cur_ == end_) return fail_eof(eof_value);
            if (*cur_ != *expected) return fail_here(expected_ident);
        }
        out = std::move(value);
        return true;
    }

    // Reads a string token from its opening quote: a view into the text when
    // it holds no escape, else the decoded text placed in the arena.
    bool read_string(std::string_view& text) {
        ++cur_;
        const char* run = cur_;
        cur_ = skip_plain(cur_);
        if (cur_ == end_) return fail_eof(eof_string);
        if (*cur_ == '"') {
            text = std::string_view(run, static_cast<std::size_t>(cur_ - run));
            ++cur_;
            return true;
        }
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
            cur_ = skip_plain(cur_);
            out.append(run, cur_);
        }
    }

    const char* skip_plain(const char* p) const {
        // Eight bytes at a time while no quote, backslash or control byte is among them.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (end_ - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            std::uint64_t quote = word ^ (ones * '"');
            std::uint64_t slash = word ^ (ones * '\\');
            std::uint64_t stops =
                (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word)) & highs;
            if (stops != 0) {
                // The lowest flagged byte is exact (borrows only flag bytes above a true stop).
                if constexpr (std::endian::native == std::endian::little) {
                    return p + (std::countr_zero(stops) >> 3);
                }
                break;
            }
            p += 8;
        }
        while (p != end_ && !string_stops.stop[static_cast<unsigned char>(*p)]) ++p;
        return p;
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

    bool read_number(JsonValue& out) {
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
                    out = JsonValue::floating(negative ? -0.0 : 0.0);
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
                out = JsonValue::integer(static_cast<std::int64_t>(magnitude));
                return true;
            }
            if (magnitude != 0 && magnitude <= int64_limit) {
                out = JsonValue::integer(magnitude == int64_limit ? INT64_MIN
                                                                  : -static_cast<std::int64_t>(magnitude));
                return true;
            }
        }
        return read_binary64(start, out);
    }

    // Correctly rounded binary64 of the token [start, cur_); a magnitude beyond
    // the range fails, one below it becomes a zero of the token's sign.
    bool read_binary64(const char* start, JsonValue& out) {
        double value = 0.0;
        auto [ptr, ec] = std::from_chars(start, cur_, value);
        if (ec == std::errc::result_out_of_range) {
            if (magnitude_at_least_one(start)) return fail_after(number_out_of_range);
            out = JsonValue::floating(*start == '-' ? -0.0 : 0.0);
            return true;
        }
        if (ec != std::errc() || ptr != cur_) return fail_after(number_out_of_range);
        if (!std::isfinite(value)) return fail_after(finite_range);
        out = JsonValue::floating(value);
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

    bool read_array(JsonValue& out, const PathFrame* path) {
        if (!enter_container()) return false;
        skip_blanks();
        if (cur_ == end_) return fail_eof(eof_list);
        std::size_t base = elements_.size();
        if (*cur_ != ']') {
            for (std::size_t index = 0;; ++index) {
                PathFrame frame{path, nullptr, index};
                JsonValue element;
                if (!read_value(element, &frame)) return false;
                elements_.push_back(std::move(element));
                skip_blanks();
                if (cur_ == end_) return fail_eof(eof_list);
                if (*cur_ == ']') break;
                if (*cur_ != ',') return fail_here(expected_list_separator);
                ++cur_;
                skip_blanks();
                if (cur_ == end_) return fail_eof(eof_value);
                if (*cur_ == ']') return fail_here(trailing_comma);
            }
        }
        ++cur_;
        // Every value read lives in the arena or the text, so the elements move
        // into their block bitwise and the stack forgets them.
        const std::size_t count = elements_.size() - base;
        JsonValue* block = nullptr;
        if (count != 0) {
            block = static_cast<JsonValue*>(arena_.allocate(count * sizeof(JsonValue)));
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(elements_.data() + base), count * sizeof(JsonValue));
        }
        elements_.resize(base);
        out = JsonValue::borrowed_array(block, count);
        ++budget_;
        return true;
    }

    bool read_object(JsonValue& out, const PathFrame* path) {
        if (!enter_container()) return false;
        skip_blanks();
        if (cur_ == end_) return fail_eof(eof_object);
        std::size_t base = members_.size();
        std::size_t count = 0;
        KeyIndex keys;
        if (*cur_ != '}') {
            while (true) {
                if (*cur_ != '"') return fail_here(key_must_be_string);
                std::string_view key;
                if (!read_string(key)) return false;
                skip_blanks();
                if (cur_ == end_) return fail_eof(eof_object);
                if (*cur_ != ':') return fail_here(expected_colon);
                ++cur_;
                PathFrame frame{path, &key, 0};
                JsonValue value;
                if (!read_value(value, &frame)) return false;
                std::size_t earlier = keys.find_or_add(members_, base, count, key);
                if (earlier == KeyIndex::npos) {
                    members_.push_back(JsonMember{JsonString::borrowed(key), std::move(value)});
                    ++count;
                } else {
                    std::string message = "object key " + quote_text(key) + " is repeated";
                    issues_.push_back(ParseIssue{path_text(&frame), std::move(message),
                                                 issue_code_name(IssueCode::JsonDuplicateKey).data()});
                    members_[base + earlier].second = std::move(value);
                }
                skip_blanks();
                if (cur_ == end_) return fail_eof(eof_object);
                if (*cur_ == '}') break;
                if (*cur_ != ',') return fail_here(expected_object_separator);
                ++cur_;
                skip_blanks();
                if (cur_ == end_) return fail_eof(eof_value);
                if (*cur_ == '}') return fail_here(trailing_comma);
            }
        }
        ++cur_;
        out = JsonValue::borrowed_object(arena_, members_.data() + base, count);
        members_.resize(base);
        ++budget_;
        return true;
    }

    const char* begin_;
    const char* cur_;
    const char* end_;
    int budget_ = nesting_budget;
    JsonArena& arena_;
    std::vector<ParseIssue>& issues_;
    std::string scratch_;  // a string being decoded
    // Elements and members of the open containers, moved out into exactly sized
    // containers when each one closes.
    std::vector<JsonValue> elements_;
    std::vector<Member> members_;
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

ParseOutcome read_document(std::string_view text, std::unique_ptr<JsonDocument::Store> store) {
    ParseOutcome outcome;
    Reader reader(text, store->arena, outcome.issues);
    JsonValue value;
    if (reader.read_root(value)) {
        outcome.value.emplace(std::move(value), std::move(store));
        return outcome;
    }
    const char* reason = reader.reason();
    std::string message = failure_message(text, reason, reader.failure());
    if (reason == trailing_characters) {
        // Text after the root voids the whole read, repeated keys included.
        outcome.issues.clear();
        outcome.issues.push_back(ParseIssue{"", std::move(message), issue_code_name(IssueCode::JsonParse).data()});
        return outcome;
    }
    bool out_of_range = reason == number_out_of_range || reason == signed_range || reason == finite_range;
    const char* code = issue_code_name(out_of_range || holds_non_finite_token(text) ? IssueCode::JsonValue
                                                                                      : IssueCode::JsonParse).data();
    outcome.issues.push_back(ParseIssue{"", std::move(message), code});
    return outcome;
}

// The tree takes one to two times the text's bytes (more for compact text):
// half the text first, then steps of a quarter, so the unused tail stays small.
std::unique_ptr<JsonDocument::Store> store_for(std::size_t text_size) {
    return std::make_unique<JsonDocument::Store>(text_size / 2 + 1024, std::max<std::size_t>(text_size / 4, 64 << 10));
}

}  // namespace

ParseOutcome parse_json(std::string_view text) { return read_document(text, store_for(text.size())); }

ParseOutcome parse_json(std::string&& text) {
    auto store = store_for(text.size());
    store->text = std::move(text);
    const std::string_view held = store->text;
    return read_document(held, std::move(store));
}

}  // namespace tovik
