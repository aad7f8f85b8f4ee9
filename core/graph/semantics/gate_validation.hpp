#pragma once
// Conflicts inside single nodes: mapping targets that write to the same place,
// and deterministic-gate cases that an earlier case already decides.
#include <optional>
#include <string_view>

#include "core/graph/numbers.hpp"
#include "core/graph/semantics/mod.hpp"

namespace tovik {

// One end of an interval of numbers; an unbounded end lies beyond every number.
struct IntervalBound {
    bool bounded = false;
    Number number{};
    bool inclusive = false;
};

// The numbers a numeric case matches.
struct CaseInterval {
    IntervalBound lower;
    IntervalBound upper;
};

// Mapping-target and gate-case checks for every node, then, when every reference
// resolved, the convergence and flow checks.
void check_gates_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                           const FlowDeclarations& flows, bool references_complete, IssueList& issues);

// The interval of a numeric case (eq, lt, le, ge, gt with a number; in_range with two), else none.
std::optional<CaseInterval> case_interval(const JsonValue& gate_case);
// True when the case's "values" is an Array holding a String equal to `text`.
bool values_contain(const JsonValue& gate_case, std::string_view text);
// True when some number lies in both intervals.
bool intervals_overlap(const CaseInterval& a, const CaseInterval& b);
// True when the two cases can match a common value.
bool case_overlaps(const JsonValue& earlier, const JsonValue& later);
// True when the targets are equal or one lies inside the other, compared as written.
bool targets_overlap(std::string_view earlier, std::string_view target);

}  // namespace tovik
