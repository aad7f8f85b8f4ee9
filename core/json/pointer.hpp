#pragma once
// JSON Pointer (RFC 6901) paths: building, checking, decoding and following them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace tovik {

// One decoded reference token of a JSON Pointer: the member key, and the array index it names
// when it is written as one ("0" or digits without a leading zero that fit 64 bits).
struct PointerToken {
    std::string key;
    std::uint64_t index = 0;
    bool is_index = false;
};

// A JSON Pointer split and decoded once, to be followed many times. A pointer that cannot name
// anything (no leading "/", or a bad "~" escape) is kept as not resolvable; the empty pointer
// has no tokens.
struct PointerPath {
    std::vector<PointerToken> tokens;
    bool resolvable = true;
};

PointerPath parse_pointer(std::string_view pointer);

// The value inside `value` that `pointer` names, or null; the text and its parsed form give
// the same answer.
const JsonValue* resolve_pointer(const JsonValue& value TOVIK_LIFETIME_BOUND, std::string_view pointer);
const JsonValue* resolve_pointer(const JsonValue& value TOVIK_LIFETIME_BOUND, const PointerPath& pointer);

// Calls `visit` with each raw (still escaped) token of a pointer that starts with "/", empty
// tokens included, until it returns false.
template <typename Visit>
void for_each_raw_token(std::string_view pointer, Visit&& visit) {
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = pointer.find('/', start);
        if (!visit(pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) return;
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}
// parent + "/" + token with "~" written "~0" and "/" written "~1".
std::string child_pointer(std::string_view parent, std::string_view raw_token);
// Appends "/" + token, escaped as child_pointer escapes it.
void append_pointer_token(std::string& path, std::string_view raw_token);

// A JSON Pointer location kept as a chain of frames on the caller's stack: a
// parent and one member key or element index. The checks pass frames down and
// write the text only for an issue they actually make.
class PathFrame {
public:
    // The whole document, "".
    PathFrame() = default;
    // `parent` + "/" + `key`, with "~" and "/" in the key escaped.
    PathFrame(const PathFrame& parent, std::string_view key) noexcept
        : parent_(&parent), key_(key.data()), size_or_index_(key.size()) {}
    // `parent` + "/" + `index`.
    PathFrame(const PathFrame& parent, std::size_t index) noexcept
        : parent_(&parent), key_(&kIndexMark), size_or_index_(index) {}

    std::string text() const;

private:
    // Three words, as a reader makes one for every value it reads: a key's text and size, or the
    // mark below and an element's index.
    static constexpr char kIndexMark = 0;
    const PathFrame* parent_ = nullptr;
    const char* key_ = nullptr;
    std::size_t size_or_index_ = 0;
};

// Syntax check; the empty pointer passes only when `allow_empty`.
bool is_valid_pointer(std::string_view pointer, bool allow_empty);
// Decodes "~0" and "~1"; nullopt for a bad escape.
std::optional<std::string> unescape_pointer_token(std::string_view token);

}  // namespace tovik
