/*
 * Builds a JsonDocument from values placed in parse order. Each open container records on `open_`
 * where its items begin in the shared `elements_` or `members_` vectors. close() moves those items
 * out, cuts the vectors back to that start and places the finished container under the key saved
 * when it opened. The store's arena holds the arrays' element blocks, and finish() hands the root
 * and the store over together.
 */
#include "core/json/document_builder.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/json/internal_error.hpp"

namespace tovik {

JsonDocumentBuilder::JsonDocumentBuilder(std::size_t first_chunk)
    : store_(std::make_unique<JsonDocument::Store>(first_chunk)) {}

void JsonDocumentBuilder::refuse_non_scalar() {
    internal_stop("internal error: document builder given a non-scalar");
}

void JsonDocumentBuilder::close(bool keys_may_repeat) {
    const Open open = open_.back();
    open_.pop_back();
    JsonValue done;
    if (!open.is_object) {
        const std::size_t count = elements_.size() - open.base;
        JsonValue* block = nullptr;
        // An empty array gets a null block with count 0; a non-empty one is copied bytewise into a
        // single arena block.
        if (count != 0) {
            block = static_cast<JsonValue*>(store_->arena.allocate(count * sizeof(JsonValue)));
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(elements_.data() + open.base),
                        count * sizeof(JsonValue));
        }
        elements_.resize(open.base);
        done = JsonValue::borrowed_array(block, count);
    } else {
        if (keys_may_repeat) merge_repeated_keys(open.base);
        done = JsonValue::borrowed_object(store_->arena, members_.data() + open.base, members_.size() - open.base);
        members_.resize(open.base);
    }
    // The parent's key is restored before placing, since the container's own members overwrote
    // key_.
    key_ = open.key;
    place(std::move(done));
}

// A later member with an earlier one's key gives that member its value and goes.
void JsonDocumentBuilder::merge_repeated_keys(std::size_t base) {
    JsonObject seen;  // key -> position, kept as an Integer
    std::size_t kept = base;
    // Members a:1, b:2, a:3 become a:3, b:2: a repeated key keeps its first position and takes the
    // last value.
    for (std::size_t i = base; i < members_.size(); ++i) {
        if (const JsonValue* earlier = seen.get(members_[i].first)) {
            members_[static_cast<std::size_t>(earlier->as_integer())].second = std::move(members_[i].second);
            continue;
        }
        seen.set(JsonString(members_[i].first.view()), JsonValue::integer(static_cast<std::int64_t>(kept)));
        if (kept != i) members_[kept] = std::move(members_[i]);
        ++kept;
    }
    members_.resize(kept);
}

JsonDocument JsonDocumentBuilder::finish() && {
    if (!open_.empty()) internal_stop("internal error: document finished with a container open");
    // Trimming before the handover returns the reserved pages that no value reached.
    store_->arena.trim();
    return JsonDocument(std::move(root_), std::move(store_));
}

}  // namespace tovik
