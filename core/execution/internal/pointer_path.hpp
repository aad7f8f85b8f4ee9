#pragma once
// Following a pointer that the compiler has already split and decoded.
#include "core/json/value.hpp"
#include "core/graph/routing_graph.hpp"

namespace tovik {

// The value inside `value` that `path` names, or null: the same answer as resolve_pointer on
// the pointer's text.
inline const JsonValue* resolve_path(const JsonValue& value, const PointerPath& path) {
    if (!path.resolvable) return nullptr;
    const JsonValue* current = &value;
    for (const PointerToken& token : path.tokens) {
        if (current->is_object()) {
            current = current->as_object().get(token.key);
            if (current == nullptr) return nullptr;
        } else if (current->is_array()) {
            const JsonArray& elements = current->as_array();
            if (!token.is_index || token.index >= elements.size()) return nullptr;
            current = &elements[static_cast<std::size_t>(token.index)];
        } else {
            return nullptr;
        }
    }
    return current;
}

}  // namespace tovik
