#include "core/assessment/internal/semantics/activity.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/assessment/internal/semantics/choice_diagram.hpp"
#include "core/assessment/internal/semantics/node_paths.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/pointer.hpp"
#include "core/json/text_map.hpp"

namespace tovik {

namespace {

// A list of open flows, interned as a persistent list named by its id, so that
// two lists are equal exactly when their ids are. A cell (parent, fan-out k,
// flow id) is only made while fan-out k is visited, once per distinct parent
// list and flow id of that visit.
using ListId = std::uint32_t;
constexpr ListId kNoFlows = 0;

struct FlowCell {
    ListId parent;
    std::uint32_t fan_out;
    Symbol flow;
};

// Ids stay below 2^32 - 1: a visit makes at most as many cells as it spends
// units, and the units never pass this ceiling by more than one visit's share.
constexpr std::size_t kMostWork = std::size_t{1} << 30;
static_assert(kActivityStateBudget <= kMostWork / 4);

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The states of one node: every distinct list of open flows with the family of
// choice maps that come with it, lists in order of first arrival.
struct FlowEntry {
    ListId flows;
    Family maps;
};

// The states of one node, entries in order. Most sets hold one entry, kept in
// place; what few sets need lives apart, behind one pointer, so that a set
// costs 16 bytes and no allocation. A held entry never has kNoMaps, so the
// entry in place tells whether there is one; from two on, all of them are
// kept apart.
class ActivitySet {
public:
    std::span<const FlowEntry> entries() const {
        if (spilled()) return std::span<const FlowEntry>(extra_->more);
        return std::span<const FlowEntry>(&first_, first_.maps == kNoMaps ? 0 : 1);
    }
    bool empty() const { return !spilled() && first_.maps == kNoMaps; }

    const FlowEntry* find(ListId flows) const {
        const std::optional<std::size_t> at = position(flows);
        return at ? &entry(*at) : nullptr;
    }

    // Adds the maps to those held with `flows`. Maps for a list already held
    // wait until the set is settled.
    void add(ListId flows, Family maps) {
        if (maps == kNoMaps) return;
        if (const std::optional<std::size_t> at = position(flows)) {
            more().waiting.push_back(Waiting{static_cast<std::uint32_t>(*at), maps});
        } else {
            push_back(FlowEntry{flows, maps});
        }
    }

    // Unites the waiting maps with those of their lists in the order of their
    // top items, lowest first, so that each family goes on top of those united
    // before it: one node receiving many families whose top items arrive in
    // falling order then costs no more than sorting them, not a walk down all
    // the families united so far for each new one.
    // True when there was anything to unite.
    bool settle(ChoiceDiagram& diagram) {
        if (!extra_ || extra_->waiting.empty()) return false;
        std::vector<Waiting>& waiting_ = extra_->waiting;
        std::stable_sort(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) { return a.entry < b.entry; });
        std::vector<Family> families;
        for (std::size_t from = 0; from < waiting_.size();) {
            const std::uint32_t at = waiting_[from].entry;
            families.assign(1, entry(at).maps);
            for (; from < waiting_.size() && waiting_[from].entry == at; ++from) families.push_back(waiting_[from].maps);
            std::stable_sort(families.begin(), families.end(),
                             [&](Family a, Family b) { return diagram.top(a) < diagram.top(b); });
            Family united = families.front();
            for (std::size_t k = 1; k < families.size(); ++k) united = diagram.unite(united, families[k]);
            entry(at).maps = united;
        }
        std::vector<Waiting>().swap(waiting_);
        return true;
    }

    // Adds an entry for a list the set does not hold yet.
    void append_new(ListId flows, Family maps) { push_back(FlowEntry{flows, maps}); }

    std::uint64_t state_count(const ChoiceDiagram& diagram) const {
        std::uint64_t count = 0;
        for (const FlowEntry& held : entries()) count = saturating_sum(count, diagram.size(held.maps));
        return count;
    }

    void assign(const ActivitySet& other) {
        clear();
        if (other.spilled()) {
            more().more = other.extra_->more;
        } else {
            first_ = other.first_;
        }
    }
    void swap(ActivitySet& other) {
        std::swap(first_, other.first_);
        extra_.swap(other.extra_);
    }
    void clear() {
        first_ = FlowEntry{};
        if (extra_) {
            extra_->more.clear();
            extra_->waiting.clear();
            extra_->slots.clear();
            extra_->indexed = 0;
        }
    }
    void release() {
        first_ = FlowEntry{};
        extra_.reset();
    }

private:
    static constexpr std::size_t kScanLimit = 8;
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};

    bool spilled() const { return extra_ && !extra_->more.empty(); }
    FlowEntry& entry(std::size_t at) { return spilled() ? extra_->more[at] : first_; }
    const FlowEntry& entry(std::size_t at) const { return spilled() ? extra_->more[at] : first_; }

    void push_back(FlowEntry added) {
        if (spilled()) {
            extra_->more.push_back(added);
        } else if (first_.maps == kNoMaps) {
            first_ = added;
        } else {
            std::vector<FlowEntry>& more_entries = more().more;
            more_entries.push_back(first_);
            more_entries.push_back(added);
            first_ = FlowEntry{};
        }
    }

    // Small sets are searched in place; larger ones keep an index of
    // (flows << 32 | position) words, brought up to date when searched.
    std::optional<std::size_t> position(ListId flows) const {
        const std::span<const FlowEntry> held = entries();
        if (held.size() <= kScanLimit) {
            for (std::size_t at = 0; at < held.size(); ++at) {
                if (held[at].flows == flows) return at;
            }
            return std::nullopt;
        }
        Extra& extra = more();
        for (; extra.indexed < held.size(); ++extra.indexed) place(extra, extra.indexed);
        const std::vector<std::uint64_t>& slots = extra.slots;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t slot = detail::mix(flows) & mask; slots[slot] != kFree; slot = (slot + 1) & mask) {
            if (static_cast<ListId>(slots[slot] >> 32) == flows) return static_cast<std::uint32_t>(slots[slot]);
        }
        return std::nullopt;
    }

    struct Waiting {
        std::uint32_t entry;
        Family maps;
    };
    // What few sets need: every entry once there are two, maps waiting to be
    // united, and the index of a large set.
    struct Extra {
        std::vector<FlowEntry> more;
        std::vector<Waiting> waiting;
        std::vector<std::uint64_t> slots;
        std::size_t indexed = 0;
    };
    Extra& more() const {
        if (!extra_) extra_ = std::make_unique<Extra>();
        return *extra_;
    }

    void place(Extra& extra, std::size_t at) const {
        if ((at + 1) * 2 > extra.slots.size()) {
            extra.slots.assign(std::max<std::size_t>(32, extra.slots.size() * 2), kFree);
            for (std::size_t earlier = 0; earlier < at; ++earlier) insert(extra, earlier);
        }
        insert(extra, at);
    }
    void insert(Extra& extra, std::size_t at) const {
        std::vector<std::uint64_t>& slots = extra.slots;
        const std::size_t mask = slots.size() - 1;
        std::size_t slot = detail::mix(entry(at).flows) & mask;
        while (slots[slot] != kFree) slot = (slot + 1) & mask;
        slots[slot] = (std::uint64_t{entry(at).flows} << 32) | at;
    }

    FlowEntry first_{};  // the entry, while there is at most one
    mutable std::unique_ptr<Extra> extra_;
};
static_assert(sizeof(ActivitySet) <= 16);

// Offending states of one convergence input: a list of open flows, its maps,
// and whether the input's flow is open in it below the innermost one.
struct Offending {
    ListId flows;
    Family maps;
    bool suspended;
};

constexpr std::string_view kSuspended = "suspended parent flow cannot be consumed before child recombination";
constexpr std::string_view kNotActive = "flow is not active at the declared source";

class ActivityAnalysis {
public:
    ActivityAnalysis(const GraphFacts& facts, const ResolvedLinks& links, const SuccessorTable& adjacency,
                     IssueList& issues, std::size_t budget)
        : facts_(facts), nodes_(facts.nodes), links_(links), adjacency_(adjacency), issues_(issues),
          budget_(std::min(budget, kMostWork / 4)), ceiling_(budget_ * 4), diagram_(gate_targets(nodes_)),
          sets_(nodes_.size()), flow_cells_(1, FlowCell{kNoFlows, 0, kNoSymbol}),
          declared_flows_(facts.symbols.size(), false) {}

    // False when a look back needed a set already dropped: the caller then runs
    // the analysis again, keeping every set.
    bool run(std::size_t entry, bool keep_sets, const std::vector<std::uint32_t>& order) {
        if (entry >= nodes_.size() || adjacency_.size() != nodes_.size() || order.size() != nodes_.size()) {
            internal_stop("activity analysis met a node outside the node list");
        }
        entry_ = entry;
        order_ = order;
        declare_flows();
        const std::vector<std::uint32_t> release_order =
            keep_sets ? std::vector<std::uint32_t>{} : release_schedule(order);
        mark_choice_readers();
        sets_[entry].append_new(kNoFlows, kEmptyMap);
        std::size_t released = 0;
        for (std::size_t position = 0; position < order.size(); ++position) {
            const std::size_t k = order[position];
            visited_ = position;
            if (!visit(k)) {
                if (dropped_needed_) return false;
                issues_.push_back(new_issue(IssueCode::ActivityLimit, node_path(k) + "/id",
                                            "activity analysis exceeded its state budget"));
                return true;
            }
            // A set is final once its node has been visited; it is dropped after its last reader.
            while (released < release_order.size() && last_reader_[release_order[released]] == position) {
                sets_[release_order[released++]].release();
                dropped_any_ = true;
            }
        }
        return true;
    }

private:
    // Room for one diagram node per gate target: what a run of gates makes.
    static std::size_t gate_targets(const NodeTable& nodes) {
        std::size_t count = 0;
        for (const NodeFacts& node : nodes) {
            if (node.type == NodeType::DeterministicGate || node.type == NodeType::RandomisedGate) {
                count += node.element_count;
            }
        }
        return count;
    }

    std::size_t work() const { return work_ + diagram_.work(); }
    // Past the budget while the states are too, or past the ceiling (which is not below the budget).
    bool exhausted() const {
        const std::size_t spent = work();
        return spent > budget_ && (explicit_states_ > budget_ || spent > ceiling_);
    }
    void count_states(std::uint64_t states) { explicit_states_ = saturating_sum(explicit_states_, states); }

    bool is_converge(std::size_t k) const { return nodes_[k].type == NodeType::Converge; }
    // Where `propagate_states` sends a node's states, or kNoNode.
    std::size_t passes_to(std::size_t k) const {
        const std::size_t next = links_.next[k];
        return next == kNoNode || is_converge(next) ? kNoNode : next;
    }
    // The elements of node k's `routes`, `cases` or `branches`, and where their links begin.
    std::size_t element_count(std::size_t k) const { return nodes_[k].element_count; }
    // The inputs of converge node c, and where their links begin.
    std::size_t input_count(std::size_t c) const { return nodes_[c].input_count; }

    // Marks the declared flows, and makes room for one cell per branch: what
    // fan-outs make that each receive one list of open flows.
    void declare_flows() {
        std::size_t branches = 0;
        for (const NodeFacts& node : nodes_) {
            if (node.type != NodeType::FanOut) continue;
            for (std::size_t j = 0; j < node.element_count; ++j) {
                const Symbol flow = facts_.elements[node.first_element + j].flow;
                if (flow != kNoSymbol) declared_flows_[flow] = true;
            }
            branches += node.element_count;
        }
        flow_cells_.reserve(flow_cells_.size() + branches);
    }
    bool declared(Symbol flow) const { return declared_flows_[flow]; }

    // A node whose step passes nothing on (a raise-error node, a node of another
    // type) and that no converge node reads as a source needs only the lists of
    // open flows of its states, for the implicit-join test: a gate does not make
    // the choice maps it would offer there.
    void mark_choice_readers() {
        reads_choices_.assign(nodes_.size(), false);
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            const NodeType type = nodes_[k].type;
            reads_choices_[k] = nodes_[k].is_object && type != NodeType::RaiseError && type != NodeType::Other;
        }
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            const std::size_t first = nodes_[k].first_input;
            for (std::size_t at = first; at < first + input_count(k); ++at) {
                if (links_.source[at] != kNoNode) reads_choices_[links_.source[at]] = true;
            }
        }
    }

    // Nodes by the position of the last visit that reads their set: their own,
    // or that of a later converge node that names them as a source.
    std::vector<std::uint32_t> release_schedule(const std::vector<std::uint32_t>& order) {
        last_reader_.assign(nodes_.size(), 0);
        for (std::size_t position = 0; position < order.size(); ++position) {
            last_reader_[order[position]] = static_cast<std::uint32_t>(position);
        }
        for (std::size_t position = 0; position < order.size(); ++position) {
            const std::size_t c = order[position];
            const std::size_t first = nodes_[c].first_input;
            for (std::size_t at = first; at < first + input_count(c); ++at) {
                const std::size_t source = links_.source[at];
                if (source != kNoNode && last_reader_[source] < position) {
                    last_reader_[source] = static_cast<std::uint32_t>(position);
                }
            }
        }
        std::vector<std::uint32_t> count(order.size() + 1, 0);
        for (std::size_t node = 0; node < nodes_.size(); ++node) ++count[last_reader_[node] + 1];
        for (std::size_t position = 1; position < count.size(); ++position) count[position] += count[position - 1];
        std::vector<std::uint32_t> schedule(nodes_.size());
        for (std::size_t node = 0; node < nodes_.size(); ++node) {
            schedule[count[last_reader_[node]]++] = static_cast<std::uint32_t>(node);
        }
        return schedule;
    }

    bool visit(std::size_t k) {
        const NodeFacts& node = nodes_[k];
        if (!node.is_object) return true;
        if (sets_[k].settle(diagram_) && exhausted()) return false;
        const bool joins_freely =
            node.type == NodeType::FanOut || node.type == NodeType::Converge || node.type == NodeType::RaiseError;
        if (!joins_freely && sets_[k].entries().size() >= 2) {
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

    // Offers every entry of node k, changed by `change`, to node `to`.
    template <class Change>
    bool offer_all(std::size_t k, std::size_t to, std::uint64_t states, Change change) {
        count_states(states);
        const std::span<const FlowEntry> entries = sets_[k].entries();
        for (std::size_t n = 0, count = entries.size(); n < count; ++n) {
            ++work_;
            const FlowEntry offered = change(n, entries[n]);
            sets_[to].add(offered.flows, offered.maps);
            if (exhausted()) return false;
        }
        return true;
    }

    // Every state takes the choice of each resolvable target in turn. The gate's
    // items are made at its visit, after the items of every earlier gate, one per
    // distinct target in order of first naming; a target named twice reuses its item.
    bool gate_step(std::size_t k) {
        if (!nodes_[k].has_targets) return true;
        const std::uint64_t states = sets_[k].state_count(diagram_);
        // The tables of the gate steps, made at the first one: many graphs have no gate.
        if (first_item_.empty()) {
            target_visit_.assign(nodes_.size(), 0);
            target_item_.assign(nodes_.size(), 0);
            first_item_.assign(nodes_.size(), 0);
        }
        ++gate_visits_;
        first_item_[k] = diagram_.new_item();
        bool first = true;
        const std::size_t first_element = nodes_[k].first_element;
        for (std::size_t at = first_element; at < first_element + element_count(k); ++at) {
            const std::size_t target = links_.target[at];
            if (target == kNoNode) continue;
            if (target_visit_[target] != gate_visits_) {
                target_visit_[target] = gate_visits_;
                target_item_[target] = first ? first_item_[k] : diagram_.new_item();
                first = false;
            }
            const ChoiceDiagram::Item item = target_item_[target];
            const bool with_choice = reads_choices_[target];
            const bool fine = offer_all(k, target, states, [&](std::size_t, const FlowEntry& entry) {
                return FlowEntry{entry.flows, with_choice ? diagram_.with_item(item, entry.maps) : entry.maps};
            });
            if (!fine) return false;
        }
        return true;
    }

    // Every state opens the flow of each branch in turn.
    bool fan_out_step(std::size_t k) {
        if (!nodes_[k].has_targets) return true;
        const std::uint64_t states = sets_[k].state_count(diagram_);
        // Flow id -> first of its cells, one per entry, for this visit.
        if (flow_base_.empty()) flow_base_.assign(facts_.symbols.size(), 0);
        const std::size_t entries = sets_[k].entries().size();
        const std::size_t first_element = nodes_[k].first_element;
        // Room for every cell of the visit at once (up to one per element of the
        // graph), growing at least twofold: one fan-out with many branches then
        // moves no cells from block to block.
        const std::size_t most_cells =
            flow_cells_.size() + std::min(entries * element_count(k), facts_.elements.size());
        if (most_cells > flow_cells_.capacity()) flow_cells_.reserve(std::max(most_cells, flow_cells_.capacity() * 2));
        // Cells made before this visit lie below its first; a flow's cells of this visit begin with a cell of it.
        const std::size_t visit_cells = flow_cells_.size();
        for (std::size_t at = first_element; at < first_element + element_count(k); ++at) {
            const Symbol flow = facts_.elements[at].flow;
            const std::size_t target = links_.target[at];
            if (flow == kNoSymbol || target == kNoNode) continue;
            const ListId base = flow_base_[flow];
            if (base < visit_cells || base >= flow_cells_.size() || flow_cells_[base].flow != flow) {
                flow_base_[flow] = static_cast<ListId>(flow_cells_.size());
                for (const FlowEntry& entry : sets_[k].entries()) {
                    flow_cells_.push_back(FlowCell{entry.flows, static_cast<std::uint32_t>(k), flow});
                }
            }
            const ListId first_cell = flow_base_[flow];
            const bool fine = offer_all(k, target, states, [&](std::size_t n, const FlowEntry& entry) {
                return FlowEntry{static_cast<ListId>(first_cell + n), entry.maps};
            });
            if (!fine) return false;
        }
        return true;
    }

    bool converge_step(std::size_t c) {
        if (!nodes_[c].has_inputs) return true;
        bool resolved_any = false;
        const std::size_t first_input = nodes_[c].first_input;
        for (std::size_t at = first_input; at < first_input + input_count(c); ++at) {
            const std::size_t source = links_.source[at];
            if (source == kNoNode) continue;
            const Symbol key = facts_.inputs[at].flow;
            const bool declared = this->declared(key);
            arrivals_.clear();
            offending_.clear();
            bool suspended_seen = false;
            bool inactive_seen = false;
            sets_[source].settle(diagram_);
            count_states(sets_[source].state_count(diagram_));
            for (const FlowEntry& entry : sets_[source].entries()) {
                ++work_;
                if (!declared) {
                    arrivals_.add(entry.flows, entry.maps);
                } else if (entry.flows != kNoFlows && flow_cells_[entry.flows].flow == key) {
                    arrivals_.add(flow_cells_[entry.flows].parent, entry.maps);
                } else {
                    bool suspended = false;
                    for (ListId cell = entry.flows; cell != kNoFlows && !suspended; cell = flow_cells_[cell].parent) {
                        ++work_;
                        suspended = flow_cells_[cell].flow == key;
                    }
                    (suspended ? suspended_seen : inactive_seen) = true;
                    offending_.push_back(Offending{entry.flows, entry.maps, suspended});
                }
                if (exhausted()) return false;
            }
            arrivals_.settle(diagram_);
            if (exhausted()) return false;
            // Every offending state is dropped, but only the first one in the
            // source's order is reported: the issue order keeps one FLOW_INVALID
            // per input, the first appended.
            if (!offending_.empty()) {
                bool suspended = suspended_seen;
                if (suspended_seen && inactive_seen) {
                    const std::optional<bool> first = first_offending_kind(source, visited_);
                    if (!first) return false;
                    suspended = *first;
                }
                issues_.push_back(new_issue(IssueCode::FlowInvalid,
                                            child_pointer(node_path(c) + "/inputs", *facts_.inputs[at].key),
                                            suspended ? kSuspended : kNotActive));
            }
            // The running result: the states every input so far has received.
            if (!resolved_any) {
                resolved_any = true;
                running_.swap(arrivals_);
                continue;
            }
            common_.clear();
            for (const FlowEntry& entry : running_.entries()) {
                const FlowEntry* arrived = arrivals_.find(entry.flows);
                if (arrived == nullptr) continue;
                const Family both = diagram_.intersect(entry.maps, arrived->maps);
                if (both != kNoMaps) common_.append_new(entry.flows, both);
                if (exhausted()) return false;
            }
            running_.swap(common_);
        }
        if (!resolved_any) running_.clear();
        if (running_.empty()) {
            issues_.push_back(new_issue(IssueCode::ConvergeActivity, node_path(c) + "/inputs",
                                        "declared convergence inputs cannot all be active together"));
        }
        // What gates and fan-outs delivered is kept for a later look back from a
        // converge node that reads this one as a source before this visit.
        if (!sets_[c].empty()) replaced_[c].swap(sets_[c]);
        sets_[c].assign(running_);
        return propagate_states(c);
    }

    // A converge node takes states only from its declared inputs, never through `next`.
    bool propagate_states(std::size_t k) {
        const std::size_t next = passes_to(k);
        if (next == kNoNode) return true;
        return offer_all(k, next, sets_[k].state_count(diagram_),
                         [](std::size_t, const FlowEntry& entry) { return entry; });
    }

    // Which kind of offending state comes first in the order of the source's set
    // at the visit of the converge node (true: suspended), or none once the
    // budget is spent. A set's order is that of the additions made to it, each
    // delivering the states of one earlier node in that node's order; so the
    // first offending state came with the first addition that delivered any
    // offending state, and is the first state of the delivering node among those
    // that became offending. Stepping back addition by addition, narrowing the
    // offending states to what each earlier node held, ends once they are all
    // of one kind; the initial state at the entry is of one kind on its own.
    // A converge node's set follows the order of its first resolvable input.
    std::optional<bool> first_offending_kind(std::size_t source, std::size_t time) {
        if (dropped_any_) {
            dropped_needed_ = true;
            return std::nullopt;
        }
        if (position_.empty()) {
            position_.resize(nodes_.size());
            for (std::size_t position = 0; position < order_.size(); ++position) {
                position_[order_[position]] = static_cast<std::uint32_t>(position);
            }
        }
        if (predecessors_.empty()) collect_predecessors();
        std::vector<Offending> wanted = offending_;
        std::vector<Offending> earlier;
        std::size_t n = source;
        // Only additions made by nodes visited before this position count.
        std::size_t before = time;
        while (true) {
            const bool kind = wanted.front().suspended;
            if (std::all_of(wanted.begin(), wanted.end(), [&](const Offending& o) { return o.suspended == kind; })) {
                return kind;
            }
            ++work_;
            if (exhausted()) return std::nullopt;
            earlier.clear();
            const NodeFacts& node = nodes_[n];
            if (node.type == NodeType::Converge && node.has_inputs && position_[n] < before) {
                const std::size_t first_source = step_into_first_input(n, wanted, earlier);
                before = position_[n];
                n = first_source;
            } else {
                if (n == entry_) {
                    for (const Offending& o : wanted) {
                        if (o.flows == kNoFlows && diagram_.holds_empty_map(o.maps)) return o.suspended;
                    }
                }
                bool found = false;
                for (std::size_t p : predecessors_[n]) {
                    if (position_[p] >= before) break;
                    ++work_;
                    if (deliveries(p, n, wanted, earlier)) {
                        found = true;
                        n = p;
                        before = position_[p] + 1;
                        break;
                    }
                }
                if (!found) internal_stop("activity analysis lost the first offending state");
            }
            if (exhausted()) return std::nullopt;
            if (earlier.empty()) internal_stop("activity analysis lost the first offending state");
            wanted.swap(earlier);
        }
    }

    // The states of node s at the visit of the node at position `before`, or,
    // for a node that is not a converge node, perhaps more: those that came later
    // came with additions that a look back at that moment does not count.
    const ActivitySet& held_before(std::size_t s, std::size_t before) {
        const NodeFacts& node = nodes_[s];
        const bool replaced = node.type == NodeType::Converge && node.has_inputs && position_[s] >= before &&
                              position_[s] < visited_;
        if (!replaced) {
            sets_[s].settle(diagram_);
            return sets_[s];
        }
        // Read before its own visit, which has replaced them: what gates and fan-outs delivered to it.
        const auto found = replaced_.find(s);
        return found == replaced_.end() ? nothing_ : found->second;
    }

    // The states of converge node c's first resolvable input that became `wanted`.
    std::size_t step_into_first_input(std::size_t c, const std::vector<Offending>& wanted, std::vector<Offending>& earlier) {
        const std::size_t first_input = nodes_[c].first_input;
        for (std::size_t at = first_input; at < first_input + input_count(c); ++at) {
            const std::size_t source = links_.source[at];
            if (source == kNoNode) continue;
            const Symbol key = facts_.inputs[at].flow;
            if (!declared(key)) {
                earlier = wanted;
                return source;
            }
            for (const FlowEntry& entry : held_before(source, position_[c]).entries()) {
                ++work_;
                if (entry.flows == kNoFlows || flow_cells_[entry.flows].flow != key) continue;
                for (const Offending& o : wanted) {
                    if (o.flows != flow_cells_[entry.flows].parent) continue;
                    const Family maps = diagram_.intersect(entry.maps, o.maps);
                    if (maps != kNoMaps) earlier.push_back(Offending{entry.flows, maps, o.suspended});
                }
            }
            return source;
        }
        internal_stop("activity analysis lost the first offending state");
    }

    // The states of p that its first addition to n turned into `wanted`, if any.
    bool deliveries(std::size_t p, std::size_t n, const std::vector<Offending>& wanted, std::vector<Offending>& earlier) {
        const NodeFacts& node = nodes_[p];
        auto narrowed = [&](ListId flows, Family maps, bool suspended) {
            const FlowEntry* held = sets_[p].find(flows);
            if (held == nullptr) return;
            const Family both = diagram_.intersect(held->maps, maps);
            if (both != kNoMaps) earlier.push_back(Offending{flows, both, suspended});
        };
        switch (node.type) {
            case NodeType::Task:
            case NodeType::MapSchema:
            case NodeType::Converge: {
                if (node.type == NodeType::Converge && !node.has_inputs) return false;
                if (passes_to(p) != n) return false;
                for (const Offending& o : wanted) narrowed(o.flows, o.maps, o.suspended);
                return !earlier.empty();
            }
            case NodeType::DeterministicGate:
            case NodeType::RandomisedGate: {
                if (!node.has_targets) return false;
                // The items of the gate, recounted in the order its step made them.
                ++walk_visits_;
                if (walk_visit_.empty()) walk_visit_.assign(nodes_.size(), 0);
                ChoiceDiagram::Item item = first_item_[p];
                for (std::size_t at = node.first_element; at < node.first_element + element_count(p); ++at) {
                    const std::size_t target = links_.target[at];
                    if (target == kNoNode || walk_visit_[target] == walk_visits_) continue;
                    walk_visit_[target] = walk_visits_;
                    if (target == n) break;
                    ++item;
                }
                if (walk_visit_[n] != walk_visits_) return false;
                for (const Offending& o : wanted) {
                    const FlowEntry* held = sets_[p].find(o.flows);
                    if (held == nullptr) continue;
                    const Family both = diagram_.intersect(o.maps, diagram_.with_item(item, held->maps));
                    if (both != kNoMaps) earlier.push_back(Offending{o.flows, diagram_.without_top(both), o.suspended});
                }
                return !earlier.empty();
            }
            case NodeType::FanOut: {
                if (!node.has_targets) return false;
                for (std::size_t at = node.first_element; at < node.first_element + element_count(p); ++at) {
                    const Symbol flow = facts_.elements[at].flow;
                    if (flow == kNoSymbol || links_.target[at] != n) continue;
                    for (const Offending& o : wanted) {
                        if (o.flows == kNoFlows) continue;
                        const FlowCell& cell = flow_cells_[o.flows];
                        if (cell.fan_out == p && cell.flow == flow) narrowed(cell.parent, o.maps, o.suspended);
                    }
                    if (!earlier.empty()) return true;
                }
                return false;
            }
            default: return false;
        }
    }

    // Every node's distinct predecessors in processing order.
    void collect_predecessors() {
        predecessors_.assign(nodes_.size(), {});
        for (std::size_t u = 0; u < adjacency_.size(); ++u) {
            for (std::size_t v : adjacency_[u]) {
                if (predecessors_[v].empty() || predecessors_[v].back() != u) predecessors_[v].push_back(u);
            }
        }
        for (std::vector<std::size_t>& list : predecessors_) {
            std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return position_[a] < position_[b]; });
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    }

    const GraphFacts& facts_;
    const NodeTable& nodes_;
    const ResolvedLinks& links_;
    const SuccessorTable& adjacency_;
    IssueList& issues_;
    const std::size_t budget_;
    const std::size_t ceiling_;
    std::size_t work_ = 0;
    std::uint64_t explicit_states_ = 0;
    std::size_t entry_ = 0;
    std::size_t visited_ = 0;  // the position of the node being visited
    bool dropped_any_ = false;
    bool dropped_needed_ = false;
    std::vector<std::uint32_t> last_reader_;
    std::vector<bool> reads_choices_;
    ChoiceDiagram diagram_;
    std::vector<ActivitySet> sets_;
    std::vector<FlowCell> flow_cells_;
    std::span<const std::uint32_t> order_;  // the processing order
    std::uint32_t gate_visits_ = 0;
    // By node, made at the first gate step.
    std::vector<std::uint32_t> target_visit_;  // the gate visit that last gave the node an item
    std::vector<ChoiceDiagram::Item> target_item_;
    std::vector<ChoiceDiagram::Item> first_item_;  // of each gate
    std::vector<bool> declared_flows_;  // by symbol
    // Made only when the first offending state must be found.
    std::vector<std::uint32_t> position_;  // of each node in the processing order
    std::vector<std::vector<std::size_t>> predecessors_;
    std::unordered_map<std::size_t, ActivitySet> replaced_;  // converge node -> its delivered states
    const ActivitySet nothing_;
    std::vector<std::uint32_t> walk_visit_;
    std::uint32_t walk_visits_ = 0;
    // Scratch space of the visits, kept from one visit to the next.
    std::vector<ListId> flow_base_;  // by symbol: the first cell of the flow at the fan-out visit that made it

    ActivitySet arrivals_;
    ActivitySet running_;
    ActivitySet common_;
    std::vector<Offending> offending_;
};

}  // namespace

void analyse_activity(const GraphFacts& facts, const ResolvedLinks& links, const SuccessorTable& adjacency,
                      std::size_t entry, IssueList& issues, std::size_t state_budget) {
    analyse_activity(facts, links, adjacency, processing_order(adjacency), entry, issues, state_budget);
}

void analyse_activity(const GraphFacts& facts, const ResolvedLinks& links, const SuccessorTable& adjacency,
                      const std::vector<std::uint32_t>& order, std::size_t entry, IssueList& issues,
                      std::size_t state_budget) {
    // Sets are dropped after their last reader; looking back for the first
    // offending state is rare, and needs them all.
    const std::size_t issues_before = issues.size();
    if (ActivityAnalysis(facts, links, adjacency, issues, state_budget).run(entry, false, order)) return;
    issues.erase(issues.begin() + static_cast<std::ptrdiff_t>(issues_before), issues.end());
    ActivityAnalysis(facts, links, adjacency, issues, state_budget).run(entry, true, order);
}

}  // namespace tovik
