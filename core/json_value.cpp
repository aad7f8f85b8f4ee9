/*
 * Decides structural equality of two JsonValue trees without recursion. Each pair is checked on
 * entry by kind and size, and scalars are settled there by same_scalar. Non-empty containers
 * become frames whose cursor steps through the children in the loop. Arrays pair children by
 * index, while objects look up each key of the left object in the right one, so member order does
 * not matter. The first mismatch ends the walk with false.
 */
#include "core/json_value.hpp"

#include <cstddef>
#include <vector>

namespace tovik {

namespace {

// Both values must have the same kind; enter() checks this before calling.
bool same_scalar(const JsonValue& a, const JsonValue& b) {
    switch (a.kind()) {
        case JsonKind::Null: return true;
        case JsonKind::Bool: return a.as_bool() == b.as_bool();
        case JsonKind::Integer: return a.as_integer() == b.as_integer();
        case JsonKind::Float: return a.as_float() == b.as_float();  // -0.0 == 0.0
        case JsonKind::String: return a.as_string() == b.as_string();
        // enter() handles containers itself, so this branch only completes the switch.
        default: return true;
    }
}

// One open container pair: the next child index still to compare.
struct Frame {
    // a and b are containers of the same kind and size, and next is the child index the walk
    // compares next.
    const JsonValue* a;
    const JsonValue* b;
    std::size_t next;
};

}  // namespace

// Values built by the run engine can nest without bound, so the walk keeps its
// own stack instead of recursing.
bool json_equal(const JsonValue& a, const JsonValue& b) {
    std::vector<Frame> stack;
    auto enter = [&stack](const JsonValue& x, const JsonValue& y) {
        if (x.kind() != y.kind()) return false;
        switch (x.kind()) {
            case JsonKind::Array:
                // With sizes checked here, indexing b's array by a's index stays in range. For
                // objects, equal counts plus every key of a being found in b means both hold the
                // same keys.
                if (x.as_array().size() != y.as_array().size()) return false;
                // Empty containers of equal size are already equal, so they get no frame.
                if (!x.as_array().empty()) stack.push_back({&x, &y, 0});
                return true;
            case JsonKind::Object:
                if (x.as_object().size() != y.as_object().size()) return false;
                if (!x.as_object().empty()) stack.push_back({&x, &y, 0});
                return true;
            default:
                return same_scalar(x, y);
        }
    };
    if (!enter(a, b)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const JsonValue* left;
        const JsonValue* right;
        if (top.a->is_array()) {
            const JsonArray& xs = top.a->as_array();
            if (top.next == xs.size()) {
                stack.pop_back();
                continue;
            }
            left = &xs[top.next];
            right = &top.b->as_array()[top.next];
        } else {
            // values_container gives the member pairs in order as a vector, so they can be indexed
            // by next.
            const auto& members = top.a->as_object().values_container();
            if (top.next == members.size()) {
                stack.pop_back();
                continue;
            }
            left = &members[top.next].second;
            // Keys are matched by lookup, not position, so {"x":1,"y":2} equals {"y":2,"x":1}. A
            // missing key makes the values unequal.
            right = top.b->as_object().get(members[top.next].first);
            if (right == nullptr) return false;
        }
        ++top.next;  // `top` may dangle once enter() pushes
        if (!enter(*left, *right)) return false;
    }
    return true;
}

}  // namespace tovik
