#include "core/assessment/internal/semantics/check_semantics.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/assessment/internal/semantics/activity.hpp"
#include "core/assessment/internal/semantics/gate_validation.hpp"
#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

constexpr std::string_view kMissingReference = "node reference is missing or ambiguous";

bool has_traits(const NodeFacts& node, bool NodeTypeTraits::*flag) {
    const std::optional<NodeTypeTraits> traits = node_type_traits(node.type);
    return traits.has_value() && (*traits).*flag;
}

std::string_view id_text(const GraphFacts& facts, std::size_t k) {
    const Symbol id = facts.nodes[k].id_symbol;
    return id == kNoSymbol ? std::string_view{} : facts.symbols.text(id);
}

// Node ids: every definition of an id after the first collides.
IdDefinitions define_ids(const GraphFacts& facts, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    IdDefinitions ids(facts.symbols.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Symbol id = nodes[k].id_symbol;
        if (id == kNoSymbol || !facts.symbols.names_node(id)) continue;
        if (!ids.define(id, k)) {
            issues.push_back(new_issue(issue_code::kIdCollision, node_path(k) + "/id",
                                       "node identifier collides with an earlier definition"));
        }
    }
    return ids;
}

// Flow ids: fan-out flow ids live in the same namespace as node ids.
FlowDeclarations declare_flows(const GraphFacts& facts, const IdDefinitions& ids, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    std::size_t branches = 0;
    for (const NodeFacts& node : nodes) {
        if (node.type == NodeType::FanOut) branches += node.element_count;
    }
    FlowDeclarations flows(facts.symbols.size(), branches);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].type != NodeType::FanOut) continue;
        for (std::size_t j = 0; j < nodes[i].element_count; ++j) {
            const Symbol flow = facts.elements[nodes[i].first_element + j].flow;
            if (flow == kNoSymbol) continue;
            const FlowDeclaration declaration{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)};
            if (ids.is_defined(flow) || !flows.declare(flow, declaration)) {
                issues.push_back(new_issue(issue_code::kIdCollision, declaration.path(),
                                           "flow identifier collides in the graph namespace"));
            }
        }
    }
    return flows;
}

// The unique-id lookup applied once to every String reference.
ResolvedLinks resolve_links(const GraphFacts& facts, const UniqueIdMap& ids) {
    ResolvedLinks links;
    links.next.reserve(facts.nodes.size());
    for (const NodeFacts& node : facts.nodes) links.next.push_back(ids.find(node.next_symbol));
    links.target.reserve(facts.elements.size());
    for (const ElementFacts& element : facts.elements) links.target.push_back(ids.find(element.target));
    links.source.reserve(facts.inputs.size());
    for (const InputFacts& input : facts.inputs) links.source.push_back(ids.find(input.source));
    return links;
}

// References: every next and target; true when all of them resolved.
bool report_references(const GraphFacts& facts, const ResolvedLinks& links, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    bool complete = true;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const NodeFacts& node = nodes[i];
        if (!node.is_object) continue;
        auto check = [&](Symbol text, NodeRef target, auto make_path) {
            if (target == kNoNode && facts.symbols.names_node(text)) {
                issues.push_back(new_issue(issue_code::kReferenceMissing, make_path(), kMissingReference));
                complete = false;
            }
        };
        if (node.next_symbol != kNoSymbol) {
            check(node.next_symbol, links.next[i], [&] { return node_path(i) + "/next"; });
        }
        const std::string_view member = target_member(node.type);
        for (std::size_t j = 0; j < node.element_count; ++j) {
            const std::size_t k = node.first_element + j;
            if (const Symbol target = facts.elements[k].target; target != kNoSymbol) {
                check(target, links.target[k], [&] { return element_path(i, member, j) + "/target"; });
            }
        }
    }
    return complete;
}

// The edges: every resolved next and target, in the order report_references reads them.
SuccessorTable successor_table(const GraphFacts& facts, const ResolvedLinks& links) {
    const NodeTable& nodes = facts.nodes;
    if (links.next.size() + links.target.size() >= kNoNode) internal_stop("edges exceed the checks' edge indices");
    SuccessorTable adjacency;
    adjacency.reserve(nodes.size(), links.next.size() + links.target.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const NodeFacts& node = nodes[i];
        adjacency.add_node();
        if (!node.is_object) continue;
        if (node.next_symbol != kNoSymbol && links.next[i] != kNoNode) adjacency.add_successor(links.next[i]);
        for (std::size_t k = node.first_element; k < node.first_element + node.element_count; ++k) {
            if (facts.elements[k].target != kNoSymbol && links.target[k] != kNoNode) {
                adjacency.add_successor(links.target[k]);
            }
        }
    }
    return adjacency;
}

// A convergence source is no edge, but the compiled graph needs it to name a node.
// A source naming an id defined more than once already draws ID_COLLISION.
bool report_missing_sources(const GraphFacts& facts, const ResolvedLinks& links, const IdDefinitions& ids,
                            IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    bool missing = false;
    for (std::size_t c = 0; c < nodes.size(); ++c) {
        const std::size_t first = nodes[c].first_input;
        for (std::size_t at = first; at < first + nodes[c].input_count; ++at) {
            const Symbol source = facts.inputs[at].source;
            if (source == kNoSymbol || links.source[at] != kNoNode) continue;
            if (!facts.symbols.names_node(source) || ids.is_defined(source)) continue;
            issues.push_back(new_issue(issue_code::kReferenceMissing,
                                       child_pointer(node_path(c) + "/inputs", *facts.inputs[at].key),
                                       kMissingReference));
            missing = true;
        }
    }
    return missing;
}

// Entry and output: the index that a top-level name resolves to, or none with an issue.
std::optional<std::size_t> resolve_name(const NameFacts& name, std::string_view member, const UniqueIdMap& ids,
                                        IssueCode code, std::string_view message, IssueList& issues) {
    if (!name.present) return std::nullopt;
    if (const NodeRef index = ids.find(name.symbol); index != kNoNode) return index;
    std::string path = "/";
    path += member;
    issues.push_back(new_issue(code, std::move(path), message));
    return std::nullopt;
}

// Every cyclic component, reported once; true when there is one.
bool report_cycles(const GraphFacts& facts, const SuccessorTable& adjacency, const SuccessorTable& reversed,
                   IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    const std::vector<std::size_t> component = component_numbers(adjacency, reversed);
    std::size_t components = 0;
    for (std::size_t c : component) components = std::max(components, c + 1);
    std::vector<std::size_t> members(components, 0);
    std::vector<bool> names_itself(components, false);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const std::size_t c = component[k];
        ++members[c];
        for (std::size_t successor : adjacency[k]) {
            if (successor == k) names_itself[c] = true;
        }
    }
    // The ids are compared only within cyclic components: the rule is about their texts.
    constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> smallest(components, kUnset);
    bool cyclic_graph = false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const std::size_t c = component[k];
        if (members[c] < 2 && !names_itself[c]) continue;
        cyclic_graph = true;
        if (smallest[c] == kUnset || id_text(facts, k) < id_text(facts, smallest[c])) smallest[c] = k;
    }
    for (std::size_t c = 0; c < members.size(); ++c) {
        if (smallest[c] == kUnset) continue;
        issues.push_back(
            new_issue(issue_code::kGraphCycle, node_path(smallest[c]) + "/id", "workflow graph contains a cycle"));
    }

    return cyclic_graph;
}

// Reachability from entry, cycles, then paths to the output; true when a cycle was found.
// `order` receives the smallest-first topological order, complete when there is no cycle.
bool search_graph(const GraphFacts& facts, const SuccessorTable& adjacency, std::size_t entry, std::size_t output,
                  std::vector<std::uint32_t>& order, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    auto is_end = [&](std::size_t k) { return k == output || nodes[k].type == NodeType::RaiseError; };
    // When every edge leads to a later index, as in most specifications, one sweep
    // each way finds what reaches and what is reached, and there is no cycle.
    const bool forward = edges_lead_forward(adjacency);
    std::vector<bool> reached;
    if (forward) {
        reached.assign(nodes.size(), false);
        reached[entry] = true;
        for (std::size_t k = entry; k < nodes.size(); ++k) {
            if (!reached[k]) continue;
            for (std::size_t successor : adjacency[k]) reached[successor] = true;
        }
    } else {
        reached = reachable_from(adjacency, {entry});
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!reached[k]) {
            issues.push_back(
                new_issue(issue_code::kGraphUnreachable, node_path(k) + "/id", "node is unreachable from entry"));
        }
    }

    std::vector<bool> finishing;
    bool cyclic_graph = false;
    if (forward) {
        // The indices are the smallest-first order already.
        order.resize(nodes.size());
        std::iota(order.begin(), order.end(), NodeRef{0});
        finishing.assign(nodes.size(), false);
        for (std::size_t k = nodes.size(); k-- > 0;) {
            bool finishes = is_end(k);
            for (std::size_t successor : adjacency[k]) finishes = finishes || finishing[successor];
            finishing[k] = finishes;
        }
    } else {
        // A component is cyclic when it has two members or more, or one that names itself;
        // each is reported once, at its member with the smallest id in byte order. A
        // topological order that takes every node shows there is none.
        const SuccessorTable reversed = adjacency.transposed();
        order = processing_order(adjacency);
        cyclic_graph = order.size() != nodes.size() && report_cycles(facts, adjacency, reversed, issues);
        std::vector<std::size_t> ends{output};
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k].type == NodeType::RaiseError) ends.push_back(k);
        }
        finishing = reachable_from(reversed, ends);
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (reached[k] && !finishing[k]) {
            issues.push_back(
                new_issue(issue_code::kGraphDeadEnd, node_path(k) + "/id", "successful path cannot reach output"));
        }
    }
    return cyclic_graph;
}

}  // namespace

LinkedGraph link_graph(const GraphFacts& facts) {
    IssueList ignored;
    IdDefinitions definitions = define_ids(facts, ignored);
    ResolvedLinks links = resolve_links(facts, UniqueIdMap(definitions));
    SuccessorTable adjacency = successor_table(facts, links);
    return LinkedGraph{std::move(definitions), std::move(links), std::move(adjacency)};
}

namespace {

// What the searches need of the checks of names.
struct NamedGraph {
    ResolvedLinks links;
    std::optional<std::size_t> entry;
    std::optional<std::size_t> output;
    bool references_complete = true;
};

// Identifiers, references, entry and output, gates and flows. The tables by
// symbol that serve them are freed on return, before the searches make theirs.
NamedGraph check_names(const GraphFacts& facts, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    const IdDefinitions definitions = define_ids(facts, issues);
    const FlowDeclarations flows = declare_flows(facts, definitions, issues);
    const UniqueIdMap ids(definitions);
    NamedGraph named;
    named.links = resolve_links(facts, ids);
    const ResolvedLinks& links = named.links;
    named.references_complete = report_references(facts, links, issues);

    named.entry = resolve_name(facts.entry, "entry", ids, issue_code::kEntryInvalid,
                               "entry does not name exactly one node", issues);
    named.output = resolve_name(facts.output, "output", ids, issue_code::kOutputInvalid,
                                "output does not name exactly one node", issues);
    const std::optional<std::size_t>& entry = named.entry;
    const std::optional<std::size_t>& output = named.output;
    if (entry && !has_traits(nodes[*entry], &NodeTypeTraits::entry_eligible)) {
        issues.push_back(new_issue(issue_code::kEntryInvalid, "/entry", "node type is not eligible as entry"));
    }
    if (output) {
        if (!has_traits(nodes[*output], &NodeTypeTraits::output_eligible)) {
            issues.push_back(new_issue(issue_code::kOutputInvalid, "/output", "node type is not eligible as output"));
        }
        if (nodes[*output].has_next) {
            issues.push_back(new_issue(issue_code::kOutputInvalid, node_path(*output) + "/next",
                                       "output node must not have an outgoing edge"));
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (output && *output == i) continue;
        if (!nodes[i].has_next && has_traits(nodes[i], &NodeTypeTraits::requires_next)) {
            issues.push_back(new_issue(issue_code::kGraphDeadEnd, node_path(i), "non-output node requires next"));
        }
    }

    check_gates_and_flows(facts, links, ids, flows, named.references_complete, issues);
    // A missing convergence source is a missing reference like any other: the
    // searches, like the flow checks above, assume that every reference resolved.
    if (report_missing_sources(facts, links, definitions, issues)) named.references_complete = false;
    return named;
}

}  // namespace

void check_semantics(const GraphFacts& facts, IssueList& issues, const SemanticOptions& options) {
    if (!facts.has_node_list) return;
    if (facts.nodes.size() >= kNoNode - 1) internal_stop("node list exceeds the checks' node indices");

    const NamedGraph named = check_names(facts, issues);
    if (!named.entry || !named.output || !named.references_complete) return;
    const SuccessorTable adjacency = successor_table(facts, named.links);
    std::vector<std::uint32_t> order;
    if (search_graph(facts, adjacency, *named.entry, *named.output, order, issues)) return;
    analyse_activity(facts, named.links, adjacency, order, *named.entry, issues, options.activity_budget);
}

}  // namespace tovik
