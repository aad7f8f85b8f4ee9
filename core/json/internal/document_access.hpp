#pragma once
// The one way to make values that view a document's blocks: for the code that builds documents
// (the reader and the document builder), never for the layers above, whose values own.
#include <cstddef>
#include <string_view>

#include "core/json/value.hpp"

namespace tovik::detail {

struct DocumentAccess {
    static JsonValue string(std::string_view text) noexcept { return JsonValue::borrowed_string(text); }
    static JsonString key(std::string_view text) noexcept { return JsonString::borrowed(text); }
    static JsonValue array(JsonValue* elements, std::size_t size) noexcept {
        return JsonValue::borrowed_array(elements, size);
    }
    static JsonValue object(JsonArena& arena, const JsonMember* members, std::size_t size) {
        return JsonValue::borrowed_object(arena, members, size);
    }
    static JsonValue object(ObjectHeader* block, std::size_t size) noexcept {
        return JsonValue::borrowed_object(block, size);
    }
};

}  // namespace tovik::detail
