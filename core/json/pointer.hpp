#pragma once
// JSON Pointer (RFC 6901) paths: building, checking, decoding and following them.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace tovik {

// The value inside `value` that `pointer` names, or null.
const JsonValue* resolve_pointer(const JsonValue& value, std::string_view pointer);
// parent + "/" + token with "~" written "~0" and "/" written "~1".
std::string child_pointer(std::string_view parent, std::string_view raw_token);
// Syntax check; the empty pointer passes only when `allow_empty`.
bool is_valid_pointer(std::string_view pointer, bool allow_empty);
// Decodes "~0" and "~1"; nullopt for a bad escape.
std::optional<std::string> unescape_pointer_token(std::string_view token);

}  // namespace tovik
