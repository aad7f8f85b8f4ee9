// Identifiers, references, entry and output, reachability, cycles and dead ends,
// assessed through assess_text on small specifications.
#include <gtest/gtest.h>

#include <map>

#include "core/assessment/symbols.hpp"
#include "tests/cpp/semantics_support.hpp"

namespace tovik {
namespace {

using namespace testing_support;

// Message texts shared by several expected issues. The whole rendered report is compared as one
// string, so any change of wording in the checker must be made here too.
constexpr const char* kMissing = "node reference is missing or ambiguous";
constexpr const char* kCannotFinish = "successful path cannot reach output";
constexpr const char* kUnreachable = "node is unreachable from entry";
constexpr const char* kCycle = "workflow graph contains a cycle";

// One test case: a valid base specification, the text edits that break it, and every issue the
// edited text must produce.
struct Case {
    const char* name;
    // Held by reference, so the base string must outlive the case list. The bases named below come
    // from the support header and are used while it exists.
    const std::string& base;
    // Pairs of old and new text that edited applies to the base. An edit may splice whole new node
    // objects into an existing node's text, as the b10 and the x/y cases do.
    std::vector<Edit> edits;
    // Listed in the order the assessment renders them, which in these cases is by path and then by
    // code. An issue that is right but placed out of order still fails the comparison.
    std::vector<Expected> issues;
};

// An empty rendered assessment means no issues. Each base must pass unchanged before the edited
// cases can be trusted to isolate one fault.
TEST(Semantics, ValidBases) {
    for (const std::string* base : {&kTaskChain, &kFanOut, &kDeterministicGate, &kRandomisedGate, &kMapSchema}) {
        // The streamed base text shows which specification failed.
        EXPECT_EQ(assessed(*base), "") << *base;
    }
}

// Each case compares the full rendered report, so an extra issue fails the case just as a missing
// one does.
TEST(Semantics, EditedSpecifications) {
    // In the byte-order case the edits build start→b2→b10→b2. Because "b10" sorts before "b2" byte
    // by byte, the cycle is reported at b10 (/nodes/2) rather than at b2, which numeric order
    // would pick.
    const std::vector<Case> cases{
        {"an id defined three times: collisions, missing references, no searches",
         kTaskChain,
         {{R"("id": "middle")", R"("id": "start")"}, {R"("id": "finish")", R"("id": "start")"}},
         {{"/entry", "ENTRY_INVALID", "entry does not name exactly one node"},
          {"/nodes/0/next", "REFERENCE_MISSING", kMissing},
          {"/nodes/1/id", "ID_COLLISION", "node identifier collides with an earlier definition"},
          {"/nodes/1/next", "REFERENCE_MISSING", kMissing},
          {"/nodes/2", "GRAPH_DEAD_END", "non-output node requires next"},
          {"/nodes/2/id", "ID_COLLISION", "node identifier collides with an earlier definition"},
          {"/output", "OUTPUT_INVALID", "output does not name exactly one node"}}},
        {"a reference to an unknown id stops the searches",
         kTaskChain,
         {{R"("next": "finish")", R"("next": "ghost")"}},
         {{"/nodes/1/next", "REFERENCE_MISSING", kMissing}}},
        {"a GWALL reference is no edge and no missing reference",
         kTaskChain,
         {{R"("next": "finish")", R"("next": "GWALL")"}},
         {{"/nodes/0/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/1/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/1/next", "ID_RESERVED", "GWALL is reserved"},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"a node naming itself is a cycle",
         kTaskChain,
         {{R"("next": "finish")", R"("next": "middle")"}},
         {{"/nodes/0/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/1/id", "GRAPH_CYCLE", kCycle},
          {"/nodes/1/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"a cycle stands at its smallest id in byte order",
         kTaskChain,
         {{R"("id": "middle")", R"("id": "b2")"},
          {R"("next": "middle")", R"("next": "b2")"},
          {R"("next": "finish")", R"("next": "b10"}, {"id": "b10", "type": "task", "task": "work", "next": "b2")"}},
         {{"/nodes/0/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/1/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/2/id", "GRAPH_CYCLE", kCycle},
          {"/nodes/2/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/3/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"two disjoint cycles, one of them unreachable",
         kTaskChain,
         {{R"("next": "finish")",
           R"("next": "middle"}, {"id": "y", "type": "task", "task": "t", "next": "x"}, )"
           R"({"id": "x", "type": "task", "task": "t", "next": "y")"}},
         {{"/nodes/0/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/1/id", "GRAPH_CYCLE", kCycle},
          {"/nodes/1/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", kUnreachable},
          {"/nodes/3/id", "GRAPH_CYCLE", kCycle},
          {"/nodes/3/id", "GRAPH_UNREACHABLE", kUnreachable},
          {"/nodes/4/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"an entry of GWALL names no node",
         kTaskChain,
         {{R"("entry": "start")", R"("entry": "GWALL")"}},
         {{"/entry", "ENTRY_INVALID", "entry does not name exactly one node"},
          {"/entry", "ID_RESERVED", "GWALL is reserved"}}},
        {"an entry naming a converge node is not eligible, and the searches still run",
         kFanOut,
         {{R"("entry": "split")", R"("entry": "join")"}},
         {{"/entry", "ENTRY_INVALID", "node type is not eligible as entry"},
          {"/nodes/0/id", "GRAPH_UNREACHABLE", kUnreachable},
          {"/nodes/1/id", "GRAPH_UNREACHABLE", kUnreachable},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", kUnreachable},
          {"/nodes/3/inputs", "CONVERGE_ACTIVITY", "declared convergence inputs cannot all be active together"}}},
        {"an output gate with a next is neither eligible nor free of edges",
         kDeterministicGate,
         {{R"("output": "done")", R"("output": "route")"},
          {R"("select": "/size",)", R"("select": "/size", "next": "done",)"}},
         {{"/nodes/0/next", "OUTPUT_INVALID", "output node must not have an outgoing edge"},
          {"/nodes/0/next", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/1/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/2/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/3", "GRAPH_DEAD_END", "non-output node requires next"},
          {"/nodes/3/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/output", "OUTPUT_INVALID", "node type is not eligible as output"}}},
        {"an output with a next",
         kTaskChain,
         {{R"("output": "finish")", R"("output": "middle")"}},
         {{"/nodes/1/next", "OUTPUT_INVALID", "output node must not have an outgoing edge"},
          {"/nodes/2", "GRAPH_DEAD_END", "non-output node requires next"},
          {"/nodes/2/id", "GRAPH_DEAD_END", kCannotFinish}}},
        {"without an output no task is excused from next",
         kTaskChain,
         {{R"("output": "finish", )", ""}},
         {{"", "SCHEMA_REQUIRED", "required property \"output\" is missing"},
          {"/nodes/2", "GRAPH_DEAD_END", "non-output node requires next"}}},
        {"a missing next is reported next to the dead ends it causes",
         kTaskChain,
         {{R"(, "next": "finish")", ""}},
         {{"/nodes/0/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/1", "GRAPH_DEAD_END", "non-output node requires next"},
          {"/nodes/1/id", "GRAPH_DEAD_END", kCannotFinish},
          {"/nodes/2/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"an element that is not an object is unreachable",
         kTaskChain,
         {{R"("task": "save"})", R"("task": "save"}, 7)"}},
         {{"/nodes/3", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/3/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"a node that reaches only a raise-error node is no dead end",
         kRandomisedGate,
         {{R"("next": "done")", R"("next": "stop")"}},
         {{"/nodes/3/id", "GRAPH_UNREACHABLE", kUnreachable}}},
        {"a gate's next is an edge too",
         kDeterministicGate,
         {{R"("select": "/size",)", R"("select": "/size", "next": "extra",)"},
          {R"("task": "save"})", R"("task": "save"}, {"id": "extra", "type": "raise-error", "message": "m"})"}},
         {{"/nodes/0/next", "SCHEMA_UNKNOWN", "unknown property"}}},
        {"a flow id equal to an id defined twice collides",
         kFanOut,
         {{R"("id": "right")", R"("id": "a")"}, {R"("id": "b")", R"("id": "a")"}},
         {{"/nodes/0/branches/0/target", "REFERENCE_MISSING", kMissing},
          {"/nodes/0/branches/1/id", "ID_COLLISION", "flow identifier collides in the graph namespace"},
          {"/nodes/0/branches/1/target", "REFERENCE_MISSING", kMissing},
          {"/nodes/2/id", "ID_COLLISION", "node identifier collides with an earlier definition"},
          {"/nodes/3/inputs/right", "REFERENCE_MISSING", kMissing}}},
        {"a flow declared twice collides and is declared by its later branch",
         kFanOut,
         {{R"("id": "right")", R"("id": "left")"}, {R"({"left": "a", "right": "b"})", R"({"x": "a", "y": "b"})"}},
         {{"/nodes/0/branches/1/id", "FLOW_UNCONSUMED", "fan-out flow is never consumed by convergence"},
          {"/nodes/0/branches/1/id", "ID_COLLISION", "flow identifier collides in the graph namespace"}}},
        {"empty nodes: only the names of entry and output",
         kTaskChain,
         {{R"([
  {"id": "start", "type": "task", "task": "load", "next": "middle"},
  {"id": "middle", "type": "task", "task": "work", "next": "finish"},
  {"id": "finish", "type": "task", "task": "save"}
])",
           "[]"}},
         {{"/entry", "ENTRY_INVALID", "entry does not name exactly one node"},
          {"/nodes", "SCHEMA_VALUE", "nodes must not be empty"},
          {"/output", "OUTPUT_INVALID", "output does not name exactly one node"}}},
        {"nodes that are no array: nothing from the graph checks",
         kTaskChain,
         {{R"([
  {"id": "start", "type": "task", "task": "load", "next": "middle"},
  {"id": "middle", "type": "task", "task": "work", "next": "finish"},
  {"id": "finish", "type": "task", "task": "save"}
])",
           "{}"}},
         {{"/nodes", "SCHEMA_TYPE", "nodes must be an array"}}},
    };
    // EXPECT lets the loop run every case after a failure, and the streamed name tells which case
    // failed.
    for (const Case& c : cases) {
        EXPECT_EQ(assessed(edited(c.base, c.edits)), render(c.issues)) << c.name;
    }
}

// The rendered path of a top-level issue is empty, so the line starts with " | ".
TEST(Semantics, NotAnObject) {
    EXPECT_EQ(assessed("[]"), " | SCHEMA_TYPE | specification must be an object\n");
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// Every path to a symbol (the recent texts, the texts next to the last one found, the hash table)
// gives one symbol per distinct text, whatever order the texts come in.
TEST(SymbolTable, OneSymbolPerTextInEveryOrder) {
    // The seed texts cover the empty string, the reserved GWALL, a text starting with a digit, and
    // two long texts where one is the other minus its last byte.
    std::vector<std::string> texts = {"", "a", "ab", "GWALL", "9lives", "node_with_a_long_name", "node_with_a_long_nam"};
    // With the seven seeds at indexes 0 to 6, t texts land at odd indexes from 7 and x texts at
    // even indexes from 8, for 6007 texts in all.
    for (int i = 0; i < 3000; ++i) {
        const std::string digits = std::to_string(i);
        // std::string(1, 't') builds "t", and the digits are appended to give "t0" to "t2999".
        texts.push_back(std::string(1, 't').append(digits));
        texts.push_back(std::string(1, 'x').append(digits));
    }
    std::vector<std::size_t> order;
    // The first pass interns every text in definition order, so each text is fresh exactly once
    // here.
    for (std::size_t k = 0; k < texts.size(); ++k) order.push_back(k);              // as defined
    // Every t text again, in rising order; all of these are repeats.
    for (std::size_t k = 7; k < texts.size(); k += 2) order.push_back(k);           // every t, in order
    // The condition decrements k and the step decrements it again, so this pushes the even indexes
    // 6006, 6004, … down to 8. Those are the x texts in reverse.
    for (std::size_t k = texts.size(); k-- > 8; k -= 1) order.push_back(k);         // backwards
    // The condition k + 1 < size stops at k = 6004, so the pairs run from x0, t0 to x2998, t2998.
    for (std::size_t k = 8; k + 1 < texts.size(); k += 2) {  // each x before its t
        order.push_back(k);
        order.push_back(k - 1);
    }
    // Multiplying and reducing modulo the size makes successive picks jump around, e.g. k = 1
    // gives 7919 % 6007 = 1912.
    for (std::size_t k = 0; k < 20000; ++k) order.push_back((k * 7919) % texts.size());  // scattered

    SymbolTable symbols;
    // Records the symbol first handed out for each text and serves as the reference answer.
    std::map<std::string, Symbol> oracle;
    for (std::size_t k : order) {
        // Interning a text already seen must return the symbol it got before.
        const Symbol symbol = symbols.intern(texts[k]);
        // try_emplace inserts only when the text is absent. On a repeat, fresh is false and at
        // points to the stored symbol, so the next check compares old against new.
        const auto [at, fresh] = oracle.try_emplace(texts[k], symbol);
        // ASSERT stops at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(at->second, symbol) << texts[k];
        if (fresh) {
            // The round trip from symbol back to text is checked once, when the symbol is first
            // created.
            ASSERT_EQ(symbols.text(symbol), texts[k]);
        }
    }
    // All 6007 texts are distinct, the empty one included, so the table must hold exactly that
    // many symbols.
    EXPECT_EQ(symbols.size(), oracle.size());
    // The empty text always maps to the constant kEmptyText, even after thousands of other texts.
    EXPECT_EQ(symbols.intern(""), kEmptyText);
    // "t7" was interned earlier, so this call returns its existing symbol, which names a node.
    EXPECT_TRUE(symbols.names_node(symbols.intern("t7")));
    // The reserved text GWALL is interned like any other text but does not name a node.
    EXPECT_FALSE(symbols.names_node(symbols.intern("GWALL")));
    // A text starting with a digit does not name a node.
    EXPECT_FALSE(symbols.names_node(symbols.intern("9lives")));
    // The empty text does not name a node either.
    EXPECT_FALSE(symbols.names_node(kEmptyText));
}

}  // namespace
}  // namespace tovik
