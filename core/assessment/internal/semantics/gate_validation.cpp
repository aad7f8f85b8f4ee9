/*
 * Checks each node's mapping targets and deterministic gate cases, then passes the convergence and
 * flow checks on when references are complete. Short mapping lists are compared pair by pair and
 * long ones through a tree of segments. Both ways report a target equal to, inside or enclosing an
 * earlier one. The view buffer and the case overlap index are made once and reused for every node.
 */
#include "core/assessment/internal/semantics/gate_validation.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/assessment/internal/semantics/case_index.hpp"
#include "core/assessment/internal/semantics/case_intervals.hpp"
#include "core/assessment/internal/semantics/flow.hpp"
#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/text_map.hpp"

namespace tovik {

namespace {

// The recorded mapping targets of one node, split at "/" into a tree of segments,
// so that a target is compared with all earlier ones in time linear in its length.
// Two texts overlap exactly when one's segment list equals or begins the other's.
class TargetTree {
public:
    // Records the target; true when it overlaps a target recorded earlier.
    bool record(std::string_view target) {
        // The root stands for no segment and never ends a target, so the loop's first check is
        // false there.
        if (nodes_.empty()) nodes_.emplace_back();  // the root, above the first segment
        bool overlaps = false;
        std::size_t current = 0;
        std::size_t start = 0;
        // Each pass takes the next slash-separated segment; a target without a slash is one
        // segment, and an empty target is one empty segment.
        while (true) {
            const std::size_t slash = target.find('/', start);
            const std::string_view segment =
                target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            // Checking before descending finds a target that ends at an ancestor of this path:
            // recording "a" then "a/b" hits it when leaving "a".
            if (nodes_[current].ends_target) overlaps = true;  // an earlier target encloses this one
            current = child(current, segment);
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        Node& last = nodes_[current];
        // A target ending here is an exact duplicate; children mean this target encloses an
        // earlier one, as "a/b" then "a" finds the child "b".
        if (last.ends_target || !last.children.empty()) overlaps = true;
        last.ends_target = true;
        return overlaps;
    }

private:
    struct Node {
        bool ends_target = false;
        std::unordered_map<std::string_view, std::size_t, KeyedTextHash> children;
    };

    // Keys are views into the target texts, which must outlive the tree. The parent's map is
    // updated before nodes_ grows, since growth can move every node.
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
    // Absent targets are skipped but keep their index j, so an issue path names the mapping's
    // position among all the node's mappings.
    const std::size_t count = facts.nodes[node].mapping_count;
    const OptionalText* targets = facts.mapping_targets.data() + facts.nodes[node].first_mapping;
    std::optional<TargetTree> tree;
    recorded.clear();
    const bool pairwise = count <= kPairwiseMappings;
    if (!pairwise) tree.emplace();
    for (std::size_t j = 0; j < count; ++j) {
        if (!targets[j]) continue;
        const std::string_view target = *targets[j];
        bool overlaps = false;
        if (pairwise) {
            // The short-circuit stops comparing after the first overlap; the target is recorded
            // whether or not it overlaps.
            for (std::string_view earlier : recorded) overlaps = overlaps || targets_overlap(earlier, target);
            recorded.push_back(target);
        } else {
            overlaps = tree->record(target);
        }
        if (overlaps) {
            issues.push_back(new_issue(issue_code::kMappingTarget,
                                       element_path(node, "mappings", j) + "/target",
                                       "mapping target duplicates or overlaps an earlier target"));
        }
    }
}

void check_cases(const GraphFacts& facts, std::size_t node, CaseOverlapIndex& index, IssueList& issues) {
    // A gate's cases are its elements, so element_count gives their number.
    const std::span<const CaseFacts> cases(facts.cases.data() + facts.nodes[node].first_case,
                                           facts.nodes[node].element_count);
    // For each case, holds the index of the first earlier case it overlaps, or kNoCase.
    const std::vector<std::size_t>& first = index.first_overlapped(cases, facts.case_texts);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (first[k] == CaseOverlapIndex::kNoCase) continue;
        issues.push_back(new_issue(issue_code::kGateOverlap, element_path(node, "cases", k),
                                   "case overlaps earlier case at index " + std::to_string(first[k])));
    }
}

}  // namespace

bool targets_overlap(std::string_view earlier, std::string_view target) {
    // inner must continue past outer with a slash, so "a/bc" does not lie inside "a/b" while
    // "a/b/c" does; the size test keeps inner[outer.size()] in range.
    auto encloses = [](std::string_view outer, std::string_view inner) {
        return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer && inner[outer.size()] == '/';
    };
    return target == earlier || encloses(earlier, target) || encloses(target, earlier);
}

void check_gates_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                           const FlowDeclarations& flows, bool references_complete, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    std::vector<std::string_view> recorded;
    // Sized by symbol count and shared by every gate, as `recorded` is shared by every mapping
    // list.
    CaseOverlapIndex index(facts.symbols.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].has_mappings) check_mapping_targets(facts, i, recorded, issues);
        if (nodes[i].type == NodeType::DeterministicGate && nodes[i].has_targets) {
            check_cases(facts, i, index, issues);
        }
    }
    if (references_complete) check_convergence_and_flows(facts, links, unique_ids, flows, issues);
}

}  // namespace tovik
