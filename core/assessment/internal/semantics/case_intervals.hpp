#pragma once
// What a deterministic-gate case matches, as the overlap checks read it: the
// interval of a numeric case, the values of an in_set case, and whether two
// cases can match a common value.
#include <optional>
#include <string_view>

#include "core/assessment/node_facts.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/numbers.hpp"
#include "core/json/value.hpp"

namespace tovik {

// The interval of a numeric case (eq, lt, le, ge, gt with a number; in_range with two), else none.
std::optional<CaseInterval> case_interval(const JsonValue& gate_case);
// True when the case's "values" is an Array holding a String equal to `text`.
bool values_contain(const JsonValue& gate_case, std::string_view text);
// True when some number lies in both intervals.
bool intervals_overlap(const CaseInterval& a, const CaseInterval& b);
// True when the two cases can match a common value.
bool case_overlaps(const JsonValue& earlier, const JsonValue& later);

}  // namespace tovik
