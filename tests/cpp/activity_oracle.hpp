#pragma once
// The activity analysis over explicit state sets, one state per combination of
// open flows and gate choices: the reference the symbolic analysis is checked
// against, and its yardstick in the benchmark. Exponential in the number of
// gates passed one after another, so it stops at its state budget.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/pointer.hpp"
#include "core/json/text_map.hpp"

namespace tovik::explicit_activity {

// What the reference analysis reads of a node, from the facts of the walk.
struct OracleNode {
    bool is_object;
    NodeType type;
    const JsonString* id;
    const JsonString* next_text;
    const JsonArray* targets;
    const JsonObject* inputs;
};
using OracleNodes = std::vector<OracleNode>;

inline OracleNodes oracle_nodes(const GraphFacts& facts) {
    OracleNodes nodes;
    for (std::size_t k = 0; k < facts.nodes.size(); ++k) {
        const NodeViews views = node_views(facts, k);
        nodes.push_back(OracleNode{facts.nodes[k].is_object, facts.nodes[k].type, views.id, views.next_text,
                                   views.targets, views.inputs});
    }
    return nodes;
}

// The ids that exactly one node defines, looked up by their texts: the
// reference analysis resolves references as the rules state them, independent
// of the symbols the checks use.
class TextIds {
public:
    explicit TextIds(const OracleNodes& nodes) {
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k].id == nullptr) continue;
            auto [index, made] = ids_.try_emplace(*nodes[k].id, k);
            if (!made) *index = kSeveral;
        }
    }
    const std::size_t* find(std::string_view id) const {
        const std::size_t* index = ids_.find(id);
        return index == nullptr || *index == kSeveral ? nullptr : index;
    }

private:
    static constexpr std::size_t kSeveral = static_cast<std::size_t>(-1);
    TextMap<std::size_t> ids_;
};


// A state is the pair (open flows, gate choices), each an interned persistent
// list named by a 32-bit id, packed into one word. Interning makes two lists
// equal exactly when their ids are equal:
// - a flow cell (parent, fan-out k, flow id) is only made while fan-out k is
//   visited, once per distinct parent list and flow id of that visit;
// - a gate is visited once, after every gate whose choice a state arriving
//   there already carries (the order is topological and states only move
//   forward), so a choice map is built in one fixed order, never holds the
//   visited gate, and its cell (parent, gate k, target) is likewise only made
//   while gate k is visited, once per distinct parent map and target. Nothing
//   ever reads a choice back, so a choice cell needs no storage beyond its id.
using ActivityState = std::uint64_t;  // (flows id << 32) | choices id
using ListId = std::uint32_t;
inline constexpr ListId kEmptyList = 0;
inline constexpr ActivityState kInitialState = 0;

inline ActivityState make_state(ListId flows, ListId choices) { return (ActivityState{flows} << 32) | choices; }
inline ListId flows_of(ActivityState state) { return static_cast<ListId>(state >> 32); }
inline ListId choices_of(ActivityState state) { return static_cast<ListId>(state); }

// A visit makes at most as many list cells as it spends work, plus one block of
// at most as many cells as a set holds states; this keeps every id below 2^32 - 1.
inline constexpr std::size_t kMostWork = std::size_t{1} << 30;
inline constexpr std::size_t kExplicitBudget = 10'000'000;
static_assert(kExplicitBudget <= kMostWork);

using detail::mix;

// Open-addressing table of words, probed by a key drawn from each word; the
// all-ones word marks a free slot and is never stored (ids stay below 2^32 - 1,
// so neither a state nor a numbered list id is all ones).
template <class Key, Key (*key_of)(std::uint64_t)>
class WordTable {
public:
    bool empty() const { return count_ == 0; }

    // The stored word whose key is `key`, or none.
    std::optional<std::uint64_t> find(Key key) const {
        if (count_ == 0) return std::nullopt;
        for (std::size_t slot = mix(key) & mask();; slot = (slot + 1) & mask()) {
            if (slots_[slot] == kFree) return std::nullopt;
            if (key_of(slots_[slot]) == key) return slots_[slot];
        }
    }

    // Stores a word whose key is not yet present.
    void add(std::uint64_t word) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(word);
        ++count_;
    }

    void release() {
        std::vector<std::uint64_t>().swap(slots_);
        count_ = 0;
    }

private:
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    std::size_t mask() const { return slots_.size() - 1; }

    void place(std::uint64_t word) {
        std::size_t slot = mix(key_of(word)) & mask();
        while (slots_[slot] != kFree) slot = (slot + 1) & mask();
        slots_[slot] = word;
    }

    void grow() {
        std::vector<std::uint64_t> old;
        old.swap(slots_);
        slots_.assign(std::max<std::size_t>(16, old.size() * 2), kFree);
        for (std::uint64_t word : old) {
            if (word != kFree) place(word);
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

inline std::uint32_t upper_half(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
inline std::uint64_t whole(std::uint64_t word) { return word; }

// Numbered values: (value << 32) | number, found by value.
using NumberTable = WordTable<std::uint32_t, upper_half>;
// A set of whole states.
using StateTable = WordTable<ActivityState, whole>;

// Insertion-ordered set of states. Small sets are searched in place; larger
// ones keep a hash index beside the ordered list, brought up to date when a
// search needs it, so that states known to be new can be appended for free.
class StateSet {
public:
    const std::vector<ActivityState>& states() const { return states_; }
    bool empty() const { return states_.empty(); }

    bool contains(ActivityState state) const {
        if (states_.size() <= kScanLimit) return std::find(states_.begin(), states_.end(), state) != states_.end();
        for (; indexed_ < states_.size(); ++indexed_) index_.add(states_[indexed_]);
        return index_.find(state).has_value();
    }

    void insert(ActivityState state) {
        if (!contains(state)) states_.push_back(state);
    }

    // Adds a state that the caller knows the set does not hold.
    void append_new(ActivityState state) { states_.push_back(state); }

    // Takes over states known to be distinct.
    void assign(const std::vector<ActivityState>& distinct_states) {
        release();
        states_ = distinct_states;
    }

    void release() {
        std::vector<ActivityState>().swap(states_);
        index_.release();
        indexed_ = 0;
    }

    // Empties the set, keeping the room of its list for the next use.
    void clear() {
        states_.clear();
        index_.release();
        indexed_ = 0;
    }

private:
    static constexpr std::size_t kScanLimit = 8;

    std::vector<ActivityState> states_;
    mutable StateTable index_;
    mutable std::size_t indexed_ = 0;
};

// Numbers the distinct values of one part (flows or choices) of a node's
// states in order of first appearance, and gives each state the number of its
// value. Reused from visit to visit, so that small visits allocate nothing.
class PartNumbers {
public:
    void assign(const std::vector<ActivityState>& states, ListId (*part)(ActivityState), ListId (*other_part)(ActivityState)) {
        distinct_.clear();
        number_of_state_.clear();
        numbers_.release();
        // The states are distinct, so where they agree in the other part this part tells them apart.
        const bool other_agrees = std::all_of(states.begin(), states.end(), [&](ActivityState state) {
            return other_part(state) == other_part(states.front());
        });
        if (other_agrees) {
            for (std::size_t n = 0; n < states.size(); ++n) {
                distinct_.push_back(part(states[n]));
                number_of_state_.push_back(static_cast<ListId>(n));
            }
            return;
        }
        for (ActivityState state : states) number_of_state_.push_back(number_of(part(state)));
    }
    const std::vector<ListId>& distinct() const { return distinct_; }
    ListId number(std::size_t state_position) const { return number_of_state_[state_position]; }

private:
    static constexpr std::size_t kScanLimit = 8;

    ListId number_of(ListId value) {
        if (numbers_.empty()) {
            auto found = std::find(distinct_.begin(), distinct_.end(), value);
            if (found != distinct_.end()) return static_cast<ListId>(found - distinct_.begin());
        } else if (const std::optional<std::uint64_t> known = numbers_.find(value)) {
            return static_cast<ListId>(*known);
        }
        const auto number = static_cast<ListId>(distinct_.size());
        distinct_.push_back(value);
        if (!numbers_.empty()) {
            numbers_.add((std::uint64_t{value} << 32) | number);
        } else if (distinct_.size() > kScanLimit) {
            for (std::size_t n = 0; n < distinct_.size(); ++n) numbers_.add((std::uint64_t{distinct_[n]} << 32) | n);
        }
        return number;
    }

    std::vector<ListId> distinct_;
    std::vector<ListId> number_of_state_;
    NumberTable numbers_;
};

struct FlowCell {
    ListId parent;
    std::string_view flow;
};

class ActivityAnalysis {
public:
    ActivityAnalysis(const OracleNodes& nodes, const Adjacency& adjacency, const TextIds& unique_ids,
                     IssueList& issues, std::size_t budget)
        : nodes_(nodes), adjacency_(adjacency), unique_ids_(unique_ids), issues_(issues),
          budget_(std::min(budget, kMostWork)), sets_(nodes.size()), flow_cells_(1, FlowCell{kEmptyList, {}}),
          target_visit_(nodes.size(), 0), target_base_(nodes.size(), 0) {}

    void run(std::size_t entry) {
        if (entry >= nodes_.size()) internal_stop("activity analysis met a node outside the node list");
        declare_flows();
        const std::vector<std::size_t> order = processing_order();
        const std::vector<std::size_t> release_order = release_schedule(order);
        sets_[entry].insert(kInitialState);
        std::size_t released = 0;
        for (std::size_t position = 0; position < order.size(); ++position) {
            const std::size_t k = order[position];
            if (!visit(k)) {
                issues_.push_back(new_issue(IssueCode::ActivityLimit, node_path(k) + "/id",
                                            "activity analysis exceeded its state budget"));
                return;
            }
            // A set is final once its node has been visited; it is dropped after its last reader.
            while (released < release_order.size() && last_reader_[release_order[released]] == position) {
                sets_[release_order[released++]].release();
            }
        }
    }

private:
    // Spends one unit of work; false once the budget is exhausted.
    bool spend() { return ++work_ <= budget_; }

    // Adds a state to a node's set; `known_new` when the set cannot hold it yet.
    bool offer(std::size_t node, ActivityState state, bool known_new = false) {
        if (!spend()) return false;
        if (known_new) {
            sets_[node].append_new(state);
        } else {
            sets_[node].insert(state);
        }
        return true;
    }

    const std::size_t* resolve(const JsonString* text) const {
        return text == nullptr ? nullptr : unique_ids_.find(*text);
    }

    void declare_flows() {
        for (const OracleNode& node : nodes_) {
            if (node.type != NodeType::FanOut || node.targets == nullptr) continue;
            for (const JsonValue& branch : *node.targets) {
                if (const JsonString* flow = branch.find_string("id")) declared_flows_.try_emplace(*flow);
            }
        }
    }

    // Kahn's method, always taking the smallest ready index.
    std::vector<std::size_t> processing_order() const {
        std::vector<std::size_t> in_degree(nodes_.size(), 0);
        for (const auto& successors : adjacency_) {
            for (std::size_t successor : successors) {
                if (successor >= nodes_.size()) internal_stop("activity analysis met a node outside the node list");
                ++in_degree[successor];
            }
        }
        std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            if (in_degree[k] == 0) ready.push(k);
        }
        std::vector<std::size_t> order;
        order.reserve(nodes_.size());
        while (!ready.empty()) {
            const std::size_t k = ready.top();
            ready.pop();
            order.push_back(k);
            for (std::size_t successor : adjacency_[k]) {
                if (--in_degree[successor] == 0) ready.push(successor);
            }
        }
        return order;
    }

    // Nodes by the position of the last visit that reads their set: their own,
    // or that of a later converge node that names them as a source.
    std::vector<std::size_t> release_schedule(const std::vector<std::size_t>& order) {
        last_reader_.assign(nodes_.size(), 0);
        for (std::size_t position = 0; position < order.size(); ++position) last_reader_[order[position]] = position;
        for (std::size_t position = 0; position < order.size(); ++position) {
            const JsonObject* inputs = nodes_[order[position]].inputs;
            if (inputs == nullptr) continue;
            for (const auto& member : *inputs) {
                const std::size_t* source = member.second.is_string() ? unique_ids_.find(member.second.as_string()) : nullptr;
                if (source != nullptr && last_reader_[*source] < position) last_reader_[*source] = position;
            }
        }
        std::vector<std::size_t> count(order.size() + 1, 0);
        for (std::size_t node = 0; node < nodes_.size(); ++node) ++count[last_reader_[node] + 1];
        for (std::size_t position = 1; position < count.size(); ++position) count[position] += count[position - 1];
        std::vector<std::size_t> schedule(nodes_.size());
        for (std::size_t node = 0; node < nodes_.size(); ++node) schedule[count[last_reader_[node]]++] = node;
        return schedule;
    }

    bool visit(std::size_t k) {
        const OracleNode& node = nodes_[k];
        if (!node.is_object) return true;
        const bool joins_freely =
            node.type == NodeType::FanOut || node.type == NodeType::Converge || node.type == NodeType::RaiseError;
        if (!joins_freely && has_two_flow_contexts(k)) {
            issues_.push_back(new_issue(IssueCode::GraphImplicitJoin, node_path(k) + "/id",
                                        "ordinary node may receive simultaneously active values"));
        }
        switch (node.type) {
            case NodeType::Task:
            case NodeType::MapSchema: return propagate_states(k);
            case NodeType::DeterministicGate:
            case NodeType::RandomisedGate: return gate_step(k);
            case NodeType::FanOut: return fan_out_step(k);
            case NodeType::Converge: return converge_step(k);
            default: return true;
        }
    }

    bool has_two_flow_contexts(std::size_t k) const {
        const std::vector<ActivityState>& states = sets_[k].states();
        for (ActivityState state : states) {
            if (flows_of(state) != flows_of(states.front())) return true;
        }
        return false;
    }

    // Every state takes the choice of each resolvable target in turn.
    bool gate_step(std::size_t k) {
        if (nodes_[k].targets == nullptr) return true;
        const std::vector<ActivityState>& states = sets_[k].states();
        PartNumbers& parents = parts_;
        parents.assign(states, choices_of, flows_of);
        ++gate_visits_;
        for (const JsonValue& element : *nodes_[k].targets) {
            const std::size_t* target = resolve(element.find_string("target"));
            if (target == nullptr) continue;
            // One block of choice cells per target, one cell per distinct parent map;
            // a target named twice reuses its block.
            // Distinct states give distinct offers, so a target that had no state before this first offer takes them unchecked.
            bool fresh = false;
            if (target_visit_[*target] != gate_visits_) {
                target_visit_[*target] = gate_visits_;
                target_base_[*target] = choice_cells_ + 1;
                choice_cells_ += static_cast<ListId>(parents.distinct().size());
                fresh = sets_[*target].empty();
            }
            const ListId base = target_base_[*target];
            for (std::size_t n = 0, count = states.size(); n < count; ++n) {
                if (!offer(*target, make_state(flows_of(states[n]), base + parents.number(n)), fresh)) return false;
            }
        }
        return true;
    }

    // Every state opens the flow of each branch in turn.
    bool fan_out_step(std::size_t k) {
        if (nodes_[k].targets == nullptr) return true;
        const std::vector<ActivityState>& states = sets_[k].states();
        PartNumbers& parents = parts_;
        parents.assign(states, flows_of, choices_of);
        TextMap<ListId>& flow_bases = flow_bases_;  // flow id -> first of its block of cells, one per distinct parent list
        flow_bases.clear();
        for (const JsonValue& branch : *nodes_[k].targets) {
            const JsonString* flow = branch.find_string("id");
            const std::size_t* target = resolve(branch.find_string("target"));
            if (flow == nullptr || target == nullptr) continue;
            auto [base, made] = flow_bases.try_emplace(*flow, static_cast<ListId>(flow_cells_.size()));
            if (made) {
                for (ListId parent : parents.distinct()) flow_cells_.push_back(FlowCell{parent, *flow});
            }
            for (std::size_t n = 0, count = states.size(); n < count; ++n) {
                if (!offer(*target, make_state(*base + parents.number(n), choices_of(states[n])))) return false;
            }
        }
        return true;
    }

    bool converge_step(std::size_t c) {
        const JsonObject* inputs = nodes_[c].inputs;
        if (inputs == nullptr) return true;
        bool resolved_any = false;
        for (const auto& [key, value] : *inputs) {
            const std::size_t* source = value.is_string() ? unique_ids_.find(value.as_string()) : nullptr;
            if (source == nullptr) continue;
            const bool declared = declared_flows_.contains(key);
            StateSet& arrivals = arrivals_;
            arrivals.clear();
            // Every offending state is dropped, but only the first one is reported: the
            // issue order keeps one FLOW_INVALID per input, the first appended, and
            // one issue per state would let a small specification fill the memory.
            bool reported = false;
            for (ActivityState state : sets_[*source].states()) {
                if (!spend()) return false;
                if (!declared) {
                    arrivals.insert(state);
                    continue;
                }
                const ListId flows = flows_of(state);
                if (flows != kEmptyList && flow_cells_[flows].flow == key) {
                    arrivals.insert(make_state(flow_cells_[flows].parent, choices_of(state)));
                    continue;
                }
                if (reported) continue;
                reported = true;
                bool suspended = false;
                for (ListId cell = flows; cell != kEmptyList && !suspended; cell = flow_cells_[cell].parent) {
                    if (!spend()) return false;
                    suspended = flow_cells_[cell].flow == key;
                }
                issues_.push_back(new_issue(IssueCode::FlowInvalid, child_pointer(node_path(c) + "/inputs", key),
                                            suspended ? "suspended parent flow cannot be consumed before child recombination"
                                                      : "flow is not active at the declared source"));
            }
            // The running result: the states every input so far has received, in the first input's order.
            if (!resolved_any) {
                resolved_any = true;
                running_ = arrivals.states();
                continue;
            }
            common_.clear();
            for (ActivityState state : running_) {
                if (arrivals.contains(state)) common_.push_back(state);
            }
            running_.swap(common_);
        }
        if (!resolved_any) running_.clear();
        if (running_.empty()) {
            issues_.push_back(new_issue(IssueCode::ConvergeActivity, node_path(c) + "/inputs",
                                        "declared convergence inputs cannot all be active together"));
        }
        sets_[c].assign(running_);
        return propagate_states(c);
    }

    // A converge node takes states only from its declared inputs, never through `next`.
    bool propagate_states(std::size_t k) {
        const std::size_t* next = resolve(nodes_[k].next_text);
        if (next == nullptr || nodes_[*next].type == NodeType::Converge) return true;
        const std::vector<ActivityState>& states = sets_[k].states();
        const bool fresh = sets_[*next].empty();
        for (std::size_t n = 0, count = states.size(); n < count; ++n) {
            if (!offer(*next, states[n], fresh)) return false;
        }
        return true;
    }

    const OracleNodes& nodes_;
    const Adjacency& adjacency_;
    const TextIds& unique_ids_;
    IssueList& issues_;
    const std::size_t budget_;
    std::size_t work_ = 0;
    std::vector<StateSet> sets_;
    std::vector<FlowCell> flow_cells_;
    ListId choice_cells_ = 0;
    std::uint32_t gate_visits_ = 0;
    std::vector<std::uint32_t> target_visit_;  // the gate visit that last gave the node a block
    std::vector<ListId> target_base_;
    TextMap<bool> declared_flows_;
    std::vector<std::size_t> last_reader_;
    // Scratch space of the visits, kept from one visit to the next.
    PartNumbers parts_;
    TextMap<ListId> flow_bases_;
    StateSet arrivals_;
    std::vector<ActivityState> running_;
    std::vector<ActivityState> common_;
};

}  // namespace tovik::explicit_activity

namespace tovik::testing_support {

// Units of work: one per state offered to a node's set or to a convergence
// input, and one per open flow examined at a convergence input.
// The nodes' facts and their successors as check_semantics finds them.
inline void analyse_activity_explicitly(const GraphFacts& facts, const Adjacency& adjacency, std::size_t entry,
                                        IssueList& issues,
                                        std::size_t state_budget = explicit_activity::kExplicitBudget) {
    const explicit_activity::OracleNodes nodes = explicit_activity::oracle_nodes(facts);
    const explicit_activity::TextIds ids(nodes);
    explicit_activity::ActivityAnalysis(nodes, adjacency, ids, issues, state_budget).run(entry);
}

}  // namespace tovik::testing_support
