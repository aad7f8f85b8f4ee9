#pragma once
// A hash map from texts of the specification (viewed, not copied) to values,
// for the graph-semantic checks: open addressing over an insertion-ordered
// list of entries, so that walking the map is deterministic, and a hash keyed
// per process, so that texts cannot be chosen to collide.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/keyed_hash.hpp"

namespace tovik {

namespace detail {

// A full 64-bit finaliser: every input bit affects every output bit.
inline std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Texts of the specification hash under the process's key, as every text index does.
inline std::uint64_t text_hash(std::string_view text) { return keyed_hash(text); }

}  // namespace detail

template <class Value>
class TextMap {
public:
    struct Entry {
        std::string_view key;
        Value value;
    };

    // The entry for `key`, made with `value` when absent; true when made.
    std::pair<Value*, bool> try_emplace(std::string_view key, Value value = Value{}) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::uint64_t hash = detail::text_hash(key);
        std::size_t slot = hash & mask();
        for (; slots_[slot] != 0; slot = (slot + 1) & mask()) {
            Stored& stored = entries_[slots_[slot] - 1];
            if (stored.hash == hash && stored.holds(key)) return {&stored.entry.value, false};
        }
        entries_.push_back(Stored{Entry{key, std::move(value)}, hash, slot, {}});
        if (!key.empty()) std::memcpy(entries_.back().prefix, key.data(), std::min(key.size(), sizeof(Stored::prefix)));
        slots_[slot] = static_cast<std::uint32_t>(entries_.size());
        return {&entries_.back().entry.value, true};
    }

    const Value* find(std::string_view key) const {
        if (entries_.empty()) return nullptr;
        const std::uint64_t hash = detail::text_hash(key);
        for (std::size_t slot = hash & mask(); slots_[slot] != 0; slot = (slot + 1) & mask()) {
            const Stored& stored = entries_[slots_[slot] - 1];
            if (stored.hash == hash && stored.holds(key)) return &stored.entry.value;
        }
        return nullptr;
    }
    Value* find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void reserve(std::size_t count) {
        entries_.reserve(count);
        if (count * 2 > slots_.size()) rehash(capacity_for(count));
    }

    // Forgets every entry in time proportional to their number, not to the table's size.
    void clear() {
        for (const Stored& stored : entries_) slots_[stored.slot] = 0;
        entries_.clear();
    }

    // Entries in insertion order.
    template <class Visit>
    void for_each(Visit visit) const {
        for (const Stored& stored : entries_) visit(stored.entry.key, stored.entry.value);
    }

private:
    struct Stored {
        Entry entry;
        std::uint64_t hash;
        std::size_t slot;
        // A copy of the key's first bytes: a short key is compared here, without
        // reaching for the text where it lies in the specification.
        char prefix[16];

        bool holds(std::string_view key) const {
            if (key.size() != entry.key.size()) return false;
            if (key.empty()) return true;
            if (key.size() <= sizeof prefix) return std::memcmp(prefix, key.data(), key.size()) == 0;
            return std::memcmp(prefix, key.data(), sizeof prefix) == 0 && entry.key == key;
        }
    };

    std::size_t mask() const { return slots_.size() - 1; }

    static std::size_t capacity_for(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        return capacity;
    }

    void grow() { rehash(capacity_for(entries_.size() + 1) * (slots_.empty() ? 1 : 2)); }

    void rehash(std::size_t capacity) {
        slots_.assign(capacity, 0);
        for (std::size_t n = 0; n < entries_.size(); ++n) {
            std::size_t slot = entries_[n].hash & mask();
            while (slots_[slot] != 0) slot = (slot + 1) & mask();
            slots_[slot] = static_cast<std::uint32_t>(n + 1);
            entries_[n].slot = slot;
        }
    }

    std::vector<Stored> entries_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace tovik
