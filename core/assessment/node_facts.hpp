#pragma once
// What the graph-semantic checks and the compiler read of the specification,
// recorded once by the structural walk: per node its members, and in flat lists
// the members of the nodes' elements, mappings and inputs, every text that
// names a node or a flow held as its symbol.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/assessment/symbols.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/numbers.hpp"
#include "core/json/value.hpp"

namespace tovik {

struct NodeFacts {
    // What the checks after the walk read, together at the front.
    NodeType type = NodeType::Other;
    bool is_object = false;
    bool has_next = false;      // `next` of any value
    bool has_targets = false;   // `targets` below
    bool has_mappings = false;  // `mappings` below
    bool has_inputs = false;    // `inputs` below
    Symbol id_symbol = kNoSymbol;    // of `id` when a String
    Symbol next_symbol = kNoSymbol;  // of `next` when a String
    // This node's entries in GraphFacts' element, mapping and input lists.
    std::uint32_t first_element = 0;
    std::uint32_t element_count = 0;
    std::uint32_t first_mapping = 0;
    std::uint32_t mapping_count = 0;
    std::uint32_t first_input = 0;
    std::uint32_t input_count = 0;
    std::uint32_t first_case = 0;  // of a deterministic gate's cases in GraphFacts::cases, one per element
};

using NodeTable = FactList<NodeFacts>;

// Where a node's members stand in the document, for the compiler: found again
// from the node's element when asked (node_views), not stored per node.
struct NodeViews {
    const JsonValue* element = nullptr;
    const JsonString* id = nullptr;          // the String `id`
    const JsonValue* next = nullptr;         // `next` of any value
    const JsonString* next_text = nullptr;   // `next` when a String
    // `routes`, `cases` or `branches` when the type has them and the member is an Array.
    const JsonArray* targets = nullptr;
    const JsonArray* mappings = nullptr;  // of a map-schema node, when an Array
    const JsonObject* inputs = nullptr;   // of a converge node, when an Object
};

// A member's text when the member is a String, viewed in the specification.
using OptionalText = std::optional<std::string_view>;

// One element of a node's `routes`, `cases` or `branches`.
struct ElementFacts {
    Symbol target = kNoSymbol;  // `target`
    Symbol flow = kNoSymbol;    // a branch's `id`
};

// One end of an interval of numbers; an unbounded end lies beyond every number.
// Sixteen bytes: a gate of many cases keeps two per case.
struct IntervalBound {
    bool bounded = false;
    bool inclusive = false;
    Number::Kind kind = Number::Kind::Integer;
    union {
        std::int64_t integer = 0;
        double floating;
    };

    static IntervalBound at(const Number& number, bool inclusive) {
        IntervalBound bound;
        bound.bounded = true;
        bound.inclusive = inclusive;
        bound.kind = number.kind;
        if (number.kind == Number::Kind::Integer) {
            bound.integer = number.integer;
        } else {
            bound.floating = number.floating;
        }
        return bound;
    }
    Number number() const { return kind == Number::Kind::Integer ? Number::from_integer(integer) : Number::from_float(floating); }
};

// The numbers a numeric case matches.
struct CaseInterval {
    IntervalBound lower;
    IntervalBound upper;
};

// Which overlap rule a deterministic-gate case takes part in. Cases of different
// kinds never overlap, except an eq String with an in_set list: an eq case with
// a number is an interval, an in_set case meets only Strings, and every other
// case (otherwise, unsupported or malformed) meets nothing.
enum class CaseKind : std::uint8_t { None, Interval, EqString, EqOtherValue, EqWithoutValue, InSet };

// What the overlap rules read of one case, recorded by the walk.
struct CaseFacts {
    CaseInterval interval;
    const JsonValue* value = nullptr;  // the eq value
    // Its texts in GraphFacts::case_texts: an eq case's String value, an in_set case's Strings.
    std::uint32_t first_text = 0;
    std::uint32_t text_count = 0;
    std::uint32_t listed = 0;  // the in_set values, when an Array
    CaseKind kind = CaseKind::None;
    bool point = false;  // an eq case with a number: both ends inclusive at it
};

// One member of a converge node's `inputs`.
struct InputFacts {
    const JsonString* key;  // the flow id it consumes
    Symbol flow;            // of the key
    Symbol source;          // of the value when a String
};

// `entry` or `output` at the top level.
struct NameFacts {
    bool present = false;
    Symbol symbol = kNoSymbol;  // when a String
};

// The facts view the document they were taken from, so they stay where they were made: they
// are moved (with the outcome that holds them next to their document) but never copied or
// assigned over, and the compiler takes them only with their outcome.
struct GraphFacts {
    GraphFacts() = default;
    GraphFacts(GraphFacts&&) noexcept = default;
    GraphFacts(const GraphFacts&) = delete;
    GraphFacts& operator=(const GraphFacts&) = delete;
    GraphFacts& operator=(GraphFacts&&) = delete;
    ~GraphFacts() = default;

    // The specification is an Object whose `nodes` is an Array (an empty one too):
    // the graph-semantic checks run.
    bool has_node_list = false;
    NameFacts entry;
    NameFacts output;
    NodeTable nodes;
    // The specification's `nodes`, in the document the facts were taken from.
    const JsonArray* node_list = nullptr;
    FactList<ElementFacts> elements;
    FactList<OptionalText> mapping_targets;  // a mapping's `target`
    FactList<InputFacts> inputs;
    FactList<CaseFacts> cases;
    SymbolList case_texts;
    SymbolTable symbols;
};

// The member that lists a type's targets: "routes", "cases", "branches", or empty.
std::string_view target_member(NodeType type);

// Where the members of node `index` stand, as the walk found them.
NodeViews node_views(const GraphFacts& facts, std::size_t index);

}  // namespace tovik
