#pragma once
// The system's JSON value: Null, Bool, Integer (int64), Float (finite binary64),
// String, Array and Object (insertion-ordered, hashed lookup; a repeated key
// replaces the earlier value in place).
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

namespace tovik {

class JsonValue;

// Object keys are mostly short: hash them eight bytes at a time and mix the
// result fully, since the map takes its bucket from the low bits. The tail is
// read as whole (possibly overlapping) words rather than byte by byte, which
// would stall on the store of each byte before the word is loaded.
struct StringHash {
    using is_transparent = void;
    static std::uint64_t load64(const char* bytes) noexcept {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        return word;
    }
    static std::uint64_t load32(const char* bytes) noexcept {
        std::uint32_t word;
        std::memcpy(&word, bytes, 4);
        return word;
    }
    std::size_t operator()(std::string_view text) const noexcept {
        constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
        const std::size_t size = text.size();
        const char* bytes = text.data();
        std::uint64_t hash = 0x2545F4914F6CDD1DULL ^ (size * multiplier);
        if (size >= 8) {
            const char* last = bytes + size - 8;
            for (; bytes < last; bytes += 8) {
                hash = (hash ^ load64(bytes)) * multiplier;
                hash ^= hash >> 29;
            }
            hash = (hash ^ load64(last)) * multiplier;
        } else if (size >= 4) {
            hash = (hash ^ (load32(bytes) | (load32(bytes + size - 4) << 32))) * multiplier;
        } else if (size > 0) {
            const auto byte = [bytes](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])); };
            hash = (hash ^ (byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16))) * multiplier;
        }
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 33;
        hash *= 0xC4CEB9FE1A85EC53ULL;
        hash ^= hash >> 33;
        return static_cast<std::size_t>(hash);
    }
};
struct StringEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

using JsonArray = std::vector<JsonValue>;

enum class JsonKind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

class JsonObject;

namespace detail {
// Owns an object on the heap and copies it deeply, so JsonValue stays small and copyable.
class ObjectBox {
public:
    ObjectBox();
    explicit ObjectBox(JsonObject object);
    ObjectBox(const ObjectBox& other);
    ObjectBox(ObjectBox&& other) noexcept = default;
    ObjectBox& operator=(const ObjectBox& other);
    ObjectBox& operator=(ObjectBox&& other) noexcept = default;
    ~ObjectBox();
    JsonObject& get() { return *object_; }
    const JsonObject& get() const { return *object_; }

private:
    std::unique_ptr<JsonObject> object_;
};
}  // namespace detail

class JsonValue {
public:
    JsonValue() noexcept : kind_(JsonKind::Null) {}  // Null
    static JsonValue null() { return JsonValue(); }
    static JsonValue boolean(bool value) {
        JsonValue out;
        out.kind_ = JsonKind::Bool;
        out.bool_ = value;
        return out;
    }
    static JsonValue integer(std::int64_t value) {
        JsonValue out;
        out.kind_ = JsonKind::Integer;
        out.integer_ = value;
        return out;
    }
    static JsonValue floating(double value) {
        JsonValue out;
        out.kind_ = JsonKind::Float;
        out.float_ = value;
        return out;
    }
    static JsonValue string(std::string value) {
        JsonValue out;
        ::new (&out.string_) std::string(std::move(value));
        out.kind_ = JsonKind::String;
        return out;
    }
    static JsonValue array(JsonArray value = {}) {
        JsonValue out;
        ::new (&out.array_) JsonArray(std::move(value));
        out.kind_ = JsonKind::Array;
        return out;
    }
    static JsonValue object();
    static JsonValue object(JsonObject value);

    JsonValue(const JsonValue& other) : kind_(JsonKind::Null) { copy_from(other); }
    JsonValue(JsonValue&& other) noexcept : kind_(JsonKind::Null) { move_from(std::move(other)); }
    JsonValue& operator=(const JsonValue& other) {
        if (this != &other) {
            JsonValue copy(other);
            reset();
            move_from(std::move(copy));
        }
        return *this;
    }
    JsonValue& operator=(JsonValue&& other) noexcept {
        if (kind_ == JsonKind::Null) {
            // A Null value holds no children, so `other` cannot live inside it.
            move_from(std::move(other));
        } else if (this != &other) {
            // `other` may live inside this value (v = std::move(v.as_array()[0])): take it first.
            JsonValue taken(std::move(other));
            reset();
            move_from(std::move(taken));
        }
        return *this;
    }
    ~JsonValue() { reset(); }

    JsonKind kind() const { return kind_; }
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_bool() const { return kind() == JsonKind::Bool; }
    bool is_integer() const { return kind() == JsonKind::Integer; }
    bool is_float() const { return kind() == JsonKind::Float; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }

    // Accessors require the matching kind (std::bad_variant_access otherwise).
    bool as_bool() const { return require(JsonKind::Bool).bool_; }
    std::int64_t as_integer() const { return require(JsonKind::Integer).integer_; }
    double as_float() const { return require(JsonKind::Float).float_; }
    const std::string& as_string() const { return require(JsonKind::String).string_; }
    std::string& as_string() { return require(JsonKind::String).string_; }
    const JsonArray& as_array() const { return require(JsonKind::Array).array_; }
    JsonArray& as_array() { return require(JsonKind::Array).array_; }
    const JsonObject& as_object() const { return require(JsonKind::Object).object_.get(); }
    JsonObject& as_object() { return require(JsonKind::Object).object_.get(); }

    // Member lookup: null unless this is an Object holding the key.
    const JsonValue* find(std::string_view key) const;
    // The member's String text, or null when absent or not a String.
    const std::string* find_string(std::string_view key) const;

private:
    // A hand-made tagged union: moves and destruction switch inline instead of
    // dispatching through a table, which keeps building large trees cheap.
    const JsonValue& require(JsonKind kind) const {
        if (kind_ != kind) throw std::bad_variant_access();
        return *this;
    }
    JsonValue& require(JsonKind kind) {
        if (kind_ != kind) throw std::bad_variant_access();
        return *this;
    }
    [[gnu::always_inline]] void reset() noexcept {
        switch (kind_) {
            case JsonKind::String: string_.~basic_string(); break;
            case JsonKind::Array:
            case JsonKind::Object: destroy_container(); break;
            default: break;
        }
        kind_ = JsonKind::Null;
    }
    void destroy_container() noexcept;
    // Both require *this to be Null. A moved-from value is left Null.
    [[gnu::always_inline]] void move_from(JsonValue&& other) noexcept {
        switch (other.kind_) {
            case JsonKind::String:
                ::new (&string_) std::string(std::move(other.string_));
                other.string_.~basic_string();
                break;
            case JsonKind::Array:
                ::new (&array_) JsonArray(std::move(other.array_));
                other.array_.~JsonArray();
                break;
            case JsonKind::Object:
                ::new (&object_) detail::ObjectBox(std::move(other.object_));
                other.object_.~ObjectBox();
                break;
            default: copy_scalar(other); break;
        }
        kind_ = other.kind_;
        other.kind_ = JsonKind::Null;
    }
    void copy_from(const JsonValue& other) {
        switch (other.kind_) {
            case JsonKind::String: ::new (&string_) std::string(other.string_); break;
            case JsonKind::Array:
            case JsonKind::Object: copy_container(other); return;
            default: copy_scalar(other); break;
        }
        kind_ = other.kind_;
    }
    void copy_container(const JsonValue& other);
    static void copy_deep(JsonValue& target, const JsonValue& source);
    void copy_scalar(const JsonValue& other) noexcept {
        switch (other.kind_) {
            case JsonKind::Bool: bool_ = other.bool_; break;
            case JsonKind::Integer: integer_ = other.integer_; break;
            case JsonKind::Float: float_ = other.float_; break;
            default: break;
        }
    }

    union {
        bool bool_;
        std::int64_t integer_;
        double float_;
        std::string string_;
        JsonArray array_;
        detail::ObjectBox object_;
    };
    JsonKind kind_;
};

class JsonObject
    : public tsl::ordered_map<std::string, JsonValue, StringHash, StringEqual,
                              std::allocator<std::pair<std::string, JsonValue>>,
                              std::vector<std::pair<std::string, JsonValue>>> {
public:
    using Base = tsl::ordered_map<std::string, JsonValue, StringHash, StringEqual,
                                  std::allocator<std::pair<std::string, JsonValue>>,
                                  std::vector<std::pair<std::string, JsonValue>>>;
    using Base::Base;
    // Insert or replace in place: a present key keeps its position and takes the new value.
    void set(std::string key, JsonValue value) { insert_or_assign(std::move(key), std::move(value)); }
    const JsonValue* get(std::string_view key) const {
        auto found = find(key);
        return found == end() ? nullptr : &found->second;
    }
    JsonValue* get(std::string_view key) {
        auto found = find(key);
        return found == end() ? nullptr : &found.value();
    }
};

inline JsonValue JsonValue::object() {
    JsonValue out;
    ::new (&out.object_) detail::ObjectBox();
    out.kind_ = JsonKind::Object;
    return out;
}
inline JsonValue JsonValue::object(JsonObject value) {
    JsonValue out;
    ::new (&out.object_) detail::ObjectBox(std::move(value));
    out.kind_ = JsonKind::Object;
    return out;
}
inline const JsonValue* JsonValue::find(std::string_view key) const {
    return is_object() ? as_object().get(key) : nullptr;
}
inline const std::string* JsonValue::find_string(std::string_view key) const {
    const JsonValue* member = find(key);
    return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

namespace detail {
inline ObjectBox::ObjectBox() : object_(std::make_unique<JsonObject>()) {}
inline ObjectBox::ObjectBox(JsonObject object) : object_(std::make_unique<JsonObject>(std::move(object))) {}
inline ObjectBox::ObjectBox(const ObjectBox& other) : object_(std::make_unique<JsonObject>(*other.object_)) {}
inline ObjectBox& ObjectBox::operator=(const ObjectBox& other) {
    if (this != &other) object_ = std::make_unique<JsonObject>(*other.object_);
    return *this;
}
inline ObjectBox::~ObjectBox() = default;

// Values built at run time can nest without bound, so copying and destruction
// recurse only to a fixed depth; deeper parts are copied from an explicit stack
// and destroyed from a per-thread list of deferred trees.
inline constexpr int value_recursion_limit = 256;

struct DeferredTree {
    JsonValue value;
    DeferredTree* next;
};

struct ValueWalks {
    int copy_depth = 0;
    int destroy_depth = 0;
    bool draining = false;
    DeferredTree* deferred = nullptr;
};

inline ValueWalks& value_walks() {
    thread_local ValueWalks walks;  // trivially destructible: usable until the thread ends
    return walks;
}
}  // namespace detail

inline void JsonValue::destroy_container() noexcept {
    detail::ValueWalks& walks = detail::value_walks();
    if (walks.destroy_depth >= detail::value_recursion_limit) {
        // Park the tree (its children move with it); this value is left Null.
        walks.deferred = new detail::DeferredTree{std::move(*this), walks.deferred};
        return;
    }
    ++walks.destroy_depth;
    if (kind_ == JsonKind::Array) {
        array_.~JsonArray();
    } else {
        object_.~ObjectBox();
    }
    --walks.destroy_depth;
    if (walks.destroy_depth == 0 && !walks.draining) {
        walks.draining = true;
        while (walks.deferred != nullptr) {
            detail::DeferredTree* tree = walks.deferred;
            walks.deferred = tree->next;
            delete tree;  // deeper parts of it are parked in turn, never drained recursively
        }
        walks.draining = false;
    }
}

inline void JsonValue::copy_container(const JsonValue& other) {
    detail::ValueWalks& walks = detail::value_walks();
    if (walks.copy_depth >= detail::value_recursion_limit) {
        copy_deep(*this, other);
        return;
    }
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(walks.copy_depth);
    if (other.kind_ == JsonKind::Array) {
        ::new (&array_) JsonArray(other.array_);
    } else {
        ::new (&object_) detail::ObjectBox(other.object_);
    }
    kind_ = other.kind_;
}

// Copies a tree of any depth from an explicit stack. Each container is sized
// before its children are filled in, so the addresses of pending children hold.
inline void JsonValue::copy_deep(JsonValue& target, const JsonValue& source) {
    std::vector<std::pair<JsonValue*, const JsonValue*>> pending{{&target, &source}};
    while (!pending.empty()) {
        auto [into, from] = pending.back();
        pending.pop_back();
        if (from->kind_ == JsonKind::Array) {
            ::new (&into->array_) JsonArray();
            into->kind_ = JsonKind::Array;
            into->array_.resize(from->array_.size());
            for (std::size_t i = 0; i < from->array_.size(); ++i) {
                const JsonValue& child = from->array_[i];
                if (child.is_array() || child.is_object()) {
                    pending.emplace_back(&into->array_[i], &child);
                } else {
                    into->array_[i].copy_from(child);
                }
            }
        } else if (from->kind_ == JsonKind::Object) {
            ::new (&into->object_) detail::ObjectBox();
            into->kind_ = JsonKind::Object;
            JsonObject& members = into->object_.get();
            members.reserve(from->object_.get().size());
            for (const auto& [key, child] : from->object_.get()) {
                JsonValue* slot = &members.insert({key, JsonValue()}).first.value();
                if (child.is_array() || child.is_object()) {
                    pending.emplace_back(slot, &child);
                } else {
                    slot->copy_from(child);
                }
            }
        } else {
            into->copy_from(*from);
        }
    }
}

// Structural equality: same variant and equal contents; Integer 1 and Float 1.0 differ.
bool json_equal(const JsonValue& a, const JsonValue& b);

}  // namespace tovik
