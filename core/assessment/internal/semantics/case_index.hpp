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

// Which overlap rule a case takes part in. Cases of different kinds never
// overlap, except an eq String with an in_set list: an eq case with a number is
// an interval, an in_set case meets only Strings, and every other case
// (otherwise, unsupported or malformed) meets nothing.
enum class CaseKind { None, Interval, EqString, EqOtherValue, EqWithoutValue, InSet };

// What the overlap rules read of one case, read once; its texts as symbols.
struct CaseFacts {
    CaseKind kind = CaseKind::None;
    CaseInterval interval;
    bool point = false;                // an eq case with a number: both ends inclusive at it
    const JsonValue* value = nullptr;  // the eq value
    std::span<const Symbol> texts;     // the eq String, or the in_set Strings in order
    std::size_t listed = 0;            // the in_set values, when an Array
};

// Appends the symbols of a case's texts as the overlap rules read them: an eq
// case's String value, or the String elements of an in_set case's values.
void intern_case_texts(const JsonValue& gate_case, SymbolTable& symbols, std::vector<Symbol>& texts);

// Finds the first overlapped cases gate after gate, keeping its buffers and its
// table by symbol (sized once), so that a gate of ordinary size costs no allocation.
class CaseOverlapIndex {
public:
    static constexpr std::size_t kNoCase = std::numeric_limits<std::size_t>::max();
    explicit CaseOverlapIndex(std::size_t symbols) : symbols_(symbols) {}
    // Element k: the smallest e < k for which case_overlaps(cases[e], cases[k]) holds, or kNoCase.
    // `elements` are the cases' facts, whose texts lie in `texts`. Valid until the next call.
    const std::vector<std::size_t>& first_overlapped(const JsonArray& cases, std::span<const ElementFacts> elements,
                                                     const std::vector<Symbol>& texts);

private:
    std::size_t symbols_;
    std::vector<CaseFacts> facts_;
    std::vector<std::size_t> first_;
    // By symbol: the first case holding the text, valid when the stamp is this gate's.
    std::vector<std::size_t> holder_;
    std::vector<std::uint32_t> holder_stamp_;
    std::uint32_t gates_ = 0;
};

// The same as a fresh list.
std::vector<std::optional<std::size_t>> first_overlapped_cases(const JsonArray& cases);

}  // namespace tovik
