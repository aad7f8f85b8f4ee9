#pragma once
// The system's JSON value: Null, Bool, Integer (int64), Float (finite binary64),
// String, Array and Object (insertion-ordered, hashed lookup; a repeated key
// replaces the earlier value in place).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

namespace tovik {

class JsonValue;

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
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
    JsonValue() = default;  // Null
    static JsonValue null() { return JsonValue(); }
    static JsonValue boolean(bool value) { return JsonValue(Storage(std::in_place_index<1>, value)); }
    static JsonValue integer(std::int64_t value) { return JsonValue(Storage(std::in_place_index<2>, value)); }
    static JsonValue floating(double value) { return JsonValue(Storage(std::in_place_index<3>, value)); }
    static JsonValue string(std::string value) { return JsonValue(Storage(std::in_place_index<4>, std::move(value))); }
    static JsonValue array(JsonArray value = {}) { return JsonValue(Storage(std::in_place_index<5>, std::move(value))); }
    static JsonValue object();
    static JsonValue object(JsonObject value);

    JsonKind kind() const { return static_cast<JsonKind>(storage_.index()); }
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_bool() const { return kind() == JsonKind::Bool; }
    bool is_integer() const { return kind() == JsonKind::Integer; }
    bool is_float() const { return kind() == JsonKind::Float; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }

    // Accessors require the matching kind (checked by std::get).
    bool as_bool() const { return std::get<1>(storage_); }
    std::int64_t as_integer() const { return std::get<2>(storage_); }
    double as_float() const { return std::get<3>(storage_); }
    const std::string& as_string() const { return std::get<4>(storage_); }
    std::string& as_string() { return std::get<4>(storage_); }
    const JsonArray& as_array() const { return std::get<5>(storage_); }
    JsonArray& as_array() { return std::get<5>(storage_); }
    const JsonObject& as_object() const { return std::get<6>(storage_).get(); }
    JsonObject& as_object() { return std::get<6>(storage_).get(); }

    // Member lookup: null unless this is an Object holding the key.
    const JsonValue* find(std::string_view key) const;
    // The member's String text, or null when absent or not a String.
    const std::string* find_string(std::string_view key) const;

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, JsonArray, detail::ObjectBox>;
    explicit JsonValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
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

inline JsonValue JsonValue::object() { return JsonValue(Storage(std::in_place_index<6>, detail::ObjectBox())); }
inline JsonValue JsonValue::object(JsonObject value) {
    return JsonValue(Storage(std::in_place_index<6>, detail::ObjectBox(std::move(value))));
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
}  // namespace detail

// Structural equality: same variant and equal contents; Integer 1 and Float 1.0 differ.
bool json_equal(const JsonValue& a, const JsonValue& b);

}  // namespace tovik
