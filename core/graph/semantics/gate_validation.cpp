/*
 * Finds conflicts inside single nodes: mapping targets that repeat or nest within one another, and
 * deterministic-gate cases that can match a value an earlier case also matches.
 * check_gates_and_flows walks every node. It sends mapping lists to check_mapping_targets, which
 * compares short lists pairwise and long ones through a TargetTree, and sends case lists to
 * check_cases, which reports the earlier case that a CaseOverlapIndex gives for each case. The
 * predicates defined here read numeric cases as intervals and compare String cases through their
 * values. One target buffer and one case index are reused across all nodes, and the convergence
 * and flow checks run afterwards only when every reference resolved.
 */
#include "core/graph/semantics/gate_validation.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/graph/semantics/case_index.hpp"
#include "core/graph/semantics/flow.hpp"
#include "core/graph/semantics/node_paths.hpp"
#include "core/graph/semantics/text_map.hpp"

namespace tovik {

namespace {

// The result is the empty view when operator is absent or is not a String, so such a case matches
// none of the operator names tested below.
std::string_view operator_of(const JsonValue& gate_case) {
    const JsonString* op = gate_case.find_string("operator");
    return op == nullptr ? std::string_view{} : std::string_view{*op};
}

// Precondition: value is a JSON number. The result of from_json is dereferenced unchecked, and
// every caller tests is_number first.
IntervalBound bound_at(const JsonValue& value, bool inclusive) {
    return IntervalBound{true, *Number::from_json(value), inclusive};
}

// A default bound has bounded false, so it stands for no limit on whichever side it is used.
const IntervalBound kUnbounded{};

// The recorded mapping targets of one node, split at "/" into a tree of segments,
// so that a target is compared with all earlier ones in time linear in its length.
// Two texts overlap exactly when one's segment list equals or begins the other's.
class TargetTree {
public:
    // Records the target; true when it overlaps a target recorded earlier.
    bool record(std::string_view target) {
        // The root is created on the first record. It never ends a target, because every target
        // has at least one segment, which may be empty.
        if (nodes_.empty()) nodes_.emplace_back();  // the root, above the first segment
        bool overlaps = false;
        std::size_t current = 0;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = target.find('/', start);
            const std::string_view segment =
                target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            // This test runs before descending, so it sees each proper prefix of the target: after
            // "a" is recorded, "a/b" finds that the "a" node ends a target.
            if (nodes_[current].ends_target) overlaps = true;  // an earlier target encloses this one
            current = child(current, segment);
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        // The reference is taken only after the loop, when child() can no longer grow nodes_ and
        // invalidate it.
        Node& last = nodes_[current];
        // A node that already ends a target means a duplicate, and a node with children means an
        // earlier, longer target lies inside this one, as when "a/b" is followed by "a".
        if (last.ends_target || !last.children.empty()) overlaps = true;
        last.ends_target = true;
        return overlaps;
    }

private:
    struct Node {
        bool ends_target = false;
        // Keys view the recorded targets' text, which must outlive the tree.
        std::unordered_map<std::string_view, std::size_t, KeyedTextHash> children;
    };

    // Nodes are reached by index and never through a held reference, because emplace_back may
    // reallocate nodes_.
    std::size_t child(std::size_t parent, std::string_view segment) {
        auto found = nodes_[parent].children.find(segment);
        if (found != nodes_[parent].children.end()) return found->second;
        const std::size_t index = nodes_.size();
        nodes_[parent].children.emplace(segment, index);
        nodes_.emplace_back();
        return index;
    }

    std::vector<Node> nodes_;
};

// Few mappings are compared pair by pair; long lists go through the tree.
constexpr std::size_t kPairwiseMappings = 16;

// `recorded` is the caller's buffer, kept from node to node.
void check_mapping_targets(const GraphFacts& facts, std::size_t node, std::vector<std::string_view>& recorded,
                           IssueList& issues) {
    // Reads `count` entries of mapping_targets starting at the node's first_mapping, so facts must
    // hold one entry for each mapping, in order.
    const std::size_t count = facts.nodes[node].mappings->size();
    const OptionalText* targets = facts.mapping_targets.data() + facts.nodes[node].first_mapping;
    std::optional<TargetTree> tree;
    recorded.clear();
    // Sixteen targets cost at most 120 comparisons; past that, the tree keeps each check linear in
    // the length of the target.
    const bool pairwise = count <= kPairwiseMappings;
    if (!pairwise) tree.emplace();
    for (std::size_t j = 0; j < count; ++j) {
        // An absent target is neither checked nor recorded, so it overlaps nothing.
        if (!targets[j]) continue;
        const std::string_view target = *targets[j];
        bool overlaps = false;
        if (pairwise) {
            // Only the later target of an overlapping pair is reported, and only once, however
            // many earlier targets it meets.
            for (std::string_view earlier : recorded) overlaps = overlaps || targets_overlap(earlier, target);
            recorded.push_back(target);
        } else {
            overlaps = tree->record(target);
        }
        if (overlaps) {
            issues.push_back(new_issue("MAPPING_TARGET",
                                       element_path(node, "mappings", j) + "/target",
                                       "mapping target duplicates or overlaps an earlier target"));
        }
    }
}

void check_cases(const JsonArray& cases, std::size_t node, CaseOverlapIndex& index, IssueList& issues) {
    // first[k] is an earlier case index that case k overlaps, or kNoCase. The earlier case of a
    // pair is never reported itself.
    const std::vector<std::size_t>& first = index.first_overlapped(cases);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (first[k] == CaseOverlapIndex::kNoCase) continue;
        issues.push_back(new_issue("GATE_OVERLAP", element_path(node, "cases", k),
                                   "case overlaps earlier case at index " + std::to_string(first[k])));
    }
}

// The greater of two lower ends (the smaller of two upper ends when `upper`);
// on a tie the end is inclusive only when both are.
IntervalBound common_end(const IntervalBound& a, const IntervalBound& b, bool upper) {
    // An unbounded end gives way to any bounded one; when both ends are unbounded, the result is
    // unbounded.
    if (!a.bounded) return b;
    if (!b.bounded) return a;
    const Ordering order = compare_numbers(a.number, b.number);
    if (order == Ordering::Equal) return IntervalBound{true, a.number, a.inclusive && b.inclusive};
    // Lower ends 2 and 5 give 5, upper ends 2 and 5 give 2, and lower ends [3 and (3 give (3.
    const bool a_wins = upper ? order == Ordering::Less : order == Ordering::Greater;
    return a_wins ? a : b;
}

}  // namespace

// Intersects the two intervals. An unbounded end of the intersection means both intervals run
// without limit on that side, so they share numbers. For [1,3] and (3,∞) the intersection runs
// from (3 to 3], and the exclusive lower end gives false; [3,∞) would give true.
bool intervals_overlap(const CaseInterval& a, const CaseInterval& b) {
    const IntervalBound lower = common_end(a.lower, b.lower, false);
    const IntervalBound upper = common_end(a.upper, b.upper, true);
    if (!lower.bounded || !upper.bounded) return true;
    const Ordering order = compare_numbers(lower.number, upper.number);
    if (order == Ordering::Less) return true;
    return order == Ordering::Equal && lower.inclusive && upper.inclusive;
}

namespace {

// Non-String elements are ignored, and a values member that is missing or not an Array gives
// false. The set views the earlier case's strings.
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

// Only a String eq value can meet a set; a numeric eq value gives false.
bool eq_in_set(const JsonValue& eq_case, const JsonValue& set_case) {
    const JsonString* value = eq_case.find_string("value");
    return value != nullptr && values_contain(set_case, *value);
}

}  // namespace

bool targets_overlap(std::string_view earlier, std::string_view target) {
    // The '/' test keeps "a" from enclosing "ab" while "a" still encloses "a/b"; texts are
    // compared byte for byte, without normalising.
    auto encloses = [](std::string_view outer, std::string_view inner) {
        return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer && inner[outer.size()] == '/';
    };
    return target == earlier || encloses(earlier, target) || encloses(target, earlier);
}

// An in_range case has both ends inclusive. The other operators give eq v → [v,v], lt → (−∞,v), le
// → (−∞,v], ge → [v,∞) and gt → (v,∞). A missing or non-numeric number gives no interval.
std::optional<CaseInterval> case_interval(const JsonValue& gate_case) {
    const std::string_view op = operator_of(gate_case);
    if (op == "in_range") {
        const JsonValue* lower = gate_case.find("lower");
        const JsonValue* upper = gate_case.find("upper");
        if (lower == nullptr || !lower->is_number() || upper == nullptr || !upper->is_number()) return std::nullopt;
        return CaseInterval{bound_at(*lower, true), bound_at(*upper, true)};
    }
    if (op != "eq" && op != "lt" && op != "le" && op != "ge" && op != "gt") return std::nullopt;
    const JsonValue* value = gate_case.find("value");
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (op == "eq") return CaseInterval{bound_at(*value, true), bound_at(*value, true)};
    if (op == "lt") return CaseInterval{kUnbounded, bound_at(*value, false)};
    if (op == "le") return CaseInterval{kUnbounded, bound_at(*value, true)};
    if (op == "ge") return CaseInterval{bound_at(*value, true), kUnbounded};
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
    // A case without a String operator overlaps nothing, and neither does otherwise, whatever it
    // is paired with.
    if (earlier.find_string("operator") == nullptr || later.find_string("operator") == nullptr) return false;
    const std::string_view a = operator_of(earlier);
    const std::string_view b = operator_of(later);
    if (a == "otherwise" || b == "otherwise") return false;
    const std::optional<CaseInterval> a_interval = case_interval(earlier);
    const std::optional<CaseInterval> b_interval = case_interval(later);
    // Two numeric cases compare as intervals: eq 5 against lt 6 overlaps, while eq 6 against lt 6
    // does not.
    if (a_interval && b_interval) return intervals_overlap(*a_interval, *b_interval);
    // Reached for eq pairs in which at least one value is not a number; json_equal decides, so two
    // "red" values overlap. A missing value overlaps only another missing value.
    if (a == "eq" && b == "eq") {
        const JsonValue* a_value = earlier.find("value");
        const JsonValue* b_value = later.find("value");
        if (a_value == nullptr || b_value == nullptr) return a_value == b_value;
        return json_equal(*a_value, *b_value);
    }
    if (a == "eq" && b == "in_set") return eq_in_set(earlier, later);
    if (a == "in_set" && b == "eq") return eq_in_set(later, earlier);
    if (a == "in_set" && b == "in_set") return string_sets_meet(earlier, later);
    // Any other pairing, such as in_range against in_set, is treated as no overlap.
    return false;
}

void check_gates_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                           const FlowDeclarations& flows, bool references_complete, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    // Both are reused for every node so that their storage carries over.
    std::vector<std::string_view> recorded;
    CaseOverlapIndex index;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].mappings != nullptr) check_mapping_targets(facts, i, recorded, issues);
        // Cases are checked only for deterministic gates that have a target list.
        if (nodes[i].type == NodeType::DeterministicGate && nodes[i].targets != nullptr) {
            check_cases(*nodes[i].targets, i, index, issues);
        }
    }
    // The convergence checks look nodes up through the unique map and assume every reference
    // resolved.
    if (references_complete) check_convergence_and_flows(facts, links, unique_ids, flows, issues);
}

}  // namespace tovik
