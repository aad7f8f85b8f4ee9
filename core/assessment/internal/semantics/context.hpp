#pragma once
// What the graph-semantic checks share: the id definitions, the flow
// declarations and the node references resolved once.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/assessment/internal/graph_algorithms.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/json/text_map.hpp"
#include "core/assessment/issue.hpp"
#include "core/json/value.hpp"

namespace tovik {

// Node ids (valid identifiers other than "GWALL") and whether one node or
// several define each. The texts are viewed in the specification, which
// outlives every check that uses them.
class IdDefinitions {
public:
    // Records that node `index` defines `id`; false when an earlier node did.
    bool define(std::string_view id, std::size_t index) {
        auto [entry, made] = indices_.try_emplace(id, index);
        if (!made) *entry = kSeveral;
        return made;
    }
    // True when at least one node defines `id`.
    bool is_defined(std::string_view id) const { return indices_.contains(id); }
    // The one node that defines `id`, or null when none or several do.
    const std::size_t* unique(std::string_view id) const {
        const std::size_t* index = indices_.find(id);
        return index == nullptr || *index == kSeveral ? nullptr : index;
    }

private:
    static constexpr std::size_t kSeveral = std::numeric_limits<std::size_t>::max();
    TextMap<std::size_t> indices_;
};

// The ids that exactly one node defines, and that node: the one means by which
// the graph-semantic checks resolve a node reference.
class UniqueIdMap {
public:
    explicit UniqueIdMap(const IdDefinitions& definitions) : definitions_(&definitions) {}
    // The node that `id` names, or null when it resolves to none.
    const std::size_t* find(std::string_view id) const { return definitions_->unique(id); }

private:
    const IdDefinitions* definitions_;
};

// Where a flow is declared: branch `branch` of fan-out node `node`.
struct FlowDeclaration {
    std::size_t node;
    std::size_t branch;
    // "/nodes/{node}/branches/{branch}/id"
    std::string path() const { return element_path(node, "branches", branch) + "/id"; }
};

// Flow id -> the branch that declares it (the later one when declared twice).
using FlowDeclarations = TextMap<FlowDeclaration>;

inline constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();

// Every String node reference resolved once to the node that `UniqueIdMap`
// gives for it, kNoNode when there is none, so that the passes after the
// identifier checks follow node indices instead of looking texts up again.
struct ResolvedLinks {
    std::vector<std::size_t> next;    // per node: its `next`
    std::vector<std::size_t> target;  // per entry of GraphFacts::elements: its `target`
    std::vector<std::size_t> source;  // per entry of GraphFacts::input_sources
};

}  // namespace tovik
