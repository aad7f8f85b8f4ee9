/*
 * Decides which values a graph can hold at the same time by carrying abstract states from the
 * entry through the nodes in one deterministic topological order. A state packs two interned list
 * ids: the flows that fan-outs opened and have not yet closed, and the gate choices taken. Gates
 * extend the choice list, fan-outs push a flow, converge nodes close each input's flow and keep
 * only states that all inputs share, and task and map-schema nodes pass states to next. Findings
 * go into the caller's issue list, and one work budget bounds the whole run.
 */
#include "core/graph/semantics/activity.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/internal_error.hpp"
#include "core/json_pointer.hpp"

namespace tovik {

namespace {

// A state is the pair (open flows, gate choices), each an interned persistent
// list named by a 32-bit id, packed into one word. Interning makes two lists
// equal exactly when their ids are equal:
// - a flow cell (parent, fan-out k, flow id) is only made while fan-out k is
//   visited, so one table per visit, keyed by parent and flow id, suffices;
// - a gate is visited once, after every gate whose choice a state arriving
//   there already carries (the order is topological and states only move
//   forward), so a choice map is built in one fixed order, never holds the
//   visited gate, and its cell (parent, gate k, target) is likewise only
//   made while gate k is visited. Nothing ever reads a choice back, so a
//   choice cell needs no storage beyond its id.
using State = std::uint64_t;
using ListId = std::uint32_t;
// Id 0 is the empty list of either kind, so the initial state, with nothing open and nothing
// chosen, is the word 0.
constexpr ListId kEmptyList = 0;
constexpr State kInitialState = 0;

// Flows take the high 32 bits and choices the low 32: flows 2 with choices 5 give
// 0x0000000200000005.
State make_state(ListId flows, ListId choices) { return (State{flows} << 32) | choices; }
ListId flows_of(State state) { return static_cast<ListId>(state >> 32); }
ListId choices_of(State state) { return static_cast<ListId>(state); }

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Insertion-ordered set of states. Small sets are searched in place; larger
// ones keep an open-addressing index beside the ordered list.
class StateSet {
public:
    const std::vector<State>& states() const { return states_; }
    std::size_t size() const { return states_.size(); }

    // Without an index the list is scanned. With one, probing runs from the hashed slot until the
    // state or a free slot appears, and the table is kept at most half full, so a free slot always
    // exists.
    bool contains(State state) const {
        if (slots_.empty()) {
            for (State member : states_) {
                if (member == state) return true;
            }
            return false;
        }
        for (std::size_t slot = mix(state) & mask(); ; slot = (slot + 1) & mask()) {
            if (slots_[slot] == kFree) return false;
            if (slots_[slot] == state) return true;
        }
    }

    void insert(State state) {
        if (contains(state)) return;
        states_.push_back(state);
        // The index takes the new state while it stays at most half full. Past that, or when an
        // unindexed set first exceeds eight states, it is rebuilt from the whole list, so the 33rd
        // state in 64 slots moves the set to 256 slots.
        if (!slots_.empty() && states_.size() * 2 <= slots_.size()) {
            place(state);
        } else if (states_.size() > kScanLimit) {
            rebuild();
        }
    }

    // The states must already be distinct, as converge_step's filtered list is; they skip insert's
    // duplicate check.
    void assign(std::vector<State> distinct_states) {
        release();
        states_ = std::move(distinct_states);
        if (states_.size() > kScanLimit) rebuild();
    }

    void release() {
        // Swapping with empty vectors gives back their storage, which clear would keep.
        std::vector<State>().swap(states_);
        std::vector<State>().swap(slots_);
    }

private:
    static constexpr std::size_t kScanLimit = 8;
    static constexpr State kFree = ~State{0};  // ids stay below 2^32 - 1, so no state is all ones

    std::size_t mask() const { return slots_.size() - 1; }

    void place(State state) {
        std::size_t slot = mix(state) & mask();
        while (slots_[slot] != kFree) slot = (slot + 1) & mask();
        slots_[slot] = state;
    }

    void rebuild() {
        // The capacity is the smallest power of two from 16 that is at least four times the count,
        // so probing can mask; 9 states give 64 slots.
        std::size_t capacity = 16;
        while (capacity < states_.size() * 4) capacity *= 2;
        slots_.assign(capacity, kFree);
        for (State member : states_) place(member);
    }

    std::vector<State> states_;
    std::vector<State> slots_;
};

struct PairHash {
    std::size_t operator()(const std::pair<ListId, std::size_t>& key) const noexcept {
        return mix((std::uint64_t{key.first} << 32) ^ mix(key.second));
    }
};

// One open flow over its enclosing list. flow_cells_ is indexed by list id, so a flow list is read
// by following parent down to 0.
struct FlowCell {
    ListId parent;
    std::string_view flow;
};

std::string node_path(std::size_t index) { return "/nodes/" + std::to_string(index); }

std::string_view kind_of(const JsonValue& node) {
    const std::string* type = node.find_string("type");
    return type == nullptr ? std::string_view{} : std::string_view{*type};
}

// Every unit of work makes at most one list cell, so this keeps every id below 2^32 - 1.
constexpr std::size_t kMostWork = (std::size_t{1} << 32) - 16;
static_assert(kActivityStateBudget <= kMostWork);

class ActivityAnalysis {
public:
    // The budget is capped at kMostWork. flow_cells_ starts with cell 0 standing for the empty
    // flow list, so new flow ids begin at 1.
    ActivityAnalysis(const JsonArray& nodes, const Adjacency& adjacency, const UniqueIdMap& unique_ids,
                     IssueList& issues, std::size_t budget)
        : nodes_(nodes), adjacency_(adjacency), unique_ids_(unique_ids), issues_(issues), budget_(std::min(budget, kMostWork)),
          sets_(nodes.size()), flow_cells_(1, FlowCell{kEmptyList, {}}) {}

    void run(std::size_t entry) {
        if (entry >= nodes_.size()) internal_stop("activity analysis met a node outside the node list");
        declare_flows();
        const std::vector<std::size_t> order = processing_order();
        const std::vector<std::size_t> release_order = release_schedule(order);
        // The initial state is placed without spending work.
        sets_[entry].insert(kInitialState);
        std::size_t released = 0;
        for (std::size_t position = 0; position < order.size(); ++position) {
            const std::size_t k = order[position];
            // A visit fails only when the budget runs out partway through a node. The analysis
            // then records one ACTIVITY_LIMIT issue at that node and stops, leaving later nodes
            // unvisited.
            if (!visit(k)) {
                issues_.push_back(new_issue("ACTIVITY_LIMIT", node_path(k) + "/id",
                                            "activity analysis exceeded its state budget"));
                return;
            }
            // A set is final once its node has been visited; it is dropped after its last reader.
            while (released < release_order.size() && last_reader_[release_order[released]] == position) {
                // release_order is sorted by last reader, so this pops exactly the nodes last read
                // at this position.
                sets_[release_order[released++]].release();
            }
        }
    }

private:
    // Spends one unit of work; false once the budget is exhausted.
    bool spend() { return ++work_ <= budget_; }

    // A unit is spent even when the state is already present, so the budget bounds offers, not
    // distinct states.
    bool offer(std::size_t node, State state) {
        if (!spend()) return false;
        sets_[node].insert(state);
        return true;
    }

    std::optional<std::size_t> resolve(const JsonValue& element, std::string_view member) const {
        const std::string* text = element.find_string(member);
        if (text == nullptr) return std::nullopt;
        auto found = unique_ids_.find(*text);
        if (found == unique_ids_.end()) return std::nullopt;
        return found->second;
    }

    const JsonArray* array_member(std::size_t k, std::string_view member) const {
        const JsonValue* value = nodes_[k].find(member);
        return value != nullptr && value->is_array() ? &value->as_array() : nullptr;
    }

    // Only a converge node whose inputs is an object counts, which also keeps release_schedule
    // from reading other nodes' inputs as sources.
    const JsonObject* converge_inputs(std::size_t c) const {
        if (kind_of(nodes_[c]) != "converge") return nullptr;
        const JsonValue* inputs = nodes_[c].find("inputs");
        return inputs != nullptr && inputs->is_object() ? &inputs->as_object() : nullptr;
    }

    // Any fan-out branch id counts as declared; converge inputs keyed by other texts are not
    // checked as flows. The views point into the node list's strings.
    void declare_flows() {
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            if (kind_of(nodes_[k]) != "fan-out") continue;
            const JsonArray* branches = array_member(k, "branches");
            if (branches == nullptr) continue;
            for (const JsonValue& branch : *branches) {
                if (const std::string* flow = branch.find_string("id")) declared_flows_.insert(*flow);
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
        // A min-heap of ready nodes makes the order deterministic: edges 0 to 2 and 1 to 2 give 0,
        // 1, 2, and the single edge 1 to 0 gives 1, 0.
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
        // A converge reads each source's set during its own visit, so that set must survive until
        // the converge's position.
        for (std::size_t position = 0; position < order.size(); ++position) {
            const JsonObject* inputs = converge_inputs(order[position]);
            if (inputs == nullptr) continue;
            for (const auto& member : *inputs) {
                const auto found = member.second.is_string() ? unique_ids_.find(member.second.as_string())
                                                             : unique_ids_.end();
                if (found != unique_ids_.end() && last_reader_[found->second] < position) {
                    last_reader_[found->second] = position;
                }
            }
        }
        // This is a counting sort by last reader, with ties in node index order. With order 0, 1,
        // 2 and node 0 a source of the converge at position 2, the last readers are 2, 1, 2 and
        // the schedule is 1, 0, 2.
        std::vector<std::size_t> count(order.size() + 1, 0);
        for (std::size_t node = 0; node < nodes_.size(); ++node) ++count[last_reader_[node] + 1];
        for (std::size_t position = 1; position < count.size(); ++position) count[position] += count[position - 1];
        std::vector<std::size_t> schedule(nodes_.size());
        for (std::size_t node = 0; node < nodes_.size(); ++node) schedule[count[last_reader_[node]]++] = node;
        return schedule;
    }

    bool visit(std::size_t k) {
        const JsonValue& node = nodes_[k];
        if (!node.is_object()) return true;
        const std::string_view kind = kind_of(node);
        // Any node other than fan-out, converge and raise-error that holds two different flow
        // lists can receive values from two open flows at once.
        if (kind != "fan-out" && kind != "converge" && kind != "raise-error" && has_two_flow_contexts(k)) {
            issues_.push_back(new_issue("GRAPH_IMPLICIT_JOIN", node_path(k) + "/id",
                                        "ordinary node may receive simultaneously active values"));
        }
        if (kind == "task" || kind == "map-schema") return propagate_states(k);
        if (kind == "deterministic-gate") return gate_step(k, "cases");
        if (kind == "randomised-gate") return gate_step(k, "routes");
        if (kind == "fan-out") return fan_out_step(k);
        if (kind == "converge") return converge_step(k);
        // raise-error and unknown kinds end here; their states go no further.
        return true;
    }

    // Lists are interned, so comparing ids is enough; an empty set gives false.
    bool has_two_flow_contexts(std::size_t k) const {
        const std::vector<State>& states = sets_[k].states();
        for (State state : states) {
            if (flows_of(state) != flows_of(states.front())) return true;
        }
        return false;
    }

    // Each element with a resolvable target gives every state the choice cell (its choices, this
    // gate, that target), and elements naming the same target share a cell through chosen.
    // Distinct targets get distinct ids, so states leaving by two outcomes of one gate never agree
    // at a converge.
    bool gate_step(std::size_t k, std::string_view member) {
        const JsonArray* elements = array_member(k, member);
        if (elements == nullptr) return true;
        std::unordered_map<std::pair<ListId, std::size_t>, ListId, PairHash> chosen;
        for (const JsonValue& element : *elements) {
            const std::optional<std::size_t> target = resolve(element, "target");
            if (!target) continue;
            const std::vector<State>& states = sets_[k].states();
            for (std::size_t n = 0, count = states.size(); n < count; ++n) {
                const State state = states[n];
                auto [cell, made] = chosen.try_emplace({choices_of(state), *target}, 0);
                // One counter serves all gates and starts from 1, leaving 0 as the empty choice
                // list.
                if (made) cell->second = ++choice_cells_;
                if (!offer(*target, make_state(flows_of(state), cell->second))) return false;
            }
        }
        return true;
    }

    // A branch needs a String id and a resolvable target. It opens its flow on each incoming flow
    // list and sends the state on with its choices unchanged.
    bool fan_out_step(std::size_t k) {
        const JsonArray* branches = array_member(k, "branches");
        if (branches == nullptr) return true;
        std::unordered_map<std::pair<ListId, std::size_t>, ListId, PairHash> opened;
        std::unordered_map<std::string_view, std::size_t> flow_numbers;
        for (const JsonValue& branch : *branches) {
            const std::string* flow = branch.find_string("id");
            const std::optional<std::size_t> target = resolve(branch, "target");
            if (flow == nullptr || !target) continue;
            // Flow texts are numbered per visit so the cell key is a number pair; branches
            // repeating an id share one cell per parent list.
            const std::size_t flow_number = flow_numbers.try_emplace(*flow, flow_numbers.size()).first->second;
            const std::vector<State>& states = sets_[k].states();
            for (std::size_t n = 0, count = states.size(); n < count; ++n) {
                const State state = states[n];
                auto [cell, made] = opened.try_emplace({flows_of(state), flow_number}, 0);
                if (made) {
                    cell->second = static_cast<ListId>(flow_cells_.size());
                    flow_cells_.push_back(FlowCell{flows_of(state), *flow});
                }
                if (!offer(*target, make_state(cell->second, choices_of(state)))) return false;
            }
        }
        return true;
    }

    // Each input whose source resolves yields its source's states with the input's flow closed,
    // and the node keeps the states every input yields. Example: a fan-out from state 0 with
    // branches a and b makes flow cells 1 (0, a) and 2 (0, b). Sources holding (1, 0) and (2, 0)
    // both yield (0, 0), so the set is {(0, 0)}; had only one source followed a gate, its choice
    // id would differ and the set would be empty.
    bool converge_step(std::size_t c) {
        const JsonObject* inputs = converge_inputs(c);
        if (inputs == nullptr) return true;
        const std::string inputs_path = node_path(c) + "/inputs";
        std::optional<std::vector<State>> running;
        for (const auto& [key, value] : *inputs) {
            if (!value.is_string()) continue;
            auto source = unique_ids_.find(value.as_string());
            if (source == unique_ids_.end()) continue;
            const bool declared = declared_flows_.count(key) != 0;
            StateSet arrivals;
            std::string input_path;
            for (State state : sets_[source->second].states()) {
                if (!spend()) return false;
                if (!declared) {
                    arrivals.insert(state);
                    continue;
                }
                const ListId flows = flows_of(state);
                // Only the innermost open flow can close: the state continues with that cell's
                // parent as its flow list.
                if (flows != kEmptyList && flow_cells_[flows].flow == key) {
                    arrivals.insert(make_state(flow_cells_[flows].parent, choices_of(state)));
                    continue;
                }
                // Otherwise the chain is walked, at one unit per cell, to tell a flow still open
                // further out from one not open at all. Each such state records its own issue.
                bool suspended = false;
                for (ListId cell = flows; cell != kEmptyList && !suspended; cell = flow_cells_[cell].parent) {
                    if (!spend()) return false;
                    suspended = flow_cells_[cell].flow == key;
                }
                if (input_path.empty()) input_path = child_pointer(inputs_path, key);
                issues_.push_back(new_issue("FLOW_INVALID", input_path,
                                            suspended ? "suspended parent flow cannot be consumed before child recombination"
                                                      : "flow is not active at the declared source"));
            }
            // The first counted input seeds running. Each later one keeps only the states it also
            // yields, in the first input's order.
            if (!running) {
                running = arrivals.states();
                continue;
            }
            std::vector<State> common;
            for (State state : *running) {
                if (arrivals.contains(state)) common.push_back(state);
            }
            running = std::move(common);
        }
        // If no input counted, or nothing is shared by all inputs, the node gets CONVERGE_ACTIVITY
        // and an empty set, so no state moves past it.
        if (!running || running->empty()) {
            issues_.push_back(new_issue("CONVERGE_ACTIVITY", inputs_path,
                                        "declared convergence inputs cannot all be active together"));
        }
        sets_[c].assign(running ? std::move(*running) : std::vector<State>{});
        return propagate_states(c);
    }

    // A converge node takes states only from its declared inputs, never through `next`.
    bool propagate_states(std::size_t k) {
        const std::optional<std::size_t> next = resolve(nodes_[k], "next");
        // States offered to a converge would be discarded when converge_step assigns its set, so
        // they are not sent and no budget is spent on them.
        if (!next || kind_of(nodes_[*next]) == "converge") return true;
        const std::vector<State>& states = sets_[k].states();
        for (std::size_t n = 0, count = states.size(); n < count; ++n) {
            if (!offer(*next, states[n])) return false;
        }
        return true;
    }

    const JsonArray& nodes_;
    const Adjacency& adjacency_;
    const UniqueIdMap& unique_ids_;
    IssueList& issues_;
    const std::size_t budget_;
    std::size_t work_ = 0;
    std::vector<StateSet> sets_;
    std::vector<FlowCell> flow_cells_;
    ListId choice_cells_ = 0;
    std::unordered_set<std::string_view> declared_flows_;
    // Per node, the order position of the last visit that reads its set.
    std::vector<std::size_t> last_reader_;
};

}  // namespace

// Each call builds a fresh analysis, so sets, cells and the work count never carry over between
// calls.
void analyse_activity(const JsonArray& nodes, const Adjacency& adjacency, const UniqueIdMap& unique_ids,
                      std::size_t entry, IssueList& issues, std::size_t state_budget) {
    ActivityAnalysis(nodes, adjacency, unique_ids, issues, state_budget).run(entry);
}

}  // namespace tovik
