#pragma once
// Builds a document from values handed in depth first, as a conversion walks a value of its own
// (a Python dict, say): the open containers are staged on two shared stacks, and closing one
// writes it into one block of the document's arena, an object with its hash index once it is
// large. Texts are viewed, not copied, so they must outlive the document; a key that repeats an
// earlier one's text replaces that member's value in place, as for every object.
#include <cstddef>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

#include "core/json/lifetime_bound.hpp"
#include "core/json/value.hpp"

namespace tovik {

class JsonDocumentBuilder {
public:
    explicit JsonDocumentBuilder(std::size_t first_chunk = 4096);
    JsonDocumentBuilder(const JsonDocumentBuilder&) = delete;
    JsonDocumentBuilder& operator=(const JsonDocumentBuilder&) = delete;

    // The key of the next value added to the innermost open object.
    void key(std::string_view text TOVIK_LIFETIME_BOUND) noexcept { key_ = text; }
    // A Null, Bool, Integer or Float.
    void add(const JsonValue& scalar) {
        // A String or a container here would be an owner whose block the arena never frees.
        if (scalar.kind() >= JsonKind::String) refuse_non_scalar();
        place(scalar);
    }
    // A String that views `text`.
    void add_text(std::string_view text TOVIK_LIFETIME_BOUND) { place(JsonValue::borrowed_string(text)); }
    void open_array() { open_.push_back(Open{false, elements_.size(), key_}); }
    void open_object() { open_.push_back(Open{true, members_.size(), key_}); }
    // Closes the innermost container; `keys_may_repeat` when two of its keys may hold one text.
    void close(bool keys_may_repeat);

    // The document whose root was added or closed last.
    JsonDocument finish() &&;

private:
    struct Open {
        bool is_object;
        std::size_t base;           // where its children start on their stack
        std::string_view key;       // its own key in the object around it
    };
    // The staged values view the arena or the caller's texts: moving them bitwise frees nothing.
    void place(JsonValue value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (open_.back().is_object) {
            members_.push_back(JsonMember{JsonString::borrowed(key_), std::move(value)});
        } else {
            elements_.push_back(std::move(value));
        }
    }
    [[noreturn]] static void refuse_non_scalar();
    void merge_repeated_keys(std::size_t base);

    std::unique_ptr<JsonDocument::Store> store_;
    std::vector<Open> open_;
    std::vector<JsonValue> elements_;
    std::vector<JsonMember> members_;
    std::string_view key_;
    JsonValue root_;
};

}  // namespace tovik
