#pragma once
// For every case of one deterministic gate, the first earlier case it overlaps.
// Long case lists are indexed by value and interval instead of compared pair by
// pair, so that a gate with very many cases costs n log n, not n squared.
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/assessment/internal/semantics/case_intervals.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/json/value.hpp"

namespace tovik {

// The facts of one case from one walk over its members, its texts (an eq case's
// String value, the String elements of an in_set case's values) appended to `texts`.
CaseFacts record_case(const JsonValue& gate_case, SymbolTable& symbols, SymbolList& texts);

// One case's facts with its texts in view.
struct CaseView {
    const CaseFacts* facts;
    std::span<const Symbol> texts;
};

// Finds the first overlapped cases gate after gate, keeping its buffers and its
// table by symbol (sized once), so that a gate of ordinary size costs no allocation.
class CaseOverlapIndex {
public:
    static constexpr std::size_t kNoCase = std::numeric_limits<std::size_t>::max();
    explicit CaseOverlapIndex(std::size_t symbols) : symbols_(symbols) {}
    // Element k: the smallest e < k for which case_overlaps(cases[e], cases[k]) holds, or kNoCase;
    // the cases' texts lie in `texts`. Valid until the next call.
    const std::vector<std::size_t>& first_overlapped(std::span<const CaseFacts> cases,
                                                     const SymbolList& texts);

private:
    std::size_t symbols_;
    std::vector<CaseView> facts_;
    std::vector<std::size_t> first_;
    // By symbol: the first case holding the text, valid when the stamp is this gate's.
    std::vector<std::size_t> holder_;
    std::vector<std::uint32_t> holder_stamp_;
    std::uint32_t gates_ = 0;
};

// The same as a fresh list.
std::vector<std::optional<std::size_t>> first_overlapped_cases(const JsonArray& cases);

}  // namespace tovik
