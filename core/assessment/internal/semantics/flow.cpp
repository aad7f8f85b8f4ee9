#include "core/assessment/internal/semantics/flow.hpp"

#include <limits>
#include <string>
#include <vector>

#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/json/pointer.hpp"
#include "core/assessment/vocabulary.hpp"

namespace tovik {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kAbsentFromInputs = "source points to convergence but is absent from inputs";

// The path of the input with key `key` of converge node `node`.
std::string input_path(std::size_t node, std::string_view key) { return child_pointer(node_path(node) + "/inputs", key); }

std::string_view text_or_empty(const JsonString* text) { return text == nullptr ? std::string_view{} : text->view(); }

// The nodes whose String `next` is a given text, in index order, found by one lookup.
class NextIndex {
public:
    explicit NextIndex(const NodeTable& nodes) : following_(nodes.size(), kNone) {
        for (std::size_t p = nodes.size(); p-- > 0;) {
            if (nodes[p].next_text == nullptr) continue;
            auto [first, made] = first_.try_emplace(*nodes[p].next_text, p);
            if (!made) {
                following_[p] = *first;
                *first = p;
            }
        }
    }
    std::size_t first(std::string_view text) const {
        const std::size_t* found = first_.find(text);
        return found == nullptr ? kNone : *found;
    }
    std::size_t after(std::size_t p) const { return following_[p]; }

private:
    TextMap<std::size_t> first_;
    std::vector<std::size_t> following_;
};

// A case, route or branch that targets a converge node would deliver a value
// that comes from none of its inputs' sources.
void report_targets_into_converge(const GraphFacts& facts, const ResolvedLinks& links, std::size_t i,
                                  IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    if (nodes[i].targets == nullptr) return;
    for (std::size_t j = 0; j < nodes[i].targets->size(); ++j) {
        const std::size_t resolved = links.target[nodes[i].first_element + j];
        if (resolved == kNoNode || nodes[resolved].type != NodeType::Converge) continue;
        issues.push_back(new_issue(issue_code::kConvergeLink,
                                   element_path(i, target_member(nodes[i].type), j) + "/target", kAbsentFromInputs));
    }
}

// Converge nodes sharing one id (an id defined twice, or none at all) are
// checked together against the nodes leading to that id once the last of them
// has been walked: a node is reported when some member does not list it.
struct Group {
    std::size_t members = 0;
    std::size_t last = 0;
    TextMap<std::size_t> listing;  // source -> members listing it
};

}  // namespace

void check_convergence_and_flows(const GraphFacts& facts, const ResolvedLinks& links, const UniqueIdMap& unique_ids,
                                 const FlowDeclarations& flows, IssueList& issues) {
    const NodeTable& nodes = facts.nodes;
    // The inputs consuming each declared flow, in the order found: paths are only written for issues.
    struct Consumer {
        std::size_t node;
        const JsonString* key;
        std::string path() const { return input_path(node, *key); }
    };
    struct Consumers {
        Consumer first;
        std::vector<Consumer> later;
    };
    using FlowConsumers = TextMap<Consumers>;
    FlowConsumers consumers;
    TextMap<bool> convergence_keys;
    TextMap<bool> supplied_sources;
    TextMap<bool> node_sources;

    TextMap<Group> groups;
    bool any_converge = false;
    for (std::size_t c = 0; c < nodes.size(); ++c) {
        if (nodes[c].inputs == nullptr) continue;
        Group& group = *groups.try_emplace(text_or_empty(nodes[c].id)).first;
        ++group.members;
        group.last = c;
        any_converge = true;
    }
    const NextIndex leading(any_converge ? nodes : NodeTable{});

    for (std::size_t c = 0; c < nodes.size(); ++c) {
        report_targets_into_converge(facts, links, c, issues);
        if (nodes[c].inputs == nullptr) continue;
        const std::string_view converge_id = text_or_empty(nodes[c].id);
        node_sources.clear();
        std::size_t n = nodes[c].first_input;
        for (const auto& [key, value] : *nodes[c].inputs) {
            const std::size_t at = n++;
            if (flows.contains(key)) {
                auto [listed, made] = consumers.try_emplace(key, Consumers{Consumer{c, &key}, {}});
                if (!made) listed->later.push_back(Consumer{c, &key});
            } else if (unique_ids.find(key) != nullptr || !convergence_keys.try_emplace(key).second) {
                issues.push_back(new_issue(issue_code::kIdCollision, input_path(c, key),
                                           "convergence flow identifier collides in the graph namespace"));
            }
            if (!facts.input_sources[at]) continue;
            const std::string_view source = *facts.input_sources[at];
            if (!node_sources.try_emplace(source).second) {
                issues.push_back(new_issue(issue_code::kFlowReused, input_path(c, key),
                                           "one source is supplied more than once to convergence"));
            }
            if (!supplied_sources.try_emplace(source).second) {
                issues.push_back(new_issue(issue_code::kFlowReused, input_path(c, key),
                                           "one source feeds multiple convergence points"));
            }
            const std::size_t resolved = links.source[at];
            if (resolved == kNoNode) continue;
            const JsonString* next = nodes[resolved].next_text;
            if (next == nullptr || *next != converge_id) {
                issues.push_back(new_issue(issue_code::kConvergeLink, input_path(c, key),
                                           "convergence input and source next do not agree"));
            }
        }

        Group& group = *groups.find(converge_id);
        if (group.members == 1) {
            for (std::size_t p = leading.first(converge_id); p != kNone; p = leading.after(p)) {
                if (!node_sources.contains(text_or_empty(nodes[p].id))) {
                    issues.push_back(new_issue(issue_code::kConvergeLink, node_path(p) + "/next", kAbsentFromInputs));
                }
            }
            continue;
        }
        node_sources.for_each([&](std::string_view source, bool) { ++*group.listing.try_emplace(source, 0).first; });
        if (c != group.last) continue;
        for (std::size_t p = leading.first(converge_id); p != kNone; p = leading.after(p)) {
            const std::size_t* listed = group.listing.find(text_or_empty(nodes[p].id));
            if (listed == nullptr || *listed < group.members) {
                issues.push_back(new_issue(issue_code::kConvergeLink, node_path(p) + "/next", kAbsentFromInputs));
            }
        }
    }

    flows.for_each([&](std::string_view flow, const FlowDeclaration& declaration) {
        const Consumers* listed = consumers.find(flow);
        if (listed == nullptr) {
            issues.push_back(new_issue(issue_code::kFlowUnconsumed, declaration.path(),
                                       "fan-out flow is never consumed by convergence"));
            return;
        }
        for (const Consumer& consumer : listed->later) {
            issues.push_back(
                new_issue(issue_code::kFlowReused, consumer.path(), "fan-out flow is consumed more than once"));
        }
    });
}

}  // namespace tovik
