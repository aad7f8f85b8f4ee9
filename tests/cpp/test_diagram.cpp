/*
 * Tests how compiled routing graphs are rendered as a Markdown document with a Mermaid flowchart,
 * both as whole documents compared byte for byte and through the helpers that build them. Each
 * specification goes through assess_text, then compile_graph, then render_diagram; assessed_graph
 * fails the test on any assessment issue. The expected documents are raw-string fixtures fed to a
 * value-parameterised suite. Separate tables pin number_text, route_shares, write_edge, the three
 * escapers and json_text, and hand-built graphs check the internal-error stops.
 * keep_for_mermaid_check can also copy rendered documents into a directory named by an environment
 * variable, for an outside check that draws them.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/assessment/assessment.hpp"
#include "core/diagram/diagram.hpp"
#include "core/diagram/internal/diagram_text.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace tovik {
namespace {

// When TOVIK_DIAGRAM_OUT_DIR names a directory, every rendered document is also
// written there, so the Mermaid check can draw it with the real library. The check
// requires each of `shown_as_written` to be shown as a label exactly as given.
void keep_for_mermaid_check(const std::string& name, const std::string& document,
                            const std::vector<std::string>& shown_as_written = {}) {
    // getenv returns null when the variable is unset; an unset or empty value turns the copy off,
    // so the tests then check only the text.
    const char* directory = std::getenv("TOVIK_DIAGRAM_OUT_DIR");
    if (directory == nullptr || *directory == '\0') return;
    // Creates the directory and any missing parents, so a fresh path works; this overload throws
    // filesystem_error if it cannot create them.
    std::filesystem::create_directories(directory);
    // Binary mode writes each "\n" as one byte, so the file holds exactly the text the tests
    // compared.
    std::ofstream file(std::filesystem::path(directory) / (name + ".md"), std::ios::binary);
    file << document;
    // An ASSERT inside a void helper returns only from the helper, not from the calling test, but
    // the test is still marked failed.
    ASSERT_TRUE(file.good()) << "cannot write " << name << " to " << directory;
    // Without labels only the .md file is written, so cases with nothing to check as written leave
    // no labels file.
    if (shown_as_written.empty()) return;
    std::string labels = "[";
    for (const std::string& label : shown_as_written) {
        // A comma goes before every label but the first: after the opening "[" the size is 1, and
        // any quoted label adds at least two characters. For example, {"a", "b"} becomes
        // ["a","b"].
        if (labels.size() > 1) labels += ',';
        labels += json_string_text(label);
    }
    // The labels file sits beside the document as <name>.labels.json and holds a JSON array of
    // strings.
    std::ofstream labels_file(std::filesystem::path(directory) / (name + ".labels.json"), std::ios::binary);
    labels_file << labels << "]\n";
    ASSERT_TRUE(labels_file.good()) << "cannot write the labels of " << name << " to " << directory;
}

// Collects every issue into one string, so a broken fixture reports all its problems in a single
// failure message. It uses EXPECT rather than ASSERT, so it returns nullopt only when no document
// came out, and the caller's ASSERT on has_value stops the test.
std::optional<RoutingGraph> assessed_graph(std::string_view specification) {
    AssessOutcome outcome = assess_text(specification);
    std::string issues;
    for (const Issue& issue : outcome.issues()) issues += issue.code + " " + issue.path + ": " + issue.message + "\n";
    EXPECT_EQ(issues, "") << "the fixture must be a valid specification";
    if (!outcome.document()) return std::nullopt;
    return compile_graph(*outcome.document());
}

// The name serves both as the test-name suffix and as the file name for the Mermaid check. The
// views point at string literals with static storage, so the constexpr cases stay valid for the
// whole run.
struct DocumentCase {
    const char* name;
    std::string_view specification;
    std::string_view document;
};

// One task that is both entry and output; its underscore is kept in the flowchart
// and escaped in the table.
constexpr DocumentCase kSingleTask{
    "single_task",
    R"({"entry": "fetch_data", "output": "fetch_data",
        "nodes": [{"id": "fetch_data", "type": "task", "task": "fetch_data"}]})",
    R"doc(# Tovik workflow graph

```mermaid
flowchart TD
    input(["Input"]) --> n0
    n0["fetch_data<br/><small>task</small>"]
    n0 --> output(["Output"])
    classDef boundary stroke-width:3px
    classDef failure stroke:#c62828,stroke-width:2px
    class input,output boundary
```

## How to read this graph

- Routing starts at <code>fetch&#95;data</code> and succeeds at <code>fetch&#95;data</code>.
- Dotted arrows are mutually exclusive: exactly one route is active. Thick arrows belong to concurrently active branches. Solid arrows are sequential continuation.
- Diamond nodes select one route. Hexagonal fan-out nodes start every branch concurrently. Rounded convergence nodes wait for every labelled input.
- A red failure node stops the run with `GWALL`; it does not lead to the successful output.

## Node details

| Node | Behaviour |
|---|---|
| <code>fetch&#95;data</code> | Calls task <code>fetch&#95;data</code>. |
)doc"};

// Every case label, labels holding quotes and bars, nodes reached by several
// edges (dotted next edges), a raise-error message with line breaks and markup.
constexpr DocumentCase kGates{
    "gates",
    R"({"entry": "route", "output": "done", "nodes": [
      {"id": "route", "type": "deterministic-gate", "select": "/order/total_[eur]", "cases": [
        {"operator": "lt", "value": 0, "target": "refund"},
        {"operator": "in_range", "lower": 1, "upper": 2.5, "target": "small"},
        {"operator": "gt", "value": 1e3, "target": "big"},
        {"operator": "eq", "value": "say \"hi\" | bye_now", "target": "small"},
        {"operator": "in_set", "values": ["x", "y|z"], "target": "big"},
        {"operator": "otherwise", "target": "triage"}]},
      {"id": "triage", "type": "deterministic-gate", "select": "", "cases": [
        {"operator": "le", "value": -1.5, "target": "refund"},
        {"operator": "ge", "value": 1e21, "target": "big"},
        {"operator": "eq", "value": 2.0, "target": "small"},
        {"operator": "eq", "value": null, "target": "refund"},
        {"operator": "eq", "value": true, "target": "big"},
        {"operator": "otherwise", "target": "reject"}]},
      {"id": "refund", "type": "task", "task": "issue_refund", "next": "done"},
      {"id": "small", "type": "task", "task": "ship_small", "next": "done"},
      {"id": "big", "type": "map-schema", "next": "done", "mappings": [
        {"target": "/size", "default": "big", "type": "string"},
        {"target": "/amount", "path-to-source": "/order/amount", "type": "number"},
        {"target": "/extra", "path-to-source": "", "default": [1, 2.50, {"k": "v_w"}], "type": "array"}]},
      {"id": "reject", "type": "raise-error", "message": "amount is \"odd\" | *bad*\r\nsee [docs]_`now`"},
      {"id": "done", "type": "task", "task": "finish"}]})",
    R"doc(# Tovik workflow graph

```mermaid
flowchart TD
    input(["Input"]) --> n0
    n0{"route<br/><small>deterministic gate</small>"}
    n1{"triage<br/><small>deterministic gate</small>"}
    n2["refund<br/><small>task</small>"]
    n3["small<br/><small>task</small>"]
    n4[/"big<br/><small>map schema</small>"/]
    n5["reject<br/><small>raise error</small>"]
    n6["done<br/><small>task</small>"]
    n0 -. "&lt; 0" .-> n2
    n0 -. "1 to 2.5" .-> n3
    n0 -. "&gt; 1000" .-> n4
    n0 -. "= &quot;say &bsol;&quot;hi&bsol;&quot; &vert; bye_now&quot;" .-> n3
    n0 -. "one of &quot;x&quot;, &quot;y&vert;z&quot;" .-> n4
    n0 -. "otherwise" .-> n1
    n1 -. "&lt;= -1.5" .-> n2
    n1 -. "&gt;= 1000000000000000000000" .-> n4
    n1 -. "= 2" .-> n3
    n1 -. "= null" .-> n2
    n1 -. "= true" .-> n4
    n1 -. "otherwise" .-> n5
    n2 -.-> n6
    n3 -.-> n6
    n4 -.-> n6
    n6 --> output(["Output"])
    classDef boundary stroke-width:3px
    classDef failure stroke:#c62828,stroke-width:2px
    class input,output boundary
    class n5 failure
```

## How to read this graph

- Routing starts at <code>route</code> and succeeds at <code>done</code>.
- Dotted arrows are mutually exclusive: exactly one route is active. Thick arrows belong to concurrently active branches. Solid arrows are sequential continuation.
- Diamond nodes select one route. Hexagonal fan-out nodes start every branch concurrently. Rounded convergence nodes wait for every labelled input.
- A red failure node stops the run with `GWALL`; it does not lead to the successful output.

## Node details

| Node | Behaviour |
|---|---|
| <code>route</code> | Reads <code>/order/total&#95;&#91;eur&#93;</code> and follows the first matching labelled route. |
| <code>triage</code> | Reads <code></code> and follows the first matching labelled route. |
| <code>refund</code> | Calls task <code>issue&#95;refund</code>. |
| <code>small</code> | Calls task <code>ship&#95;small</code>. |
| <code>big</code> | Builds a new object: <code>/size</code> &larr; default <code>"big"</code> (string); <code>/amount</code> &larr; <code>/order/amount</code> (number); <code>/extra</code> &larr; <code></code> or default <code>&#91;1,2.5,{"k":"v&#95;w"}&#93;</code> (array). |
| <code>reject</code> | Stops routing with `GWALL`: amount is "odd" &#124; &#42;bad&#42;  see &#91;docs&#93;&#95;&#96;now&#96;. |
| <code>done</code> | Calls task <code>finish</code>. |
)doc"};

// Route shares 50/50, three times 33.3, 25/75, 66.7/33.3 and two weights at the
// largest binary64; two raise-error nodes in the failure class.
constexpr DocumentCase kShares{
    "route_shares",
    R"({"entry": "g1", "output": "done", "nodes": [
      {"id": "g1", "type": "randomised-gate", "routes": [
        {"weight": 1, "target": "g2"}, {"weight": 1, "target": "oops"}]},
      {"id": "g2", "type": "randomised-gate", "routes": [
        {"weight": 1, "target": "g3"}, {"weight": 1.0, "target": "oops"}, {"weight": 1, "target": "work"}]},
      {"id": "g3", "type": "randomised-gate", "routes": [
        {"weight": 1, "target": "g4"}, {"weight": 3, "target": "work"}]},
      {"id": "g4", "type": "randomised-gate", "routes": [
        {"weight": 2, "target": "g5"}, {"weight": 1, "target": "fail_hard"}]},
      {"id": "g5", "type": "randomised-gate", "routes": [
        {"weight": 1.7976931348623157e308, "target": "work"},
        {"weight": 1.7976931348623157e308, "target": "done"}]},
      {"id": "work", "type": "task", "task": "work", "next": "done"},
      {"id": "oops", "type": "raise-error", "message": "unlucky"},
      {"id": "done", "type": "task", "task": "done"},
      {"id": "fail_hard", "type": "raise-error", "message": "too unlucky"}]})",
    R"doc(# Tovik workflow graph

```mermaid
flowchart TD
    input(["Input"]) --> n0
    n0{"g1<br/><small>randomised gate</small>"}
    n1{"g2<br/><small>randomised gate</small>"}
    n2{"g3<br/><small>randomised gate</small>"}
    n3{"g4<br/><small>randomised gate</small>"}
    n4{"g5<br/><small>randomised gate</small>"}
    n5["work<br/><small>task</small>"]
    n6["oops<br/><small>raise error</small>"]
    n7["done<br/><small>task</small>"]
    n8["fail_hard<br/><small>raise error</small>"]
    n0 -. "50%" .-> n1
    n0 -. "50%" .-> n6
    n1 -. "33.3%" .-> n2
    n1 -. "33.3%" .-> n6
    n1 -. "33.3%" .-> n5
    n2 -. "25%" .-> n3
    n2 -. "75%" .-> n5
    n3 -. "66.7%" .-> n4
    n3 -. "33.3%" .-> n8
    n4 -. "50%" .-> n5
    n4 -. "50%" .-> n7
    n5 -.-> n7
    n7 --> output(["Output"])
    classDef boundary stroke-width:3px
    classDef failure stroke:#c62828,stroke-width:2px
    class input,output boundary
    class n6,n8 failure
```

## How to read this graph

- Routing starts at <code>g1</code> and succeeds at <code>done</code>.
- Dotted arrows are mutually exclusive: exactly one route is active. Thick arrows belong to concurrently active branches. Solid arrows are sequential continuation.
- Diamond nodes select one route. Hexagonal fan-out nodes start every branch concurrently. Rounded convergence nodes wait for every labelled input.
- A red failure node stops the run with `GWALL`; it does not lead to the successful output.

## Node details

| Node | Behaviour |
|---|---|
| <code>g1</code> | Chooses one labelled route using the normalised weights. |
| <code>g2</code> | Chooses one labelled route using the normalised weights. |
| <code>g3</code> | Chooses one labelled route using the normalised weights. |
| <code>g4</code> | Chooses one labelled route using the normalised weights. |
| <code>g5</code> | Chooses one labelled route using the normalised weights. |
| <code>work</code> | Calls task <code>work</code>. |
| <code>oops</code> | Stops routing with `GWALL`: unlucky. |
| <code>done</code> | Calls task <code>done</code>. |
| <code>fail&#95;hard</code> | Stops routing with `GWALL`: too unlucky. |
)doc"};

// A fan-out into three flows joined by a converge node: thick branch and flow
// edges, solid continuation, and every mapping source form.
constexpr DocumentCase kFlows{
    "flows",
    R"({"entry": "start", "output": "finish", "nodes": [
      {"id": "start", "type": "task", "task": "prepare", "next": "split"},
      {"id": "split", "type": "fan-out", "branches": [
        {"id": "left", "target": "l_task"}, {"id": "right", "target": "r_map"},
        {"id": "audit_flow", "target": "audit"}]},
      {"id": "l_task", "type": "task", "task": "left_work", "next": "join"},
      {"id": "r_map", "type": "map-schema", "next": "join", "mappings": [
        {"target": "/r", "path-to-source": "/x", "type": "integer"}]},
      {"id": "audit", "type": "task", "task": "audit", "next": "join"},
      {"id": "join", "type": "converge", "next": "finish",
       "inputs": {"left": "l_task", "right": "r_map", "audit_flow": "audit"}},
      {"id": "finish", "type": "map-schema", "mappings": [
        {"target": "/left", "path-to-source": "/left", "default": {}, "type": "object"},
        {"target": "/flag", "default": false, "type": "boolean"},
        {"target": "/none", "default": null, "type": "null"}]}]})",
    R"doc(# Tovik workflow graph

```mermaid
flowchart TD
    input(["Input"]) --> n0
    n0["start<br/><small>task</small>"]
    n1{{"split<br/><small>fan-out</small>"}}
    n2["l_task<br/><small>task</small>"]
    n3[/"r_map<br/><small>map schema</small>"/]
    n4["audit<br/><small>task</small>"]
    n5(["join<br/><small>convergence</small>"])
    n6[/"finish<br/><small>map schema</small>"/]
    n0 --> n1
    n1 == "branch: left" ==> n2
    n1 == "branch: right" ==> n3
    n1 == "branch: audit_flow" ==> n4
    n2 == "flow: left" ==> n5
    n3 == "flow: right" ==> n5
    n4 == "flow: audit_flow" ==> n5
    n5 --> n6
    n6 --> output(["Output"])
    classDef boundary stroke-width:3px
    classDef failure stroke:#c62828,stroke-width:2px
    class input,output boundary
```

## How to read this graph

- Routing starts at <code>start</code> and succeeds at <code>finish</code>.
- Dotted arrows are mutually exclusive: exactly one route is active. Thick arrows belong to concurrently active branches. Solid arrows are sequential continuation.
- Diamond nodes select one route. Hexagonal fan-out nodes start every branch concurrently. Rounded convergence nodes wait for every labelled input.
- A red failure node stops the run with `GWALL`; it does not lead to the successful output.

## Node details

| Node | Behaviour |
|---|---|
| <code>start</code> | Calls task <code>prepare</code>. |
| <code>split</code> | Starts all 3 labelled flow branches concurrently. |
| <code>l&#95;task</code> | Calls task <code>left&#95;work</code>. |
| <code>r&#95;map</code> | Builds a new object: <code>/r</code> &larr; <code>/x</code> (integer). |
| <code>audit</code> | Calls task <code>audit</code>. |
| <code>join</code> | Waits for <code>left</code> from <code>l&#95;task</code>, <code>right</code> from <code>r&#95;map</code>, <code>audit&#95;flow</code> from <code>audit</code> and creates an object keyed by those flow IDs. |
| <code>finish</code> | Builds a new object: <code>/left</code> &larr; <code>/left</code> or default <code>{}</code> (object); <code>/flag</code> &larr; default <code>false</code> (boolean); <code>/none</code> &larr; default <code>null</code> (null). |
)doc"};

// Holds no state; it exists only so TEST_P can draw each DocumentCase through GetParam.
class WholeDocument : public testing::TestWithParam<DocumentCase> {};

// Renders the assessed and compiled specification and compares the whole document, headings and
// node-detail table included, byte for byte.
TEST_P(WholeDocument, RendersByteForByte) {
    const DocumentCase& c = GetParam();
    std::optional<RoutingGraph> graph = assessed_graph(c.specification);
    ASSERT_TRUE(graph.has_value());
    // The output is kept so the second render can be compared against it, which shows that
    // rendering does not depend on earlier calls.
    const std::string document = render_diagram(*graph);
    EXPECT_EQ(document, c.document);
    EXPECT_EQ(render_diagram(*graph), document) << "the same graph must give the same text";
    keep_for_mermaid_check(c.name, document);
}

// The generator uses each case's name as the test suffix, for example
// Diagram/WholeDocument.RendersByteForByte/gates. GoogleTest needs these names to hold only
// letters, digits and underscores, which all four do.
INSTANTIATE_TEST_SUITE_P(Diagram, WholeDocument, testing::Values(kSingleTask, kGates, kShares, kFlows),
                         [](const testing::TestParamInfo<DocumentCase>& instance) { return instance.param.name; });

// The shipped examples are what users draw first; every valid one must render
// (and reaches the Mermaid check too).
TEST(Diagram, ValidExamplesRender) {
    // Reads the examples folder under the TOVIK_SOURCE_DIR path. A build without that folder skips
    // the test instead of failing it.
    const std::filesystem::path examples = std::filesystem::path(TOVIK_SOURCE_DIR) / "examples";
    if (!std::filesystem::is_directory(examples)) GTEST_SKIP() << "no examples directory";
    // The iteration order is unspecified, so each example is checked on its own and no example
    // depends on another.
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        // Only .json files are specifications; anything else in the folder is ignored.
        if (entry.path().extension() != ".json") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        // Reads the whole file through stream iterators. The extra parentheses around the first
        // argument stop it from being parsed as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        AssessOutcome outcome = assess_text(text);
        // Examples that fail assessment show invalid input on purpose. They are skipped here, not
        // treated as failures.
        if (!outcome.issues().empty() || !outcome.document()) continue;  // examples of invalid input
        std::optional<RoutingGraph> graph = compile_graph(*outcome.document());
        // Any document that passed assessment must compile, so a failure here points at the
        // compiler, not at the example.
        ASSERT_TRUE(graph.has_value()) << entry.path();
        const std::string document = render_diagram(*graph);
        // Examples change over time, so only the fixed header is checked. Full output is pinned by
        // the WholeDocument fixtures.
        EXPECT_TRUE(document.starts_with("# Tovik workflow graph\n\n```mermaid\nflowchart TD\n")) << entry.path();
        // The "example_" prefix keeps these file names apart from the fixture names in the Mermaid
        // check directory.
        keep_for_mermaid_check("example_" + entry.path().stem().string(), document);
    }
}

// Pins number_text. Integers print exactly, including the int64 minimum. Floats print with their
// shortest round-trip digits in positional form, never with an exponent. Negative zero keeps its
// sign.
TEST(Diagram, NumberText) {
    // prefix, then that many zeros, then suffix
    auto zeros = [](const char* prefix, std::size_t count, const char* suffix = "") {
        // Builds long digit strings without writing them out. For example, zeros("0.", 323, "5")
        // is 5e-324, the smallest subnormal double.
        return std::string(prefix).append(count, '0').append(suffix);
    };
    const struct {
        Number number;
        std::string text;
    } cases[] = {
        {Number::from_integer(0), "0"},
        {Number::from_integer(-42), "-42"},
        {Number::from_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Number::from_float(1.0), "1"},
        {Number::from_float(0.5), "0.5"},
        {Number::from_float(-2.25), "-2.25"},
        {Number::from_float(0.0), "0"},
        {Number::from_float(-0.0), "-0"},
        {Number::from_float(123.456), "123.456"},
        {Number::from_float(0.1 + 0.2), "0.30000000000000004"},
        {Number::from_float(1e21), zeros("1", 21)},
        // Shortest digits padded with zeros, not the exact value 99999999999999991611392.
        {Number::from_float(1e23), zeros("1", 23)},
        {Number::from_float(1e-7), "0.0000001"},
        {Number::from_float(-1.5e-10), "-0.00000000015"},
        {Number::from_float(std::numeric_limits<double>::max()), zeros("17976931348623157", 292)},
        {Number::from_float(std::numeric_limits<double>::denorm_min()), zeros("0.", 323, "5")},
    };
    // Each case is checked on its own, so one wrong form does not hide the others.
    for (const auto& c : cases) EXPECT_EQ(number_text(c.number), c.text);
}

// Pins route_shares. Each share is weight divided by the total, as a percentage. A share within
// 1e-9 of a whole number prints with no decimal; any other share prints with one decimal, and each
// share is judged separately. For example, {2, 1} gives 66.666… to "66.7%" and 33.333… to "33.3%",
// while {1, 2, 3} gives "50%" beside "16.7%". The two-largest-double case shows the total must not
// overflow to infinity, and the 5e-324 case shows tiny weights must not underflow to zero.
TEST(Diagram, RouteShares) {
    const double largest = std::numeric_limits<double>::max();
    const struct {
        std::vector<double> weights;
        std::vector<std::string> shares;
    } cases[] = {
        {{1, 1}, {"50%", "50%"}},
        {{1, 1, 1}, {"33.3%", "33.3%", "33.3%"}},
        {{1, 3}, {"25%", "75%"}},
        {{2, 1}, {"66.7%", "33.3%"}},
        {{largest, largest}, {"50%", "50%"}},
        {{1, 7}, {"12.5%", "87.5%"}},
        {{1, 2, 3}, {"16.7%", "33.3%", "50%"}},
        // Within 1e-9 of a whole number gives the whole number; just outside it one decimal.
        {{1, 1e-12}, {"100%", "0%"}},
        {{1, 1e-10}, {"100.0%", "0.0%"}},
        {{5e-324, 5e-324}, {"50%", "50%"}},
    };
    for (const auto& c : cases) {
        std::vector<Route> routes;
        // The second member of each Route is left at 0; only the weights are compared here.
        for (double weight : c.weights) routes.push_back(Route{weight, 0});
        // PrintToString adds the failing weight list to the message, because the cases have no
        // names.
        EXPECT_EQ(route_shares(routes), c.shares) << testing::PrintToString(c.weights);
    }
}

// Pins write_edge for every style, with and without a label. Indices 0 and 12 become n0 and n12. A
// labelled solid edge uses the |"…"| form; dotted and thick edges put the quoted label inside the
// arrow. The label is escaped like the other Mermaid labels.
TEST(Diagram, WriteEdgeStyles) {
    const std::string label = "a \"b\" | c";
    const struct {
        EdgeStyle style;
        // A null pointer means the edge has no label.
        const std::string* label;
        const char* line;
    } cases[] = {
        {EdgeStyle::Solid, nullptr, "    n0 --> n12\n"},
        {EdgeStyle::Dotted, nullptr, "    n0 -.-> n12\n"},
        {EdgeStyle::Thick, nullptr, "    n0 ==> n12\n"},
        {EdgeStyle::Solid, &label, "    n0 -->|\"a &quot;b&quot; &vert; c\"| n12\n"},
        {EdgeStyle::Dotted, &label, "    n0 -. \"a &quot;b&quot; &vert; c\" .-> n12\n"},
        {EdgeStyle::Thick, &label, "    n0 == \"a &quot;b&quot; &vert; c\" ==> n12\n"},
    };
    // The output starts as "x", so the expected "x" prefix shows write_edge appends and never
    // clears what is already there.
    for (const auto& c : cases) {
        std::string out = "x";
        write_edge(out, 0, 12, c.label, c.style);
        EXPECT_EQ(out, std::string("x") + c.line);
    }
}

TEST(Diagram, Escapes) {
    const struct {
        std::string (*escape)(std::string_view);
        std::string_view text;
        std::string_view escaped;
    } cases[] = {
        {escape_mermaid_label, "a&b<c>\"d|e\r\nf\ng_h*[`]\\~", "a&amp;b&lt;c&gt;&quot;d&vert;e  f g_h*[`]&bsol;~"},
        // The backslash after the ampersand, so its entity is not escaped again; line breaks
        // are flattened after it, so a backslash before a line feed stays a backslash.
        {escape_mermaid_label, "\\n \\\\ &bsol; \\\n\\", "&bsol;n &bsol;&bsol; &amp;bsol; &bsol; &bsol;"},
        {escape_mermaid_label, "&quot;", "&amp;quot;"},
        // Mermaid's own entity forms, comments and directives stay plain text.
        {escape_mermaid_label, "#35; #1; &#124;", "&num;35; &num;1; &amp;&num;124;"},
        {escape_mermaid_label, "%%{init: {'theme':'dark'}}%%", "%&percnt;{init: {'theme':'dark'}}%&percnt;"},
        {escape_mermaid_label, "50% | #1; &amp; %%% %", "50% &vert; &num;1; &amp;amp; %&percnt;&percnt; %"},
        {escape_mermaid_label, "75%", "75%"},
        {escape_markdown_cell, "a&b<c>|d*e_f[g]h`i\"j\rk", "a&amp;b&lt;c&gt;&#124;d&#42;e&#95;f&#91;g&#93;h&#96;i\"j k"},
        {escape_markdown_cell, "&#95;", "&amp;#95;"},
        {escape_markdown_cell, "/a~1b/c~1d\\ \\\" #%", "/a&#126;1b/c&#126;1d&#92; &#92;\" #%"},
        {json_string_text, "", "\"\""},
        {json_string_text, "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\""},
    };
    // Prints the input text on failure so the failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(c.escape(c.text), c.escaped) << c.text;
}

// Pins json_text in positional float form. It removes all whitespace and keeps member order as
// written ("b" before "a"). It writes 1e2 as 100, 2.0 as 2 and -0.0 as -0, and keeps the int64
// minimum exact.
TEST(Diagram, CompactJson) {
    const struct {
        std::string_view json;
        std::string_view compact;
    } cases[] = {
        {R"(null)", "null"},
        {R"([])", "[]"},
        {R"({})", "{}"},
        {R"( { "b" : [ 1 , 2.0 , -0.0 , 1e2 , true , false , null ] , "a" : { "x" : { } , "y" : [ [ ] ] } } )",
         R"({"b":[1,2,-0,100,true,false,null],"a":{"x":{},"y":[[]]}})"},
        {R"(["tab\tquote\"", -9223372036854775808])", R"(["tab\tquote\"",-9223372036854775808])"},
    };
    for (const auto& c : cases) {
        // Fails this case if the text does not parse, so json_text never runs on a missing
        // document.
        ParseOutcome parsed = parse_json(c.json);
        ASSERT_TRUE(parsed.has_document()) << c.json;
        EXPECT_EQ(json_text(*parsed.document(), FloatForm::Positional), c.compact);
    }
}

// Label texts that Mermaid could take for its own syntax (comments, directives, entities,
// markdown strings, arrows), for the Mermaid check.
TEST(Diagram, AwkwardLabelsStayInsideTheirQuotes) {
    std::optional<RoutingGraph> graph = assessed_graph(R"({"entry": "g", "output": "done", "nodes": [
      {"id": "g", "type": "deterministic-gate", "select": "/v", "cases": [
        {"operator": "eq", "value": "`x` %% #quot; {a} ; end --> \\ \u00e9 <b>", "target": "done"},
        {"operator": "in_set", "values": ["%%{init}%%", "a\"b", "tab\tnl\nx\u0001"], "target": "done"},
        {"operator": "otherwise", "target": "done"}]},
      {"id": "done", "type": "task", "task": "t"}]})");
    ASSERT_TRUE(graph.has_value());
    const std::string document = render_diagram(*graph);
    // A lone backslash in the value is doubled by the JSON quoting, so it shows up as
    // &bsol;&bsol;. The "-->" and "%%" pieces end up as entities and can no longer end the label
    // or start a comment.
    EXPECT_NE(document.find("    n0 -. \"= &quot;`x` %&percnt; &num;quot; {a} ; end --&gt; &bsol;&bsol; \xc3\xa9 &lt;b&gt;&quot;\" .-> n1\n"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("    n0 -. \"one of &quot;%&percnt;{init}%&percnt;&quot;, &quot;a&bsol;&quot;b&quot;, "
                            "&quot;tab&bsol;tnl&bsol;nx&bsol;u0001&quot;\" .-> n1\n"),
              std::string::npos)
        << document;
    // No exact-label list is given: here the Mermaid check only needs the document to draw.
    keep_for_mermaid_check("awkward_labels", document);
}

// Texts that Mermaid would read as its own entity forms, comments, directives or style
// lines are shown exactly as written; a single "%", as in a route share, stays as it is.
TEST(Diagram, MermaidSyntaxInLabelsIsShownAsWritten) {
    // Nodes are numbered in specification order: g is n0, r is n1, done is n2 and other is n3. So
    // every case edge goes to n2, the otherwise edge goes to n1, and the weights 1 and 3 give 25%
    // and 75%.
    std::optional<RoutingGraph> graph = assessed_graph(R"({"entry": "g", "output": "done", "nodes": [
      {"id": "g", "type": "deterministic-gate", "select": "/v", "cases": [
        {"operator": "eq", "value": "|", "target": "done"},
        {"operator": "eq", "value": "#35;", "target": "done"},
        {"operator": "eq", "value": "#1;", "target": "done"},
        {"operator": "eq", "value": "%%{init: {'theme':'dark'}}%%", "target": "done"},
        {"operator": "eq", "value": "style:a|b", "target": "done"},
        {"operator": "in_set", "values": ["50% | #1; &amp;"], "target": "done"},
        {"operator": "otherwise", "target": "r"}]},
      {"id": "r", "type": "randomised-gate", "routes": [
        {"weight": 1, "target": "done"}, {"weight": 3, "target": "other"}]},
      {"id": "done", "type": "task", "task": "t"},
      {"id": "other", "type": "task", "task": "t", "next": "done"}]})");
    ASSERT_TRUE(graph.has_value());
    const std::string document = render_diagram(*graph);
    // Each edge is looked up separately, so a failure names the line that is missing instead of
    // comparing the whole document.
    const char* const edges[] = {
        "    n0 -. \"= &quot;&vert;&quot;\" .-> n2\n",
        "    n0 -. \"= &quot;&num;35;&quot;\" .-> n2\n",
        "    n0 -. \"= &quot;&num;1;&quot;\" .-> n2\n",
        "    n0 -. \"= &quot;%&percnt;{init: {'theme':'dark'}}%&percnt;&quot;\" .-> n2\n",
        "    n0 -. \"= &quot;style:a&vert;b&quot;\" .-> n2\n",
        "    n0 -. \"one of &quot;50% &vert; &num;1; &amp;amp;&quot;\" .-> n2\n",
        "    n1 -. \"25%\" .-> n2\n",
        "    n1 -. \"75%\" .-> n3\n",
    };
    for (const char* edge : edges) EXPECT_NE(document.find(edge), std::string::npos) << edge << document;
    // These labels are the text a reader should see once Mermaid decodes the entities: the
    // JSON-quoted value with no escaping left. Route shares are included to show a single "%"
    // survives.
    keep_for_mermaid_check("mermaid_syntax_in_labels", document,
                           {"= \"|\"", "= \"#35;\"", "= \"#1;\"", "= \"%%{init: {'theme':'dark'}}%%\"", "= \"style:a|b\"",
                            "one of \"50% | #1; &amp;\"", "25%", "75%"});
}

// Mermaid draws a backslash followed by "n" as a line break; the JSON quoting doubles
// every backslash of a value and writes a line feed as one, so none may reach Mermaid raw.
TEST(Diagram, BackslashesInLabelsAreShownAsWritten) {
    // The specification is a raw string, so "a\\nb" is JSON for a, backslash, n, b. JSON quoting
    // turns that into "a\\nb" with two backslashes, and each backslash then becomes &bsol;. A real
    // line feed, as in "line\n\\n", becomes backslash-n under JSON quoting, so it shows up as
    // &bsol;n, never as a raw line break.
    std::optional<RoutingGraph> graph = assessed_graph(R"({"entry": "g", "output": "done", "nodes": [
      {"id": "g", "type": "deterministic-gate", "select": "/v", "cases": [
        {"operator": "eq", "value": "a\\nb", "target": "done"},
        {"operator": "eq", "value": "C:\\new\\table", "target": "done"},
        {"operator": "eq", "value": "x\\\\ny", "target": "done"},
        {"operator": "eq", "value": "tail\\", "target": "done"},
        {"operator": "eq", "value": "\\", "target": "done"},
        {"operator": "eq", "value": "line\n\\n", "target": "done"},
        {"operator": "in_set", "values": ["\\n", "\\\n"], "target": "done"},
        {"operator": "otherwise", "target": "done"}]},
      {"id": "done", "type": "task", "task": "t"}]})");
    ASSERT_TRUE(graph.has_value());
    const std::string document = render_diagram(*graph);
    const char* const edges[] = {
        R"(    n0 -. "= &quot;a&bsol;&bsol;nb&quot;" .-> n1)" "\n",
        R"(    n0 -. "= &quot;C:&bsol;&bsol;new&bsol;&bsol;table&quot;" .-> n1)" "\n",
        R"(    n0 -. "= &quot;x&bsol;&bsol;&bsol;&bsol;ny&quot;" .-> n1)" "\n",
        R"(    n0 -. "= &quot;tail&bsol;&bsol;&quot;" .-> n1)" "\n",
        R"(    n0 -. "= &quot;&bsol;&bsol;&quot;" .-> n1)" "\n",
        R"(    n0 -. "= &quot;line&bsol;n&bsol;&bsol;n&quot;" .-> n1)" "\n",
        R"(    n0 -. "one of &quot;&bsol;&bsol;n&quot;, &quot;&bsol;&bsol;&bsol;n&quot;" .-> n1)" "\n",
    };
    // Any missing edge is reported along with the whole document, so the actual escaping can be
    // compared with the expected one.
    for (const char* edge : edges) EXPECT_NE(document.find(edge), std::string::npos) << edge << document;
    // Raw strings keep these labels exactly as the JSON-quoted text the reader should see, with
    // every backslash as written.
    keep_for_mermaid_check("backslashes_in_labels", document,
                           {R"(= "a\\nb")", R"(= "C:\\new\\table")", R"(= "x\\\\ny")", R"(= "tail\\")", R"(= "\\")",
                            R"(= "line\n\\n")", R"(one of "\\n", "\\\n")"});
}

// A source listed under two inputs of one converge node (refused by the assessment, built by
// hand here): the later input's flow labels the edge.
TEST(Diagram, LaterInputLabelsTheFlowEdge) {
    // The graph is built by hand because the assessment refuses it. Node 0 is a task that refers
    // to index 1, and both inputs of converge node 1 name node 0, so only one flow edge can be
    // drawn between them.
    RoutingGraph graph;
    graph.nodes.push_back(GraphNode{"t", node_kind::Task{NodeIndex{1}, "job"}});
    graph.nodes.push_back(GraphNode{"join", node_kind::Converge{std::nullopt, {{"first", 0}, {"second", 0}}}});
    // Sets the output to the converge node, so the output edge hangs from n1.
    graph.output = 1;
    const std::string document = render_diagram(graph);
    EXPECT_NE(document.find("    n0 == \"flow: second\" ==> n1\n"), std::string::npos) << document;
    // The earlier input's flow must not show up anywhere, not even as a second edge.
    EXPECT_EQ(document.find("flow: first"), std::string::npos) << document;
}

// Graphs that no valid specification compiles to stop with an internal error.
TEST(Diagram, BrokenGuaranteesStop) {
    // A mapping with neither a source nor a default, which no valid specification compiles to.
    RoutingGraph no_source;
    no_source.nodes.push_back(
        GraphNode{"m", node_kind::MapSchema{std::nullopt, {Mapping{"/a", std::nullopt, std::nullopt, MappingType::Null}}}});
    // A one-node graph whose task refers to index 5, past the end of its nodes.
    RoutingGraph outside;
    outside.nodes.push_back(GraphNode{"t", node_kind::Task{NodeIndex{5}, "t"}});
    // A graph with no nodes, so any index it holds is out of range; it gives the same message as
    // the out-of-range task.
    RoutingGraph empty;

    const struct {
        const RoutingGraph* graph;
        const char* message;
    } cases[] = {
        {&no_source, "internal error: entered unreachable code: valid mappings have a source or default"},
        {&outside, "internal error: compiled graph holds a node index outside its nodes"},
        {&empty, "internal error: compiled graph holds a node index outside its nodes"},
    };
    for (const auto& c : cases) {
        // render_diagram must throw InternalError with exactly this message. If it returns
        // normally, ADD_FAILURE reports the case. Any other exception type leaves the loop and is
        // reported by GoogleTest as an uncaught exception.
        try {
            render_diagram(*c.graph);
            ADD_FAILURE() << "no stop for " << c.message;
        } catch (const InternalError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace tovik
