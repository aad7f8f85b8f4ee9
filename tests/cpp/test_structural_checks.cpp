// Structural checks of the top level, the field checkers and every node type,
// driven through assess_text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/node_checks.hpp"
#include "core/assessment/internal/structural_fields.hpp"
#include "core/json/pointer.hpp"
#include "core/json/reader.hpp"

namespace tovik {
namespace {

// One issue as a table expects it: the JSON Pointer path, the issue code and the message, compared
// only through render so that the whole list is checked as one string.
struct Expected {
    std::string path;
    std::string code;
    std::string message;
};

// A named table row: a specification text and every issue expected from it. The tables list issues
// in byte order of path and then of code, e.g. "/nodes/10" before "/nodes/2" and "ID_INVALID"
// before "ID_RESERVED" at one path. Because render keeps order and duplicates, a row fails if the
// order or the count differs.
struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> issues;
};

// Codes of the reader and of the structural stage; graph-semantic codes are left out so that
// these tables hold whatever the graph checks add to a specification.
const std::set<std::string> kStructuralCodes{
    "JSON_DUPLICATE_KEY", "JSON_PARSE",     "JSON_VALUE",     "SCHEMA_TYPE",   "SCHEMA_VALUE",
    "SCHEMA_REQUIRED",    "SCHEMA_UNKNOWN", "ID_INVALID",     "ID_RESERVED",   "GATE_CASE",
    "GATE_OTHERWISE",     "RANDOM_WEIGHT",  "RANDOM_TARGET",  "MAPPING_DEFAULT",
};

// Joins each issue as "path | code | message" plus a newline, so EXPECT_EQ shows both lists line
// by line on failure. For example {"/nodes", "SCHEMA_TYPE", "nodes must be an array"} renders as
// "/nodes | SCHEMA_TYPE | nodes must be an array\n", and an empty list renders as "".
std::string render(const std::vector<Expected>& issues) {
    std::string text;
    for (const Expected& issue : issues) text += issue.path + " | " + issue.code + " | " + issue.message + "\n";
    return text;
}

// Renders the issues actually produced. With structural_only set, any issue whose code is not in
// kStructuralCodes is dropped first, so the tables stay valid whatever the later stages report
// about the same text.
std::string render(const IssueList& issues, bool structural_only) {
    std::vector<Expected> kept;
    for (const Issue& issue : issues) {
        if (!structural_only || kStructuralCodes.count(issue.code) != 0) {
            kept.push_back({issue.path, issue.code, issue.message});
        }
    }
    return render(kept);
}

// One node in an otherwise complete specification.
std::string with_node(const std::string& node) {
    // Puts one node into a specification whose entry and output are both "a", so a node with id
    // "a" satisfies both top-level identifiers. The node text is pasted in unchanged and must
    // itself be JSON.
    return R"({"entry": "a", "output": "a", "nodes": [)" + node + "]}";
}

// Shared driver for the tables that compare only structural codes.
void run_structural_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // All rows share one test, so the trace names the row in any failure message.
        SCOPED_TRACE(c.name);
        AssessOutcome outcome = assess_text(c.text);
        // Every row is well-formed JSON and must yield a document. ASSERT_TRUE returns from this
        // helper on failure, so the remaining rows of that table are skipped.
        ASSERT_TRUE(outcome.has_document());
        EXPECT_EQ(render(outcome.issues(), true), render(c.issues));
    }
}

// These specifications give the graph checks nothing to work on, so the whole list is known.
TEST(StructuralChecks, WholeListWhenThereIsNoNodeArray) {
    // When the top level is not an object, the other checks don't run and one SCHEMA_TYPE at the
    // root is the whole list. "{}" reports only "entry", so only the first missing required key
    // appears. The repeated-key row shows the reader flags the duplicate and the last member, 5,
    // is the value the checks see.
    const std::vector<Case> cases{
        {"array", "[]", {{"", "SCHEMA_TYPE", "specification must be an object"}}},
        {"string", R"("nodes")", {{"", "SCHEMA_TYPE", "specification must be an object"}}},
        {"number", "3", {{"", "SCHEMA_TYPE", "specification must be an object"}}},
        {"null", "null", {{"", "SCHEMA_TYPE", "specification must be an object"}}},
        {"empty object keeps the first missing key", "{}",
         {{"", "SCHEMA_REQUIRED", R"(required property "entry" is missing)"}}},
        {"only entry", R"({"entry": "a"})", {{"", "SCHEMA_REQUIRED", R"(required property "output" is missing)"}}},
        {"no nodes", R"({"entry": "a", "output": "b"})",
         {{"", "SCHEMA_REQUIRED", R"(required property "nodes" is missing)"}}},
        {"nodes object", R"({"entry": "a", "output": "b", "nodes": {"id": "a"}})",
         {{"/nodes", "SCHEMA_TYPE", "nodes must be an array"}}},
        {"nodes string, entry number", R"({"entry": 1, "output": "GWALL", "nodes": "x"})",
         {{"/entry", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes", "SCHEMA_TYPE", "nodes must be an array"},
          {"/output", "ID_RESERVED", "GWALL is reserved"}}},
        {"repeated key is read, last member wins",
         R"({"entry": "a", "output": "b", "nodes": [], "nodes": 5})",
         {{"/nodes", "JSON_DUPLICATE_KEY", R"(object key "nodes" is repeated)"},
          {"/nodes", "SCHEMA_TYPE", "nodes must be an array"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssessOutcome outcome = assess_text(c.text);
        ASSERT_TRUE(outcome.has_document());
        // Unlike run_structural_table, nothing is filtered here, so these rows also prove that no
        // later stage adds anything.
        EXPECT_EQ(render(outcome.issues(), false), render(c.issues));
    }
}

TEST(StructuralChecks, TopLevel) {
    // Unknown keys are reported at escaped paths: "a/b~c" becomes "/a~1b~0c" and the empty key
    // becomes "/". Sorting then gives "/" < "/a~1b~0c" < "/nodes" < "/zeta". The reserved check is
    // case-sensitive: "gwall" passes where "GWALL" fails. A missing key's name is quoted in the
    // message.
    run_structural_table({
        {"unknown keys in member order, escaped",
         R"({"zeta": 1, "entry": "a", "a/b~c": 2, "output": "a", "nodes": [], "": 3})",
         {{"/", "SCHEMA_UNKNOWN", "unknown property"},
          {"/a~1b~0c", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes", "SCHEMA_VALUE", "nodes must not be empty"},
          {"/zeta", "SCHEMA_UNKNOWN", "unknown property"}}},
        {"missing key and unknown key together", R"({"entry": "a", "nodes": [], "extra": true})",
         {{"", "SCHEMA_REQUIRED", R"(required property "output" is missing)"},
          {"/extra", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes", "SCHEMA_VALUE", "nodes must not be empty"}}},
        {"entry and output syntax", R"({"entry": "1a", "output": "", "nodes": []})",
         {{"/entry", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes", "SCHEMA_VALUE", "nodes must not be empty"},
          {"/output", "ID_INVALID", "identifier has invalid syntax"}}},
        {"reserved word only in exact case", R"({"entry": "gwall", "output": "GWALL", "nodes": []})",
         {{"/nodes", "SCHEMA_VALUE", "nodes must not be empty"},
          {"/output", "ID_RESERVED", "GWALL is reserved"}}},
        {"entry and output of other types", R"({"entry": null, "output": ["a"], "nodes": []})",
         {{"/entry", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes", "SCHEMA_VALUE", "nodes must not be empty"},
          {"/output", "SCHEMA_TYPE", "identifier must be a string"}}},
        {"a missing key is quoted", R"({"entry": "a", "output": "a", "nodes": [{"id": "a", "type": "raise-error"}]})",
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "message" is missing)"}}},
    });
}

TEST(StructuralChecks, AnyNode) {
    // Each non-object element is reported once, and {} at index 10 reports only its missing "id".
    // With no type, or a type that is not an exact supported name ("Task", "task "), the id is
    // still checked but extra keys are not reported. "next" on fan-out, randomised-gate and
    // raise-error is an unknown property even when its value, 1, is not a string.
    run_structural_table({
        {"elements that are not objects, byte order of paths",
         R"({"entry": "a", "output": "a", "nodes": [0, "x", null, true, [], 5.5, 6, 7, 8, 9, {}]})",
         {{"/nodes/0", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/1", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/10", "SCHEMA_REQUIRED", R"(required property "id" is missing)"},
          {"/nodes/2", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/3", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/4", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/5", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/6", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/7", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/8", "SCHEMA_TYPE", "node must be an object"},
          {"/nodes/9", "SCHEMA_TYPE", "node must be an object"}}},
        {"no type: id checked, keys not", with_node(R"({"id": "GWALL", "extra": 1})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "type" is missing)"},
          {"/nodes/0/id", "ID_RESERVED", "GWALL is reserved"}}},
        {"type not a string", with_node(R"({"id": "a", "type": 7, "extra": 1})"),
         {{"/nodes/0/type", "SCHEMA_TYPE", "node type must be a string"}}},
        {"type in another case", with_node(R"({"id": "a", "type": "Task", "extra": 1})"),
         {{"/nodes/0/type", "SCHEMA_VALUE", "unsupported node type"}}},
        {"type with a trailing blank", with_node(R"({"id": "a", "type": "task ", "task": "t"})"),
         {{"/nodes/0/type", "SCHEMA_VALUE", "unsupported node type"}}},
        {"missing id reported once after ordering", with_node(R"({"type": "task", "task": "t", "next": "b"})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "id" is missing)"}}},
        {"id of other type and bad syntax",
         R"({"entry": "a", "output": "a", "nodes": [
            {"id": 5, "type": "raise-error", "message": "m"},
            {"id": "a b", "type": "raise-error", "message": "m"},
            {"id": "", "type": "raise-error", "message": "m"}]})",
         {{"/nodes/0/id", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/1/id", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/2/id", "ID_INVALID", "identifier has invalid syntax"}}},
        {"next not allowed on gates and fan-out",
         R"({"entry": "a", "output": "a", "nodes": [
            {"id": "a", "type": "fan-out", "branches": [{"id": "f", "target": "b"}, {"id": "g", "target": "c"}], "next": "b"},
            {"id": "b", "type": "randomised-gate", "routes": [{"weight": 1, "target": "c"}, {"weight": 1, "target": "d"}], "next": 1},
            {"id": "c", "type": "raise-error", "message": "m", "next": "a"}]})",
         {{"/nodes/0/next", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/1/next", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/2/next", "SCHEMA_UNKNOWN", "unknown property"}}},
    });
}

TEST(StructuralChecks, TaskAndRaiseError) {
    // The task field accepts "GWALL" while next rejects it, so the reserved word is checked on
    // node references but not on task names. "b-1.x_y" passes, which shows dots, dashes and
    // underscores are allowed after the first character. A message of one blank passes: only
    // emptiness and type are checked.
    run_structural_table({
        {"task GWALL passes, next GWALL does not",
         with_node(R"({"id": "a", "type": "task", "task": "GWALL", "next": "GWALL"})"),
         {{"/nodes/0/next", "ID_RESERVED", "GWALL is reserved"}}},
        {"task and next of other types", with_node(R"({"id": "a", "type": "task", "task": 3, "next": {}})"),
         {{"/nodes/0/next", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/0/task", "SCHEMA_TYPE", "identifier must be a string"}}},
        {"task syntax", with_node(R"({"id": "a", "type": "task", "task": "do it", "next": "b-1.x_y"})"),
         {{"/nodes/0/task", "ID_INVALID", "identifier has invalid syntax"}}},
        {"missing task, unknown keys escaped", with_node(R"({"id": "a", "type": "task", "x~y": 1, "a/b": 2})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "task" is missing)"},
          {"/nodes/0/a~1b", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/0/x~0y", "SCHEMA_UNKNOWN", "unknown property"}}},
        {"raise-error messages",
         R"({"entry": "a", "output": "a", "nodes": [
            {"id": "a", "type": "raise-error", "message": ""},
            {"id": "b", "type": "raise-error", "message": 5},
            {"id": "c", "type": "raise-error", "message": " "}]})",
         {{"/nodes/0/message", "SCHEMA_VALUE", "message must not be empty"},
          {"/nodes/1/message", "SCHEMA_TYPE", "message must be a string"}}},
    });
}

TEST(StructuralChecks, MapSchema) {
    // Builds a map-schema node with the given mappings text and no next. The rows expect no
    // structural code for the missing next.
    auto map = [](const std::string& mappings) {
        return with_node(R"({"id": "a", "type": "map-schema", "mappings": )" + mappings + "}");
    };
    // An empty mapping reports only "target", and a mapping with neither path-to-source nor
    // default gets its own message. A target of "" is invalid while a source of "" passes. "a"
    // lacks the leading slash, "~2" and a trailing "~" are bad escapes, and "/~0~1//" is valid. A
    // null source still counts as present. A type that is not one of the seven exact names, null
    // and numbers included, is SCHEMA_VALUE, and its default is then not checked. Defaults are
    // checked even when a source exists: 2.0 passes integer, while 2.5, "2", null for object,
    // false for string and 1 for boolean fail.
    run_structural_table({
        {"mappings absent, next reserved", with_node(R"({"id": "a", "type": "map-schema", "next": "GWALL"})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "mappings" is missing)"},
          {"/nodes/0/next", "ID_RESERVED", "GWALL is reserved"}}},
        {"mappings object", map(R"({"target": "/a"})"),
         {{"/nodes/0/mappings", "SCHEMA_TYPE", "mappings must be an array"}}},
        {"mappings empty", map("[]"), {{"/nodes/0/mappings", "SCHEMA_VALUE", "mappings must not be empty"}}},
        {"mapping not an object", map(R"([3, {"target": "/a", "default": 1, "type": "number"}])"),
         {{"/nodes/0/mappings/0", "SCHEMA_TYPE", "mapping must be an object"}}},
        {"empty mapping keeps the first missing key", map("[{}]"),
         {{"/nodes/0/mappings/0", "SCHEMA_REQUIRED", R"(required property "target" is missing)"}}},
        {"neither source nor default", map(R"([{"target": "/a", "type": "string"}])"),
         {{"/nodes/0/mappings/0", "SCHEMA_REQUIRED", "mapping requires path-to-source or default"}}},
        {"pointer syntax: empty target fails, empty source passes",
         map(R"([{"target": "", "path-to-source": "", "type": "object"},
                 {"target": "a", "path-to-source": "/a~2", "type": "object"},
                 {"target": "/a~", "path-to-source": "b", "type": "object"},
                 {"target": "/~0~1//", "path-to-source": "/", "type": "object"}])"),
         {{"/nodes/0/mappings/0/target", "SCHEMA_VALUE", "invalid JSON Pointer"},
          {"/nodes/0/mappings/1/path-to-source", "SCHEMA_VALUE", "invalid JSON Pointer"},
          {"/nodes/0/mappings/1/target", "SCHEMA_VALUE", "invalid JSON Pointer"},
          {"/nodes/0/mappings/2/path-to-source", "SCHEMA_VALUE", "invalid JSON Pointer"},
          {"/nodes/0/mappings/2/target", "SCHEMA_VALUE", "invalid JSON Pointer"}}},
        {"pointers of other types; a null source counts as present",
         map(R"([{"target": 1, "path-to-source": null, "type": "object"}])"),
         {{"/nodes/0/mappings/0/path-to-source", "SCHEMA_TYPE", "JSON Pointer must be a string"},
          {"/nodes/0/mappings/0/target", "SCHEMA_TYPE", "JSON Pointer must be a string"}}},
        {"unsupported types; their defaults are not tested",
         map(R"([{"target": "/a", "default": "x", "type": 5},
                 {"target": "/b", "default": "x", "type": "Integer"},
                 {"target": "/c", "default": "x", "type": null},
                 {"target": "/d", "default": "x"}])"),
         {{"/nodes/0/mappings/0/type", "SCHEMA_VALUE", "unsupported mapping type"},
          {"/nodes/0/mappings/1/type", "SCHEMA_VALUE", "unsupported mapping type"},
          {"/nodes/0/mappings/2/type", "SCHEMA_VALUE", "unsupported mapping type"},
          {"/nodes/0/mappings/3", "SCHEMA_REQUIRED", R"(required property "type" is missing)"}}},
        {"defaults against their types",
         map(R"([{"target": "/a", "default": 2.0, "type": "integer"},
                 {"target": "/b", "default": 2.5, "type": "integer"},
                 {"target": "/c", "default": "2", "type": "integer"},
                 {"target": "/d", "default": 3, "type": "number"},
                 {"target": "/e", "default": null, "type": "object"},
                 {"target": "/f", "default": null, "type": "null"},
                 {"target": "/g", "default": [], "type": "array"},
                 {"target": "/h", "default": false, "type": "string"},
                 {"target": "/i", "path-to-source": "/x", "default": 1, "type": "boolean"}])"),
         {{"/nodes/0/mappings/1/default", "MAPPING_DEFAULT", "default does not satisfy the declared type"},
          {"/nodes/0/mappings/2/default", "MAPPING_DEFAULT", "default does not satisfy the declared type"},
          {"/nodes/0/mappings/4/default", "MAPPING_DEFAULT", "default does not satisfy the declared type"},
          {"/nodes/0/mappings/7/default", "MAPPING_DEFAULT", "default does not satisfy the declared type"},
          {"/nodes/0/mappings/8/default", "MAPPING_DEFAULT", "default does not satisfy the declared type"}}},
        {"unknown mapping key", map(R"([{"target": "/a", "source": "/b", "default": 1, "type": "number"}])"),
         {{"/nodes/0/mappings/0/source", "SCHEMA_UNKNOWN", "unknown property"}}},
    });
}

TEST(StructuralChecks, DeterministicGate) {
    // Builds a deterministic gate on select "/v" with the given cases text. last is a valid final
    // otherwise case that rows append.
    auto gate = [](const std::string& cases) {
        return with_node(R"({"id": "a", "type": "deterministic-gate", "select": "/v", "cases": )" + cases + "}");
    };
    const std::string last = R"({"operator": "otherwise", "target": "z"})";
    // "v" has no leading slash and is invalid, while "" passes as a select. An empty case list
    // gets both GATE_CASE and GATE_OTHERWISE, and a lone otherwise gets only the count issue. An
    // otherwise that is not last is reported at its own index. A case without operator reports
    // nothing else, not even its unknown "extra". A non-string operator is GATE_CASE rather than
    // SCHEMA_TYPE, and "EQ" is unsupported because operators match exactly.
    run_structural_table({
        {"nothing but id and type keeps the first missing key",
         with_node(R"({"id": "a", "type": "deterministic-gate"})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "select" is missing)"}}},
        {"select syntax", with_node(R"({"id": "a", "type": "deterministic-gate", "select": "v", "cases": 1})"),
         {{"/nodes/0/cases", "SCHEMA_TYPE", "cases must be an array"},
          {"/nodes/0/select", "SCHEMA_VALUE", "invalid JSON Pointer"}}},
        {"select of another type, empty select passes",
         R"({"entry": "a", "output": "a", "nodes": [
            {"id": "a", "type": "deterministic-gate", "select": 1, "cases": {}},
            {"id": "b", "type": "deterministic-gate", "select": "", "cases": {}}]})",
         {{"/nodes/0/cases", "SCHEMA_TYPE", "cases must be an array"},
          {"/nodes/0/select", "SCHEMA_TYPE", "JSON Pointer must be a string"},
          {"/nodes/1/cases", "SCHEMA_TYPE", "cases must be an array"}}},
        {"no cases", gate("[]"),
         {{"/nodes/0/cases", "GATE_CASE", "deterministic gate requires at least two cases"},
          {"/nodes/0/cases", "GATE_OTHERWISE", "exactly one otherwise case is required"}}},
        {"a single otherwise case", gate("[" + last + "]"),
         {{"/nodes/0/cases", "GATE_CASE", "deterministic gate requires at least two cases"}}},
        {"two otherwise cases", gate("[" + last + ", " + last + "]"),
         {{"/nodes/0/cases", "GATE_OTHERWISE", "exactly one otherwise case is required"}}},
        {"otherwise not last", gate("[" + last + R"(, {"operator": "eq", "value": 1, "target": "b"}])"),
         {{"/nodes/0/cases/0", "GATE_OTHERWISE", "otherwise must be the final case"}}},
        {"malformed cases before a final otherwise",
         gate(R"([1, {}, {"value": [], "extra": 1}, {"operator": 3}, {"operator": "EQ", "value": 1}, )" + last + "]"),
         {{"/nodes/0/cases/0", "SCHEMA_TYPE", "gate case must be an object"},
          {"/nodes/0/cases/1", "SCHEMA_REQUIRED", R"(required property "operator" is missing)"},
          {"/nodes/0/cases/2", "SCHEMA_REQUIRED", R"(required property "operator" is missing)"},
          {"/nodes/0/cases/3/operator", "GATE_CASE", "operator must be a string"},
          {"/nodes/0/cases/4/operator", "GATE_CASE", "unsupported deterministic operator"}}},
        {"keys by operator",
         gate(R"([{"operator": "eq", "values": ["a"], "target": "b"},
                  {"operator": "in_range", "lower": 1, "target": "b"},
                  {"operator": "in_set", "value": "a", "values": ["a"], "target": "b"},
                  {"operator": "lt", "value": 1},
                  {"operator": "otherwise", "target": "z", "value": 1}])"),
         {{"/nodes/0/cases/0", "SCHEMA_REQUIRED", R"(required property "value" is missing)"},
          {"/nodes/0/cases/0/values", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/0/cases/1", "SCHEMA_REQUIRED", R"(required property "upper" is missing)"},
          {"/nodes/0/cases/2/value", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/0/cases/3", "SCHEMA_REQUIRED", R"(required property "target" is missing)"},
          {"/nodes/0/cases/4/value", "SCHEMA_UNKNOWN", "unknown property"}}},
        {"targets",
         gate(R"([{"operator": "eq", "value": 1, "target": "GWALL"},
                  {"operator": "eq", "value": 2, "target": 2},
                  {"operator": "otherwise", "target": "z z"}])"),
         {{"/nodes/0/cases/0/target", "ID_RESERVED", "GWALL is reserved"},
          {"/nodes/0/cases/1/target", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/0/cases/2/target", "ID_INVALID", "identifier has invalid syntax"}}},
        {"eq and numeric operands",
         gate(R"([{"operator": "eq", "value": null, "target": "b"},
                  {"operator": "eq", "value": [], "target": "b"},
                  {"operator": "eq", "value": {}, "target": "b"},
                  {"operator": "lt", "value": "5", "target": "b"},
                  {"operator": "le", "value": true, "target": "b"},
                  {"operator": "ge", "value": null, "target": "b"},
                  {"operator": "gt", "value": -0.5, "target": "b"},
                  {"operator": "eq", "value": "x", "target": "b"}, )" + last + "]"),
         {{"/nodes/0/cases/1/value", "GATE_CASE", "eq requires a scalar value"},
          {"/nodes/0/cases/2/value", "GATE_CASE", "eq requires a scalar value"},
          {"/nodes/0/cases/3/value", "GATE_CASE", "numeric operator requires a number"},
          {"/nodes/0/cases/4/value", "GATE_CASE", "numeric operator requires a number"},
          {"/nodes/0/cases/5/value", "GATE_CASE", "numeric operator requires a number"}}},
        {"in_set operands",
         gate(R"([{"operator": "in_set", "values": "a", "target": "b"},
                  {"operator": "in_set", "values": [], "target": "b"},
                  {"operator": "in_set", "values": ["a", 1], "target": "b"},
                  {"operator": "in_set", "values": ["a", "b", "a"], "target": "b"},
                  {"operator": "in_set", "values": ["a", "A", "a "], "target": "b"}, )" + last + "]"),
         {{"/nodes/0/cases/0/values", "GATE_CASE", "in_set values must be an array"},
          {"/nodes/0/cases/1/values", "GATE_CASE", "in_set requires a non-empty string array"},
          {"/nodes/0/cases/2/values", "GATE_CASE", "in_set requires a non-empty string array"},
          {"/nodes/0/cases/3/values", "GATE_CASE", "in_set values must be unique"}}},
        {"in_range operands",
         gate(R"([{"operator": "in_range", "lower": 1, "upper": 1.0, "target": "b"},
                  {"operator": "in_range", "lower": 2, "upper": 1.5, "target": "b"},
                  {"operator": "in_range", "lower": "1", "target": "b"},
                  {"operator": "in_range", "lower": null, "upper": "x", "target": "b"},
                  {"operator": "in_range", "lower": 9007199254740993, "upper": 9007199254740992.0, "target": "b"},
                  {"operator": "in_range", "lower": -1.5, "upper": -1, "target": "b"}, )" + last + "]"),
         {{"/nodes/0/cases/1/lower", "GATE_CASE", "range lower bound exceeds upper bound"},
          {"/nodes/0/cases/2", "SCHEMA_REQUIRED", R"(required property "upper" is missing)"},
          {"/nodes/0/cases/2/lower", "GATE_CASE", "range lower bound must be a number"},
          {"/nodes/0/cases/3/lower", "GATE_CASE", "range lower bound must be a number"},
          {"/nodes/0/cases/3/upper", "GATE_CASE", "range upper bound must be a number"},
          {"/nodes/0/cases/4/lower", "GATE_CASE", "range lower bound exceeds upper bound"}}},
    });
}

TEST(StructuralChecks, RandomisedGate) {
    // Builds a randomised gate with the given routes text.
    auto gate = [](const std::string& routes) {
        return with_node(R"({"id": "a", "type": "randomised-gate", "routes": )" + routes + "}");
    };
    // With one route, both the count issue and the bad weight are reported, so items are checked
    // whatever the count. Unlike gate cases, a route missing "weight" still reports its unknown
    // key. Zero, -1.5 and -0.0 fail the positive check, while 5e-324, 2^63-1 and the largest
    // double pass. Non-numbers get their own message. For targets, only later copies of an equal
    // string are flagged. "1x" is flagged for syntax both times and as repeated the second time.
    // The number 7 is never counted as repeated, and "B" differs from "b". Targets in different
    // gates are not compared.
    run_structural_table({
        {"routes absent", with_node(R"({"id": "a", "type": "randomised-gate"})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "routes" is missing)"}}},
        {"routes object", gate("{}"), {{"/nodes/0/routes", "SCHEMA_TYPE", "routes must be an array"}}},
        {"routes empty", gate("[]"),
         {{"/nodes/0/routes", "SCHEMA_VALUE", "randomised gate requires at least two routes"}}},
        {"one route is still checked", gate(R"([{"weight": 0, "target": "b"}])"),
         {{"/nodes/0/routes", "SCHEMA_VALUE", "randomised gate requires at least two routes"},
          {"/nodes/0/routes/0/weight", "RANDOM_WEIGHT", "weight must be finite and positive"}}},
        {"route shapes", gate(R"([1, {"target": "b", "extra": 0}, {"weight": 1}])"),
         {{"/nodes/0/routes/0", "SCHEMA_TYPE", "route must be an object"},
          {"/nodes/0/routes/1", "SCHEMA_REQUIRED", R"(required property "weight" is missing)"},
          {"/nodes/0/routes/1/extra", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/0/routes/2", "SCHEMA_REQUIRED", R"(required property "target" is missing)"}}},
        {"weights",
         gate(R"([{"weight": 0, "target": "b0"}, {"weight": -1.5, "target": "b1"}, {"weight": -0.0, "target": "b2"},
                  {"weight": "1", "target": "b3"}, {"weight": null, "target": "b4"}, {"weight": 5e-324, "target": "b5"},
                  {"weight": 9223372036854775807, "target": "b6"}, {"weight": -9223372036854775808, "target": "b7"},
                  {"weight": 1.7976931348623157e308, "target": "b8"}])"),
         {{"/nodes/0/routes/0/weight", "RANDOM_WEIGHT", "weight must be finite and positive"},
          {"/nodes/0/routes/1/weight", "RANDOM_WEIGHT", "weight must be finite and positive"},
          {"/nodes/0/routes/2/weight", "RANDOM_WEIGHT", "weight must be finite and positive"},
          {"/nodes/0/routes/3/weight", "RANDOM_WEIGHT", "weight must be a number"},
          {"/nodes/0/routes/4/weight", "RANDOM_WEIGHT", "weight must be a number"},
          {"/nodes/0/routes/7/weight", "RANDOM_WEIGHT", "weight must be finite and positive"}}},
        {"repeated targets, invalid ones included",
         gate(R"([{"weight": 1, "target": "b"}, {"weight": 1, "target": "b"}, {"weight": 1, "target": "1x"},
                  {"weight": 1, "target": "1x"}, {"weight": 1, "target": 7}, {"weight": 1, "target": 7},
                  {"weight": 1, "target": "B"}, {"weight": 1, "target": "b"}])"),
         {{"/nodes/0/routes/1/target", "RANDOM_TARGET", "randomised target is repeated"},
          {"/nodes/0/routes/2/target", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/routes/3/target", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/routes/3/target", "RANDOM_TARGET", "randomised target is repeated"},
          {"/nodes/0/routes/4/target", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/0/routes/5/target", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/0/routes/7/target", "RANDOM_TARGET", "randomised target is repeated"}}},
        {"targets are compared within one gate only",
         R"({"entry": "a", "output": "a", "nodes": [
            {"id": "a", "type": "randomised-gate", "routes": [{"weight": 1, "target": "x"}, {"weight": 1, "target": "y"}]},
            {"id": "b", "type": "randomised-gate", "routes": [{"weight": 1, "target": "x"}, {"weight": 1, "target": "y"}]}]})",
         {}},
    });
}

TEST(StructuralChecks, FanOutAndConverge) {
    // An empty branch object reports only its missing "id", and a branch's "next" is unknown.
    // Branch ids and targets both get the reserved check. For converge, inputs must be an object
    // with at least two members. Each input key and its source value are reported at the key's
    // escaped path: "f~" gives an invalid key and a reserved value at "/inputs/f~0", and "" maps
    // to "/inputs/". The pair "1a": "2b" expects one ID_INVALID even though both strings are
    // malformed, so identical issues at one path appear once.
    run_structural_table({
        {"branches absent", with_node(R"({"id": "a", "type": "fan-out"})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "branches" is missing)"}}},
        {"branches object", with_node(R"({"id": "a", "type": "fan-out", "branches": {}})"),
         {{"/nodes/0/branches", "SCHEMA_TYPE", "branches must be an array"}}},
        {"branches empty", with_node(R"({"id": "a", "type": "fan-out", "branches": []})"),
         {{"/nodes/0/branches", "SCHEMA_VALUE", "fan-out requires at least two branches"}}},
        {"branch shapes and identifiers",
         with_node(R"({"id": "a", "type": "fan-out", "branches": [
            1, {}, {"id": "GWALL", "target": "x y", "next": "b"}, {"id": 3, "target": "GWALL"}, {"id": "f", "target": "b"}]})"),
         {{"/nodes/0/branches/0", "SCHEMA_TYPE", "branch must be an object"},
          {"/nodes/0/branches/1", "SCHEMA_REQUIRED", R"(required property "id" is missing)"},
          {"/nodes/0/branches/2/id", "ID_RESERVED", "GWALL is reserved"},
          {"/nodes/0/branches/2/next", "SCHEMA_UNKNOWN", "unknown property"},
          {"/nodes/0/branches/2/target", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/branches/3/id", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/0/branches/3/target", "ID_RESERVED", "GWALL is reserved"}}},
        {"inputs absent, next of other type", with_node(R"({"id": "a", "type": "converge", "next": 1})"),
         {{"/nodes/0", "SCHEMA_REQUIRED", R"(required property "inputs" is missing)"},
          {"/nodes/0/next", "SCHEMA_TYPE", "identifier must be a string"}}},
        {"inputs array", with_node(R"({"id": "a", "type": "converge", "inputs": [], "next": "b"})"),
         {{"/nodes/0/inputs", "SCHEMA_TYPE", "inputs must be an object"}}},
        {"inputs with one member", with_node(R"({"id": "a", "type": "converge", "inputs": {"f": "b"}, "next": "c"})"),
         {{"/nodes/0/inputs", "SCHEMA_VALUE", "converge requires at least two inputs"}}},
        {"input keys and sources share one escaped path",
         with_node(R"({"id": "a", "type": "converge", "next": "z", "inputs": {
            "a/b": "x", "GWALL": "y", "f~": "GWALL", "g": 3, "1a": "2b", "h": "GWALL", "": "ok"}})"),
         {{"/nodes/0/inputs/", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/inputs/1a", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/inputs/GWALL", "ID_RESERVED", "GWALL is reserved"},
          {"/nodes/0/inputs/a~1b", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/inputs/f~0", "ID_INVALID", "identifier has invalid syntax"},
          {"/nodes/0/inputs/f~0", "ID_RESERVED", "GWALL is reserved"},
          {"/nodes/0/inputs/g", "SCHEMA_TYPE", "identifier must be a string"},
          {"/nodes/0/inputs/h", "ID_RESERVED", "GWALL is reserved"}}},
    });
}

// Every node type in a sound graph: nothing to report, from any stage.
TEST(StructuralChecks, ValidSpecificationHasNoIssues) {
    // Uses each node type once, plus the edge values that must pass: task "GWALL", an empty
    // path-to-source, default 2.0 for integer, equal in_range bounds 1 and 1.0, and a converge
    // output with no next.
    const std::string text = R"({
      "entry": "start",
      "output": "join",
      "nodes": [
        {"id": "start", "type": "task", "task": "GWALL", "next": "shape"},
        {"id": "shape", "type": "map-schema", "next": "choose", "mappings": [
          {"target": "/x", "path-to-source": "/y", "type": "number"},
          {"target": "/z", "path-to-source": "", "default": 2.0, "type": "integer"}]},
        {"id": "choose", "type": "deterministic-gate", "select": "/x", "cases": [
          {"operator": "in_range", "lower": 1, "upper": 1.0, "target": "dice"},
          {"operator": "in_set", "values": ["a", "b"], "target": "stop"},
          {"operator": "otherwise", "target": "stop"}]},
        {"id": "dice", "type": "randomised-gate", "routes": [
          {"weight": 1, "target": "split"}, {"weight": 2.5, "target": "stop"}]},
        {"id": "stop", "type": "raise-error", "message": "no route"},
        {"id": "split", "type": "fan-out", "branches": [
          {"id": "left", "target": "l"}, {"id": "right", "target": "r"}]},
        {"id": "l", "type": "task", "task": "left.work", "next": "join"},
        {"id": "r", "type": "task", "task": "right_work", "next": "join"},
        {"id": "join", "type": "converge", "inputs": {"left": "l", "right": "r"}}
      ]
    })";
    AssessOutcome outcome = assess_text(text);
    ASSERT_TRUE(outcome.has_document());
    // The comparison is unfiltered, so every stage, not only the structural one, must report
    // nothing.
    EXPECT_EQ(render(outcome.issues(), false), "");
}

// 20000 routes share target "t" and an in_set holds 20000 distinct strings. Nothing here measures
// time; the test checks only that every repeat is reported and nothing else is.
TEST(StructuralChecks, HugeArraysAreLinearAndComplete) {
    constexpr int kCount = 20000;
    std::string routes;
    std::string values;
    for (int i = 0; i < kCount; ++i) {
        // A comma goes before every element except the first, giving a valid JSON array body.
        routes += std::string(i == 0 ? "" : ",") + R"({"weight": 1, "target": "t"})";
        // Values run "v0" to "v19999", all distinct, so the in_set case must produce no issue.
        values += std::string(i == 0 ? "" : ",") + "\"v" + std::to_string(i) + "\"";
    }
    const std::string text = R"({"entry": "a", "output": "a", "nodes": [
        {"id": "a", "type": "randomised-gate", "routes": [)" + routes + R"(]},
        {"id": "b", "type": "deterministic-gate", "select": "", "cases": [
          {"operator": "in_set", "values": [)" + values + R"(], "target": "c"},
          {"operator": "otherwise", "target": "c"}]}]})";
    // No has_document assertion is made; an outcome without issues would fail the count below
    // instead.
    AssessOutcome outcome = assess_text(text);
    int repeated = 0;
    int other = 0;
    for (const Issue& issue : outcome.issues()) {
        // Only repeat issues are counted here. Other structural codes go to the second counter,
        // and every other code is ignored.
        if (issue.code == "RANDOM_TARGET") {
            ++repeated;
        } else if (kStructuralCodes.count(issue.code) != 0) {
            ++other;
        }
    }
    // The first "t" is not a repeat, and each of the other 19999 is, e.g. 5 routes would give 4.
    EXPECT_EQ(repeated, kCount - 1);
    // Zero other structural issues also shows that select "" and the large unique value list pass.
    EXPECT_EQ(other, 0);
}

// Every value in every position: no crash, and every issue well formed.
TEST(StructuralChecks, AnyValueInAnyPosition) {
    // A base specification using every node type and every gate operator, so replacing each of its
    // positions reaches every field checker.
    const std::string base = R"({"entry": "a", "output": "b", "nodes": [
      {"id": "a", "type": "task", "task": "t", "next": "m"},
      {"id": "m", "type": "map-schema", "next": "g", "mappings": [
        {"target": "/x", "path-to-source": "/y", "default": 1, "type": "integer"}]},
      {"id": "g", "type": "deterministic-gate", "select": "/x", "cases": [
        {"operator": "eq", "value": 1, "target": "r"},
        {"operator": "in_range", "lower": 1, "upper": 2, "target": "r"},
        {"operator": "in_set", "values": ["p", "q"], "target": "r"},
        {"operator": "otherwise", "target": "r"}]},
      {"id": "r", "type": "randomised-gate", "routes": [{"weight": 1, "target": "f"}, {"weight": 2, "target": "e"}]},
      {"id": "e", "type": "raise-error", "message": "m"},
      {"id": "f", "type": "fan-out", "branches": [{"id": "x", "target": "p"}, {"id": "y", "target": "q"}]},
      {"id": "b", "type": "converge", "inputs": {"x": "p", "y": "q"}}]})";
    // Builds 60 nested arrays around an empty object, giving a deep value to put in any position.
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "[";
    deep += "{}";
    for (int i = 0; i < 60; ++i) deep += "]";
    // The replacements cover every JSON kind, the reserved word, operator and type names, pointer
    // escape characters, duplicate strings and deep nesting.
    const std::vector<std::string> odd_texts{
        "null", "true", "0", "-1", "1.5", "-0.0", "9223372036854775807", R"("")", R"("GWALL")", R"("~/")",
        R"("otherwise")", R"("converge")", "[]", "[null, 1, \"a\", \"a\"]", "{}", R"({"~": "/", "operator": "otherwise"})",
        deep};
    std::vector<JsonValue> odd;
    // Each text is valid JSON, so take_document is dereferenced without a check.
    for (const std::string& text : odd_texts) odd.push_back(*parse_json(text).take_document());
    const JsonValue specification = *parse_json(base).take_document();

    // Every position of the base value, found with an explicit stack of pointers.
    std::vector<std::string> positions;
    // Depth-first walk starting at the root "" pointer, so replacing the whole specification is
    // also tried. child_pointer is used for member names, which may need escaping, while array
    // indices are appended directly.
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        std::string pointer = std::move(stack.back());
        stack.pop_back();
        const JsonValue* value = resolve_pointer(specification, pointer);
        // Every pointer is built from the specification itself, so each must resolve.
        ASSERT_NE(value, nullptr);
        positions.push_back(pointer);
        if (value->is_object()) {
            for (const auto& member : value->as_object()) stack.push_back(child_pointer(pointer, member.first));
        } else if (value->is_array()) {
            for (std::size_t i = 0; i < value->as_array().size(); ++i) {
                stack.push_back(pointer + "/" + std::to_string(i));
            }
        }
    }
    // The floor confirms the walk descended into nodes, mappings and cases rather than stopping
    // near the root.
    ASSERT_GT(positions.size(), 70u);

    for (const std::string& position : positions) {
        for (const JsonValue& replacement : odd) {
            // Each trial starts from an untouched copy, so exactly one position differs from the
            // base.
            JsonValue copy = specification;
            // resolve_pointer returns a const pointer; copy is a non-const local, so writing
            // through the cast changes only that copy.
            JsonValue* target = const_cast<JsonValue*>(resolve_pointer(copy, position));
            *target = replacement;
            // assess_value takes the tree directly, so no reader issue such as a duplicate key can
            // arise. Only the form of each reported issue is checked, not its content.
            const IssueList issues = normalise_issues(assess_value(copy));
            for (const Issue& issue : issues) {
                SCOPED_TRACE(position + " -> " + issue.path);
                EXPECT_TRUE(is_valid_pointer(issue.path, true));
                EXPECT_FALSE(issue.code.empty());
                EXPECT_FALSE(issue.message.empty());
            }
        }
    }
}

// Per these rows, an identifier starts with an ASCII letter followed by letters, digits, dots,
// dashes or underscores. "GWALL" passes, because the reserved word is a separate check. Non-ASCII
// bytes, blanks, slashes, tildes and an embedded NUL all fail. The NUL case needs the length-3
// constructor, since a plain string literal would stop at the NUL.
TEST(StructuralFields, Identifiers) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"a", true},      {"Z", true},       {"a1", true},     {"a.b-c_d", true}, {"GWALL", true},
        {"", false},      {"1a", false},     {"_a", false},    {"-a", false},     {"a b", false},
        {"a/b", false},   {"a~b", false},    {" a", false},    {"a\n", false},    {"\xc3\xa9", false},
        {"a\xc3\xa9", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_identifier(text), expected) << text;
}

TEST(StructuralFields, NodeTypeTraits) {
    // The expected eligibility of one node type as entry and as output, and whether it requires
    // next.
    struct Row {
        const char* name;
        bool entry, output, next;
    };
    const std::vector<Row> rows{
        {"task", true, true, true},          {"map-schema", true, true, true},
        {"deterministic-gate", true, false, false}, {"randomised-gate", true, false, false},
        {"fan-out", true, false, false},     {"converge", false, true, true},
        {"raise-error", false, false, false},
    };
    // raise-error is eligible for nothing. Only converge is eligible as output and not as entry.
    for (const Row& row : rows) {
        const std::optional<NodeTypeTraits> traits = node_type_traits(row.name);
        ASSERT_TRUE(traits.has_value()) << row.name;
        EXPECT_EQ(traits->entry_eligible, row.entry) << row.name;
        EXPECT_EQ(traits->output_eligible, row.output) << row.name;
        EXPECT_EQ(traits->requires_next, row.next) << row.name;
    }
    // An unknown name yields an empty optional; lookup is exact, so case changes, trailing blanks,
    // prefixes and underscores all fail.
    for (const char* name : {"", "Task", "task ", "raise", "fan_out"}) EXPECT_FALSE(node_type_traits(name)) << name;
}

TEST(StructuralFields, MappingTypes) {
    const std::vector<std::pair<const char*, MappingType>> names{
        {"object", MappingType::Object},   {"array", MappingType::Array},     {"string", MappingType::String},
        {"number", MappingType::Number},   {"integer", MappingType::Integer}, {"boolean", MappingType::Boolean},
        {"null", MappingType::Null},
    };
    // Each name must parse to its enum value and map back to the same text.
    for (const auto& [name, type] : names) {
        EXPECT_EQ(parse_mapping_type(name), type) << name;
        EXPECT_STREQ(mapping_type_name(type), name);
    }
    // Parsing is exact: capitals, short forms and a trailing blank are rejected.
    for (const char* name : {"", "Object", "int", "bool", "null "}) EXPECT_FALSE(parse_mapping_type(name)) << name;

    struct Row {
        JsonValue value;
        MappingType type;
        bool expected;
    };
    // Every double this large is a whole number, so it satisfies Integer. 5e-324 is a nonzero
    // fraction and does not; -0.0 does.
    const double largest = std::numeric_limits<double>::max();
    // Integers satisfy Number as well as Integer. A numeric string is not a Number, null is not an
    // Object, an array is not an Object, and 0 is not a Boolean.
    const std::vector<Row> rows{
        {JsonValue::floating(3.0), MappingType::Integer, true},
        {JsonValue::floating(-0.0), MappingType::Integer, true},
        {JsonValue::floating(3.5), MappingType::Integer, false},
        {JsonValue::floating(largest), MappingType::Integer, true},
        {JsonValue::floating(5e-324), MappingType::Integer, false},
        {JsonValue::integer(3), MappingType::Integer, true},
        {JsonValue::integer(3), MappingType::Number, true},
        {JsonValue::floating(3.5), MappingType::Number, true},
        {JsonValue::string("3"), MappingType::Number, false},
        {JsonValue::null(), MappingType::Object, false},
        {JsonValue::null(), MappingType::Null, true},
        {JsonValue::object(), MappingType::Object, true},
        {JsonValue::array(), MappingType::Array, true},
        {JsonValue::array(), MappingType::Object, false},
        {JsonValue::string(""), MappingType::String, true},
        {JsonValue::boolean(false), MappingType::Boolean, true},
        {JsonValue::integer(0), MappingType::Boolean, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(satisfies_mapping_type(row.value, row.type), row.expected) << mapping_type_name(row.type);
    }
}

TEST(NodeChecks, RepeatedStrings) {
    // The lambda's deduced return type is a value, so the array is copied out before the temporary
    // parse result is destroyed.
    auto values = [](const std::string& text) { return parse_json(text).take_document()->as_array(); };
    EXPECT_FALSE(has_repeated_string(values("[]")));
    // Only strings take part: repeated numbers and nulls don't count, and comparison is exact, so
    // "a", "A" and "a " are distinct.
    EXPECT_FALSE(has_repeated_string(values(R"([1, 1, null, null, "a", "A", "a "])")));
    EXPECT_TRUE(has_repeated_string(values(R"(["a", 1, "a"])")));
    // Two empty strings are equal and count as a repeat.
    EXPECT_TRUE(has_repeated_string(values(R"(["", ""])")));
}

}  // namespace
}  // namespace tovik
