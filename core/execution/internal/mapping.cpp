#include "core/execution/internal/mapping.hpp"

#include <utility>
#include <vector>

#include "core/assessment/vocabulary.hpp"
#include "core/execution/internal/run_step.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

ExecutionError mapping_failed(const GraphNode& node, const Mapping& mapping, const char* reason) {
    return execution_error::MappingFailed{node.id, mapping.target, mapping.source, mapping_type_name(mapping.type),
                                          reason};
}

// Sets the member that the target's keys (decoded by the compiler) name in `root`, creating the
// objects on the way; every token is an object key. Walks the keys in a loop, however deep.
void insert_at_keys(JsonObject& root, const TargetPath& target, JsonValue value) {
    if (!target.has_token || target.keys.empty()) internal_stop("validated mapping target has a token");
    JsonObject* current = &root;
    const std::size_t last = target.keys.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const TargetKey& key = target.keys[i];
        if (!key.valid) internal_stop("validated mapping target escapes");
        JsonValue* member = current->get(key.key);
        if (member == nullptr) {
            member = &current->insert({key.key, JsonValue::object()}).first.value();
        } else if (!member->is_object()) {
            internal_stop("internal error: entered unreachable code: mapping target conflicts are assessed");
        }
        // The nested object lives on the heap, so it stays put while its parent grows.
        current = &member->as_object();
    }
    if (!target.keys[last].valid) internal_stop("validated mapping target escapes");
    current->set(target.keys[last].key, std::move(value));
}

}  // namespace

std::optional<ExecutionError> apply_mappings(RunState& state, WorkItem&& item, const GraphNode& node,
                                             const node_kind::MapSchema& map_schema) {
    const std::vector<MappingPlan>& plans = run_table(*state.graph, item.node).mappings;
    if (plans.size() != map_schema.mappings.size()) internal_stop("compiled mappings have plans");
    JsonObject built;
    built.reserve(map_schema.mappings.size());  // at most one top-level member per mapping
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Mapping& mapping = map_schema.mappings[i];
        const JsonValue* found = mapping.source ? resolve_pointer(item.value, plans[i].source) : nullptr;
        const JsonValue* chosen = found != nullptr ? found : mapping.default_value ? &*mapping.default_value : nullptr;
        if (chosen == nullptr) return mapping_failed(node, mapping, "source_missing");
        // Checked before the copy: a value of the wrong type is never copied.
        if (!satisfies_mapping_type(*chosen, mapping.type)) return mapping_failed(node, mapping, "type_mismatch");
        insert_at_keys(built, plans[i].target, *chosen);
    }
    complete_node(state, item.node, map_schema.next, JsonValue::object(std::move(built)), std::move(item.flows));
    return std::nullopt;
}

}  // namespace tovik
