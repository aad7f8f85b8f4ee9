#pragma once
// Gate operands and their exact ordering across Integer and Float.
#include <cstdint>
#include <optional>

#include "core/json/value.hpp"

namespace tovik {

struct Number {
    enum class Kind : std::uint8_t { Integer, Float };
    Kind kind = Kind::Integer;
    // The member `kind` names; the other is not read.
    union {
        std::int64_t integer = 0;
        double floating;
    };

    static Number from_integer(std::int64_t value) {
        Number number;
        number.integer = value;
        return number;
    }
    static Number from_float(double value) {
        Number number;
        number.kind = Kind::Float;
        number.floating = value;
        return number;
    }
    // The Number of an Integer or Float value, without conversion; nullopt otherwise.
    static std::optional<Number> from_json(const JsonValue& value) {
        if (value.is_integer()) return from_integer(value.as_integer());
        if (value.is_float()) return from_float(value.as_float());
        return std::nullopt;
    }
    // The nearest binary64: how an Integer counts where a weight is summed or checked.
    double as_double() const { return kind == Kind::Integer ? static_cast<double>(integer) : floating; }
};

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Exact comparison, no rounding of either side (Integer 1 equals Float 1.0).
Ordering compare_numbers(const Number& left, const Number& right);

}  // namespace tovik
