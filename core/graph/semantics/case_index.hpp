#pragma once
// For every case of one deterministic gate, the first earlier case it overlaps.
// Long case lists are indexed by value and interval instead of compared pair by
// pair, so that a gate with very many cases costs n log n, not n squared.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/json_value.hpp"

namespace tovik {

// Element k: the smallest e < k for which case_overlaps(cases[e], cases[k]) holds, or none.
std::vector<std::optional<std::size_t>> first_overlapped_cases(const JsonArray& cases);

// The same by comparing every pair; the reference for the indexed form.
std::vector<std::optional<std::size_t>> first_overlapped_cases_pairwise(const JsonArray& cases);

}  // namespace tovik
