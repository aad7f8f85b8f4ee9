#include "core/assessment/internal/semantics/flow.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kAbsentFromInputs = "source points to convergence but is absent from inputs";

// The path of the input with key `key` of converge node `node`.
std::string input_path(std::size_t node, std::string_view key) { return child_pointer(node_path(node) + "/inputs", key); }

// A node's id as the checks compare it: the empty text when absent or not a String.
Symbol id_or_empty(const NodeFacts& node) { return node.id_symbol == kNoSymbol ? kEmptyText : node.id_symbol; }


// A case, route or branch that targets a converge node would deliver a value
// that comes from none of its inputs' sources.
void report_targets_into_converge(const GraphFacts& facts, const ResolvedLinks& links, std::size_t i,
                                  IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    for (std::size_t j = 0; j < nodes[i].element_count; ++j) {
        const std::size_t resolved = links.target[nodes[i].first_element + j];
        if (resolved == kNoNode || nodes[resolved].type != NodeType::Converge) continue;
        issues.push_back(new_issue(issue_code::kConvergeLink,
                                   element_path(i, target_member(nodes[i].type), j) + "/target", kAbsentFromInputs));
    }
}

// One input consuming a declared flow, in the order found, chained to the next
// consumer of the same flow: paths are only written for issues.
struct Consumer {
    std::uint32_t node;
    std::uint32_t input;  // in GraphFacts::inputs
    std::uint32_t next = kNone;
    std::string path(const GraphFacts& facts) const { return input_path(node, *facts.inputs[input].key); }
};

// Converge nodes sharing one id (an id defined twice, or none at all) are
// checked together against the nodes leading to that id once the last of them
// has been walked: a node is reported when some member does not list it.
struct Group {
    std::uint32_t members = 0;
    std::uint32_t last = 0;
    std::uint32_t first_leading = kNone;  // the first node whose `next` is the id
};

}  // namespace

void check_convergence_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                                 const FlowDeclarations& flows, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    const std::size_t symbols = facts.symbols.size();
    // What the walk below keeps per symbol, in one table of 8 bytes a symbol.
    struct PerSymbol {
        std::uint32_t group = kNone;  // of the converge nodes with this id
        // The converge node being walked lists this source when the stamp is its
        // index + 1; a source of some input walked so far has a stamp.
        std::uint32_t source_stamp = 0;
    };
    std::vector<PerSymbol> per(symbols);
    // The consumers of each declared flow, by its number.
    struct Consumed {
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
    };
    std::vector<Consumed> consumed(flows.size());
    std::vector<bool> convergence_key(symbols, false);  // an accepted input key that is no declared flow
    std::vector<Consumer> consumers;
    consumers.reserve(facts.inputs.size());

    std::vector<Group> groups;
    std::size_t most_inputs = 0;
    for (std::size_t c = 0; c < nodes.size(); ++c) {
        if (!nodes[c].has_inputs) continue;
        std::uint32_t& at = per[id_or_empty(nodes[c])].group;
        if (at == kNone) {
            at = static_cast<std::uint32_t>(groups.size());
            groups.emplace_back();
        }
        ++groups[at].members;
        groups[at].last = static_cast<std::uint32_t>(c);
        most_inputs = std::max<std::size_t>(most_inputs, nodes[c].input_count);
    }
    std::vector<Symbol> node_sources;
    node_sources.reserve(most_inputs);
    // The nodes whose String `next` is the id of a group, in index order, chained from its first_leading.
    std::vector<std::uint32_t> following(nodes.size(), kNone);
    for (std::size_t p = nodes.size(); p-- > 0;) {
        const Symbol next = nodes[p].next_symbol;
        if (next == kNoSymbol || per[next].group == kNone) continue;
        Group& group = groups[per[next].group];
        following[p] = group.first_leading;
        group.first_leading = static_cast<std::uint32_t>(p);
    }
    // For groups of several converge nodes: (group, source) -> members listing it.
    std::unordered_map<std::uint64_t, std::size_t> listing;
    auto listing_key = [symbols](std::size_t group, Symbol source) {
        return static_cast<std::uint64_t>(group) * symbols + source;
    };

    for (std::size_t c = 0; c < nodes.size(); ++c) {
        report_targets_into_converge(facts, links, c, issues);
        if (!nodes[c].has_inputs) continue;
        const Symbol converge_id = id_or_empty(nodes[c]);
        const auto stamp = static_cast<std::uint32_t>(c + 1);
        node_sources.clear();
        const std::size_t first = nodes[c].first_input;
        for (std::size_t at = first; at < first + nodes[c].input_count; ++at) {
            const InputFacts& input = facts.inputs[at];
            const Symbol key = input.flow;
            if (flows.contains(key)) {
                const auto made = static_cast<std::uint32_t>(consumers.size());
                consumers.push_back(Consumer{static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(at)});
                Consumed& of_flow = consumed[flows.number(key)];
                if (of_flow.first == kNone) {
                    of_flow.first = made;
                } else {
                    consumers[of_flow.last].next = made;
                }
                of_flow.last = made;
            } else if (unique_ids.find(key) != kNoNode || convergence_key[key]) {
                issues.push_back(new_issue(issue_code::kIdCollision, input_path(c, *input.key),
                                           "convergence flow identifier collides in the graph namespace"));
            } else {
                convergence_key[key] = true;
            }
            const Symbol source = input.source;
            if (source == kNoSymbol) continue;
            const bool supplied = per[source].source_stamp != 0;
            if (per[source].source_stamp == stamp) {
                issues.push_back(new_issue(issue_code::kFlowReused, input_path(c, *input.key),
                                           "one source is supplied more than once to convergence"));
            } else {
                per[source].source_stamp = stamp;
                node_sources.push_back(source);
            }
            if (supplied) {
                issues.push_back(new_issue(issue_code::kFlowReused, input_path(c, *input.key),
                                           "one source feeds multiple convergence points"));
            }
            const std::size_t resolved = links.source[at];
            if (resolved == kNoNode) continue;
            if (nodes[resolved].next_symbol != converge_id) {
                issues.push_back(new_issue(issue_code::kConvergeLink, input_path(c, *input.key),
                                           "convergence input and source next do not agree"));
            }
        }

        const std::size_t group_index = per[converge_id].group;
        const Group& group = groups[group_index];
        if (group.members == 1) {
            for (std::uint32_t p = group.first_leading; p != kNone; p = following[p]) {
                if (per[id_or_empty(nodes[p])].source_stamp != stamp) {
                    issues.push_back(new_issue(issue_code::kConvergeLink, node_path(p) + "/next", kAbsentFromInputs));
                }
            }
            continue;
        }
        for (Symbol source : node_sources) ++listing[listing_key(group_index, source)];
        if (c != group.last) continue;
        for (std::uint32_t p = group.first_leading; p != kNone; p = following[p]) {
            const auto listed = listing.find(listing_key(group_index, id_or_empty(nodes[p])));
            if (listed == listing.end() || listed->second < group.members) {
                issues.push_back(new_issue(issue_code::kConvergeLink, node_path(p) + "/next", kAbsentFromInputs));
            }
        }
    }

    flows.for_each([&](Symbol flow, const FlowDeclaration& declaration) {
        const std::uint32_t first_consumer = consumed[flows.number(flow)].first;
        if (first_consumer == kNone) {
            issues.push_back(new_issue(issue_code::kFlowUnconsumed, declaration.path(),
                                       "fan-out flow is never consumed by convergence"));
            return;
        }
        for (std::uint32_t n = consumers[first_consumer].next; n != kNone; n = consumers[n].next) {
            issues.push_back(
                new_issue(issue_code::kFlowReused, consumers[n].path(facts), "fan-out flow is consumed more than once"));
        }
    });
}

}  // namespace tovik
