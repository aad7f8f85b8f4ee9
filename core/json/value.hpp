#pragma once
// The system's JSON value: Null, Bool, Integer (int64), Float (finite binary64),
// String, Array and Object (insertion-ordered, hashed lookup; a repeated key
// replaces the earlier value in place).
//
// A value is 16 bytes: an 8-byte payload (the scalar, or a pointer to the
// text, the element block or the member block) and a word holding the kind, an
// ownership flag and the size. A value either owns its block on the heap (it is
// freed with the value) or borrows it from a document: the reader and the
// conversion of a specification place every block of a tree in one arena, and
// strings without escapes view the source text itself, so a whole document is
// released at once. Copying always makes an owned deep copy, so values that
// outlive their text (payloads, results, the compiled graph) are copies; moves
// keep the representation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/arena.hpp"
#include "core/json/keyed_hash.hpp"
#include "core/json/lifetime_bound.hpp"

namespace tovik {

enum class JsonKind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

class JsonValue;
class JsonDocument;
class JsonString;
class JsonArray;
class JsonObject;
class JsonDocumentBuilder;
struct JsonMember;

namespace detail {

struct DocumentAccess;

union Payload {
    bool boolean;
    std::int64_t integer;
    double floating;
    const char* chars;
    JsonValue* elements;
    void* block;
};

inline constexpr std::uint64_t kind_mask = 0xFF;
inline constexpr std::uint64_t heap_bit = 0x100;  // the value owns its block
inline constexpr int size_shift = 16;

constexpr std::uint64_t meta(JsonKind kind, std::size_t size = 0, bool heap = false) {
    return static_cast<std::uint64_t>(kind) | (heap ? heap_bit : 0) | (static_cast<std::uint64_t>(size) << size_shift);
}

// The one representation behind JsonValue, JsonString, JsonArray and JsonObject.
struct ValueBits {
    Payload p_;
    std::uint64_t meta_;

    JsonKind kind_of() const noexcept { return static_cast<JsonKind>(meta_ & kind_mask); }
    std::size_t size_of() const noexcept { return static_cast<std::size_t>(meta_ >> size_shift); }
    bool on_heap() const noexcept { return (meta_ & heap_bit) != 0; }
    bool is_container() const noexcept {
        return kind_of() == JsonKind::Array || kind_of() == JsonKind::Object;
    }
};

// Frees what `bits` owns, children included, from an explicit list: no recursion.
void release_owned(ValueBits& bits) noexcept;
inline void release(ValueBits& bits) noexcept {
    if (bits.on_heap()) release_owned(bits);
}
// Makes `target` an owned deep copy of `source` (target holds nothing yet).
void copy_owned(ValueBits& target, const ValueBits& source);

// The block of an owned array: the header sits right before the elements.
struct ArrayHeader {
    std::size_t capacity;
    void* chain;  // used while releasing
};

// The block of an object: header, members, then the hash slots when indexed.
struct ObjectHeader {
    std::uint32_t capacity;
    std::uint32_t slot_count;  // 0: small, scanned; else a power of two
    void* chain;               // used while releasing
};

// Objects of at least this many members get a hash index.
inline constexpr std::size_t indexed_from = 9;

}  // namespace detail

// A String's text (UTF-8, not NUL-terminated): owned or a view into a document.
class JsonString : private detail::ValueBits {
public:
    JsonString() noexcept { bits() = {{}, detail::meta(JsonKind::String)}; }
    JsonString(std::string_view text);
    JsonString(const char* text) : JsonString(std::string_view(text)) {}
    JsonString(const std::string& text) : JsonString(std::string_view(text)) {}
    JsonString(const JsonString& other) : JsonString(other.view()) {}
    JsonString(JsonString&& other) noexcept : ValueBits(other) { other.meta_ = detail::meta(JsonKind::String); }
    JsonString& operator=(const JsonString& other) {
        if (this != &other) *this = JsonString(other);
        return *this;
    }
    JsonString& operator=(JsonString&& other) noexcept {
        if (this != &other) {
            detail::release(bits());
            bits() = other.bits();
            other.meta_ = detail::meta(JsonKind::String);
        }
        return *this;
    }
    ~JsonString() { detail::release(bits()); }

    const char* data() const noexcept TOVIK_LIFETIME_BOUND { return p_.chars; }
    std::size_t size() const noexcept { return size_of(); }
    std::size_t length() const noexcept { return size_of(); }
    bool empty() const noexcept { return size_of() == 0; }
    std::string_view view() const noexcept TOVIK_LIFETIME_BOUND { return {p_.chars, size_of()}; }
    operator std::string_view() const noexcept TOVIK_LIFETIME_BOUND { return view(); }
    std::string str() const { return std::string(view()); }
    const char* begin() const noexcept { return p_.chars; }
    const char* end() const noexcept { return p_.chars + size_of(); }
    char operator[](std::size_t i) const noexcept { return p_.chars[i]; }
    char front() const noexcept { return p_.chars[0]; }
    char back() const noexcept { return p_.chars[size_of() - 1]; }
    std::size_t find(std::string_view what, std::size_t from = 0) const noexcept { return view().find(what, from); }
    std::size_t find(char what, std::size_t from = 0) const noexcept { return view().find(what, from); }
    std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
        return view().substr(from, count);
    }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const JsonString& a, const JsonString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const JsonString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const JsonString& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const JsonString& a, const std::string& b) noexcept { return a.view() == b; }
    friend auto operator<=>(const JsonString& a, const JsonString& b) noexcept { return a.view() <=> b.view(); }
    friend auto operator<=>(const JsonString& a, std::string_view b) noexcept { return a.view() <=> b; }

private:
    friend class JsonValue;
    friend class JsonObject;
    friend struct detail::DocumentAccess;
    friend class JsonDocumentBuilder;
    // A String that views `text` without owning it: only a document's builders make one.
    static JsonString borrowed(std::string_view text TOVIK_LIFETIME_BOUND) noexcept {
        JsonString out;
        out.p_.chars = text.data();
        out.meta_ = detail::meta(JsonKind::String, text.size());
        return out;
    }
    ValueBits& bits() noexcept { return *this; }
    const ValueBits& bits() const noexcept { return *this; }
};

std::ostream& operator<<(std::ostream& out, const JsonString& text);
std::string operator+(const std::string& a, const JsonString& b);
std::string operator+(const JsonString& a, const std::string& b);
std::string operator+(const char* a, const JsonString& b);

// An Array's elements, contiguous. Changing one that a document owns first
// moves its elements into an owned block.
class JsonArray : private detail::ValueBits {
public:
    using value_type = JsonValue;
    using iterator = JsonValue*;
    using const_iterator = const JsonValue*;
    using size_type = std::size_t;

    JsonArray() noexcept { bits() = {{}, detail::meta(JsonKind::Array)}; }
    JsonArray(std::initializer_list<JsonValue> values);
    JsonArray(std::vector<JsonValue>&& values);
    JsonArray(const JsonArray& other) {
        bits() = {{}, detail::meta(JsonKind::Null)};
        detail::copy_owned(bits(), other.bits());
    }
    JsonArray(JsonArray&& other) noexcept : ValueBits(other) { other.bits() = {{}, detail::meta(JsonKind::Array)}; }
    JsonArray& operator=(const JsonArray& other) {
        if (this != &other) *this = JsonArray(other);
        return *this;
    }
    JsonArray& operator=(JsonArray&& other) noexcept {
        if (this != &other) {
            ValueBits taken = other.bits();
            other.bits() = {{}, detail::meta(JsonKind::Array)};
            detail::release(bits());
            bits() = taken;
        }
        return *this;
    }
    ~JsonArray() { detail::release(bits()); }

    std::size_t size() const noexcept { return size_of(); }
    bool empty() const noexcept { return size_of() == 0; }
    JsonValue* data() noexcept { return p_.elements; }
    const JsonValue* data() const noexcept { return p_.elements; }
    inline JsonValue* begin() noexcept;
    inline JsonValue* end() noexcept;
    inline const JsonValue* begin() const noexcept;
    inline const JsonValue* end() const noexcept;
    inline JsonValue& operator[](std::size_t i) noexcept TOVIK_LIFETIME_BOUND;
    inline const JsonValue& operator[](std::size_t i) const noexcept TOVIK_LIFETIME_BOUND;
    inline JsonValue& front() noexcept;
    inline const JsonValue& front() const noexcept;
    inline JsonValue& back() noexcept;
    inline const JsonValue& back() const noexcept;

    void reserve(std::size_t capacity);
    void push_back(JsonValue value);
    template <class... Args>
    JsonValue& emplace_back(Args&&... args);
    void pop_back() noexcept;
    void resize(std::size_t size);
    void clear() noexcept;
    JsonValue* erase(const JsonValue* position);
    JsonValue* insert(const JsonValue* position, JsonValue value);

private:
    friend class JsonValue;
    friend void detail::copy_owned(detail::ValueBits&, const detail::ValueBits&);
    ValueBits& bits() noexcept { return *this; }
    const ValueBits& bits() const noexcept { return *this; }
    std::size_t capacity() const noexcept;
    void set_size(std::size_t size) noexcept {
        meta_ = (meta_ & ((std::uint64_t{1} << detail::size_shift) - 1)) | (static_cast<std::uint64_t>(size) << detail::size_shift);
    }
    void grow_to(std::size_t capacity);
};

// An iterator over members that also answers key() and value().
template <class Member>
class MemberIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = JsonMember;
    using difference_type = std::ptrdiff_t;
    using pointer = Member*;
    using reference = Member&;

    MemberIterator() = default;
    explicit MemberIterator(Member* at) : at_(at) {}
    operator MemberIterator<const JsonMember>() const { return MemberIterator<const JsonMember>(at_); }
    Member& operator*() const { return *at_; }
    Member* operator->() const { return at_; }
    const JsonString& key() const { return at_->first; }
    auto& value() const { return at_->second; }
    Member& operator[](std::ptrdiff_t n) const { return at_[n]; }
    MemberIterator& operator++() { ++at_; return *this; }
    MemberIterator operator++(int) { MemberIterator old = *this; ++at_; return old; }
    MemberIterator& operator--() { --at_; return *this; }
    MemberIterator operator--(int) { MemberIterator old = *this; --at_; return old; }
    MemberIterator& operator+=(std::ptrdiff_t n) { at_ += n; return *this; }
    MemberIterator& operator-=(std::ptrdiff_t n) { at_ -= n; return *this; }
    friend MemberIterator operator+(MemberIterator it, std::ptrdiff_t n) { return MemberIterator(it.at_ + n); }
    friend MemberIterator operator+(std::ptrdiff_t n, MemberIterator it) { return MemberIterator(it.at_ + n); }
    friend MemberIterator operator-(MemberIterator it, std::ptrdiff_t n) { return MemberIterator(it.at_ - n); }
    friend std::ptrdiff_t operator-(MemberIterator a, MemberIterator b) { return a.at_ - b.at_; }
    friend bool operator==(MemberIterator a, MemberIterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(MemberIterator a, MemberIterator b) { return a.at_ <=> b.at_; }
    Member* get() const { return at_; }

private:
    Member* at_ = nullptr;
};

// An Object's members in insertion order, in one block; objects of many
// members keep a keyed hash index over the keys in the same block, so lookup
// never scans more than a few members.
class JsonObject : private detail::ValueBits {
public:
    using iterator = MemberIterator<JsonMember>;
    using const_iterator = MemberIterator<const JsonMember>;
    using value_type = JsonMember;
    using size_type = std::size_t;

    JsonObject() noexcept { bits() = {{}, detail::meta(JsonKind::Object)}; }
    JsonObject(const JsonObject& other) {
        bits() = {{}, detail::meta(JsonKind::Null)};
        detail::copy_owned(bits(), other.bits());
    }
    JsonObject(JsonObject&& other) noexcept : ValueBits(other) { other.bits() = {{}, detail::meta(JsonKind::Object)}; }
    JsonObject& operator=(const JsonObject& other) {
        if (this != &other) *this = JsonObject(other);
        return *this;
    }
    JsonObject& operator=(JsonObject&& other) noexcept {
        if (this != &other) {
            ValueBits taken = other.bits();
            other.bits() = {{}, detail::meta(JsonKind::Object)};
            detail::release(bits());
            bits() = taken;
        }
        return *this;
    }
    ~JsonObject() { detail::release(bits()); }

    std::size_t size() const noexcept { return size_of(); }
    bool empty() const noexcept { return size_of() == 0; }
    inline iterator begin() noexcept;
    inline iterator end() noexcept;
    inline const_iterator begin() const noexcept;
    inline const_iterator end() const noexcept;
    inline std::span<const JsonMember> values_container() const noexcept;
    const_iterator nth(std::size_t index) const noexcept { return begin() + static_cast<std::ptrdiff_t>(index); }
    iterator nth(std::size_t index) noexcept { return begin() + static_cast<std::ptrdiff_t>(index); }

    // Position of the member with `key`, or npos.
    std::size_t position_of(std::string_view key) const noexcept;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    inline const JsonValue* get(std::string_view key) const noexcept TOVIK_LIFETIME_BOUND;
    inline JsonValue* get(std::string_view key) noexcept TOVIK_LIFETIME_BOUND;
    inline iterator find(std::string_view key) noexcept;
    inline const_iterator find(std::string_view key) const noexcept;
    bool contains(std::string_view key) const noexcept { return position_of(key) != npos; }
    std::size_t count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }

    // Insert or replace in place: a present key keeps its position and takes the new value.
    void set(JsonString key, JsonValue value);
    std::pair<iterator, bool> insert_or_assign(JsonString key, JsonValue value);
    // Inserts when the key is absent; a present member is left as it is.
    std::pair<iterator, bool> insert(std::pair<std::string, JsonValue> member);
    std::pair<iterator, bool> try_emplace(JsonString key, JsonValue value);
    std::pair<iterator, bool> try_emplace(JsonString key);
    iterator erase(const_iterator position);
    std::size_t erase(std::string_view key);
    void reserve(std::size_t capacity);
    void clear() noexcept;

private:
    friend class JsonValue;
    friend void detail::release_owned(detail::ValueBits&) noexcept;
    friend void detail::copy_owned(detail::ValueBits&, const detail::ValueBits&);
    ValueBits& bits() noexcept { return *this; }
    const ValueBits& bits() const noexcept { return *this; }
    detail::ObjectHeader* header() const noexcept { return static_cast<detail::ObjectHeader*>(p_.block); }
    JsonMember* members() const noexcept {
        return p_.block == nullptr ? nullptr : reinterpret_cast<JsonMember*>(header() + 1);
    }
    void set_size(std::size_t size) noexcept {
        meta_ = (meta_ & ((std::uint64_t{1} << detail::size_shift) - 1)) | (static_cast<std::uint64_t>(size) << detail::size_shift);
    }
    std::size_t append_position(JsonString&& key, JsonValue&& value);
    void grow_to(std::size_t capacity);
    void make_owned();
};

class JsonValue {
public:
    JsonValue() noexcept { bits_ = {{}, detail::meta(JsonKind::Null)}; }
    static JsonValue null() noexcept { return JsonValue(); }
    static JsonValue boolean(bool value) noexcept {
        JsonValue out;
        out.bits_.p_.boolean = value;
        out.bits_.meta_ = detail::meta(JsonKind::Bool);
        return out;
    }
    static JsonValue integer(std::int64_t value) noexcept {
        JsonValue out;
        out.bits_.p_.integer = value;
        out.bits_.meta_ = detail::meta(JsonKind::Integer);
        return out;
    }
    static JsonValue floating(double value) noexcept {
        JsonValue out;
        out.bits_.p_.floating = value;
        out.bits_.meta_ = detail::meta(JsonKind::Float);
        return out;
    }
    static JsonValue string(std::string_view value) { return string(JsonString(value)); }
    static JsonValue string(const char* value) { return string(JsonString(value)); }
    static JsonValue string(const std::string& value) { return string(JsonString(value)); }
    static JsonValue string(JsonString value) noexcept { return adopt(value); }
    static JsonValue array();
    static JsonValue array(JsonArray value) noexcept;
    static JsonValue array(std::vector<JsonValue> value);
    static JsonValue object();
    static JsonValue object(JsonObject value) noexcept;

    JsonValue(const JsonValue& other) {
        if (other.bits_.kind_of() >= JsonKind::String && (other.bits_.size_of() != 0 || other.bits_.on_heap())) {
            bits_ = {{}, detail::meta(JsonKind::Null)};
            detail::copy_owned(bits_, other.bits_);
        } else {
            bits_ = other.bits_;
        }
    }
    JsonValue(JsonValue&& other) noexcept : bits_(other.bits_) { other.bits_.meta_ = detail::meta(JsonKind::Null); }
    // Moving from a const value, such as a document's root or a member reached through a view,
    // would quietly copy: spell the copy out instead.
    JsonValue(const JsonValue&& other) = delete;
    JsonValue& operator=(const JsonValue&& other) = delete;
    JsonValue& operator=(const JsonValue& other) {
        if (this != &other) *this = JsonValue(other);
        return *this;
    }
    JsonValue& operator=(JsonValue&& other) noexcept {
        if (this != &other) {
            // `other` may live inside this value (v = std::move(v.as_array()[0])): take it first.
            detail::ValueBits taken = other.bits_;
            other.bits_.meta_ = detail::meta(JsonKind::Null);
            detail::release(bits_);
            bits_ = taken;
        }
        return *this;
    }
    ~JsonValue() { detail::release(bits_); }

    JsonKind kind() const noexcept { return bits_.kind_of(); }
    bool is_null() const noexcept { return kind() == JsonKind::Null; }
    bool is_bool() const noexcept { return kind() == JsonKind::Bool; }
    bool is_integer() const noexcept { return kind() == JsonKind::Integer; }
    bool is_float() const noexcept { return kind() == JsonKind::Float; }
    bool is_number() const noexcept { return is_integer() || is_float(); }
    bool is_string() const noexcept { return kind() == JsonKind::String; }
    bool is_array() const noexcept { return kind() == JsonKind::Array; }
    bool is_object() const noexcept { return kind() == JsonKind::Object; }
    // Whether this value owns its block (false for scalars and borrowed values).
    bool owns_block() const noexcept { return bits_.on_heap(); }

    // Accessors require the matching kind (std::bad_variant_access otherwise).
    bool as_bool() const { return require(JsonKind::Bool).bits_.p_.boolean; }
    std::int64_t as_integer() const { return require(JsonKind::Integer).bits_.p_.integer; }
    double as_float() const { return require(JsonKind::Float).bits_.p_.floating; }
    const JsonString& as_string() const TOVIK_LIFETIME_BOUND { return require(JsonKind::String).string_; }
    const JsonArray& as_array() const TOVIK_LIFETIME_BOUND { return require(JsonKind::Array).array_; }
    JsonArray& as_array() TOVIK_LIFETIME_BOUND { return require(JsonKind::Array).array_; }
    const JsonObject& as_object() const TOVIK_LIFETIME_BOUND { return require(JsonKind::Object).object_; }
    JsonObject& as_object() TOVIK_LIFETIME_BOUND { return require(JsonKind::Object).object_; }

    // Member lookup: null unless this is an Object holding the key.
    inline const JsonValue* find(std::string_view key) const TOVIK_LIFETIME_BOUND;
    // The member's String text, or null when absent or not a String.
    inline const JsonString* find_string(std::string_view key) const TOVIK_LIFETIME_BOUND;

private:
    friend struct detail::DocumentAccess;
    friend class JsonDocumentBuilder;
    // Values over blocks that a document owns (an arena, the source text): they are never freed
    // by the value and must not outlive the document, so only the document's builders (the
    // reader, the document builder) make them, through detail::DocumentAccess.
    static JsonValue borrowed_string(std::string_view text TOVIK_LIFETIME_BOUND) noexcept {
        JsonValue out;
        out.bits_.p_.chars = text.data();
        out.bits_.meta_ = detail::meta(JsonKind::String, text.size());
        return out;
    }
    static JsonValue borrowed_array(JsonValue* elements, std::size_t size) noexcept {
        JsonValue out;
        out.bits_.p_.elements = elements;
        out.bits_.meta_ = detail::meta(JsonKind::Array, size);
        return out;
    }
    // Copies the members (bitwise; they keep their representation) into one
    // block in `arena`, with a hash index when there are many.
    static JsonValue borrowed_object(JsonArena& arena, const JsonMember* members, std::size_t size);
    // An Object over a block already laid out in a document: the header with a
    // capacity of `size`, the members, then the index when there are many.
    static JsonValue borrowed_object(detail::ObjectHeader* block, std::size_t size) noexcept {
        JsonValue out;
        out.bits_.p_.block = size == 0 ? nullptr : block;
        out.bits_.meta_ = detail::meta(JsonKind::Object, size);
        return out;
    }

    template <class T>
    static JsonValue adopt(T& from) noexcept {
        JsonValue out;
        out.bits_ = static_cast<detail::ValueBits&>(from);
        static_cast<detail::ValueBits&>(from).meta_ = detail::meta(out.kind());
        static_cast<detail::ValueBits&>(from).p_.block = nullptr;
        return out;
    }
    const JsonValue& require(JsonKind kind) const {
        if (bits_.kind_of() != kind) throw std::bad_variant_access();
        return *this;
    }
    JsonValue& require(JsonKind kind) {
        if (bits_.kind_of() != kind) throw std::bad_variant_access();
        return *this;
    }

    // Every member shares the layout of ValueBits; the value is only ever
    // written through bits_.
    union {
        detail::ValueBits bits_;
        JsonString string_;
        JsonArray array_;
        JsonObject object_;
    };
    friend class JsonArray;
    friend class JsonObject;
    friend struct JsonMember;
    friend void detail::release_owned(detail::ValueBits&) noexcept;
    friend void detail::copy_owned(detail::ValueBits&, const detail::ValueBits&);
    friend bool json_equal(const JsonValue& a, const JsonValue& b);
};

static_assert(sizeof(JsonValue) == 16);

// One member of an Object: the key and its value (structured bindings give [key, value]).
struct JsonMember {
    JsonString first;
    JsonValue second;
};
static_assert(sizeof(JsonMember) == 32);


inline JsonValue* JsonArray::begin() noexcept { return p_.elements; }
inline JsonValue* JsonArray::end() noexcept { return p_.elements + size_of(); }
inline const JsonValue* JsonArray::begin() const noexcept { return p_.elements; }
inline const JsonValue* JsonArray::end() const noexcept { return p_.elements + size_of(); }
inline JsonValue& JsonArray::operator[](std::size_t i) noexcept { return p_.elements[i]; }
inline const JsonValue& JsonArray::operator[](std::size_t i) const noexcept { return p_.elements[i]; }
inline JsonValue& JsonArray::front() noexcept { return p_.elements[0]; }
inline const JsonValue& JsonArray::front() const noexcept { return p_.elements[0]; }
inline JsonValue& JsonArray::back() noexcept { return p_.elements[size_of() - 1]; }
inline const JsonValue& JsonArray::back() const noexcept { return p_.elements[size_of() - 1]; }
template <class... Args>
JsonValue& JsonArray::emplace_back(Args&&... args) {
    push_back(JsonValue(std::forward<Args>(args)...));
    return back();
}

inline JsonObject::iterator JsonObject::begin() noexcept { return iterator(members()); }
inline JsonObject::iterator JsonObject::end() noexcept { return iterator(members() + size_of()); }
inline JsonObject::const_iterator JsonObject::begin() const noexcept { return const_iterator(members()); }
inline JsonObject::const_iterator JsonObject::end() const noexcept {
    return const_iterator(members() + size_of());
}
inline std::span<const JsonMember> JsonObject::values_container() const noexcept { return {members(), size_of()}; }
inline const JsonValue* JsonObject::get(std::string_view key) const noexcept {
    const std::size_t at = position_of(key);
    return at == npos ? nullptr : &members()[at].second;
}
inline JsonValue* JsonObject::get(std::string_view key) noexcept {
    const std::size_t at = position_of(key);
    return at == npos ? nullptr : &members()[at].second;
}
inline JsonObject::iterator JsonObject::find(std::string_view key) noexcept {
    const std::size_t at = position_of(key);
    return at == npos ? end() : iterator(members() + at);
}
inline JsonObject::const_iterator JsonObject::find(std::string_view key) const noexcept {
    const std::size_t at = position_of(key);
    return at == npos ? end() : const_iterator(members() + at);
}

// Writes the hash slots of a block whose members are in place.
namespace detail {
void index_members(ObjectHeader* header, std::size_t size) noexcept;
std::size_t object_block_bytes(std::size_t capacity, std::uint32_t& slot_count) noexcept;
}  // namespace detail

inline JsonValue JsonValue::array() { return JsonValue::array(JsonArray()); }
inline JsonValue JsonValue::array(JsonArray value) noexcept { return adopt(value); }
inline JsonValue JsonValue::array(std::vector<JsonValue> value) { return array(JsonArray(std::move(value))); }
inline JsonValue JsonValue::object() { return JsonValue::object(JsonObject()); }
inline JsonValue JsonValue::object(JsonObject value) noexcept { return adopt(value); }

inline const JsonValue* JsonValue::find(std::string_view key) const {
    return is_object() ? object_.get(key) : nullptr;
}
inline const JsonString* JsonValue::find_string(std::string_view key) const {
    const JsonValue* member = find(key);
    return member != nullptr && member->is_string() ? &member->string_ : nullptr;
}

// Structural equality: same variant and equal contents; Integer 1 and Float 1.0 differ.
bool json_equal(const JsonValue& a, const JsonValue& b);

// What the reader and the specification conversion return: a root value with
// the arena (and, when it was handed over, the source text) that its blocks
// live in. It reads as a JsonValue; taking the value out of it copies it into
// owned blocks, so no value outlives the blocks it views.
class JsonDocument {
public:
    struct Store {
        explicit Store(std::size_t first_chunk, std::size_t later_chunks = 0) : arena(first_chunk, later_chunks) {}
        JsonArena arena;
        std::string text;
    };

    JsonDocument() = default;
    JsonDocument(JsonValue value) noexcept : root_(std::move(value)) {}
    JsonDocument(JsonValue value, std::unique_ptr<Store> store) noexcept
        : store_(std::move(store)), root_(std::move(value)) {}
    JsonDocument(const JsonDocument& other) : root_(other.root_) {}
    JsonDocument(JsonDocument&& other) noexcept = default;
    JsonDocument& operator=(const JsonDocument& other) {
        if (this != &other) *this = JsonDocument(other);
        return *this;
    }
    JsonDocument& operator=(JsonDocument&& other) noexcept {
        if (this != &other) {
            root_ = std::move(other.root_);
            store_ = std::move(other.store_);
        }
        return *this;
    }
    ~JsonDocument() = default;  // the root goes first, then the blocks

    const JsonValue& root() const noexcept TOVIK_LIFETIME_BOUND { return root_; }
    operator const JsonValue&() const noexcept TOVIK_LIFETIME_BOUND { return root_; }

    JsonKind kind() const noexcept { return root_.kind(); }
    bool is_null() const noexcept { return root_.is_null(); }
    bool is_bool() const noexcept { return root_.is_bool(); }
    bool is_integer() const noexcept { return root_.is_integer(); }
    bool is_float() const noexcept { return root_.is_float(); }
    bool is_number() const noexcept { return root_.is_number(); }
    bool is_string() const noexcept { return root_.is_string(); }
    bool is_array() const noexcept { return root_.is_array(); }
    bool is_object() const noexcept { return root_.is_object(); }
    bool as_bool() const { return root_.as_bool(); }
    std::int64_t as_integer() const { return root_.as_integer(); }
    double as_float() const { return root_.as_float(); }
    const JsonString& as_string() const TOVIK_LIFETIME_BOUND { return root_.as_string(); }
    const JsonArray& as_array() const TOVIK_LIFETIME_BOUND { return root_.as_array(); }
    const JsonObject& as_object() const TOVIK_LIFETIME_BOUND { return root_.as_object(); }
    const JsonValue* find(std::string_view key) const TOVIK_LIFETIME_BOUND { return root_.find(key); }
    const JsonString* find_string(std::string_view key) const TOVIK_LIFETIME_BOUND { return root_.find_string(key); }

    // Bytes the document's arena took for its blocks (0 for an owned value).
    std::size_t arena_bytes() const noexcept { return store_ ? store_->arena.reserved() : 0; }

private:
    // Declared in this order so that the root is released before the blocks it may view.
    std::unique_ptr<Store> store_;
    JsonValue root_;
};

}  // namespace tovik
