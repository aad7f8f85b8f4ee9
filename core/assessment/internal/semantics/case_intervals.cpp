/*
 * Decides whether two cases of a deterministic gate can match a common value. Numeric cases (eq,
 * lt, le, ge, gt with a number value; in_range with numeric lower and upper) become intervals, and
 * two intervals overlap when the intersection of their ends is non-empty. Cases without an
 * interval are compared by value instead: eq against eq, eq against in_set, and in_set against
 * in_set by their String elements. Otherwise cases, and cases whose operator member is absent,
 * never overlap.
 */
#include "core/assessment/internal/semantics/case_intervals.hpp"

#include <string>
#include <unordered_set>

#include "core/json/text_map.hpp"

namespace tovik {

namespace {

std::optional<CaseOperator> operator_of(const JsonValue& gate_case) {
    const JsonString* op = gate_case.find_string("operator");
    return op == nullptr ? std::nullopt : parse_case_operator(*op);
}

IntervalBound bound_at(const JsonValue& value, bool inclusive) {
    // The result of Number::from_json is dereferenced unchecked, so callers pass only values
    // already seen to be numbers.
    return IntervalBound::at(*Number::from_json(value), inclusive);
}

const IntervalBound kUnbounded{};

// The greater of two lower ends (the smaller of two upper ends when `upper`);
// on a tie the end is inclusive only when both are.
IntervalBound common_end(const IntervalBound& a, const IntervalBound& b, bool upper) {
    if (!a.bounded) return b;
    if (!b.bounded) return a;
    const Ordering order = compare_numbers(a.number(), b.number());
    if (order == Ordering::Equal) return IntervalBound::at(a.number(), a.inclusive && b.inclusive);
    // Example: lower ends 2 and 5 give 5; upper ends 2 and 5 give 2.
    const bool a_wins = upper ? order == Ordering::Less : order == Ordering::Greater;
    return a_wins ? a : b;
}

}  // namespace

bool intervals_overlap(const CaseInterval& a, const CaseInterval& b) {
    const IntervalBound lower = common_end(a.lower, b.lower, false);
    const IntervalBound upper = common_end(a.upper, b.upper, true);
    // An unbounded end stretches to infinity on that side, so the two ranges always share some
    // number.
    if (!lower.bounded || !upper.bounded) return true;
    const Ordering order = compare_numbers(lower.number(), upper.number());
    if (order == Ordering::Less) return true;
    // Example: [1,3] and (3,∞) meet at lower 3 exclusive and upper 3 inclusive; the ends are equal
    // but the lower one is not inclusive, so there is no overlap.
    return order == Ordering::Equal && lower.inclusive && upper.inclusive;
}

namespace {

// Hashes the earlier case's Strings once and probes with the later case's, so the cost is linear
// in both lists; non-String elements are skipped, and a missing or non-Array values member means
// no overlap.
bool string_sets_meet(const JsonValue& earlier, const JsonValue& later) {
    const JsonValue* a = earlier.find("values");
    const JsonValue* b = later.find("values");
    if (a == nullptr || !a->is_array() || b == nullptr || !b->is_array()) return false;
    std::unordered_set<std::string_view, KeyedTextHash> seen;
    for (const JsonValue& value : a->as_array()) {
        if (value.is_string()) seen.insert(value.as_string());
    }
    for (const JsonValue& value : b->as_array()) {
        if (value.is_string() && seen.count(value.as_string()) != 0) return true;
    }
    return false;
}

bool eq_in_set(const JsonValue& eq_case, const JsonValue& set_case) {
    const JsonString* value = eq_case.find_string("value");
    return value != nullptr && values_contain(set_case, *value);
}

}  // namespace

std::optional<CaseInterval> case_interval(const JsonValue& gate_case) {
    const std::optional<CaseOperator> op = operator_of(gate_case);
    if (!op) return std::nullopt;
    if (*op == CaseOperator::InRange) {
        const JsonValue* lower = gate_case.find("lower");
        const JsonValue* upper = gate_case.find("upper");
        if (lower == nullptr || !lower->is_number() || upper == nullptr || !upper->is_number()) return std::nullopt;
        return CaseInterval{bound_at(*lower, true), bound_at(*upper, true)};
    }
    // An eq case with a non-numeric value also gets no interval at the next check, which leaves it
    // to the value comparisons in case_overlaps.
    if (*op == CaseOperator::InSet || *op == CaseOperator::Otherwise) return std::nullopt;
    const JsonValue* value = gate_case.find("value");
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (*op == CaseOperator::Eq) return CaseInterval{bound_at(*value, true), bound_at(*value, true)};
    if (*op == CaseOperator::Lt) return CaseInterval{kUnbounded, bound_at(*value, false)};
    if (*op == CaseOperator::Le) return CaseInterval{kUnbounded, bound_at(*value, true)};
    if (*op == CaseOperator::Ge) return CaseInterval{bound_at(*value, true), kUnbounded};
    // gt falls through to here, giving an excluded lower end and no upper end.
    return CaseInterval{bound_at(*value, false), kUnbounded};
}

bool values_contain(const JsonValue& gate_case, std::string_view text) {
    const JsonValue* values = gate_case.find("values");
    if (values == nullptr || !values->is_array()) return false;
    for (const JsonValue& value : values->as_array()) {
        if (value.is_string() && value.as_string() == text) return true;
    }
    return false;
}

bool case_overlaps(const JsonValue& earlier, const JsonValue& later) {
    // An unparsable operator string gets past this check; its case has no interval and matches no
    // branch below, so the result is false.
    if (earlier.find_string("operator") == nullptr || later.find_string("operator") == nullptr) return false;
    const std::optional<CaseOperator> a = operator_of(earlier);
    const std::optional<CaseOperator> b = operator_of(later);
    if (a == CaseOperator::Otherwise || b == CaseOperator::Otherwise) return false;
    const std::optional<CaseInterval> a_interval = case_interval(earlier);
    const std::optional<CaseInterval> b_interval = case_interval(later);
    // Example: eq 5 and lt 7 give [5,5] and (∞,7), which overlap.
    if (a_interval && b_interval) return intervals_overlap(*a_interval, *b_interval);
    if (a == CaseOperator::Eq && b == CaseOperator::Eq) {
        const JsonValue* a_value = earlier.find("value");
        const JsonValue* b_value = later.find("value");
        // When both values are absent they count as equal; when only one is absent they do not.
        if (a_value == nullptr || b_value == nullptr) return a_value == b_value;
        return json_equal(*a_value, *b_value);
    }
    if (a == CaseOperator::Eq && b == CaseOperator::InSet) return eq_in_set(earlier, later);
    // The arguments are swapped so the eq case always comes first, whichever case was earlier.
    if (a == CaseOperator::InSet && b == CaseOperator::Eq) return eq_in_set(later, earlier);
    if (a == CaseOperator::InSet && b == CaseOperator::InSet) return string_sets_meet(earlier, later);
    return false;
}

}  // namespace tovik
