/*
 * Validates the structure of one element of the specification's `nodes` array, appending an issue
 * to the caller's IssueList for every violation found rather than stopping at the first.
 * check_node reads `id` and `type`, finds the type in kNodeTypeChecks, checks that entry's allowed
 * and required keys, then calls the entry's field checker. Gate cases dispatch the same way
 * through kOperators by their `operator`. Each nested checker receives its parent's path and
 * extends it with member names or array indices, so every issue points at the offending value
 * under "/nodes/<index>".
 */
#include "core/node_checks.hpp"

#include <array>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/graph/numbers.hpp"
#include "core/json_pointer.hpp"
#include "core/structural_fields.hpp"

namespace tovik {

namespace {

using KeyList = std::vector<std::string_view>;

// Moves the path into the new issue; every issue in this file goes through here, so issues keep
// the order in which the checks run.
void add(IssueList& issues, std::string_view code, std::string path, std::string_view message) {
    issues.push_back(new_issue(code, std::move(path), message));
}

// Builds an array element path, e.g. parent "/nodes/2/cases" with index 3 gives
// "/nodes/2/cases/3".
std::string element_path(const std::string& parent, std::size_t index) {
    return parent + "/" + std::to_string(index);
}

// --- task ---------------------------------------------------------------

const KeyList kTaskRequired{"id", "type", "task"};
// `next` appears only in the allowed list, so a task without it passes the key check.
const KeyList kTaskAllowed{"id", "type", "task", "next"};

// Only field contents are checked here; key presence was already checked by check_node through
// check_properties.
void check_task(const JsonObject& node, const std::string& path, IssueList& issues) {
    check_task_name(node.get("task"), path + "/task", issues);
    check_reference(node.get("next"), path + "/next", issues);
}

// --- map-schema -----------------------------------------------------------

const KeyList kMapSchemaRequired{"id", "type", "mappings"};
const KeyList kMapSchemaAllowed{"id", "type", "mappings", "next"};
const KeyList kMappingRequired{"target", "type"};
// None of `path-to-source` and `default` is in the required list; check_mapping itself requires at
// least one of the two.
const KeyList kMappingAllowed{"target", "path-to-source", "default", "type"};

// Checks one mapping object: its keys, both pointer fields, the source-or-default rule, the `type`
// name, and whether `default` fits that type.
void check_mapping(const JsonValue& element, const std::string& path, IssueList& issues) {
    if (!element.is_object()) {
        add(issues, "SCHEMA_TYPE", path, "mapping must be an object");
        return;
    }
    const JsonObject& mapping = element.as_object();
    check_properties(mapping, path, kMappingAllowed, kMappingRequired, issues);
    check_pointer_field(mapping.get("target"), path + "/target", false, issues);
    const JsonValue* source = mapping.get("path-to-source");
    const JsonValue* fallback = mapping.get("default");
    check_pointer_field(source, path + "/path-to-source", true, issues);
    // Reported once at the mapping's own path, not at either member's path, because neither member
    // is present.
    if (source == nullptr && fallback == nullptr) {
        add(issues, "SCHEMA_REQUIRED", path, "mapping requires path-to-source or default");
    }
    const JsonValue* type = mapping.get("type");
    std::optional<MappingType> declared;
    // A non-string `type` leaves `declared` empty, so the next condition reports it as
    // unsupported, the same as an unknown name.
    if (type != nullptr && type->is_string()) declared = parse_mapping_type(type->as_string());
    // A missing `type` is not reported here; only a present but unusable one is.
    if (type != nullptr && !declared) {
        add(issues, "SCHEMA_VALUE", path + "/type", "unsupported mapping type");
    }
    // The default is only tested against a type that parsed; with an unusable `type` the default
    // goes unchecked.
    if (fallback != nullptr && declared && !satisfies_mapping_type(*fallback, *declared)) {
        add(issues, "MAPPING_DEFAULT", path + "/default", "default does not satisfy the declared type");
    }
}

// `next` is checked before `mappings` so that it is still checked when `mappings` is missing or
// not an array.
void check_map_schema(const JsonObject& node, const std::string& path, IssueList& issues) {
    check_reference(node.get("next"), path + "/next", issues);
    const JsonValue* mappings = node.get("mappings");
    if (mappings == nullptr) return;
    const std::string mappings_path = path + "/mappings";
    if (!mappings->is_array()) {
        add(issues, "SCHEMA_TYPE", mappings_path, "mappings must be an array");
        return;
    }
    const JsonArray& elements = mappings->as_array();
    // An empty array is reported but the function does not return, although the loop that follows
    // then has nothing to check.
    if (elements.empty()) add(issues, "SCHEMA_VALUE", mappings_path, "mappings must not be empty");
    for (std::size_t index = 0; index < elements.size(); ++index) {
        check_mapping(elements[index], element_path(mappings_path, index), issues);
    }
}

// --- deterministic-gate ---------------------------------------------------

const KeyList kDeterministicKeys{"id", "type", "select", "cases"};
const KeyList kComparisonCaseKeys{"operator", "value", "target"};
const KeyList kRangeCaseKeys{"operator", "lower", "upper", "target"};
const KeyList kSetCaseKeys{"operator", "values", "target"};
const KeyList kOtherwiseCaseKeys{"operator", "target"};

// The kind of operand an operator takes, which selects the branch of check_operands.
enum class Operand { Scalar, Numeric, Range, Set, None };

struct OperatorEntry {
    std::string_view name;
    const KeyList* keys;
    Operand operand;
};

// Each operator's key list is used as both allowed and required, so a case must have exactly those
// keys, e.g. `in_range` needs operator, lower, upper and target.
const std::array<OperatorEntry, 8> kOperators{{
    {"eq", &kComparisonCaseKeys, Operand::Scalar},
    {"lt", &kComparisonCaseKeys, Operand::Numeric},
    {"le", &kComparisonCaseKeys, Operand::Numeric},
    {"ge", &kComparisonCaseKeys, Operand::Numeric},
    {"gt", &kComparisonCaseKeys, Operand::Numeric},
    {"in_range", &kRangeCaseKeys, Operand::Range},
    {"in_set", &kSetCaseKeys, Operand::Set},
    {"otherwise", &kOtherwiseCaseKeys, Operand::None},
}};

// Linear, case-sensitive exact match over the eight entries; nullptr for any other name.
const OperatorEntry* find_operator(std::string_view name) {
    for (const OperatorEntry& entry : kOperators) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// Takes the `values` member of an `in_set` case and reports at most one issue for it.
void check_set_values(const JsonValue& values, const std::string& path, IssueList& issues) {
    if (!values.is_array()) {
        add(issues, "GATE_CASE", path, "in_set values must be an array");
        return;
    }
    const JsonArray& elements = values.as_array();
    bool all_strings = true;
    // Scans every element; any one non-string makes all_strings false.
    for (const JsonValue& element : elements) all_strings = all_strings && element.is_string();
    // Emptiness and non-string elements share one message, and uniqueness is only tested once both
    // pass.
    if (elements.empty() || !all_strings) {
        add(issues, "GATE_CASE", path, "in_set requires a non-empty string array");
    } else if (has_repeated_string(elements)) {
        add(issues, "GATE_CASE", path, "in_set values must be unique");
    }
}

// A missing bound is skipped here because check_properties already requires both keys.
void check_range_bounds(const JsonObject& gate_case, const std::string& path, IssueList& issues) {
    const JsonValue* lower = gate_case.get("lower");
    const JsonValue* upper = gate_case.get("upper");
    if (lower != nullptr && !lower->is_number()) {
        add(issues, "GATE_CASE", path + "/lower", "range lower bound must be a number");
    }
    if (upper != nullptr && !upper->is_number()) {
        add(issues, "GATE_CASE", path + "/upper", "range upper bound must be a number");
    }
    // The bounds are converted only after both are known to be numbers. Equal bounds pass; e.g.
    // lower 5 and upper 3 compare Greater and are reported at "/lower".
    if (lower != nullptr && upper != nullptr && lower->is_number() && upper->is_number() &&
        compare_numbers(*Number::from_json(*lower), *Number::from_json(*upper)) == Ordering::Greater) {
        add(issues, "GATE_CASE", path + "/lower", "range lower bound exceeds upper bound");
    }
}

// Presence of `value`, `values`, `lower` and `upper` is left to check_properties, so each branch
// only checks the type of a member that is present.
void check_operands(const JsonObject& gate_case, Operand operand, const std::string& path, IssueList& issues) {
    switch (operand) {
        case Operand::Scalar: {
            const JsonValue* value = gate_case.get("value");
            // `eq` accepts any string, number, boolean or null; only arrays and objects are
            // rejected.
            if (value != nullptr && (value->is_array() || value->is_object())) {
                add(issues, "GATE_CASE", path + "/value", "eq requires a scalar value");
            }
            break;
        }
        case Operand::Numeric: {
            const JsonValue* value = gate_case.get("value");
            if (value != nullptr && !value->is_number()) {
                add(issues, "GATE_CASE", path + "/value", "numeric operator requires a number");
            }
            break;
        }
        case Operand::Set:
            if (const JsonValue* values = gate_case.get("values")) check_set_values(*values, path + "/values", issues);
            break;
        case Operand::Range:
            check_range_bounds(gate_case, path, issues);
            break;
        case Operand::None:
            break;
    }
}

// Each early return stops the checks for this case only, since without a known operator there is
// no key list or operand kind to apply.
void check_gate_case(const JsonValue& element, const std::string& path, IssueList& issues) {
    if (!element.is_object()) {
        add(issues, "SCHEMA_TYPE", path, "gate case must be an object");
        return;
    }
    const JsonObject& gate_case = element.as_object();
    const JsonValue* op = gate_case.get("operator");
    if (op == nullptr) {
        // Without an operator the case has no key table to check against.
        add(issues, "SCHEMA_REQUIRED", path, missing_property_message("operator"));
        return;
    }
    if (!op->is_string()) {
        add(issues, "GATE_CASE", path + "/operator", "operator must be a string");
        return;
    }
    const OperatorEntry* entry = find_operator(op->as_string());
    if (entry == nullptr) {
        add(issues, "GATE_CASE", path + "/operator", "unsupported deterministic operator");
        return;
    }
    // The key check comes before the target and operand checks so that all three run for any case
    // with a known operator.
    check_properties(gate_case, path, *entry->keys, *entry->keys, issues);
    check_reference(gate_case.get("target"), path + "/target", issues);
    check_operands(gate_case, entry->operand, path, issues);
}

// Counts the cases whose `operator` is the string "otherwise" and remembers the index of the last
// such case.
void check_otherwise(const JsonArray& cases, const std::string& cases_path, IssueList& issues) {
    std::size_t count = 0;
    std::size_t found = 0;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const JsonString* op = cases[index].find_string("operator");
        if (op != nullptr && *op == "otherwise") {
            ++count;
            found = index;
        }
    }
    // Zero or several otherwise cases give one issue at the cases path. E.g. three cases with
    // otherwise at index 1: count is 1 and found + 1 = 2 ≠ 3, so the issue goes to "/cases/1".
    if (count != 1) {
        add(issues, "GATE_OTHERWISE", cases_path, "exactly one otherwise case is required");
    } else if (found + 1 != cases.size()) {
        add(issues, "GATE_OTHERWISE", element_path(cases_path, found), "otherwise must be the final case");
    }
}

// `select` is checked with empty allowed, and before `cases`, so it is still checked when `cases`
// is missing or malformed.
void check_deterministic_gate(const JsonObject& node, const std::string& path, IssueList& issues) {
    check_pointer_field(node.get("select"), path + "/select", true, issues);
    const JsonValue* cases = node.get("cases");
    if (cases == nullptr) return;
    const std::string cases_path = path + "/cases";
    if (!cases->is_array()) {
        add(issues, "SCHEMA_TYPE", cases_path, "cases must be an array");
        return;
    }
    const JsonArray& elements = cases->as_array();
    // Too few cases is reported but checking continues; an empty array also fails check_otherwise,
    // giving two issues.
    if (elements.size() < 2) add(issues, "GATE_CASE", cases_path, "deterministic gate requires at least two cases");
    for (std::size_t index = 0; index < elements.size(); ++index) {
        check_gate_case(elements[index], element_path(cases_path, index), issues);
    }
    // Runs after the per-case checks, so a bad otherwise case is reported both as a case and here.
    check_otherwise(elements, cases_path, issues);
}

// --- randomised-gate ------------------------------------------------------

const KeyList kRandomisedKeys{"id", "type", "routes"};
const KeyList kRouteKeys{"weight", "target"};

// A missing weight returns silently because check_properties already reports the key.
void check_weight(const JsonValue* weight, const std::string& path, IssueList& issues) {
    if (weight == nullptr) return;
    if (!weight->is_number()) {
        add(issues, "RANDOM_WEIGHT", path, "weight must be a number");
        return;
    }
    const double value = Number::from_json(*weight)->as_double();
    // The negated form also rejects NaN, which fails every comparison. Zero and negative weights
    // fail `value > 0.0`.
    if (!(std::isfinite(value) && value > 0.0)) {
        add(issues, "RANDOM_WEIGHT", path, "weight must be finite and positive");
    }
}

// A route that is not an object is reported and skipped, and the remaining routes are still
// checked.
void check_randomised_gate(const JsonObject& node, const std::string& path, IssueList& issues) {
    const JsonValue* routes = node.get("routes");
    if (routes == nullptr) return;
    const std::string routes_path = path + "/routes";
    if (!routes->is_array()) {
        add(issues, "SCHEMA_TYPE", routes_path, "routes must be an array");
        return;
    }
    const JsonArray& elements = routes->as_array();
    if (elements.size() < 2) add(issues, "SCHEMA_VALUE", routes_path, "randomised gate requires at least two routes");
    // Views point into the node's JSON strings and are only used while this call runs.
    std::unordered_set<std::string_view> targets;
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const std::string route_path = element_path(routes_path, index);
        if (!elements[index].is_object()) {
            add(issues, "SCHEMA_TYPE", route_path, "route must be an object");
            continue;
        }
        const JsonObject& route = elements[index].as_object();
        check_properties(route, route_path, kRouteKeys, kRouteKeys, issues);
        check_weight(route.get("weight"), route_path + "/weight", issues);
        const JsonValue* target = route.get("target");
        const std::string target_path = route_path + "/target";
        check_reference(target, target_path, issues);
        // The first use of a target is kept; each later repeat is reported at its own target path,
        // e.g. the same target at indexes 0 and 2 reports "/routes/2/target".
        if (target != nullptr && target->is_string() && !targets.insert(target->as_string()).second) {
            add(issues, "RANDOM_TARGET", target_path, "randomised target is repeated");
        }
    }
}

// --- fan-out --------------------------------------------------------------

const KeyList kFanOutKeys{"id", "type", "branches"};
const KeyList kBranchKeys{"id", "target"};

// Checks each branch's keys and gives both `id` and `target` reference syntax checks. Ids are not
// compared for duplicates in this function.
void check_fan_out(const JsonObject& node, const std::string& path, IssueList& issues) {
    const JsonValue* branches = node.get("branches");
    if (branches == nullptr) return;
    const std::string branches_path = path + "/branches";
    if (!branches->is_array()) {
        add(issues, "SCHEMA_TYPE", branches_path, "branches must be an array");
        return;
    }
    const JsonArray& elements = branches->as_array();
    // As with routes, too few branches is reported and every branch is still checked.
    if (elements.size() < 2) add(issues, "SCHEMA_VALUE", branches_path, "fan-out requires at least two branches");
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const std::string branch_path = element_path(branches_path, index);
        if (!elements[index].is_object()) {
            add(issues, "SCHEMA_TYPE", branch_path, "branch must be an object");
            continue;
        }
        const JsonObject& branch = elements[index].as_object();
        check_properties(branch, branch_path, kBranchKeys, kBranchKeys, issues);
        // A flow id follows the same rules as a node reference.
        check_reference(branch.get("id"), branch_path + "/id", issues);
        check_reference(branch.get("target"), branch_path + "/target", issues);
    }
}

// --- converge -------------------------------------------------------------

const KeyList kConvergeRequired{"id", "type", "inputs"};
const KeyList kConvergeAllowed{"id", "type", "inputs", "next"};

// `next` is checked first, before any early return on `inputs`.
void check_converge(const JsonObject& node, const std::string& path, IssueList& issues) {
    check_reference(node.get("next"), path + "/next", issues);
    const JsonValue* inputs = node.get("inputs");
    if (inputs == nullptr) return;
    const std::string inputs_path = path + "/inputs";
    if (!inputs->is_object()) {
        add(issues, "SCHEMA_TYPE", inputs_path, "inputs must be an object");
        return;
    }
    const JsonObject& members = inputs->as_object();
    // Counts the members of the `inputs` object, which must contain at least two; each member is
    // still checked.
    if (members.size() < 2) add(issues, "SCHEMA_VALUE", inputs_path, "converge requires at least two inputs");
    for (const auto& [flow_id, source] : members) {
        // The key is the flow id, the value the source node; both report at the input's path.
        const std::string input_path = child_pointer(inputs_path, flow_id);
        // Passes true for the reserved test, which check_reference does not take, so a flow id is
        // checked differently from a node reference.
        check_identifier(flow_id, input_path, true, issues);
        check_reference(&source, input_path, issues);
    }
}

// --- raise-error ----------------------------------------------------------

const KeyList kRaiseErrorKeys{"id", "type", "message"};

// A missing message is left to check_properties; a present one must be a non-empty string.
void check_raise_error(const JsonObject& node, const std::string& path, IssueList& issues) {
    const JsonValue* message = node.get("message");
    if (message == nullptr) return;
    if (!message->is_string()) {
        add(issues, "SCHEMA_TYPE", path + "/message", "message must be a string");
    } else if (message->as_string().empty()) {
        add(issues, "SCHEMA_VALUE", path + "/message", "message must not be empty");
    }
}

// --- dispatch -------------------------------------------------------------

struct NodeTypeEntry {
    std::string_view name;
    const KeyList* required;
    const KeyList* allowed;
    // Called after check_properties with the node, its "/nodes/<index>" path and the shared issue
    // list.
    void (*check_fields)(const JsonObject&, const std::string&, IssueList&);
};

// Where an entry names the same list twice, every listed key is required and no other key is
// allowed.
const std::array<NodeTypeEntry, 7> kNodeTypeChecks{{
    {"task", &kTaskRequired, &kTaskAllowed, check_task},
    {"map-schema", &kMapSchemaRequired, &kMapSchemaAllowed, check_map_schema},
    {"deterministic-gate", &kDeterministicKeys, &kDeterministicKeys, check_deterministic_gate},
    {"randomised-gate", &kRandomisedKeys, &kRandomisedKeys, check_randomised_gate},
    {"fan-out", &kFanOutKeys, &kFanOutKeys, check_fan_out},
    {"converge", &kConvergeRequired, &kConvergeAllowed, check_converge},
    {"raise-error", &kRaiseErrorKeys, &kRaiseErrorKeys, check_raise_error},
}};

// Linear exact match over the seven node types; nullptr for any other text.
const NodeTypeEntry* find_node_type(std::string_view name) {
    for (const NodeTypeEntry& entry : kNodeTypeChecks) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace

// `index` is the position in the specification's `nodes` array and forms the base "/nodes/<index>"
// of every path reported below.
void check_node(const JsonValue& element, std::size_t index, IssueList& issues) {
    const std::string path = "/nodes/" + std::to_string(index);
    if (!element.is_object()) {
        add(issues, "SCHEMA_TYPE", path, "node must be an object");
        return;
    }
    const JsonObject& node = element.as_object();
    const JsonValue* id = node.get("id");
    const JsonValue* type = node.get("type");
    // Both missing keys are reported before any return, so a node with neither gets two issues.
    if (id == nullptr) add(issues, "SCHEMA_REQUIRED", path, missing_property_message("id"));
    if (type == nullptr) add(issues, "SCHEMA_REQUIRED", path, missing_property_message("type"));
    // Runs whether or not `id` exists, and before the type dispatch, so the id is checked even for
    // an unknown type.
    check_reference(id, path + "/id", issues);
    // Without a usable type there is no key list, so key checks are skipped entirely rather than
    // reported against some default.
    if (type == nullptr) return;
    if (!type->is_string()) {
        add(issues, "SCHEMA_TYPE", path + "/type", "node type must be a string");
        return;
    }
    const NodeTypeEntry* entry = find_node_type(type->as_string());
    if (entry == nullptr) {
        add(issues, "SCHEMA_VALUE", path + "/type", "unsupported node type");
        return;
    }
    // Passes allowed before required to match check_properties' parameter order.
    check_properties(node, path, *entry->allowed, *entry->required, issues);
    entry->check_fields(node, path, issues);
}

// Returns true at the first string seen twice; non-string elements are ignored, and an empty array
// gives false.
bool has_repeated_string(const JsonArray& values) {
    std::unordered_set<std::string_view> seen;
    for (const JsonValue& value : values) {
        if (value.is_string() && !seen.insert(value.as_string()).second) return true;
    }
    return false;
}

}  // namespace tovik
