/*
 * Runs the semantic checks on a specification's "nodes" array in a fixed order, appending issues
 * with JSON-pointer paths. Node ids are defined first, and fan-out flow ids are then declared
 * against them; only ids defined exactly once enter the unique map, which every later lookup uses.
 * References made through next and through gate and fan-out targets become adjacency edges. Entry
 * and output are resolved and tested for eligibility, and the per-node gate and flow checks
 * follow. The graph searches for unreachable nodes, cycles and dead ends run only when entry and
 * output resolved and every reference, convergence sources included, resolved, and activity
 * analysis runs only after those searches find no cycle.
 */
#include "core/graph/semantics/mod.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/graph/semantics/activity.hpp"
#include "core/graph/semantics/gate_validation.hpp"
#include "core/json_pointer.hpp"
#include "core/structural_fields.hpp"

namespace tovik {

namespace {

// Used both for edge references and for convergence sources. Ids defined more than once are absent
// from the unique map, so they count as missing here too.
constexpr std::string_view kMissingReference = "node reference is missing or ambiguous";

// Where an id text is defined: its first node and how many nodes define it.
struct IdDefinition {
    // Index of the first node that defines the id; count is the number of nodes that define it.
    std::size_t first;
    std::size_t count;
};
using IdDefinitions = std::unordered_map<std::string_view, IdDefinition>;

std::string node_path(std::size_t index) { return "/nodes/" + std::to_string(index); }

std::string element_path(std::size_t node, std::string_view member, std::size_t element) {
    std::string path = node_path(node);
    path += '/';
    path += member;
    path += '/';
    path += std::to_string(element);
    return path;
}

// "GWALL" and any text that is not an identifier are not node references, so they are neither
// resolved nor reported missing.
bool is_node_reference(std::string_view text) { return text != "GWALL" && is_identifier(text); }

// The member of a node type that lists its targets, or empty for types without targets.
std::string_view target_list_member(const std::string* type) {
    if (type == nullptr) return {};
    if (*type == "randomised-gate") return "routes";
    if (*type == "deterministic-gate") return "cases";
    if (*type == "fan-out") return "branches";
    return {};
}

// flag points to a bool member such as &NodeTypeTraits::entry_eligible. The result is false when
// the node has no String type or node_type_traits knows no such type.
bool has_traits(const JsonValue& node, bool NodeTypeTraits::*flag) {
    const std::string* type = node.find_string("type");
    if (type == nullptr) return false;
    const std::optional<NodeTypeTraits> traits = node_type_traits(*type);
    return traits.has_value() && (*traits).*flag;
}

// The result is empty when id is absent; in cycle ranking such a node sorts before any node with a
// non-empty id.
std::string_view id_text(const JsonValue& node) {
    const std::string* id = node.find_string("id");
    return id == nullptr ? std::string_view{} : std::string_view{*id};
}

// Step 1 and 2: every id definition after the first collides.
IdDefinitions define_ids(const JsonArray& nodes, IssueList& issues) {
    IdDefinitions definitions;
    definitions.reserve(nodes.size());
    // Only String ids that are node references are defined. try_emplace keeps the first index
    // while count rises with each definition, so id "a" at nodes 2, 5 and 7 gives {2, 3}, with
    // issues at /nodes/5/id and /nodes/7/id.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const std::string* id = nodes[k].find_string("id");
        if (id == nullptr || !is_node_reference(*id)) continue;
        auto [entry, inserted] = definitions.try_emplace(*id, IdDefinition{k, 0});
        if (++entry->second.count > 1) {
            issues.push_back(new_issue("ID_COLLISION", node_path(k) + "/id",
                                       "node identifier collides with an earlier definition"));
        }
    }
    return definitions;
}

// Step 3: fan-out flow ids live in the same namespace as node ids.
FlowDeclarations declare_flows(const JsonArray& nodes, const IdDefinitions& definitions, IssueList& issues) {
    FlowDeclarations flows;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string* type = nodes[i].find_string("type");
        if (type == nullptr || *type != "fan-out") continue;
        const JsonValue* branches = nodes[i].find("branches");
        if (branches == nullptr || !branches->is_array()) continue;
        const JsonArray& elements = branches->as_array();
        for (std::size_t j = 0; j < elements.size(); ++j) {
            const std::string* flow = elements[j].find_string("id");
            if (flow == nullptr) continue;
            std::string path = element_path(i, "branches", j) + "/id";
            // A flow id equal to any node id, even one defined more than once, is reported and not
            // declared.
            if (definitions.count(*flow) != 0) {
                issues.push_back(new_issue("ID_COLLISION", std::move(path), "flow identifier collides in the graph namespace"));
                continue;
            }
            // A repeated flow id keeps the path of its latest declaration. The path is copied into
            // the map before it is moved into the issue.
            auto [entry, inserted] = flows.try_emplace(*flow, path);
            if (!inserted) {
                entry->second = path;
                issues.push_back(new_issue("ID_COLLISION", std::move(path), "flow identifier collides in the graph namespace"));
            }
        }
    }
    return flows;
}

// Step 5: resolve every next and target; only resolved references become edges.
Adjacency resolve_references(const JsonArray& nodes, const UniqueIdMap& unique, bool& references_complete,
                             IssueList& issues) {
    // One row per node; a non-Object node keeps an empty row. A row can list the same successor
    // more than once when next and a target name the same node.
    Adjacency adjacency(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const JsonValue& node = nodes[i];
        if (!node.is_object()) continue;
        // make_path builds the path only when an issue is recorded. A node-reference text that is
        // not uniquely defined clears references_complete; any other unresolved text yields
        // neither an edge nor an issue.
        auto resolve = [&](const std::string& text, auto make_path) {
            auto found = unique.find(text);
            if (found != unique.end()) {
                adjacency[i].push_back(found->second);
            } else if (is_node_reference(text)) {
                issues.push_back(new_issue("REFERENCE_MISSING", make_path(), kMissingReference));
                references_complete = false;
            }
        };
        if (const std::string* next = node.find_string("next")) {
            resolve(*next, [&] { return node_path(i) + "/next"; });
        }
        const std::string_view member = target_list_member(node.find_string("type"));
        if (member.empty()) continue;
        const JsonValue* list = node.find(member);
        if (list == nullptr || !list->is_array()) continue;
        const JsonArray& elements = list->as_array();
        for (std::size_t j = 0; j < elements.size(); ++j) {
            if (const std::string* target = elements[j].find_string("target")) {
                resolve(*target, [&] { return element_path(i, member, j) + "/target"; });
            }
        }
    }
    return adjacency;
}

// A convergence source is no edge, but the compiled graph needs it to name a node.
// A source naming an id defined more than once already draws ID_COLLISION.
bool report_missing_sources(const JsonArray& nodes, const IdDefinitions& definitions, IssueList& issues) {
    bool missing = false;
    for (std::size_t c = 0; c < nodes.size(); ++c) {
        const std::string* type = nodes[c].find_string("type");
        if (type == nullptr || *type != "converge") continue;
        const JsonValue* inputs = nodes[c].find("inputs");
        if (inputs == nullptr || !inputs->is_object()) continue;
        for (const auto& [key, value] : inputs->as_object()) {
            if (!value.is_string()) continue;
            const std::string& source = value.as_string();
            if (!is_node_reference(source) || definitions.count(source) != 0) continue;
            issues.push_back(new_issue("REFERENCE_MISSING", child_pointer(node_path(c) + "/inputs", key),
                                       kMissingReference));
            missing = true;
        }
    }
    return missing;
}

// Step 6: the index that a top-level name resolves to, or none with an issue.
std::optional<std::size_t> resolve_name(const JsonValue& specification, std::string_view member,
                                        const UniqueIdMap& unique, std::string_view code,
                                        std::string_view message, IssueList& issues) {
    // An absent member yields no index and no issue. A non-String value, or a text that does not
    // define exactly one node, draws the given code at "/entry" or "/output".
    const JsonValue* name = specification.find(member);
    if (name == nullptr) return std::nullopt;
    if (name->is_string()) {
        auto found = unique.find(name->as_string());
        if (found != unique.end()) return found->second;
    }
    std::string path = "/";
    path += member;
    issues.push_back(new_issue(code, std::move(path), message));
    return std::nullopt;
}

// Steps 11 to 13; true when a cycle was found.
bool search_graph(const JsonArray& nodes, const Adjacency& adjacency, std::size_t entry, std::size_t output,
                  IssueList& issues) {
    // Every node not reached from entry is reported at its /id path, including nodes that are not
    // Objects.
    const std::vector<bool> reached = reachable_from(adjacency, {entry});
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!reached[k]) {
            issues.push_back(new_issue("GRAPH_UNREACHABLE", node_path(k) + "/id", "node is unreachable from entry"));
        }
    }

    bool cyclic_graph = false;
    for (const std::vector<std::size_t>& component : strongly_connected_components(adjacency)) {
        // A component of one node is a cycle only when the node has an edge to itself.
        bool cyclic = component.size() > 1;
        if (!cyclic) {
            const std::size_t u = component.front();
            for (std::size_t successor : adjacency[u]) cyclic = cyclic || successor == u;
        }
        if (!cyclic) continue;
        cyclic_graph = true;
        // Each cyclic component is reported once, at the member whose id text sorts smallest byte
        // by byte; when texts are equal, the member that comes first in the component order is
        // kept.
        std::size_t smallest = component.front();
        for (std::size_t member : component) {
            if (id_text(nodes[member]) < id_text(nodes[smallest])) smallest = member;
        }
        issues.push_back(new_issue("GRAPH_CYCLE", node_path(smallest) + "/id", "workflow graph contains a cycle"));
    }

    // The successful ends are the output and every raise-error node. A reached node that cannot
    // reach any of them is a dead end, which is found by searching the reversed edges; unreached
    // nodes, already reported, are not reported again.
    std::vector<std::size_t> ends{output};
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const std::string* type = nodes[k].find_string("type");
        if (type != nullptr && *type == "raise-error") ends.push_back(k);
    }
    const std::vector<bool> finishing = reachable_from(transpose(adjacency), ends);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (reached[k] && !finishing[k]) {
            issues.push_back(new_issue("GRAPH_DEAD_END", node_path(k) + "/id", "successful path cannot reach output"));
        }
    }
    return cyclic_graph;
}

}  // namespace

void check_semantics(const JsonValue& specification, IssueList& issues) {
    // Runs every check with the default activity budget, kActivityStateBudget.
    check_semantics(specification, issues, kActivityStateBudget);
}

void check_semantics(const JsonValue& specification, IssueList& issues, std::size_t activity_budget) {
    const JsonValue* nodes_value = specification.find("nodes");
    // Without a nodes Array, nothing is checked and no issue is added.
    if (nodes_value == nullptr || !nodes_value->is_array()) return;
    const JsonArray& nodes = nodes_value->as_array();

    const IdDefinitions definitions = define_ids(nodes, issues);
    const FlowDeclarations flows = declare_flows(nodes, definitions, issues);
    UniqueIdMap unique;
    // Holds only ids defined exactly once, each mapped to its single node.
    unique.reserve(definitions.size());
    for (const auto& [id, definition] : definitions) {
        if (definition.count == 1) unique.emplace(id, definition.first);
    }

    bool references_complete = true;
    const Adjacency adjacency = resolve_references(nodes, unique, references_complete, issues);

    const std::optional<std::size_t> entry =
        resolve_name(specification, "entry", unique, "ENTRY_INVALID", "entry does not name exactly one node", issues);
    const std::optional<std::size_t> output = resolve_name(specification, "output", unique, "OUTPUT_INVALID",
                                                           "output does not name exactly one node", issues);
    // Eligibility is tested only for a name that resolved; an unresolved name was reported by
    // resolve_name.
    if (entry && !has_traits(nodes[*entry], &NodeTypeTraits::entry_eligible)) {
        issues.push_back(new_issue("ENTRY_INVALID", "/entry", "node type is not eligible as entry"));
    }
    if (output) {
        if (!has_traits(nodes[*output], &NodeTypeTraits::output_eligible)) {
            issues.push_back(new_issue("OUTPUT_INVALID", "/output", "node type is not eligible as output"));
        }
        // Any next member, whatever its value, counts as an outgoing edge on the output node.
        if (nodes[*output].find("next") != nullptr) {
            issues.push_back(new_issue("OUTPUT_INVALID", node_path(*output) + "/next",
                                       "output node must not have an outgoing edge"));
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The output node is exempt from requires_next.
        if (output && *output == i) continue;
        if (has_traits(nodes[i], &NodeTypeTraits::requires_next) && nodes[i].find("next") == nullptr) {
            issues.push_back(new_issue("GRAPH_DEAD_END", node_path(i), "non-output node requires next"));
        }
    }

    check_gates_and_flows(nodes, unique, flows, references_complete, issues);
    // A missing convergence source is a missing reference like any other: the
    // searches below, like the flow checks above, assume that every reference resolved.
    if (report_missing_sources(nodes, definitions, issues)) references_complete = false;

    // Each search needs entry, output and every edge resolved.
    if (!entry || !output || !references_complete) return;
    // When a cycle is found, activity analysis does not run.
    if (search_graph(nodes, adjacency, *entry, *output, issues)) return;
    analyse_activity(nodes, adjacency, unique, *entry, issues, activity_budget);
}

}  // namespace tovik
