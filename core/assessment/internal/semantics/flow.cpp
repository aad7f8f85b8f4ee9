#include "core/assessment/internal/semantics/flow.hpp"

#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kAbsentFromInputs = "source points to convergence but is absent from inputs";

// The path of the input with key `key` of converge node `node`.
std::string input_path(std::size_t node, std::string_view key) { return child_pointer(node_path(node) + "/inputs", key); }

// A node's id as the checks compare it: the empty text when absent or not a String.
Symbol id_or_empty(const NodeFacts& node) { return node.id_symbol == kNoSymbol ? kEmptyText : node.id_symbol; }

// The nodes whose String `next` is a given text, in index order.
class NextIndex {
public:
    NextIndex(const NodeTable& nodes, std::size_t symbols) : first_(symbols, kNone), following_(nodes.size(), kNone) {
        for (std::size_t p = nodes.size(); p-- > 0;) {
            const Symbol next = nodes[p].next_symbol;
            if (next == kNoSymbol) continue;
            following_[p] = first_[next];
            first_[next] = p;
        }
    }
    std::size_t first(Symbol text) const { return first_[text]; }
    std::size_t after(std::size_t p) const { return following_[p]; }

private:
    std::vector<std::size_t> first_;  // by symbol
    std::vector<std::size_t> following_;
};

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
    std::size_t node;
    const JsonString* key;
    std::size_t next = kNone;
    std::string path() const { return input_path(node, *key); }
};

// Converge nodes sharing one id (an id defined twice, or none at all) are
// checked together against the nodes leading to that id once the last of them
// has been walked: a node is reported when some member does not list it.
struct Group {
    std::size_t members = 0;
    std::size_t last = 0;
};

}  // namespace

void check_convergence_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                                 const FlowDeclarations& flows, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    const std::size_t symbols = facts.symbols.size();
    std::vector<Consumer> consumers;
    std::vector<std::size_t> first_consumer(symbols, kNone);  // by flow symbol
    std::vector<std::size_t> last_consumer(symbols, kNone);
    std::vector<bool> convergence_keys(symbols, false);
    std::vector<bool> supplied_sources(symbols, false);
    // The sources of the converge node being walked: a symbol is listed when its stamp is the node's.
    std::vector<std::size_t> node_source_stamp(symbols, kNone);
    std::vector<Symbol> node_sources;

    std::vector<Group> groups;
    std::vector<std::size_t> group_of(symbols, kNone);  // by converge id
    for (std::size_t c = 0; c < nodes.size(); ++c) {
        if (!nodes[c].has_inputs) continue;
        std::size_t& at = group_of[id_or_empty(nodes[c])];
        if (at == kNone) {
            at = groups.size();
            groups.emplace_back();
        }
        ++groups[at].members;
        groups[at].last = c;
    }
    const NextIndex leading(nodes, symbols);
    // For groups of several converge nodes: (group, source) -> members listing it.
    std::unordered_map<std::uint64_t, std::size_t> listing;
    auto listing_key = [symbols](std::size_t group, Symbol source) {
        return static_cast<std::uint64_t>(group) * symbols + source;
    };

    for (std::size_t c = 0; c < nodes.size(); ++c) {
        report_targets_into_converge(facts, links, c, issues);
        if (!nodes[c].has_inputs) continue;
        const Symbol converge_id = id_or_empty(nodes[c]);
        node_sources.clear();
        const std::size_t first = nodes[c].first_input;
        for (std::size_t at = first; at < first + nodes[c].input_count; ++at) {
            const InputFacts& input = facts.inputs[at];
            const Symbol key = input.flow;
            if (flows.contains(key)) {
                const std::size_t made = consumers.size();
                consumers.push_back(Consumer{c, input.key});
                if (first_consumer[key] == kNone) {
                    first_consumer[key] = made;
                } else {
                    consumers[last_consumer[key]].next = made;
                }
                last_consumer[key] = made;
            } else if (unique_ids.find(key) != kNoNode || convergence_keys[key]) {
                issues.push_back(new_issue(issue_code::kIdCollision, input_path(c, *input.key),
                                           "convergence flow identifier collides in the graph namespace"));
            } else {
                convergence_keys[key] = true;
            }
            const Symbol source = input.source;
            if (source == kNoSymbol) continue;
            if (node_source_stamp[source] == c) {
                issues.push_back(new_issue(issue_code::kFlowReused, input_path(c, *input.key),
                                           "one source is supplied more than once to convergence"));
            } else {
                node_source_stamp[source] = c;
                node_sources.push_back(source);
            }
            if (supplied_sources[source]) {
                issues.push_back(new_issue(issue_code::kFlowReused, input_path(c, *input.key),
                                           "one source feeds multiple convergence points"));
            } else {
                supplied_sources[source] = true;
            }
            const std::size_t resolved = links.source[at];
            if (resolved == kNoNode) continue;
            if (nodes[resolved].next_symbol != converge_id) {
                issues.push_back(new_issue(issue_code::kConvergeLink, input_path(c, *input.key),
                                           "convergence input and source next do not agree"));
            }
        }

        const std::size_t group_index = group_of[converge_id];
        const Group& group = groups[group_index];
        if (group.members == 1) {
            for (std::size_t p = leading.first(converge_id); p != kNone; p = leading.after(p)) {
                if (node_source_stamp[id_or_empty(nodes[p])] != c) {
                    issues.push_back(new_issue(issue_code::kConvergeLink, node_path(p) + "/next", kAbsentFromInputs));
                }
            }
            continue;
        }
        for (Symbol source : node_sources) ++listing[listing_key(group_index, source)];
        if (c != group.last) continue;
        for (std::size_t p = leading.first(converge_id); p != kNone; p = leading.after(p)) {
            const auto listed = listing.find(listing_key(group_index, id_or_empty(nodes[p])));
            if (listed == listing.end() || listed->second < group.members) {
                issues.push_back(new_issue(issue_code::kConvergeLink, node_path(p) + "/next", kAbsentFromInputs));
            }
        }
    }

    flows.for_each([&](Symbol flow, const FlowDeclaration& declaration) {
        if (first_consumer[flow] == kNone) {
            issues.push_back(new_issue(issue_code::kFlowUnconsumed, declaration.path(),
                                       "fan-out flow is never consumed by convergence"));
            return;
        }
        for (std::size_t n = consumers[first_consumer[flow]].next; n != kNone; n = consumers[n].next) {
            issues.push_back(
                new_issue(issue_code::kFlowReused, consumers[n].path(), "fan-out flow is consumed more than once"));
        }
    });
}

}  // namespace tovik
