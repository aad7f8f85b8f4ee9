#pragma once
// What the graph-semantic checks share: the id definitions, the flow
// declarations and the node references resolved once, all indexed by the
// symbols of the structural walk.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/assessment/internal/graph_algorithms.hpp"
#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/assessment/issue.hpp"
#include "core/assessment/node_facts.hpp"

namespace tovik {

// A node index as the checks' tables hold it; every index is below kNoNode.
using NodeRef = std::uint32_t;
inline constexpr NodeRef kNoNode = std::numeric_limits<NodeRef>::max();

// Node ids (valid identifiers other than the failure code) and whether one node
// or several define each, by symbol.
class IdDefinitions {
public:
    explicit IdDefinitions(std::size_t symbols) : definer_(symbols, kUndefined) {}
    // Records that node `index` defines `id`; false when an earlier node did.
    bool define(Symbol id, std::size_t index) {
        NodeRef& definer = definer_[id];
        if (definer == kUndefined) {
            definer = static_cast<NodeRef>(index);
            return true;
        }
        definer = kSeveral;
        return false;
    }
    // True when at least one node defines `id`.
    bool is_defined(Symbol id) const { return id != kNoSymbol && definer_[id] != kUndefined; }
    // The one node that defines `id`, or kNoNode when none or several do (or `id` is kNoSymbol).
    NodeRef unique(Symbol id) const {
        if (id == kNoSymbol) return kNoNode;
        const NodeRef definer = definer_[id];
        return definer >= kSeveral ? kNoNode : definer;
    }

private:
    static constexpr NodeRef kUndefined = kNoNode;
    static constexpr NodeRef kSeveral = kNoNode - 1;
    std::vector<NodeRef> definer_;
};

// The ids that exactly one node defines, and that node: the one means by which
// the graph-semantic checks resolve a node reference.
class UniqueIdMap {
public:
    explicit UniqueIdMap(const IdDefinitions& definitions) : definitions_(&definitions) {}
    // The node that `id` names, or kNoNode when it resolves to none.
    NodeRef find(Symbol id) const { return definitions_->unique(id); }

private:
    const IdDefinitions* definitions_;
};

// Where a flow is declared: branch `branch` of fan-out node `node`.
struct FlowDeclaration {
    std::uint32_t node;
    std::uint32_t branch;
    // "/nodes/{node}/branches/{branch}/id"
    std::string path() const { return element_path(node, "branches", branch) + "/id"; }
};

// Flow id -> the branch that declares it (the later one when declared twice),
// visited in the order of first declaration.
class FlowDeclarations {
public:
    // `branches`: how many declarations may come, to make room for them at once.
    FlowDeclarations(std::size_t symbols, std::size_t branches) : at_(symbols, kUndeclared) {
        declared_.reserve(branches);
    }
    // Records the declaration; false when the flow was declared before, whose record it replaces.
    bool declare(Symbol flow, FlowDeclaration declaration) {
        if (at_[flow] != kUndeclared) {
            declared_[at_[flow]].second = declaration;
            return false;
        }
        at_[flow] = static_cast<std::uint32_t>(declared_.size());
        declared_.push_back({flow, declaration});
        return true;
    }
    bool contains(Symbol flow) const { return flow != kNoSymbol && at_[flow] != kUndeclared; }
    // The flows in order of first declaration, numbered from 0: a table by flow
    // can then be indexed by number instead of by symbol.
    std::size_t size() const { return declared_.size(); }
    std::uint32_t number(Symbol flow) const { return at_[flow]; }  // `flow` must be declared
    template <class Visit>
    void for_each(Visit visit) const {
        for (const auto& [flow, declaration] : declared_) visit(flow, declaration);
    }

private:
    static constexpr std::uint32_t kUndeclared = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> at_;
    std::vector<std::pair<Symbol, FlowDeclaration>> declared_;
};

// Every String node reference resolved once to the node that `UniqueIdMap`
// gives for it, kNoNode when there is none, so that the passes after the
// identifier checks follow node indices.
struct ResolvedLinks {
    std::vector<NodeRef> next;    // per node: its `next`
    std::vector<NodeRef> target;  // per entry of GraphFacts::elements: its `target`
    std::vector<NodeRef> source;  // per entry of GraphFacts::inputs: its source
};

}  // namespace tovik
