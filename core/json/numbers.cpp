/*
 * Orders two Numbers exactly: same kinds compare directly, and a mixed pair compares the integer
 * with the float's whole part, then its fraction, so no int64 is rounded.
 */
#include "core/json/numbers.hpp"

#include <cmath>

#include "core/json/internal_error.hpp"

namespace tovik {

namespace {

constexpr double two_to_63 = 9223372036854775808.0;

Ordering order_of(bool less, bool greater) {
    return less ? Ordering::Less : (greater ? Ordering::Greater : Ordering::Equal);
}

// Integer against Float without converting the integer to binary64, which would round it.
Ordering integer_against_float(std::int64_t i, double f) {
    if (std::isnan(f)) internal_stop("number comparison is unordered");
    // Past either end of the int64 range no conversion is needed; f = -2^63 itself falls through
    // and converts exactly.
    if (f >= two_to_63) return Ordering::Less;
    if (f < -two_to_63) return Ordering::Greater;
    double whole = std::trunc(f);
    auto t = static_cast<std::int64_t>(whole);  // exact: -2^63 <= whole < 2^63
    if (i != t) return order_of(i < t, i > t);
    // With whole parts equal, the fraction decides: i = 3, f = 3.5 gives fraction 0.5, so Less; i
    // = -3, f = -3.5 truncates to -3 with fraction -0.5, so Greater.
    double fraction = f - whole;
    return order_of(fraction > 0.0, fraction < 0.0);
}

// Negation swaps Less and Greater because the enumerators are -1, 0 and 1.
Ordering reversed(Ordering ordering) { return static_cast<Ordering>(-static_cast<int>(ordering)); }

}  // namespace

Ordering compare_numbers(const Number& left, const Number& right) {
    using Kind = Number::Kind;
    if (left.kind == Kind::Integer && right.kind == Kind::Integer) {
        return order_of(left.integer < right.integer, left.integer > right.integer);
    }
    if (left.kind == Kind::Float && right.kind == Kind::Float) {
        if (std::isnan(left.floating) || std::isnan(right.floating)) internal_stop("number comparison is unordered");
        return order_of(left.floating < right.floating, left.floating > right.floating);
    }
    if (left.kind == Kind::Integer) return integer_against_float(left.integer, right.floating);
    return reversed(integer_against_float(right.integer, left.floating));
}

}  // namespace tovik
