#include "core/assessment/internal/semantics/case_index.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json/text_map.hpp"

namespace tovik {

namespace {

// Below this many cases the pairs are simply compared, unless the cases are
// large: long in_set lists or eq values that are arrays or objects would be
// walked once per pair.
constexpr std::size_t kPairwiseCases = 32;
constexpr std::size_t kPairwiseListed = 256;
constexpr std::size_t kNone = CaseOverlapIndex::kNoCase;

IntervalBound bound(const JsonValue& number, bool inclusive) { return IntervalBound::at(*Number::from_json(number), inclusive); }

// The facts of one case from one walk over its members; the same as case_interval
// and the lookups of case_overlaps would find. `texts` are its texts' symbols.
CaseFacts facts_of(const JsonValue& gate_case) {
    CaseFacts facts;
    if (!gate_case.is_object()) return facts;
    const JsonValue* op_value = nullptr;
    const JsonValue* value = nullptr;
    const JsonValue* lower = nullptr;
    const JsonValue* upper = nullptr;
    const JsonValue* values = nullptr;
    for (const auto& [key, member] : gate_case.as_object()) {
        const std::string_view name = key;
        if (name == "operator") {
            op_value = &member;
        } else if (name == "value") {
            value = &member;
        } else if (name == "lower") {
            lower = &member;
        } else if (name == "upper") {
            upper = &member;
        } else if (name == "values") {
            values = &member;
        }
    }
    if (op_value == nullptr || !op_value->is_string()) return facts;
    const std::optional<CaseOperator> op = parse_case_operator(op_value->as_string());
    if (!op) return facts;
    const bool numeric_value = value != nullptr && value->is_number();
    switch (*op) {
        case CaseOperator::InRange:
            if (lower != nullptr && lower->is_number() && upper != nullptr && upper->is_number()) {
                facts.kind = CaseKind::Interval;
                facts.interval = CaseInterval{bound(*lower, true), bound(*upper, true)};
            }
            break;
        case CaseOperator::Eq:
            if (numeric_value) {
                facts.kind = CaseKind::Interval;
                facts.interval = CaseInterval{bound(*value, true), bound(*value, true)};
                facts.point = true;
            } else {
                facts.value = value;
                facts.kind = value == nullptr ? CaseKind::EqWithoutValue
                             : value->is_string() ? CaseKind::EqString
                                                  : CaseKind::EqOtherValue;
            }
            break;
        case CaseOperator::Lt:
        case CaseOperator::Le:
        case CaseOperator::Ge:
        case CaseOperator::Gt:
            if (!numeric_value) return facts;
            facts.kind = CaseKind::Interval;
            if (*op == CaseOperator::Lt) facts.interval = CaseInterval{{}, bound(*value, false)};
            if (*op == CaseOperator::Le) facts.interval = CaseInterval{{}, bound(*value, true)};
            if (*op == CaseOperator::Ge) facts.interval = CaseInterval{bound(*value, true), {}};
            if (*op == CaseOperator::Gt) facts.interval = CaseInterval{bound(*value, false), {}};
            break;
        case CaseOperator::InSet:
            facts.kind = CaseKind::InSet;
            if (values != nullptr && values->is_array()) {
                facts.listed = static_cast<std::uint32_t>(values->as_array().size());
            }
            break;
        case CaseOperator::Otherwise: break;
    }
    return facts;
}

using detail::mix;

// A hash that agrees with json_equal: member order is ignored, Floats hash by
// value (-0.0 as 0.0), and Integer and Float hash apart. Walks with its own stack.
// Numbers are hashed under the per-process key like texts: the mixing can be
// inverted, so unkeyed numbers would let a specification choose colliding values.
std::uint64_t value_hash(const JsonValue& root) {
    struct Frame {
        const JsonValue* value;
        std::size_t next;
        std::uint64_t hash;
    };
    const std::uint64_t key = process_hash_key().k0;
    auto scalar = [key](const JsonValue& value) -> std::uint64_t {
        switch (value.kind()) {
            case JsonKind::Null: return mix(1);
            case JsonKind::Bool: return mix(value.as_bool() ? 2 : 3);
            case JsonKind::Integer: return mix(4 ^ mix(static_cast<std::uint64_t>(value.as_integer()) ^ key));
            case JsonKind::Float: {
                const double number = value.as_float() == 0.0 ? 0.0 : value.as_float();
                std::uint64_t bits;
                std::memcpy(&bits, &number, sizeof bits);
                return mix(5 ^ mix(bits ^ key));
            }
            case JsonKind::String: return mix(6 ^ detail::text_hash(value.as_string()));
            default: return 0;
        }
    };
    std::vector<Frame> stack;
    std::uint64_t finished = 0;  // the hash of the value completed last
    auto enter = [&](const JsonValue& value) {
        if (value.is_array()) {
            stack.push_back({&value, 0, mix(7 + value.as_array().size())});
        } else if (value.is_object()) {
            stack.push_back({&value, 0, mix(8 + value.as_object().size())});
        } else {
            finished = scalar(value);
        }
    };
    enter(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const bool array = top.value->is_array();
        const std::size_t size = array ? top.value->as_array().size() : top.value->as_object().size();
        if (top.next > 0) {
            // Fold in the child finished last: in order for arrays, order-free for objects.
            if (array) {
                top.hash = mix(top.hash ^ finished);
            } else {
                const auto& member = top.value->as_object().values_container()[top.next - 1];
                top.hash += mix(detail::text_hash(member.first) ^ (finished * 0x9e3779b97f4a7c15ULL));
            }
        }
        if (top.next == size) {
            finished = top.hash;
            stack.pop_back();
            continue;
        }
        const JsonValue& child =
            array ? top.value->as_array()[top.next] : top.value->as_object().values_container()[top.next].second;
        ++top.next;  // `top` may dangle once enter() pushes
        enter(child);
    }
    return finished;
}

// One end of an interval placed on a line of keys: a number with a shift
// (-1 just below it, 0 at it, +1 just above it), or an end beyond every number.
struct EndKey {
    int side;  // -1 below every number, 0 a number, +1 above every number
    Number number;
    int shift;
};

bool key_less(const EndKey& a, const EndKey& b) {
    if (a.side != b.side) return a.side < b.side;
    if (a.side != 0) return false;
    const Ordering order = compare_numbers(a.number, b.number);
    if (order != Ordering::Equal) return order == Ordering::Less;
    return a.shift < b.shift;
}

// An inclusive lower end sits at its number, an exclusive one just above it;
// an inclusive upper end at its number, an exclusive one just below it. Two
// nonempty intervals overlap exactly when each one's lower key is at most the
// other's upper key.
EndKey lower_key(const IntervalBound& bound) {
    return bound.bounded ? EndKey{0, bound.number(), bound.inclusive ? 0 : 1} : EndKey{-1, {}, 0};
}
EndKey upper_key(const IntervalBound& bound) {
    return bound.bounded ? EndKey{0, bound.number(), bound.inclusive ? 0 : -1} : EndKey{1, {}, 0};
}

// For the interval cases: the smallest index of a case overlapping each one.
// Sweeps the upper keys of the queries in ascending order, admitting every case
// whose lower key lies at or below, and asks a Fenwick tree over upper keys for
// the smallest admitted index whose upper key lies at or above the query's lower key.
void first_overlapping_intervals(const std::vector<CaseView>& cases, std::vector<std::size_t>& first) {
    auto facts = [&](std::size_t k) -> const CaseFacts& { return *cases[k].facts; };
    std::vector<std::size_t> members;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (facts(k).kind == CaseKind::Interval && intervals_overlap(facts(k).interval, facts(k).interval)) {
            members.push_back(k);  // an empty interval (lower above upper) overlaps nothing
        }
    }
    if (members.empty()) return;
    std::vector<EndKey> keys;
    keys.reserve(members.size() * 2);
    for (std::size_t k : members) {
        keys.push_back(lower_key(facts(k).interval.lower));
        keys.push_back(upper_key(facts(k).interval.upper));
    }
    std::sort(keys.begin(), keys.end(), key_less);
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const EndKey& a, const EndKey& b) { return !key_less(a, b) && !key_less(b, a); }),
               keys.end());
    auto rank = [&](const EndKey& key) {
        return static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key, key_less) - keys.begin());
    };
    const std::size_t ranks = keys.size();
    std::vector<std::size_t> low(cases.size()), high(cases.size());
    for (std::size_t k : members) {
        low[k] = rank(lower_key(facts(k).interval.lower));
        high[k] = rank(upper_key(facts(k).interval.upper));
    }
    std::vector<std::size_t> by_low = members, by_high = members;
    std::stable_sort(by_low.begin(), by_low.end(), [&](std::size_t a, std::size_t b) { return low[a] < low[b]; });
    std::stable_sort(by_high.begin(), by_high.end(), [&](std::size_t a, std::size_t b) { return high[a] < high[b]; });

    // Fenwick tree of minima over reversed upper ranks: a prefix there is a suffix of upper keys.
    std::vector<std::size_t> tree(ranks + 1, kNone);
    auto admit = [&](std::size_t k) {
        for (std::size_t i = ranks - high[k]; i <= ranks; i += i & (~i + 1)) tree[i] = std::min(tree[i], k);
    };
    auto smallest_reaching = [&](std::size_t lower_rank) {
        std::size_t best = kNone;
        for (std::size_t i = ranks - lower_rank; i > 0; i -= i & (~i + 1)) best = std::min(best, tree[i]);
        return best;
    };
    std::size_t admitted = 0;
    for (std::size_t k : by_high) {
        while (admitted < by_low.size() && low[by_low[admitted]] <= high[k]) admit(by_low[admitted++]);
        // k itself is admitted and qualifies, so the answer is an earlier case only when it is below k.
        const std::size_t best = smallest_reaching(low[k]);
        if (best < k) first[k] = best;
    }
}

// The first case holding each text, by symbol, for one gate.
struct Holders {
    std::vector<std::size_t>& holder;
    std::vector<std::uint32_t>& stamp;
    std::uint32_t gate;

    const std::size_t* find(Symbol text) const { return stamp[text] == gate ? &holder[text] : nullptr; }
    void try_emplace(Symbol text, std::size_t k) {
        if (stamp[text] == gate) return;
        stamp[text] = gate;
        holder[text] = k;
    }
};

void indexed(const std::vector<CaseView>& cases, std::vector<std::size_t>& first, Holders holder) {
    first_overlapping_intervals(cases, first);

    // Strings: the first case holding each text, as an eq value or among in_set values.
    // Other eq values: the first case of each distinct value, found by hash and json_equal.
    std::unordered_map<std::uint64_t, std::vector<std::pair<const JsonValue*, std::size_t>>> other_values;
    std::size_t first_without_value = kNone;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const CaseFacts& f = *cases[k].facts;
        const std::span<const Symbol> texts = cases[k].texts;
        switch (f.kind) {
            case CaseKind::EqString: {
                const Symbol text = texts[0];
                if (const std::size_t* earlier = holder.find(text)) first[k] = *earlier;
                holder.try_emplace(text, k);
                break;
            }
            case CaseKind::InSet: {
                for (Symbol text : texts) {
                    if (const std::size_t* earlier = holder.find(text)) first[k] = std::min(first[k], *earlier);
                }
                for (Symbol text : texts) holder.try_emplace(text, k);
                break;
            }
            case CaseKind::EqOtherValue: {
                auto& bucket = other_values[value_hash(*f.value)];
                auto same = std::find_if(bucket.begin(), bucket.end(),
                                         [&](const auto& seen) { return json_equal(*seen.first, *f.value); });
                if (same != bucket.end()) {
                    first[k] = same->second;
                } else {
                    bucket.emplace_back(f.value, k);
                }
                break;
            }
            case CaseKind::EqWithoutValue:
                if (first_without_value != kNone) first[k] = first_without_value;
                if (first_without_value == kNone) first_without_value = k;
                break;
            default: break;
        }
    }
}

bool set_holds(std::span<const Symbol> set, Symbol text) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

bool sets_meet(std::span<const Symbol> a, std::span<const Symbol> b) {
    for (Symbol text : b) {
        if (set_holds(a, text)) return true;
    }
    return false;
}

// case_overlaps on the facts of two cases, for short lists of small cases.
bool facts_overlap(const CaseView& earlier, const CaseView& later) {
    const CaseFacts& a = *earlier.facts;
    const CaseFacts& b = *later.facts;
    if (a.kind != b.kind) {
        if (a.kind == CaseKind::EqString && b.kind == CaseKind::InSet) return set_holds(later.texts, earlier.texts[0]);
        if (a.kind == CaseKind::InSet && b.kind == CaseKind::EqString) return set_holds(earlier.texts, later.texts[0]);
        return false;
    }
    switch (a.kind) {
        case CaseKind::Interval:
            if (a.point && b.point) return compare_numbers(a.interval.lower.number(), b.interval.lower.number()) == Ordering::Equal;
            return intervals_overlap(a.interval, b.interval);
        case CaseKind::EqString: return earlier.texts[0] == later.texts[0];
        case CaseKind::EqOtherValue: return json_equal(*a.value, *b.value);
        case CaseKind::EqWithoutValue: return true;
        case CaseKind::InSet: return sets_meet(earlier.texts, later.texts);
        case CaseKind::None: return false;
    }
    return false;
}

}  // namespace

CaseFacts record_case(const JsonValue& gate_case, SymbolTable& symbols, SymbolList& texts) {
    CaseFacts facts = facts_of(gate_case);
    facts.first_text = static_cast<std::uint32_t>(texts.size());
    if (facts.kind == CaseKind::EqString) {
        texts.push_back(symbols.intern(facts.value->as_string()));
    } else if (facts.kind == CaseKind::InSet && facts.listed != 0) {
        for (const JsonValue& value : gate_case.find("values")->as_array()) {
            if (value.is_string()) texts.push_back(symbols.intern(value.as_string()));
        }
    }
    facts.text_count = static_cast<std::uint32_t>(texts.size()) - facts.first_text;
    return facts;
}

const std::vector<std::size_t>& CaseOverlapIndex::first_overlapped(std::span<const CaseFacts> cases,
                                                                   const SymbolList& texts) {
    facts_.clear();
    for (const CaseFacts& gate_case : cases) {
        const std::span<const Symbol> own(texts.data() + gate_case.first_text, gate_case.text_count);
        facts_.push_back(CaseView{&gate_case, own});
    }
    first_.assign(cases.size(), kNone);
    // Long lists, long in_set lists, and eq values that are arrays or objects
    // (which a pairwise comparison would walk once per pair) take the index.
    bool index = cases.size() > kPairwiseCases;
    std::size_t listed = 0;
    for (const CaseFacts& f : cases) {
        listed += f.listed;
        if (f.kind == CaseKind::EqOtherValue && (f.value->is_array() || f.value->is_object())) index = true;
    }
    if (index || listed > kPairwiseListed) {
        if (holder_.empty()) {
            holder_.assign(symbols_, 0);
            holder_stamp_.assign(symbols_, 0);
        }
        indexed(facts_, first_, Holders{holder_, holder_stamp_, ++gates_});
        return first_;
    }
    for (std::size_t k = 1; k < facts_.size(); ++k) {
        if (facts_[k].facts->kind == CaseKind::None) continue;
        for (std::size_t e = 0; e < k; ++e) {
            if (facts_overlap(facts_[e], facts_[k])) {
                first_[k] = e;
                break;
            }
        }
    }
    return first_;
}

std::vector<std::optional<std::size_t>> first_overlapped_cases(const JsonArray& cases) {
    SymbolTable symbols;
    SymbolList texts;
    std::vector<CaseFacts> recorded;
    for (const JsonValue& gate_case : cases) recorded.push_back(record_case(gate_case, symbols, texts));
    CaseOverlapIndex index(symbols.size());
    const std::vector<std::size_t>& first = index.first_overlapped(recorded, texts);
    std::vector<std::optional<std::size_t>> result(cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (first[k] != CaseOverlapIndex::kNoCase) result[k] = first[k];
    }
    return result;
}

}  // namespace tovik
