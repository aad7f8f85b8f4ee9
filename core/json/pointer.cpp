/*
 * Reads, builds and checks JSON Pointer text. The text form of resolve_pointer walks a document
 * one raw token at a time through for_each_raw_token, unescaping only tokens that hold "~", and
 * stops with null at the first step that cannot be taken. parse_pointer decodes every token once
 * into a PointerPath so the second resolve_pointer can follow it repeatedly with the same answers.
 * PathFrame::text collects a chain of frames from leaf to root and writes them back root first,
 * escaping keys exactly as append_pointer_token does.
 */
#include "core/json/pointer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tovik {

namespace {

// "0" or digits without a leading zero that fit 64 bits.
bool parse_index(std::string_view token, std::uint64_t& index) {
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Rejects a digit that would push value past UINT64_MAX: for "18446744073709551616" the
        // last step has value 1844674407370955161, above (UINT64_MAX - 6) / 10 =
        // 1844674407370955160, so it fails.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    index = value;
    return true;
}

// The array element a token names, when it is an index below `size`.
bool array_index(std::string_view token, std::size_t size, std::size_t& index) {
    std::uint64_t value = 0;
    // The bound test also rejects every index into an empty array.
    if (!parse_index(token, value) || value >= size) return false;
    index = static_cast<std::size_t>(value);
    return true;
}

}  // namespace

std::optional<std::string> unescape_pointer_token(std::string_view token) {
    // A token with no "~" has nothing to decode and is returned as a plain copy.
    if (token.find('~') == std::string_view::npos) return std::string(token);
    std::string decoded;
    decoded.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c != '~') {
            decoded.push_back(c);
            continue;
        }
        // A "~" as the token's last byte has no escape digit, so the whole token is rejected.
        if (i + 1 == token.size()) return std::nullopt;
        char next = token[++i];
        if (next == '0') {
            decoded.push_back('~');
        } else if (next == '1') {
            decoded.push_back('/');
        } else {
            return std::nullopt;
        }
    }
    return decoded;
}

const JsonValue* resolve_pointer(const JsonValue& value, std::string_view pointer) {
    // The empty pointer names the whole document; any other pointer must start with "/".
    if (pointer.empty()) return &value;
    if (pointer[0] != '/') return nullptr;
    const JsonValue* current = &value;
    // Kept outside the lambda so `token` can view it until the next escaped token overwrites it.
    std::string decoded;
    for_each_raw_token(pointer, [&](std::string_view raw) {
        std::string_view token = raw;
        if (raw.find('~') != std::string_view::npos) {
            // Only a token holding "~" needs a decoded copy.
            auto unescaped = unescape_pointer_token(raw);
            if (!unescaped) {
                current = nullptr;
                return false;
            }
            decoded = std::move(*unescaped);
            token = decoded;
        }
        // Objects are searched by the decoded key; arrays need a canonical in-range index, so
        // "01", "-" or "5" on a 5-element array all give null; a scalar cannot be stepped into.
        if (current->is_object()) {
            current = current->as_object().get(token);
        } else if (current->is_array()) {
            std::size_t index = 0;
            current = array_index(token, current->as_array().size(), index) ? &current->as_array()[index] : nullptr;
        } else {
            current = nullptr;
        }
        // Returning false stops the walk, leaving current null at the first miss.
        return current != nullptr;
    });
    return current;
}

PointerPath parse_pointer(std::string_view pointer) {
    PointerPath path;
    if (pointer.empty()) return path;
    if (pointer.front() != '/') {
        path.resolvable = false;
        return path;
    }
    for_each_raw_token(pointer, [&](std::string_view raw) {
        std::optional<std::string> decoded = unescape_pointer_token(raw);
        if (!decoded) {
            path.resolvable = false;
            // A bad escape anywhere leaves no partial tokens: not resolvable and empty.
            path.tokens.clear();
            return false;
        }
        PointerToken& token = path.tokens.emplace_back();
        // Every token keeps its key and also marks whether it is a canonical index, so "/0" works
        // as member "0" on an object and element 0 on an array.
        token.is_index = parse_index(*decoded, token.index);
        token.key = std::move(*decoded);
        return true;
    });
    return path;
}

const JsonValue* resolve_pointer(const JsonValue& value, const PointerPath& pointer) {
    if (!pointer.resolvable) return nullptr;
    const JsonValue* current = &value;
    for (const PointerToken& token : pointer.tokens) {
        if (current->is_object()) {
            current = current->as_object().get(token.key);
            if (current == nullptr) return nullptr;
        } else if (current->is_array()) {
            const JsonArray& elements = current->as_array();
            // Matches the text form: a non-index token or an index at or past the size names
            // nothing.
            if (!token.is_index || token.index >= elements.size()) return nullptr;
            current = &elements[static_cast<std::size_t>(token.index)];
        } else {
            return nullptr;
        }
    }
    return current;
}

void append_pointer_token(std::string& path, std::string_view raw_token) {
    path.push_back('/');
    // Each byte is escaped on its own, so "a/~" is appended as "/a~1~0".
    for (char c : raw_token) {
        if (c == '~') {
            path.append("~0");
        } else if (c == '/') {
            path.append("~1");
        } else {
            path.push_back(c);
        }
    }
}

std::string child_pointer(std::string_view parent, std::string_view raw_token) {
    std::string path;
    // Exact when the token needs no escape; escapes only make the string grow.
    path.reserve(parent.size() + 1 + raw_token.size());
    path.append(parent);
    append_pointer_token(path, raw_token);
    return path;
}

std::string PathFrame::text() const {
    // The checks nest a handful of frames; a deeper chain takes the heap.
    std::array<const PathFrame*, 16> local{};
    std::vector<const PathFrame*> deep;
    std::size_t depth = 0;
    // The root frame, whose parent is null, adds no token; frames are gathered leaf first, in the
    // fixed array up to 16, after which all of them are copied into `deep` and it takes every
    // further frame.
    for (const PathFrame* frame = this; frame->parent_ != nullptr; frame = frame->parent_) {
        if (depth < local.size()) {
            local[depth] = frame;
        } else {
            if (deep.empty()) deep.assign(local.begin(), local.end());
            deep.push_back(frame);
        }
        ++depth;
    }
    std::string path;
    // Walking the indices downward writes the root-most token first; depth 0 leaves the empty
    // pointer.
    for (std::size_t n = depth; n-- > 0;) {
        const PathFrame& frame = deep.empty() ? *local[n] : *deep[n];
        // An index frame stores the address of kIndexMark as its key and the element index in
        // size_or_index_.
        if (frame.key_ == &kIndexMark) {
            path += '/';
            path += std::to_string(frame.size_or_index_);
        } else {
            append_pointer_token(path, std::string_view(frame.key_, frame.size_or_index_));
        }
    }
    return path;
}

bool is_valid_pointer(std::string_view pointer, bool allow_empty) {
    if (pointer.empty()) return allow_empty;
    if (pointer[0] != '/') return false;
    for (std::size_t i = 0; i < pointer.size(); ++i) {
        if (pointer[i] != '~') continue;
        // Each "~" must be followed by "0" or "1"; the extra step skips that escape digit.
        if (i + 1 == pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) return false;
        ++i;
    }
    return true;
}

}  // namespace tovik
