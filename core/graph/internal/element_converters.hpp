#pragma once
// The compiler's pieces: converting single elements of a specification into
// their compiled form. Only the compiler and its tests use them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assessment/node_facts.hpp"
#include "core/graph/routing_graph.hpp"
#include "core/json/value.hpp"

namespace tovik {

// Node id to its position in `nodes`, by the id's symbol; a repeated id keeps the later position.
class IdPositions {
public:
    explicit IdPositions(std::size_t symbols) : at_(symbols, kNone) {}
    void set(Symbol id, NodeIndex position) { at_[id] = position; }
    std::optional<NodeIndex> find(Symbol id) const {
        if (id == kNoSymbol || at_[id] == kNone) return std::nullopt;
        return at_[id];
    }

private:
    static constexpr NodeIndex kNone = static_cast<NodeIndex>(-1);
    std::vector<NodeIndex> at_;
};

// The position of the node named by `next`; none when absent, not a String or no such id.
std::optional<NodeIndex> resolve_next(const NodeFacts& node, const IdPositions& ids);

// Each takes one element with the position its `target` names (none when it names
// no node) and gives none when the element does not have the compiled form.
std::optional<Route> convert_route(const JsonValue& element, std::optional<NodeIndex> target);
std::optional<Branch> convert_branch(const JsonValue& element, std::optional<NodeIndex> target);
std::optional<GateCase> convert_case(const JsonValue& element, std::optional<NodeIndex> target);
std::optional<Mapping> convert_mapping(const JsonValue& element);
// One member of `inputs`: its key and the facts of its source.
std::optional<ConvergeInput> convert_input(std::string_view flow, const InputFacts& input, const IdPositions& ids);

// The texts of the elements when every one is a String; none as soon as one is not.
std::optional<std::vector<std::string>> collect_strings(const JsonArray& values);

// The member's text when the key is present and holds a String.
std::optional<std::string_view> member_str(const JsonObject& object, std::string_view key);

}  // namespace tovik
