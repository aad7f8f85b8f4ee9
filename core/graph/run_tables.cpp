/*
 * Derives per-node tables from a compiled graph so that running it needs no parsing or flow-text
 * comparison. precompute_run_tables clears graph.run, gives it one table per node and visits nodes
 * in index order. Mappings get parsed source pointers and split targets, and a deterministic gate
 * gets its parsed select. Fan-out and converge nodes get flow ids from one FlowInterner that
 * writes run.flow_names, and each converge also appends a slot to its sources' tables.
 */
#include "core/graph/run_tables.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/json/overloaded.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

TargetPath split_target(std::string_view target) {
    TargetPath path;
    if (target.empty() || target.front() != '/') {
        path.has_token = false;
        return path;
    }
    for_each_raw_token(target, [&](std::string_view raw) {
        std::optional<std::string> decoded = unescape_pointer_token(raw);
        // A token that fails to decode still takes its place as an invalid empty key, so later
        // keys keep their positions and the step stops at that one.
        path.keys.push_back(decoded ? TargetKey{std::move(*decoded), true} : TargetKey{std::string(), false});
        return true;  // every token, a bad one marked where the step stops
    });
    return path;
}

class FlowInterner {
public:
    explicit FlowInterner(std::vector<std::string>& names) : names_(names) {}
    FlowId intern(const std::string& flow) {
        // try_emplace proposes the next dense id and keeps the earlier one for a text already
        // seen: flows a, b, a get 0, 1, 0, and flow_names[id] is the text of id.
        auto [found, added] = ids_.try_emplace(flow, static_cast<FlowId>(names_.size()));
        if (added) names_.push_back(flow);
        return found->second;
    }

private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, FlowId, KeyedTextHash, TextEqual> ids_;
};

}  // namespace

void precompute_run_tables(RoutingGraph& graph) {
    RunTables& run = graph.run;
    // Resetting first makes a repeated call rebuild the tables and names rather than append to old
    // ones.
    run = RunTables{};
    // Every table exists before the loop because a converge writes into its source's table, which
    // may lie after it in index order.
    run.nodes.resize(graph.nodes.size());
    FlowInterner flows(run.flow_names);
    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        NodeRunTable& table = run.nodes[index];
        std::visit(Overloaded{
                       [&](const node_kind::MapSchema& map_schema) {
                           for (const Mapping& mapping : map_schema.mappings)
                               table.mappings.push_back(MappingPlan{
                                   mapping.source ? parse_pointer(*mapping.source) : PointerPath{},
                                   split_target(mapping.target)});
                       },
                       [&](const node_kind::DeterministicGate& gate) { table.select = parse_pointer(gate.select); },
                       [&](const node_kind::FanOut& fan_out) {
                           for (const Branch& branch : fan_out.branches) table.flows.push_back(flows.intern(branch.flow));
                       },
                       [&](const node_kind::Converge& converge) {
                           for (std::size_t slot = 0; slot < converge.inputs.size(); ++slot) {
                               const ConvergeInput& input = converge.inputs[slot];
                               table.flows.push_back(flows.intern(input.flow));
                               if (input.source >= graph.nodes.size()) continue;
                               // The first input naming the source is the one its values arrive at;
                               // converge nodes are visited in index order, so each list stays sorted.
                               std::vector<ConvergeSlot>& slots = run.nodes[input.source].converge_slots;
                               // Only the back entry needs checking, since one converge's entries
                               // for a source are all pushed during its own visit: inputs 2 and 4
                               // of converge 7 both naming node 3 leave the single slot {7, 2}.
                               if (slots.empty() || slots.back().converge != index)
                                   slots.push_back(ConvergeSlot{index, static_cast<std::uint32_t>(slot)});
                           }
                       },
                       [](const auto&) {},
                   },
                   graph.nodes[index].kind);
    }
}

}  // namespace tovik
