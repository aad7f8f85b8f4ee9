#pragma once
// For every case of one deterministic gate, the first earlier case it overlaps.
// Long case lists are indexed by value and interval instead of compared pair by
// pair, so that a gate with very many cases costs n log n, not n squared.
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "core/assessment/internal/semantics/case_intervals.hpp"
#include "core/json/value.hpp"

namespace tovik {

// Which overlap rule a case takes part in. Cases of different kinds never
// overlap, except an eq String with an in_set list: an eq case with a number is
// an interval, an in_set case meets only Strings, and every other case
// (otherwise, unsupported or malformed) meets nothing.
enum class CaseKind { None, Interval, EqString, EqOtherValue, EqWithoutValue, InSet };

// What the overlap rules read of one case, read once.
struct CaseFacts {
    CaseKind kind = CaseKind::None;
    CaseInterval interval;
    bool point = false;                 // an eq case with a number: both ends inclusive at it
    const JsonValue* value = nullptr;   // the eq value
    const JsonArray* values = nullptr;  // the in_set values, when an Array
};

// Finds the first overlapped cases gate after gate, keeping its buffers, so
// that a gate of ordinary size costs no allocation.
class CaseOverlapIndex {
public:
    static constexpr std::size_t kNoCase = std::numeric_limits<std::size_t>::max();
    // Element k: the smallest e < k for which case_overlaps(cases[e], cases[k]) holds, or kNoCase.
    // Valid until the next call.
    const std::vector<std::size_t>& first_overlapped(const JsonArray& cases);

private:
    std::vector<CaseFacts> facts_;
    std::vector<std::size_t> first_;
};

// The same as a fresh list.
std::vector<std::optional<std::size_t>> first_overlapped_cases(const JsonArray& cases);

}  // namespace tovik
