/*
 * Keeps up to six flow ids in an inline array and moves them to a heap array once a push would
 * exceed the capacity. capacity_ alone decides which member of the union is live. A copy allocates
 * only when the source holds more ids than the target can fit. A move takes the source's heap
 * array, or copies its inline ids, and leaves the source empty and inline.
 */
#pragma once
// A work item's stack of open fan-out flows (outermost first) as interned flow ids. Stacks are
// short, so up to kInline ids live inside the object: copying one for a fan-out branch and
// pushing the branch's flow never touch the heap.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "core/graph/routing_graph.hpp"

namespace tovik {

class FlowStack {
public:
    static constexpr std::uint32_t kInline = 6;

    FlowStack() noexcept : inline_{} {}
    FlowStack(std::initializer_list<FlowId> ids) : FlowStack() {
        for (FlowId id : ids) push_back(id);
    }
    FlowStack(const FlowStack& other) : FlowStack() { assign(other); }
    FlowStack(FlowStack&& other) noexcept : FlowStack() { take(std::move(other)); }
    FlowStack& operator=(const FlowStack& other) {
        if (this != &other) {
            size_ = 0;
            assign(other);
        }
        return *this;
    }
    FlowStack& operator=(FlowStack&& other) noexcept {
        if (this != &other) {
            release();
            take(std::move(other));
        }
        return *this;
    }
    ~FlowStack() { release(); }

    std::uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const FlowId* begin() const { return data(); }
    const FlowId* end() const { return data() + size_; }
    FlowId operator[](std::uint32_t index) const { return data()[index]; }

    void push_back(FlowId id) {
        // Capacity doubles: the seventh push moves the six inline ids into a heap array of 12, and
        // the thirteenth moves them to one of 24.
        if (size_ == capacity_) grow(capacity_ * 2);
        data()[size_++] = id;
    }
    // Removes the innermost occurrence of `id`, if any.
    void erase_innermost(FlowId id) {
        FlowId* ids = data();
        // Scans from the top, so erasing a from [a, b, a] gives [a, b]; an id that is absent
        // leaves the stack unchanged.
        for (std::uint32_t i = size_; i-- > 0;) {
            if (ids[i] != id) continue;
            std::memmove(ids + i, ids + i + 1, (size_ - i - 1) * sizeof(FlowId));
            --size_;
            return;
        }
    }
    // Keeps only the longest common prefix with `other`.
    void keep_common_prefix(const FlowStack& other) {
        // Only size_ shrinks, while the capacity and any heap array stay: [a, b, c] against [a, b,
        // d] keeps [a, b].
        const std::uint32_t limit = std::min(size_, other.size_);
        std::uint32_t kept = 0;
        while (kept < limit && data()[kept] == other.data()[kept]) ++kept;
        size_ = kept;
    }

    friend bool operator==(const FlowStack& a, const FlowStack& b) {
        // Compares the ids only; capacity and inline or heap storage play no part.
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // Because capacity_ is the only record of the live union member, it must be kInline whenever
    // inline_ holds the ids.
    bool on_heap() const { return capacity_ > kInline; }
    FlowId* data() { return on_heap() ? heap_ : inline_; }
    const FlowId* data() const { return on_heap() ? heap_ : inline_; }

    void grow(std::uint32_t capacity) {
        auto* ids = new FlowId[capacity];
        std::memcpy(ids, data(), size_ * sizeof(FlowId));
        // capacity_ still holds the old value here, so release_heap frees the previous array only
        // if there was one.
        release_heap();
        heap_ = ids;
        capacity_ = capacity;
    }
    void assign(const FlowStack& other) {
        // Grows to exactly the source's size, so copying a stack of capacity 12 that holds 3 ids
        // stays inline.
        if (other.size_ > capacity_) grow(other.size_);
        std::memcpy(data(), other.data(), other.size_ * sizeof(FlowId));
        size_ = other.size_;
    }
    void take(FlowStack&& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.on_heap()) {
            heap_ = other.heap_;
        } else {
            std::memcpy(inline_, other.inline_, sizeof inline_);
        }
        other.size_ = 0;
        // Leaves the source empty and inline, so its destructor does not free the array this stack
        // now owns.
        other.capacity_ = kInline;
    }
    void release_heap() noexcept {
        if (on_heap()) delete[] heap_;
    }
    void release() noexcept {
        release_heap();
        size_ = 0;
        capacity_ = kInline;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
    union {
        FlowId inline_[kInline];
        FlowId* heap_;
    };
};

}  // namespace tovik
