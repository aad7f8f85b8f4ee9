#include "core/json/pointer.hpp"

#include <cstdint>

namespace tovik {

namespace {

// "0" or digits without a leading zero, below `size`, without overflowing.
bool array_index(std::string_view token, std::size_t size, std::size_t& index) {
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (value >= size) return false;
    index = static_cast<std::size_t>(value);
    return true;
}

}  // namespace

std::optional<std::string> unescape_pointer_token(std::string_view token) {
    if (token.find('~') == std::string_view::npos) return std::string(token);
    std::string decoded;
    decoded.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c != '~') {
            decoded.push_back(c);
            continue;
        }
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
    if (pointer.empty()) return &value;
    if (pointer[0] != '/') return nullptr;
    const JsonValue* current = &value;
    std::size_t start = 1;
    std::string decoded;
    while (true) {
        std::size_t end = pointer.find('/', start);
        std::string_view raw = pointer.substr(start, end == std::string_view::npos ? pointer.size() - start : end - start);
        std::string_view token = raw;
        if (raw.find('~') != std::string_view::npos) {
            // Only a token holding "~" needs a decoded copy.
            auto unescaped = unescape_pointer_token(raw);
            if (!unescaped) return nullptr;
            decoded = std::move(*unescaped);
            token = decoded;
        }
        if (current->is_object()) {
            current = current->as_object().get(token);
            if (current == nullptr) return nullptr;
        } else if (current->is_array()) {
            std::size_t index = 0;
            if (!array_index(token, current->as_array().size(), index)) return nullptr;
            current = &current->as_array()[index];
        } else {
            return nullptr;
        }
        if (end == std::string_view::npos) return current;
        start = end + 1;
    }
}

std::string child_pointer(std::string_view parent, std::string_view raw_token) {
    std::string path;
    path.reserve(parent.size() + 1 + raw_token.size());
    path.append(parent);
    path.push_back('/');
    for (char c : raw_token) {
        if (c == '~') {
            path.append("~0");
        } else if (c == '/') {
            path.append("~1");
        } else {
            path.push_back(c);
        }
    }
    return path;
}

bool is_valid_pointer(std::string_view pointer, bool allow_empty) {
    if (pointer.empty()) return allow_empty;
    if (pointer[0] != '/') return false;
    for (std::size_t i = 0; i < pointer.size(); ++i) {
        if (pointer[i] != '~') continue;
        if (i + 1 == pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) return false;
        ++i;
    }
    return true;
}

}  // namespace tovik
