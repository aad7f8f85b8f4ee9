/*
 * Checks each element of a specification's "nodes" array and records what the graph checks need to
 * know about it. Each object is sorted once into slots for a fixed list of key names. Its required
 * and allowed keys then come from a table: the vocabulary's node-type table for nodes, and the
 * per-operator table here for gate cases. A check follows for each field that belongs to the
 * node's type. NodeChecker::check writes issues and also fills the shared GraphFacts. Each node's
 * NodeFacts records where its entries begin and how many it has in the flat vectors for elements,
 * mapping targets, inputs and cases, and names are interned into the symbol table. graph.nodes
 * must already have room for `index`. Each call appends to the flat vectors from their current
 * ends, so every node's ranges stay contiguous.
 */
#include "core/assessment/internal/node_checks.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "core/assessment/internal/semantics/case_index.hpp"
#include "core/assessment/internal/structural_fields.hpp"
#include "core/json/numbers.hpp"
#include "core/json/pointer.hpp"

namespace tovik {

namespace {

// Each issue carries the full pointer text of the frame it is reported at.
void add(IssueList& issues, IssueCode code, const PathFrame& path, std::string_view message) {
    issues.push_back(new_issue(code, path.text(), message));
}

// --- members --------------------------------------------------------------

using KeyMask = std::uint32_t;

// The members of one object sorted into the slots of a fixed list of names, in
// one walk. Read for every node and element: the slots are never cleared, a
// mask says which were filled.
template <std::size_t N>
struct Members {
    static_assert(N <= 32);
    // The key names are matched by a linear scan, which suits lists of a few names. If a name
    // appears twice in the object, the later member takes the slot.
    Members(const JsonObject& object, const std::array<std::string_view, N>& key_names) : names(&key_names) {
        for (const auto& [key, value] : object) {
            const std::string_view name = key;
            std::size_t k = 0;
            while (k < N && key_names[k] != name) ++k;
            if (k < N) {
                // Slots are not initialised. Only the `filled` bit makes a slot readable, so
                // operator[] returns null for names that did not appear.
                slot[k] = &value;
                filled |= std::uint32_t{1} << k;
            } else {
                // A key that matches no name is not kept. check_keys walks the object again to
                // report it at its own path.
                other = true;
            }
        }
    }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    const JsonValue* operator[](std::size_t k) const { return (filled >> k & 1) != 0 ? slot[k] : nullptr; }

    const std::array<std::string_view, N>* names;
    std::array<const JsonValue*, N> slot;
    std::uint32_t filled = 0;  // bit k: slot k holds a member
    bool other = false;        // some key is none of the names
};

// Each key enum's value is its slot index. For example, mask_of(MappingKey::Target,
// MappingKey::Type) is bit 0 | bit 3 = 9.
template <class... Keys>
constexpr KeyMask mask_of(Keys... keys) {
    return ((KeyMask{1} << static_cast<unsigned>(keys)) | ...);
}

// The required keys in the order given, each missing one reported at the object;
// then, in member order, every key outside `allowed`.
template <std::size_t N, class Key>
void check_keys(const JsonObject& object, const Members<N>& members, const PathFrame& path,
                std::span<const Key> required, KeyMask allowed, IssueList& issues) {
    // Every missing required key is reported at the object's own path, in the order the table
    // lists them.
    for (Key key : required) {
        const auto k = static_cast<std::size_t>(key);
        if (members[k] == nullptr) {
            add(issues, issue_code::kSchemaRequired, path, missing_property_message((*members.names)[k]));
        }
    }
    // This pass costs nothing when all keys are known and allowed, which is the usual case. The
    // second walk below runs only when something has to be reported.
    bool unknown = members.other;
    for (std::size_t k = 0; k < N; ++k) unknown = unknown || (members[k] != nullptr && (allowed >> k & 1) == 0);
    if (!unknown) return;
    for (const auto& [key, value] : object) {
        const std::string_view name = key;
        std::size_t k = 0;
        while (k < N && (*members.names)[k] != name) ++k;
        // A key is rejected either because it is none of the names, or because it is a known name
        // this type does not allow. If an object repeats a rejected key, each occurrence is
        // reported.
        if (k == N || (allowed >> k & 1) == 0) {
            add(issues, issue_code::kSchemaUnknown, PathFrame(path, name), "unknown property");
        }
    }
}

template <std::size_t N, class Key>
void check_keys(const JsonObject& object, const Members<N>& members, const PathFrame& path,
                std::initializer_list<Key> required, KeyMask allowed, IssueList& issues) {
    check_keys(object, members, path, std::span<const Key>(required.begin(), required.size()), allowed, issues);
}

// --- node keys --------------------------------------------------------------

// The node members and what each type requires and allows are the vocabulary's node-type table.
using NodeMembers = Members<kNodeKeyNames.size()>;

const JsonValue* member(const NodeMembers& members, NodeKey key) { return members[static_cast<std::size_t>(key)]; }

// The returned view points into the document's string, so it is valid only while the document
// lives.
OptionalText text_of(const JsonValue* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->as_string());
}

// The symbol of a member that is a String.
Symbol symbol_of(const JsonValue* value, SymbolTable& symbols) {
    // A member that is absent or not a string yields kNoSymbol, and nothing is interned for it.
    if (value == nullptr || !value->is_string()) return kNoSymbol;
    return symbols.intern(value->as_string());
}

// --- map-schema -----------------------------------------------------------

enum class MappingKey { Target, Source, Default, Type };
constexpr std::array<std::string_view, 4> kMappingKeys{"target", "path-to-source", "default", "type"};

// Returns the mapping's `target` when a String.
OptionalText check_mapping(const JsonValue& element, const PathFrame& path, IssueList& issues) {
    if (!element.is_object()) {
        add(issues, issue_code::kSchemaType, path, "mapping must be an object");
        return std::nullopt;
    }
    const JsonObject& mapping = element.as_object();
    const Members members(mapping, kMappingKeys);
    // Only target and type are required. The rule that path-to-source or default must be present
    // is checked separately below, because either one satisfies it.
    check_keys(mapping, members, path, {MappingKey::Target, MappingKey::Type},
               mask_of(MappingKey::Target, MappingKey::Source, MappingKey::Default, MappingKey::Type), issues);
    check_pointer_field(members[0], PathFrame(path, "target"), false, issues);
    const JsonValue* source = members[1];
    const JsonValue* fallback = members[2];
    check_pointer_field(source, PathFrame(path, "path-to-source"), true, issues);
    if (source == nullptr && fallback == nullptr) {
        add(issues, issue_code::kSchemaRequired, path, "mapping requires path-to-source or default");
    }
    const JsonValue* type = members[3];
    std::optional<MappingType> declared;
    // A type that is not a string and a string that names no known type both produce the same
    // issue.
    if (type != nullptr && type->is_string()) declared = parse_mapping_type(type->as_string());
    if (type != nullptr && !declared) {
        add(issues, issue_code::kSchemaValue, PathFrame(path, "type"), "unsupported mapping type");
    }
    // The default is tested only when the declared type was recognised, so an unknown type never
    // also causes a default issue.
    if (fallback != nullptr && declared && !satisfies_mapping_type(*fallback, *declared)) {
        add(issues, issue_code::kMappingDefault, PathFrame(path, "default"),
            "default does not satisfy the declared type");
    }
    // This runs even when the mapping has errors. A target that is missing or not a string gives
    // nullopt.
    return text_of(members[0]);
}

void check_mappings(const JsonValue* mappings, const PathFrame& node_path, GraphFacts& facts, IssueList& issues) {
    if (mappings == nullptr) return;
    const PathFrame path(node_path, "mappings");
    if (!mappings->is_array()) {
        add(issues, issue_code::kSchemaType, path, "mappings must be an array");
        // A non-array pushes nothing, so the node's mapping count comes out as 0.
        return;
    }
    const JsonArray& elements = mappings->as_array();
    if (elements.empty()) add(issues, issue_code::kSchemaValue, path, "mappings must not be empty");
    for (std::size_t index = 0; index < elements.size(); ++index) {
        // One entry is pushed for each element, including non-objects, so entry first_mapping + i
        // always belongs to element i.
        facts.mapping_targets.push_back(check_mapping(elements[index], PathFrame(path, index), issues));
    }
}

// --- deterministic-gate ---------------------------------------------------

enum class CaseKey { Operator, Value, Lower, Upper, Values, Target };
constexpr std::array<std::string_view, 6> kCaseKeys{"operator", "value", "lower", "upper", "values", "target"};
using CaseMembers = Members<kCaseKeys.size()>;

const JsonValue* member(const CaseMembers& members, CaseKey key) { return members[static_cast<std::size_t>(key)]; }

enum class Operand { Scalar, Numeric, Range, Set, None };

struct OperatorEntry {
    std::initializer_list<CaseKey> keys;
    KeyMask mask;
    Operand operand;
};

constexpr KeyMask kComparisonMask = mask_of(CaseKey::Operator, CaseKey::Value, CaseKey::Target);
constexpr std::initializer_list<CaseKey> kComparisonKeys{CaseKey::Operator, CaseKey::Value, CaseKey::Target};

// Indexed by CaseOperator.
const std::array<OperatorEntry, 8> kOperators{{
    {kComparisonKeys, kComparisonMask, Operand::Scalar},
    {kComparisonKeys, kComparisonMask, Operand::Numeric},
    {kComparisonKeys, kComparisonMask, Operand::Numeric},
    {kComparisonKeys, kComparisonMask, Operand::Numeric},
    {kComparisonKeys, kComparisonMask, Operand::Numeric},
    {{CaseKey::Operator, CaseKey::Lower, CaseKey::Upper, CaseKey::Target},
     mask_of(CaseKey::Operator, CaseKey::Lower, CaseKey::Upper, CaseKey::Target), Operand::Range},
    {{CaseKey::Operator, CaseKey::Values, CaseKey::Target},
     mask_of(CaseKey::Operator, CaseKey::Values, CaseKey::Target), Operand::Set},
    {{CaseKey::Operator, CaseKey::Target}, mask_of(CaseKey::Operator, CaseKey::Target), Operand::None},
}};

const OperatorEntry* find_operator(std::string_view name) {
    const std::optional<CaseOperator> op = parse_case_operator(name);
    return op ? &kOperators[static_cast<std::size_t>(*op)] : nullptr;
}

// Few strings are compared pair by pair; longer lists go through the table.
constexpr std::size_t kPairwiseStrings = 16;

// Values that are not strings are skipped here; check_set_values reports them.
bool repeats_string(const JsonArray& values, TextMap<bool>& seen) {
    // Up to 16 values are compared pair by pair without touching the map. For ["a","b","a"], k=2
    // matches e=0.
    if (values.size() <= kPairwiseStrings) {
        for (std::size_t k = 1; k < values.size(); ++k) {
            if (!values[k].is_string()) continue;
            const std::string_view text = values[k].as_string();
            for (std::size_t e = 0; e < k; ++e) {
                if (values[e].is_string() && std::string_view(values[e].as_string()) == text) return true;
            }
        }
        return false;
    }
    // The map is shared scratch space, so it is cleared first. A failed try_emplace means the text
    // was already seen.
    seen.clear();
    for (const JsonValue& value : values) {
        if (value.is_string() && !seen.try_emplace(value.as_string()).second) return true;
    }
    return false;
}

void check_set_values(const JsonValue& values, const PathFrame& path, TextMap<bool>& seen, IssueList& issues) {
    if (!values.is_array()) {
        add(issues, issue_code::kGateCase, path, "in_set values must be an array");
        return;
    }
    const JsonArray& elements = values.as_array();
    bool all_strings = true;
    for (const JsonValue& element : elements) all_strings = all_strings && element.is_string();
    // Uniqueness is checked only when the array is a non-empty all-string list, so a malformed
    // array gets one issue, not two.
    if (elements.empty() || !all_strings) {
        add(issues, issue_code::kGateCase, path, "in_set requires a non-empty string array");
    } else if (repeats_string(elements, seen)) {
        add(issues, issue_code::kGateCase, path, "in_set values must be unique");
    }
}

void check_range_bounds(const CaseMembers& members, const PathFrame& path, IssueList& issues) {
    const JsonValue* lower = member(members, CaseKey::Lower);
    const JsonValue* upper = member(members, CaseKey::Upper);
    if (lower != nullptr && !lower->is_number()) {
        add(issues, issue_code::kGateCase, PathFrame(path, "lower"), "range lower bound must be a number");
    }
    if (upper != nullptr && !upper->is_number()) {
        add(issues, issue_code::kGateCase, PathFrame(path, "upper"), "range upper bound must be a number");
    }
    // Only a lower bound strictly greater than the upper bound is reported, so equal bounds form a
    // valid range. Bounds are compared only when both are numbers.
    if (lower != nullptr && upper != nullptr && lower->is_number() && upper->is_number() &&
        compare_numbers(*Number::from_json(*lower), *Number::from_json(*upper)) == Ordering::Greater) {
        add(issues, issue_code::kGateCase, PathFrame(path, "lower"), "range lower bound exceeds upper bound");
    }
}

void check_operands(const CaseMembers& members, Operand operand, const PathFrame& path, TextMap<bool>& seen,
                    IssueList& issues) {
    switch (operand) {
        case Operand::Scalar: {
            // A missing operand is not reported here; check_keys already reports it as a required
            // key.
            const JsonValue* value = member(members, CaseKey::Value);
            // For the scalar operator, null, booleans, numbers and strings all pass; only arrays
            // and objects are refused.
            if (value != nullptr && (value->is_array() || value->is_object())) {
                add(issues, issue_code::kGateCase, PathFrame(path, "value"), "eq requires a scalar value");
            }
            break;
        }
        case Operand::Numeric: {
            const JsonValue* value = member(members, CaseKey::Value);
            if (value != nullptr && !value->is_number()) {
                add(issues, issue_code::kGateCase, PathFrame(path, "value"), "numeric operator requires a number");
            }
            break;
        }
        case Operand::Set:
            if (const JsonValue* values = member(members, CaseKey::Values)) {
                check_set_values(*values, PathFrame(path, "values"), seen, issues);
            }
            break;
        case Operand::Range:
            check_range_bounds(members, path, issues);
            break;
        case Operand::None:
            break;
    }
}

struct CaseOutcome {
    bool otherwise = false;  // the operator is the String "otherwise"
    const JsonValue* target = nullptr;
};

CaseOutcome check_gate_case(const JsonValue& element, const PathFrame& path, TextMap<bool>& seen, IssueList& issues) {
    if (!element.is_object()) {
        add(issues, issue_code::kSchemaType, path, "gate case must be an object");
        return {};
    }
    const JsonObject& gate_case = element.as_object();
    const CaseMembers members(gate_case, kCaseKeys);
    // The target is taken before the operator is checked, so it reaches the facts even when the
    // case is rejected below.
    CaseOutcome outcome{false, member(members, CaseKey::Target)};
    const JsonValue* op = member(members, CaseKey::Operator);
    if (op == nullptr) {
        // Without an operator the case has no key table to check against.
        add(issues, issue_code::kSchemaRequired, path, missing_property_message("operator"));
        return outcome;
    }
    if (!op->is_string()) {
        add(issues, issue_code::kGateCase, PathFrame(path, "operator"), "operator must be a string");
        return outcome;
    }
    const std::string_view name = op->as_string();
    const OperatorEntry* entry = find_operator(name);
    if (entry == nullptr) {
        add(issues, issue_code::kGateCase, PathFrame(path, "operator"), "unsupported deterministic operator");
        return outcome;
    }
    // The keys are checked only after the operator is known, because the operator decides which
    // keys are required and allowed.
    check_keys(gate_case, members, path, entry->keys, entry->mask, issues);
    check_reference(member(members, CaseKey::Target), PathFrame(path, "target"), issues);
    check_operands(members, entry->operand, path, seen, issues);
    // Only an operator with no operand counts as "otherwise".
    outcome.otherwise = entry->operand == Operand::None;
    return outcome;
}

void check_cases(const JsonValue* cases, const PathFrame& node_path, TextMap<bool>& seen, GraphFacts& facts,
                 IssueList& issues) {
    if (cases == nullptr) return;
    const PathFrame path(node_path, "cases");
    if (!cases->is_array()) {
        add(issues, issue_code::kSchemaType, path, "cases must be an array");
        return;
    }
    const JsonArray& elements = cases->as_array();
    // The check continues after this issue, so every case is still examined and recorded.
    if (elements.size() < 2) add(issues, issue_code::kGateCase, path, "deterministic gate requires at least two cases");
    std::size_t count = 0;
    std::size_t found = 0;
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const CaseOutcome outcome = check_gate_case(elements[index], PathFrame(path, index), seen, issues);
        // One element and one case record are pushed for every case, valid or not, so both line up
        // with the case indices.
        facts.elements.push_back(ElementFacts{symbol_of(outcome.target, facts.symbols), kNoSymbol});
        facts.cases.push_back(record_case(elements[index], facts.symbols, facts.case_texts));
        if (outcome.otherwise) {
            ++count;
            found = index;
        }
    }
    // Example: with three cases and the only otherwise at index 1, found + 1 = 2 ≠ 3, so the issue
    // is reported at /cases/1. Zero or two otherwise cases give the first message instead.
    if (count != 1) {
        add(issues, issue_code::kGateOtherwise, path, "exactly one otherwise case is required");
    } else if (found + 1 != elements.size()) {
        add(issues, issue_code::kGateOtherwise, PathFrame(path, found), "otherwise must be the final case");
    }
}

// --- randomised-gate ------------------------------------------------------

enum class RouteKey { Weight, Target };
constexpr std::array<std::string_view, 2> kRouteKeys{"weight", "target"};

void check_weight(const JsonValue* weight, const PathFrame& path, IssueList& issues) {
    if (weight == nullptr) return;
    if (!weight->is_number()) {
        add(issues, issue_code::kRandomWeight, path, "weight must be a number");
        return;
    }
    const double value = Number::from_json(*weight)->as_double();
    // NaN fails isfinite, and it also fails every comparison, so the negated test rejects NaN,
    // infinities, zero and negative weights.
    if (!(std::isfinite(value) && value > 0.0)) {
        add(issues, issue_code::kRandomWeight, path, "weight must be finite and positive");
    }
}

void check_routes(const JsonValue* routes, const PathFrame& node_path, TextMap<bool>& targets, GraphFacts& facts,
                  IssueList& issues) {
    if (routes == nullptr) return;
    const PathFrame path(node_path, "routes");
    if (!routes->is_array()) {
        add(issues, issue_code::kSchemaType, path, "routes must be an array");
        return;
    }
    const JsonArray& elements = routes->as_array();
    if (elements.size() < 2) {
        add(issues, issue_code::kSchemaValue, path, "randomised gate requires at least two routes");
    }
    // The target map is cleared for each gate, so a repeated target is reported only within one
    // gate's routes.
    targets.clear();
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const PathFrame route_path(path, index);
        if (!elements[index].is_object()) {
            add(issues, issue_code::kSchemaType, route_path, "route must be an object");
            // An empty entry is pushed for a non-object route, so the element list still has one
            // entry per route.
            facts.elements.emplace_back();
            continue;
        }
        const JsonObject& route = elements[index].as_object();
        const Members members(route, kRouteKeys);
        // Slot 1 is "target" and slot 0 is "weight", following kRouteKeys.
        facts.elements.push_back(ElementFacts{symbol_of(members[1], facts.symbols), kNoSymbol});
        check_keys(route, members, route_path, {RouteKey::Weight, RouteKey::Target},
                   mask_of(RouteKey::Weight, RouteKey::Target), issues);
        check_weight(members[0], PathFrame(route_path, "weight"), issues);
        const JsonValue* target = members[1];
        const PathFrame target_path(route_path, "target");
        check_reference(target, target_path, issues);
        // The first use of a target is accepted; only second and later uses are reported.
        if (target != nullptr && target->is_string() && !targets.try_emplace(target->as_string()).second) {
            add(issues, issue_code::kRandomTarget, target_path, "randomised target is repeated");
        }
    }
}

// --- fan-out --------------------------------------------------------------

enum class BranchKey { Id, Target };
constexpr std::array<std::string_view, 2> kBranchKeys{"id", "target"};

void check_branches(const JsonValue* branches, const PathFrame& node_path, GraphFacts& facts, IssueList& issues) {
    if (branches == nullptr) return;
    const PathFrame path(node_path, "branches");
    if (!branches->is_array()) {
        add(issues, issue_code::kSchemaType, path, "branches must be an array");
        return;
    }
    const JsonArray& elements = branches->as_array();
    if (elements.size() < 2) add(issues, issue_code::kSchemaValue, path, "fan-out requires at least two branches");
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const PathFrame branch_path(path, index);
        if (!elements[index].is_object()) {
            add(issues, issue_code::kSchemaType, branch_path, "branch must be an object");
            // As with routes, a non-object branch still takes one empty element entry.
            facts.elements.emplace_back();
            continue;
        }
        const JsonObject& branch = elements[index].as_object();
        const Members members(branch, kBranchKeys);
        // A branch records its target symbol and also its id symbol as the second field.
        facts.elements.push_back(
            ElementFacts{symbol_of(members[1], facts.symbols), symbol_of(members[0], facts.symbols)});
        check_keys(branch, members, branch_path, {BranchKey::Id, BranchKey::Target},
                   mask_of(BranchKey::Id, BranchKey::Target), issues);
        // A flow id follows the same rules as a node reference.
        check_reference(members[0], PathFrame(branch_path, "id"), issues);
        check_reference(members[1], PathFrame(branch_path, "target"), issues);
    }
}

// --- converge -------------------------------------------------------------

void check_inputs(const JsonValue* inputs, const PathFrame& node_path, GraphFacts& facts, IssueList& issues) {
    if (inputs == nullptr) return;
    const PathFrame path(node_path, "inputs");
    if (!inputs->is_object()) {
        add(issues, issue_code::kSchemaType, path, "inputs must be an object");
        return;
    }
    const JsonObject& members = inputs->as_object();
    // A non-object inputs value returns above, pushing nothing, so the node's input count comes
    // out as 0.
    if (members.size() < 2) add(issues, issue_code::kSchemaValue, path, "converge requires at least two inputs");
    for (const auto& [flow_id, source] : members) {
        // The key is the flow id, the value the source node; both report at the input's path.
        const PathFrame input_path(path, flow_id);
        check_identifier(flow_id, input_path, true, issues);
        check_reference(&source, input_path, issues);
        // The pointer refers to the key string in the document, so the facts must not outlive it.
        // Every member adds one entry, even one whose checks fail.
        facts.inputs.push_back(InputFacts{&flow_id, facts.symbols.intern(flow_id), symbol_of(&source, facts.symbols)});
    }
}

// --- raise-error ----------------------------------------------------------

void check_message(const JsonValue* message, const PathFrame& node_path, IssueList& issues) {
    if (message == nullptr) return;
    if (!message->is_string()) {
        add(issues, issue_code::kSchemaType, PathFrame(node_path, "message"), "message must be a string");
    } else if (message->as_string().empty()) {
        add(issues, issue_code::kSchemaValue, PathFrame(node_path, "message"), "message must not be empty");
    }
}

// --- dispatch -------------------------------------------------------------

bool is_array(const JsonValue* value) { return value != nullptr && value->is_array(); }

// What the graph-semantic checks read of the node.
void record_facts(const NodeMembers& members, NodeFacts& facts, SymbolTable& symbols) {
    // This runs before any required-key or type check, so a node with errors still contributes its
    // id, next and type to the facts.
    facts.is_object = true;
    const JsonValue* id = member(members, NodeKey::Id);
    const JsonValue* type = member(members, NodeKey::Type);
    const JsonValue* next = member(members, NodeKey::Next);
    facts.id_symbol = symbol_of(id, symbols);
    if (type != nullptr && type->is_string()) facts.type = node_type_named(type->as_string());
    facts.has_next = next != nullptr;
    facts.next_symbol = symbol_of(next, symbols);
    // Each type records only the list it owns. A field of the wrong JSON type leaves the flag
    // unset, so later checks can tell it apart from a usable list.
    switch (facts.type) {
        case NodeType::RandomisedGate: facts.has_targets = is_array(member(members, NodeKey::Routes)); break;
        case NodeType::DeterministicGate: facts.has_targets = is_array(member(members, NodeKey::Cases)); break;
        case NodeType::FanOut: facts.has_targets = is_array(member(members, NodeKey::Branches)); break;
        case NodeType::MapSchema: facts.has_mappings = is_array(member(members, NodeKey::Mappings)); break;
        case NodeType::Converge: {
            const JsonValue* inputs = member(members, NodeKey::Inputs);
            facts.has_inputs = inputs != nullptr && inputs->is_object();
            break;
        }
        default: break;
    }
}

}  // namespace

// Calls must cover indices in ascending order, because each node's first_* positions are read from
// the current ends of the shared vectors.
void NodeChecker::check(const JsonValue& element, std::size_t index, GraphFacts& graph, IssueList& issues) {
    const PathFrame root;
    const PathFrame nodes_path(root, "nodes");
    const PathFrame path(nodes_path, index);
    NodeFacts& facts = graph.nodes[index];
    // The entry is reset so that values recorded on an earlier walk cannot remain. The first_*
    // positions are taken before any check runs.
    facts = NodeFacts{};
    facts.first_element = static_cast<std::uint32_t>(graph.elements.size());
    facts.first_mapping = static_cast<std::uint32_t>(graph.mapping_targets.size());
    facts.first_input = static_cast<std::uint32_t>(graph.inputs.size());
    facts.first_case = static_cast<std::uint32_t>(graph.cases.size());
    // A non-object node returns before the counts are computed, leaving them as NodeFacts{} set
    // them.
    if (!element.is_object()) {
        add(issues, issue_code::kSchemaType, path, "node must be an object");
        return;
    }
    const JsonObject& node = element.as_object();
    const NodeMembers members(node, kNodeKeyNames);
    record_facts(members, facts, graph.symbols);
    const JsonValue* id = member(members, NodeKey::Id);
    const JsonValue* type = member(members, NodeKey::Type);
    if (id == nullptr) add(issues, issue_code::kSchemaRequired, path, missing_property_message("id"));
    if (type == nullptr) add(issues, issue_code::kSchemaRequired, path, missing_property_message("type"));
    // The id is checked whether or not the type is usable, so an id issue is never hidden by a
    // type issue.
    check_reference(id, PathFrame(path, "id"), issues);
    if (type == nullptr) return;
    if (!type->is_string()) {
        add(issues, issue_code::kSchemaType, PathFrame(path, "type"), "node type must be a string");
        return;
    }
    const NodeType node_type = node_type_named(type->as_string());
    const std::optional<NodeTypeTraits> traits = node_type_traits(node_type);
    // For an unrecognised type name, no key or field checks run, because there is no table saying
    // what the node may hold.
    if (!traits) {
        add(issues, issue_code::kSchemaValue, PathFrame(path, "type"), "unsupported node type");
        return;
    }
    check_keys(node, members, path, traits->required, traits->allowed, issues);
    switch (node_type) {
        case NodeType::Task:
            check_task_name(member(members, NodeKey::Task), PathFrame(path, "task"), issues);
            check_reference(member(members, NodeKey::Next), PathFrame(path, "next"), issues);
            break;
        case NodeType::MapSchema:
            check_reference(member(members, NodeKey::Next), PathFrame(path, "next"), issues);
            check_mappings(member(members, NodeKey::Mappings), path, graph, issues);
            break;
        case NodeType::DeterministicGate:
            check_pointer_field(member(members, NodeKey::Select), PathFrame(path, "select"), true, issues);
            // seen_ is scratch space owned by the checker and shared across nodes. Each user
            // clears it before filling it.
            check_cases(member(members, NodeKey::Cases), path, seen_, graph, issues);
            break;
        case NodeType::RandomisedGate: check_routes(member(members, NodeKey::Routes), path, seen_, graph, issues); break;
        case NodeType::FanOut: check_branches(member(members, NodeKey::Branches), path, graph, issues); break;
        case NodeType::Converge:
            check_reference(member(members, NodeKey::Next), PathFrame(path, "next"), issues);
            check_inputs(member(members, NodeKey::Inputs), path, graph, issues);
            break;
        case NodeType::RaiseError: check_message(member(members, NodeKey::Message), path, issues); break;
        // Other gets its key checks above but no field checks.
        case NodeType::Other: break;
    }
    // Each count is the growth of its shared vector during this node's checks. For example, a gate
    // that began at element 7 and left 10 elements has a count of 3.
    facts.element_count = static_cast<std::uint32_t>(graph.elements.size()) - facts.first_element;
    facts.mapping_count = static_cast<std::uint32_t>(graph.mapping_targets.size()) - facts.first_mapping;
    facts.input_count = static_cast<std::uint32_t>(graph.inputs.size()) - facts.first_input;
}

// This wrapper uses a fresh map of its own, so it does not disturb any checker's scratch map.
bool has_repeated_string(const JsonArray& values) {
    TextMap<bool> seen;
    return repeats_string(values, seen);
}

}  // namespace tovik
