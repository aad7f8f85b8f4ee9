/*
 * Checks that converge nodes, the nodes that lead into them and fan-out flows agree with one
 * another, and appends issues whose paths lie under /nodes. check_convergence_and_flows first
 * groups converge nodes by id text and builds a NextIndex over every node's `next`. It then walks
 * the nodes once: the targets of each gate or fan-out are tested against converge nodes, and the
 * inputs of each converge node are checked for key collisions, reused sources and sources whose
 * `next` does not name it. State that spans converge nodes lives in local maps keyed by views into
 * the node array, so the array must outlive the call, and flow declarations are checked last, once
 * every consumer is known.
 */
#include "core/graph/semantics/flow.hpp"

#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_pointer.hpp"

namespace tovik {

namespace {

// Sentinel index meaning no node; it ends every NextIndex chain and is what first() returns for an
// unknown text.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kAbsentFromInputs = "source points to convergence but is absent from inputs";

std::string node_path(std::size_t index) { return "/nodes/" + std::to_string(index); }

// An absent or non-String member reads as the empty view, so all nodes lacking it share one key
// wherever the result is used as a map key.
std::string_view text_member(const JsonValue& node, std::string_view member) {
    const std::string* text = node.find_string(member);
    return text == nullptr ? std::string_view{} : std::string_view{*text};
}

bool is_converge(const JsonValue& node) {
    const std::string* type = node.find_string("type");
    return type != nullptr && *type == "converge";
}

// Null for a node that is not a converge node, and for a converge node whose inputs is missing or
// is not an Object; every convergence check below skips such nodes.
const JsonObject* converge_inputs(const JsonValue& node) {
    if (!is_converge(node)) return nullptr;
    const JsonValue* inputs = node.find("inputs");
    return inputs != nullptr && inputs->is_object() ? &inputs->as_object() : nullptr;
}

// The nodes whose String `next` is a given text, in index order, found by one lookup.
class NextIndex {
public:
    // Walking from the last index down and pushing each node onto the front of its text's chain
    // leaves every chain in ascending order. For example, nodes 1, 4 and 6 with next "x" give
    // first("x") = 1, after(1) = 4, after(4) = 6 and after(6) = kNone. Keys view the nodes' own
    // strings.
    explicit NextIndex(const JsonArray& nodes) : following_(nodes.size(), kNone) {
        for (std::size_t p = nodes.size(); p-- > 0;) {
            const std::string* next = nodes[p].find_string("next");
            if (next == nullptr) continue;
            auto [entry, inserted] = first_.try_emplace(*next, p);
            if (!inserted) {
                following_[p] = entry->second;
                entry->second = p;
            }
        }
    }
    std::size_t first(std::string_view text) const {
        auto found = first_.find(text);
        return found == first_.end() ? kNone : found->second;
    }
    // p must be below the node count; the result is kNone at the end of a chain and for a node
    // with no String next.
    std::size_t after(std::size_t p) const { return following_[p]; }

private:
    std::unordered_map<std::string_view, std::size_t> first_;
    std::vector<std::size_t> following_;
};

// A case, route or branch that targets a converge node would deliver a value
// that comes from none of its inputs' sources.
void report_targets_into_converge(const JsonArray& nodes, std::size_t i, const UniqueIdMap& unique_ids,
                                  IssueList& issues) {
    // Only the target lists of the two gate types and of fan-out are examined; any other type, or
    // a missing type, yields nothing.
    const std::string* type = nodes[i].find_string("type");
    if (type == nullptr) return;
    std::string_view member;
    if (*type == "deterministic-gate") member = "cases";
    else if (*type == "randomised-gate") member = "routes";
    else if (*type == "fan-out") member = "branches";
    else return;
    const JsonValue* list = nodes[i].find(member);
    if (list == nullptr || !list->is_array()) return;
    const JsonArray& elements = list->as_array();
    for (std::size_t j = 0; j < elements.size(); ++j) {
        const std::string* target = elements[j].find_string("target");
        if (target == nullptr) continue;
        // A target that names no single node, because it is undefined or defined more than once,
        // is skipped here.
        auto found = unique_ids.find(*target);
        if (found == unique_ids.end() || !is_converge(nodes[found->second])) continue;
        // For example, the first case of node 2 gives /nodes/2/cases/0/target.
        std::string path = node_path(i);
        path += '/';
        path += member;
        path += '/';
        path += std::to_string(j);
        path += "/target";
        issues.push_back(new_issue("CONVERGE_LINK", std::move(path), kAbsentFromInputs));
    }
}

}  // namespace

void check_convergence_and_flows(const JsonArray& nodes, const UniqueIdMap& unique_ids, const FlowDeclarations& flows,
                                 IssueList& issues) {
    // Maps each flow id to the paths of every converge input that consumes it, in walk order; the
    // flow checks at the end report every path after the first.
    std::unordered_map<std::string_view, std::vector<std::string>> consumers;
    // Holds the non-flow input keys seen across all converge nodes, so reusing such a key in a
    // second converge node collides.
    std::unordered_set<std::string_view> convergence_keys;
    // Holds the sources seen graph-wide, while node_sources holds one converge node's sources and
    // is cleared for each node.
    std::unordered_set<std::string_view> supplied_sources;
    std::unordered_set<std::string_view> node_sources;

    // Converge nodes sharing one id (an id defined twice, or none at all) are
    // checked together against the nodes leading to that id, once the last of
    // them has been walked: a node is reported when some member does not list it.
    struct Group {
        std::size_t members = 0;
        std::size_t last = 0;
        std::unordered_map<std::string_view, std::size_t> listing;  // source -> members listing it
    };
    std::unordered_map<std::string_view, Group> groups;
    // This first pass only counts the members of each group and records its last index, so the
    // second pass knows when a group is complete before it compares listings.
    for (std::size_t c = 0; c < nodes.size(); ++c) {
        if (converge_inputs(nodes[c]) == nullptr) continue;
        Group& group = groups[text_member(nodes[c], "id")];
        ++group.members;
        group.last = c;
    }
    // Built once so that each converge node finds the nodes leading to it without rescanning the
    // array.
    const NextIndex leading(nodes);

    for (std::size_t c = 0; c < nodes.size(); ++c) {
        // Called for every node, not only converge nodes, so its issues interleave with the
        // convergence issues in node order.
        report_targets_into_converge(nodes, c, unique_ids, issues);
        const JsonObject* inputs = converge_inputs(nodes[c]);
        if (inputs == nullptr) continue;
        const std::string_view converge_id = text_member(nodes[c], "id");
        const std::string inputs_path = node_path(c) + "/inputs";
        node_sources.clear();
        for (const auto& [key, value] : *inputs) {
            std::string path = child_pointer(inputs_path, key);
            // A key that names a declared flow is recorded as a consumer. Any other key must be
            // unused both as a node id and by earlier convergence inputs.
            if (flows.count(key) != 0) {
                consumers[key].push_back(path);
            } else if (unique_ids.count(key) != 0 || !convergence_keys.insert(key).second) {
                issues.push_back(new_issue("ID_COLLISION", path,
                                           "convergence flow identifier collides in the graph namespace"));
            }
            // A non-String source skips the source checks, but its key has already been checked
            // above.
            if (!value.is_string()) continue;
            const std::string& source = value.as_string();
            // A source repeated within one node is also already in supplied_sources, so it draws
            // both FLOW_REUSED messages.
            if (!node_sources.insert(source).second) {
                issues.push_back(new_issue("FLOW_REUSED", path, "one source is supplied more than once to convergence"));
            }
            if (!supplied_sources.insert(source).second) {
                issues.push_back(new_issue("FLOW_REUSED", path, "one source feeds multiple convergence points"));
            }
            // The link check needs the single node that the source names, and that node's next
            // must equal this converge node's id; undefined and ambiguous sources are skipped.
            auto resolved = unique_ids.find(source);
            if (resolved == unique_ids.end()) continue;
            const std::string* next = nodes[resolved->second].find_string("next");
            if (next == nullptr || *next != converge_id) {
                issues.push_back(new_issue("CONVERGE_LINK", std::move(path), "convergence input and source next do not agree"));
            }
        }

        Group& group = groups[converge_id];
        // A lone converge node with this id: every node whose next names the id must appear among
        // this node's sources.
        if (group.members == 1) {
            for (std::size_t p = leading.first(converge_id); p != kNone; p = leading.after(p)) {
                if (node_sources.count(text_member(nodes[p], "id")) == 0) {
                    issues.push_back(new_issue("CONVERGE_LINK", node_path(p) + "/next", kAbsentFromInputs));
                }
            }
            continue;
        }
        // node_sources holds each source once, so listing counts members rather than repetitions.
        // After the last member, a leading node counted fewer times than there are members is
        // missing from some member; for example, with two members and node "a" listed by only one,
        // the count is 1 < 2 and /nodes/p/next is reported.
        for (std::string_view source : node_sources) ++group.listing[source];
        if (c != group.last) continue;
        for (std::size_t p = leading.first(converge_id); p != kNone; p = leading.after(p)) {
            auto listed = group.listing.find(text_member(nodes[p], "id"));
            if (listed == group.listing.end() || listed->second < group.members) {
                issues.push_back(new_issue("CONVERGE_LINK", node_path(p) + "/next", kAbsentFromInputs));
            }
        }
    }

    // Each declared flow needs exactly one consumer. None gives FLOW_UNCONSUMED at the declaration
    // path, and every consumer after the first gives FLOW_REUSED at that input's path.
    for (const auto& [flow, declared_at] : flows) {
        auto found = consumers.find(flow);
        if (found == consumers.end()) {
            issues.push_back(new_issue("FLOW_UNCONSUMED", declared_at, "fan-out flow is never consumed by convergence"));
            continue;
        }
        for (std::size_t n = 1; n < found->second.size(); ++n) {
            issues.push_back(new_issue("FLOW_REUSED", found->second[n], "fan-out flow is consumed more than once"));
        }
    }
}

}  // namespace tovik
