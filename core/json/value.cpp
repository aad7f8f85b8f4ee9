/*
 * Implements the JSON value model declared in the header: a per-process hash key, the layouts of
 * owned array and object blocks, freeing and deep copying of whole trees, the array and object
 * mutators, and structural equality. An owned array keeps an ArrayHeader just before its elements.
 * An object keeps one block holding its header and members, plus a linear-probing slot table once
 * it has at least indexed_from members; each slot stores a member position plus one. Release, copy
 * and equality each walk trees with their own worklist instead of recursing. Growing, inserting
 * and erasing first copy a borrowed block into an owned one.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <ostream>
#include <random>
#include <vector>

namespace tovik {

// Draws one key for the whole process on the first call, and the static local is initialised only
// once even when threads race. Each 64-bit word comes from two device draws: the first is shifted
// into the high half and XORed with the second.
const HashKey& process_hash_key() noexcept {
    static const HashKey key = [] {
        HashKey drawn{0, 0};
        try {
            std::random_device device;
            drawn.k0 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
            drawn.k1 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } catch (...) {
            // No entropy device: the clock and an address still differ between processes.
            drawn.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            drawn.k1 = reinterpret_cast<std::uintptr_t>(&drawn) * 0x9E3779B97F4A7C15ULL;
        }
        return drawn;
    }();
    return key;
}

namespace {

// Allocates exactly text.size() bytes with no terminating NUL, since the size lives in the meta
// word. Both callers here pass only non-empty text; empty strings keep a null pointer instead.
char* owned_chars(std::string_view text) {
    auto* chars = static_cast<char*>(::operator new(text.size()));
    std::memcpy(chars, text.data(), text.size());
    return chars;
}

// Valid only for owned arrays, whose header sits immediately before the first element. A borrowed
// array has no header at that address.
detail::ArrayHeader* array_header(const detail::ValueBits& bits) {
    return reinterpret_cast<detail::ArrayHeader*>(bits.p_.elements) - 1;
}

JsonMember* members_of(detail::ObjectHeader* header) { return reinterpret_cast<JsonMember*>(header + 1); }

// The slot table follows all `capacity` member places, not just the used ones, so appending
// members never moves it.
std::uint32_t* slots_of(detail::ObjectHeader* header) {
    return reinterpret_cast<std::uint32_t*>(members_of(header) + header->capacity);
}

// Linear probing from the key's hash until a free slot is found. A free slot always exists because
// slot_count is at least twice the capacity.
void place_slot(detail::ObjectHeader* header, std::string_view key, std::size_t position) noexcept {
    std::uint32_t* slots = slots_of(header);
    const std::size_t mask = header->slot_count - 1;
    std::size_t slot = static_cast<std::size_t>(keyed_hash(key)) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    // Storing position + 1 lets 0 mark an empty slot, so position 0 is stored as 1.
    slots[slot] = static_cast<std::uint32_t>(position + 1);
}

}  // namespace

namespace detail {

// Example: capacity 12 gives bit_ceil(24) = 32 slots, so the block is the header, then 12 × 32
// member bytes, then 32 × 4 slot bytes. Capacity 8 is below indexed_from and gets no slots, so its
// lookups scan the members.
std::size_t object_block_bytes(std::size_t capacity, std::uint32_t& slot_count) noexcept {
    slot_count = capacity >= indexed_from ? static_cast<std::uint32_t>(std::bit_ceil(capacity * 2)) : 0;
    return sizeof(ObjectHeader) + capacity * sizeof(JsonMember) + std::size_t{slot_count} * sizeof(std::uint32_t);
}

// Slots store positions, so the index must be rebuilt whenever members move or their positions
// shift. Old entries are cleared first; otherwise probes would stop on them. An unindexed block
// returns at once.
void index_members(ObjectHeader* header, std::size_t size) noexcept {
    if (header->slot_count == 0) return;
    std::memset(slots_of(header), 0, std::size_t{header->slot_count} * sizeof(std::uint32_t));
    JsonMember* members = members_of(header);
    for (std::size_t i = 0; i < size; ++i) place_slot(header, members[i].first, i);
}

// Owned containers waiting to be freed are chained through their own headers,
// so releasing a tree of any depth takes neither recursion nor memory.
void release_owned(ValueBits& bits) noexcept {
    if (bits.kind_of() == JsonKind::String) {
        ::operator delete(const_cast<char*>(bits.p_.chars));
        return;
    }
    std::uintptr_t head = 0;  // low bit set: an object header
    // Queues an owned container by reusing its own header: `chain` links to the previous head, so
    // the worklist needs no allocation.
    auto push = [&head](const ValueBits& container) {
        if (container.kind_of() == JsonKind::Array) {
            ArrayHeader* header = array_header(container);
            // The capacity field is overwritten with the live size, so the loop below visits only
            // constructed children and never the unwritten spare places.
            header->capacity = container.size_of();
            header->chain = reinterpret_cast<void*>(head);
            head = reinterpret_cast<std::uintptr_t>(header);
        } else {
            auto* header = static_cast<ObjectHeader*>(container.p_.block);
            header->capacity = static_cast<std::uint32_t>(container.size_of());
            header->slot_count = 0;
            header->chain = reinterpret_cast<void*>(head);
            // Headers are at least pointer-aligned, so bit 0 is free to tag an object block.
            head = reinterpret_cast<std::uintptr_t>(header) | 1;
        }
    };
    // Borrowed children are skipped because their blocks belong to a document. Owned strings are
    // freed at once, and owned containers are queued.
    auto child = [&push](const ValueBits& value) {
        if (!value.on_heap()) return;
        if (value.kind_of() == JsonKind::String) {
            ::operator delete(const_cast<char*>(value.p_.chars));
        } else {
            push(value);
        }
    };
    push(bits);
    while (head != 0) {
        if ((head & 1) == 0) {
            auto* header = reinterpret_cast<ArrayHeader*>(head);
            // The next link is read before this block's children are queued, because queuing them
            // replaces head.
            head = reinterpret_cast<std::uintptr_t>(header->chain);
            auto* elements = reinterpret_cast<ValueBits*>(header + 1);
            for (std::size_t i = 0, n = header->capacity; i < n; ++i) child(elements[i]);
            ::operator delete(static_cast<void*>(header));
        } else {
            auto* header = reinterpret_cast<ObjectHeader*>(head & ~std::uintptr_t{1});
            head = reinterpret_cast<std::uintptr_t>(header->chain);
            auto* members = reinterpret_cast<ValueBits*>(header + 1);  // key, value, key, value, ...
            // A JsonMember is a key followed by a value, each with the ValueBits layout. The 2 ×
            // size entries are therefore walked as one array, and owned keys are freed along with
            // owned values.
            for (std::size_t i = 0, n = std::size_t{header->capacity} * 2; i < n; ++i) child(members[i]);
            ::operator delete(static_cast<void*>(header));
        }
    }
    // Leaves the value as an empty Null, so nothing points into the freed blocks.
    bits.meta_ = meta(JsonKind::Null);
}

// Copies from an explicit stack; each container block is sized before its
// children are filled in, so the addresses of pending children hold.
void copy_owned(ValueBits& target, const ValueBits& source) {
    // An empty string gets a null pointer and no heap bit. Any other string gets an exact-size
    // owned copy, even when the source was borrowed.
    auto copy_string = [](ValueBits& into, const ValueBits& from) {
        const std::size_t size = from.size_of();
        if (size == 0) {
            into = {{}, meta(JsonKind::String)};
        } else {
            into.p_.chars = owned_chars({from.p_.chars, size});
            into.meta_ = meta(JsonKind::String, size, true);
        }
    };
    if (!source.is_container()) {
        if (source.kind_of() == JsonKind::String) {
            copy_string(target, source);
        } else {
            target = source;
        }
        return;
    }
    std::vector<std::pair<ValueBits*, const ValueBits*>> pending;
    auto copy_child = [&](ValueBits& into, const ValueBits& from) {
        if (from.is_container()) {
            // An empty container becomes an unowned empty of the same kind with no block, so it
            // needs neither allocation nor queuing.
            if (from.size_of() == 0) {
                into = {{}, meta(from.kind_of())};
            } else {
                into = {{}, meta(JsonKind::Null)};
                pending.emplace_back(&into, &from);
            }
        } else if (from.kind_of() == JsonKind::String) {
            copy_string(into, from);
        } else {
            into = from;
        }
    };
    copy_child(target, source);
    while (!pending.empty()) {
        auto [into, from] = pending.back();
        pending.pop_back();
        const std::size_t size = from->size_of();
        if (from->kind_of() == JsonKind::Array) {
            auto* header = static_cast<ArrayHeader*>(::operator new(sizeof(ArrayHeader) + size * sizeof(JsonValue)));
            header->capacity = size;
            header->chain = nullptr;
            auto* elements = reinterpret_cast<ValueBits*>(header + 1);
            const auto* sources = reinterpret_cast<const ValueBits*>(from->p_.elements);
            // Every place is set to Null before any child is copied, so each place holds a valid
            // value while later children are still pending.
            for (std::size_t i = 0; i < size; ++i) elements[i] = {{}, meta(JsonKind::Null)};
            into->p_.elements = reinterpret_cast<JsonValue*>(elements);
            into->meta_ = meta(JsonKind::Array, size, true);
            for (std::size_t i = 0; i < size; ++i) copy_child(elements[i], sources[i]);
        } else {
            std::uint32_t slot_count = 0;
            const std::size_t bytes = object_block_bytes(size, slot_count);
            auto* header = static_cast<ObjectHeader*>(::operator new(bytes));
            header->capacity = static_cast<std::uint32_t>(size);
            header->slot_count = slot_count;
            header->chain = nullptr;
            auto* members = reinterpret_cast<ValueBits*>(header + 1);
            const auto* sources = reinterpret_cast<const ValueBits*>(members_of(static_cast<ObjectHeader*>(from->p_.block)));
            for (std::size_t i = 0; i < size * 2; ++i) members[i] = {{}, meta(JsonKind::Null)};
            into->p_.block = header;
            into->meta_ = meta(JsonKind::Object, size, true);
            for (std::size_t i = 0; i < size; ++i) {
                // Keys are always copied into owned text, so the copy no longer depends on the
                // source's document.
                copy_string(members[2 * i], sources[2 * i]);
                copy_child(members[2 * i + 1], sources[2 * i + 1]);
            }
            // This runs only after all keys are in place, because the index is built from the
            // keys.
            index_members(header, size);
        }
    }
}

}  // namespace detail

// Empty text allocates nothing: the result has a null pointer, size 0 and no heap bit.
JsonString::JsonString(std::string_view text) {
    if (text.empty()) {
        bits() = {{}, detail::meta(JsonKind::String)};
    } else {
        p_.chars = owned_chars(text);
        meta_ = detail::meta(JsonKind::String, text.size(), true);
    }
}

std::ostream& operator<<(std::ostream& out, const JsonString& text) { return out << text.view(); }
std::string operator+(const std::string& a, const JsonString& b) { return a + std::string(b.view()); }
std::string operator+(const JsonString& a, const std::string& b) { return std::string(a.view()) + b; }
std::string operator+(const char* a, const JsonString& b) { return a + std::string(b.view()); }

// ----- arrays

JsonArray::JsonArray(std::initializer_list<JsonValue> values) : JsonArray() {
    reserve(values.size());
    for (const JsonValue& value : values) push_back(value);
}

JsonArray::JsonArray(std::vector<JsonValue>&& values) : JsonArray() {
    reserve(values.size());
    for (JsonValue& value : values) push_back(std::move(value));
}

// A borrowed or empty array has no header, so its capacity is reported as its size. The next push
// then always grows it.
std::size_t JsonArray::capacity() const noexcept { return on_heap() ? array_header(bits())->capacity : size_of(); }

// The caller must pass wanted ≥ size. Elements are relocated bitwise, so every child keeps its
// representation and ownership. The old block is freed only when owned; a borrowed block is left
// to its document.
void JsonArray::grow_to(std::size_t wanted) {
    const std::size_t size = size_of();
    auto* header = static_cast<detail::ArrayHeader*>(::operator new(sizeof(detail::ArrayHeader) + wanted * sizeof(JsonValue)));
    header->capacity = wanted;
    header->chain = nullptr;
    auto* elements = reinterpret_cast<JsonValue*>(header + 1);
    if (size != 0) std::memcpy(static_cast<void*>(elements), static_cast<const void*>(p_.elements), size * sizeof(JsonValue));
    if (on_heap()) ::operator delete(static_cast<void*>(array_header(bits())));
    p_.elements = elements;
    meta_ |= detail::heap_bit;
}

void JsonArray::reserve(std::size_t wanted) {
    // Any nonzero reserve on an unowned array takes an owned block even when the size already
    // fits. For example, a borrowed array of 5 asked to reserve 3 grows to 5.
    if (wanted > capacity() || (!on_heap() && wanted > 0)) grow_to(std::max(wanted, size_of()));
}

void JsonArray::push_back(JsonValue value) {
    const std::size_t size = size_of();
    // Doubling with a floor of 4: an empty array gets 4 places, a full owned array of 4 gets 8,
    // and a borrowed array of 6 gets 12.
    if (!on_heap() || size == capacity()) grow_to(std::max<std::size_t>(4, size * 2));
    ::new (static_cast<void*>(p_.elements + size)) JsonValue(std::move(value));
    set_size(size + 1);
}

void JsonArray::pop_back() noexcept {
    const std::size_t size = size_of();
    p_.elements[size - 1].~JsonValue();
    set_size(size - 1);
}

void JsonArray::resize(std::size_t wanted) {
    while (size_of() > wanted) pop_back();
    if (wanted > size_of()) reserve(wanted);
    while (size_of() < wanted) push_back(JsonValue());
}

void JsonArray::clear() noexcept {
    while (size_of() > 0) pop_back();
}

JsonValue* JsonArray::erase(const JsonValue* position) {
    // The index is computed first because grow_to moves the elements, after which `position` would
    // point into the old block.
    const auto index = static_cast<std::size_t>(position - p_.elements);
    // A borrowed array is first copied into an owned block of the same size, so the shift below
    // writes only owned memory.
    if (!on_heap()) grow_to(size_of());
    JsonValue* at = p_.elements + index;
    at->~JsonValue();
    // The elements after the erased one slide down bitwise; with size 5 and index 1, three
    // elements move. The returned pointer is the element now at index, which is end() when the
    // last element was erased.
    std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1), (size_of() - index - 1) * sizeof(JsonValue));
    set_size(size_of() - 1);
    return p_.elements + index;
}

JsonValue* JsonArray::insert(const JsonValue* position, JsonValue value) {
    const auto index = static_cast<std::size_t>(position - p_.elements);
    const std::size_t size = size_of();
    if (!on_heap() || size == capacity()) grow_to(std::max<std::size_t>(4, size * 2));
    JsonValue* at = p_.elements + index;
    // Opens a gap by shifting size - index elements up one place into the spare room that growth
    // guaranteed. Inserting at end() moves none.
    std::memmove(static_cast<void*>(at + 1), static_cast<const void*>(at), (size - index) * sizeof(JsonValue));
    ::new (static_cast<void*>(at)) JsonValue(std::move(value));
    set_size(size + 1);
    return at;
}

// ----- objects

std::size_t JsonObject::position_of(std::string_view key) const noexcept {
    const std::size_t size = size_of();
    if (size == 0) return npos;
    detail::ObjectHeader* head = header();
    const JsonMember* members = members_of(head);
    if (head->slot_count == 0) {
        for (std::size_t i = 0; i < size; ++i) {
            if (members[i].first.view() == key) return i;
        }
        return npos;
    }
    const std::uint32_t* slots = slots_of(head);
    const std::size_t mask = head->slot_count - 1;
    // Probing follows the same sequence place_slot used, so a present key is met before the first
    // empty slot. A table at most half full always contains an empty slot, so the loop ends.
    for (std::size_t slot = static_cast<std::size_t>(keyed_hash(key)) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots[slot];
        if (entry == 0) return npos;
        if (members[entry - 1].first.view() == key) return entry - 1;
    }
}

void JsonObject::grow_to(std::size_t wanted) {
    const std::size_t size = size_of();
    std::uint32_t slot_count = 0;
    // The index follows the new capacity. Growing from 8 to 16 places crosses indexed_from, so the
    // new block gains 32 slots.
    const std::size_t bytes = detail::object_block_bytes(wanted, slot_count);
    auto* head = static_cast<detail::ObjectHeader*>(::operator new(bytes));
    head->capacity = static_cast<std::uint32_t>(wanted);
    head->slot_count = slot_count;
    head->chain = nullptr;
    if (size != 0) std::memcpy(static_cast<void*>(members_of(head)), static_cast<const void*>(members()), size * sizeof(JsonMember));
    if (on_heap()) ::operator delete(p_.block);
    p_.block = head;
    meta_ |= detail::heap_bit;
    // The slots must refer to positions in the new block, and the table size may have changed, so
    // the index is rebuilt over the copied members.
    detail::index_members(head, size);
}

void JsonObject::make_owned() {
    // A borrowed object is copied into its own block of at least 4 places before a change; an
    // owned object is left as it is.
    if (!on_heap()) grow_to(std::max<std::size_t>(size_of(), 4));
}

void JsonObject::reserve(std::size_t wanted) {
    const std::size_t capacity = on_heap() ? header()->capacity : size_of();
    if (wanted > capacity || (!on_heap() && wanted > 0)) grow_to(std::max(wanted, size_of()));
}

std::size_t JsonObject::append_position(JsonString&& key, JsonValue&& value) {
    const std::size_t size = size_of();
    if (!on_heap() || size == header()->capacity) grow_to(std::max<std::size_t>(4, size * 2));
    JsonMember* slot = members() + size;
    ::new (static_cast<void*>(slot)) JsonMember{std::move(key), std::move(value)};
    set_size(size + 1);
    // Only the new member is added to the index; a full rebuild is needed only when positions
    // shift.
    if (header()->slot_count != 0) place_slot(header(), slot->first, size);
    return size;
}

void JsonObject::set(JsonString key, JsonValue value) { insert_or_assign(std::move(key), std::move(value)); }

std::pair<JsonObject::iterator, bool> JsonObject::insert_or_assign(JsonString key, JsonValue value) {
    const std::size_t at = position_of(key);
    if (at != npos) {
        // The member keeps its position and key. The move assignment releases the old value, and
        // the passed key is dropped.
        members()[at].second = std::move(value);
        return {iterator(members() + at), false};
    }
    const std::size_t added = append_position(std::move(key), std::move(value));
    return {iterator(members() + added), true};
}

std::pair<JsonObject::iterator, bool> JsonObject::try_emplace(JsonString key, JsonValue value) {
    const std::size_t at = position_of(key);
    if (at != npos) return {iterator(members() + at), false};
    const std::size_t added = append_position(std::move(key), std::move(value));
    return {iterator(members() + added), true};
}

std::pair<JsonObject::iterator, bool> JsonObject::try_emplace(JsonString key) {
    return try_emplace(std::move(key), JsonValue());
}

std::pair<JsonObject::iterator, bool> JsonObject::insert(std::pair<std::string, JsonValue> member) {
    return try_emplace(JsonString(member.first), std::move(member.second));
}

JsonObject::iterator JsonObject::erase(const_iterator position) {
    // The index is computed first because make_owned may move the members to a new block.
    const auto index = static_cast<std::size_t>(position.get() - members());
    make_owned();
    JsonMember* at = members() + index;
    at->~JsonMember();
    std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1), (size_of() - index - 1) * sizeof(JsonMember));
    set_size(size_of() - 1);
    // Every member after the erased one now has a position one lower, so the whole index is
    // rebuilt. Erasing therefore costs time linear in the size.
    detail::index_members(header(), size_of());
    return iterator(members() + index);
}

std::size_t JsonObject::erase(std::string_view key) {
    const std::size_t at = position_of(key);
    if (at == npos) return 0;
    erase(const_iterator(members() + at));
    return 1;
}

void JsonObject::clear() noexcept {
    *this = JsonObject();
}

// The block lives in `arena` and carries no heap bit, so releasing the value never frees it.
// Capacity equals size, so the first insert moves the object into an owned block.
JsonValue JsonValue::borrowed_object(JsonArena& arena, const JsonMember* members, std::size_t size) {
    JsonValue out;
    // An empty object uses no arena memory and keeps a null block, which position_of and members()
    // treat as empty.
    if (size == 0) {
        out.bits_.meta_ = detail::meta(JsonKind::Object);
        return out;
    }
    std::uint32_t slot_count = 0;
    const std::size_t bytes = detail::object_block_bytes(size, slot_count);
    auto* head = static_cast<detail::ObjectHeader*>(arena.allocate(bytes));
    head->capacity = static_cast<std::uint32_t>(size);
    head->slot_count = slot_count;
    head->chain = nullptr;
    std::memcpy(static_cast<void*>(members_of(head)), static_cast<const void*>(members), size * sizeof(JsonMember));
    detail::index_members(head, size);
    out.bits_.p_.block = head;
    out.bits_.meta_ = detail::meta(JsonKind::Object, size);
    return out;
}

// ----- equality

namespace {

// This is called only after the kinds have matched, so only a's kind is tested.
bool same_scalar(const JsonValue& a, const JsonValue& b) {
    switch (a.kind()) {
        case JsonKind::Null: return true;
        case JsonKind::Bool: return a.as_bool() == b.as_bool();
        case JsonKind::Integer: return a.as_integer() == b.as_integer();
        case JsonKind::Float: return a.as_float() == b.as_float();  // -0.0 == 0.0
        case JsonKind::String: return a.as_string() == b.as_string();
        default: return true;
    }
}

// One open container pair: the next child index still to compare.
struct Frame {
    const JsonValue* a;
    const JsonValue* b;
    std::size_t next;
};

}  // namespace

// Values built by the run engine can nest without bound, so the walk keeps its
// own stack instead of recursing.
bool json_equal(const JsonValue& a, const JsonValue& b) {
    std::vector<Frame> stack;
    // Compares kinds, then either the scalars or the container sizes. A non-empty container pair
    // is pushed to be walked later instead of being entered recursively.
    auto enter = [&stack](const JsonValue& x, const JsonValue& y) {
        if (x.kind() != y.kind()) return false;
        switch (x.kind()) {
            case JsonKind::Array:
            case JsonKind::Object:
                if (x.bits_.size_of() != y.bits_.size_of()) return false;
                if (x.bits_.size_of() != 0) stack.push_back({&x, &y, 0});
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
        if (top.next == top.a->bits_.size_of()) {
            stack.pop_back();
            continue;
        }
        if (top.a->is_array()) {
            left = &top.a->as_array()[top.next];
            right = &top.b->as_array()[top.next];
        } else {
            // Members of a are taken in a's order and looked up in b by key, so member order does
            // not affect equality. Because the sizes are equal and keys are distinct, finding
            // every key of a in b means the key sets match.
            const JsonMember& member = top.a->as_object().values_container()[top.next];
            left = &member.second;
            right = top.b->as_object().get(member.first);
            if (right == nullptr) return false;
        }
        ++top.next;  // `top` may dangle once enter() pushes
        if (!enter(*left, *right)) return false;
    }
    return true;
}

}  // namespace tovik
