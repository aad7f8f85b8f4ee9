#pragma once
// The compiler's pieces: converting single elements of a specification into
// their compiled form. Only the compiler and its tests use them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/text_map.hpp"
#include "core/json/value.hpp"
#include "core/graph/routing_graph.hpp"

namespace tovik {

// Node id to its position in `nodes`; a repeated id keeps the later position.
using IdPositions = TextMap<NodeIndex>;

// The position of the node named by `next`; none when absent, not a String or no such id.
std::optional<NodeIndex> resolve_next(const JsonValue& node, const IdPositions& ids);

// Each gives none when the element does not have the compiled form.
std::optional<Route> convert_route(const JsonValue& element, const IdPositions& ids);
std::optional<Branch> convert_branch(const JsonValue& element, const IdPositions& ids);
std::optional<GateCase> convert_case(const JsonValue& element, const IdPositions& ids);
std::optional<Mapping> convert_mapping(const JsonValue& element);
std::optional<ConvergeInput> convert_input(std::string_view flow, const JsonValue& source, const IdPositions& ids);

// The texts of the elements when every one is a String; none as soon as one is not.
std::optional<std::vector<std::string>> collect_strings(const JsonArray& values);

// The member's text when the key is present and holds a String.
std::optional<std::string_view> member_str(const JsonObject& object, std::string_view key);

}  // namespace tovik
