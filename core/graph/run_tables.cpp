#include "core/graph/run_tables.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/json/pointer.hpp"
#include "core/json/overloaded.hpp"

namespace tovik {

namespace {

// "0" or digits without a leading zero that fit 64 bits.
bool parse_index(std::string_view token, std::uint64_t& index) {
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    index = value;
    return true;
}

// Visits the raw tokens of a pointer that starts with "/" (empty tokens included).
template <typename Visit>
void for_each_raw_token(std::string_view pointer, Visit&& visit) {
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = pointer.find('/', start);
        visit(pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

TargetPath split_target(std::string_view target) {
    TargetPath path;
    if (target.empty() || target.front() != '/') {
        path.has_token = false;
        return path;
    }
    for_each_raw_token(target, [&](std::string_view raw) {
        std::optional<std::string> decoded = unescape_pointer_token(raw);
        path.keys.push_back(decoded ? TargetKey{std::move(*decoded), true} : TargetKey{std::string(), false});
    });
    return path;
}

class FlowInterner {
public:
    explicit FlowInterner(std::vector<std::string>& names) : names_(names) {}
    FlowId intern(const std::string& flow) {
        auto [found, added] = ids_.try_emplace(flow, static_cast<FlowId>(names_.size()));
        if (added) names_.push_back(flow);
        return found->second;
    }

private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, FlowId, StringHash, StringEqual> ids_;
};

}  // namespace

PointerPath split_pointer(std::string_view pointer) {
    PointerPath path;
    if (pointer.empty()) return path;
    if (pointer.front() != '/') {
        path.resolvable = false;
        return path;
    }
    for_each_raw_token(pointer, [&](std::string_view raw) {
        std::optional<std::string> decoded = unescape_pointer_token(raw);
        if (!decoded) {
            path.resolvable = false;
            return;
        }
        PointerToken& token = path.tokens.emplace_back();
        token.is_index = parse_index(*decoded, token.index);
        token.key = std::move(*decoded);
    });
    if (!path.resolvable) path.tokens.clear();
    return path;
}

void precompute_run_tables(RoutingGraph& graph) {
    RunTables& run = graph.run;
    run = RunTables{};
    run.nodes.resize(graph.nodes.size());
    FlowInterner flows(run.flow_names);
    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        NodeRunTable& table = run.nodes[index];
        std::visit(Overloaded{
                       [&](const node_kind::MapSchema& map_schema) {
                           for (const Mapping& mapping : map_schema.mappings)
                               table.mappings.push_back(MappingPlan{
                                   mapping.source ? split_pointer(*mapping.source) : PointerPath{},
                                   split_target(mapping.target)});
                       },
                       [&](const node_kind::DeterministicGate& gate) { table.select = split_pointer(gate.select); },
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
