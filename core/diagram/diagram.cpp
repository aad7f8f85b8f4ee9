/*
 * Renders a compiled routing graph as a Markdown document: a Mermaid flowchart, then a short
 * reading guide and a table with one row per node. render_diagram runs check_graph first, so every
 * later step can index graph.nodes, the in-degree vector and the labels map without its own bounds
 * checks. The flowchart names each node "n" plus its index and writes one shape line per node. It
 * then writes the edges node by node, by kind, and ends with the boundary and failure classes.
 * Text placed in Mermaid labels passes through escape_mermaid_label, and text in table cells
 * passes through escape_markdown_cell; each ends by calling flatten_line_breaks.
 */
#include "core/diagram/diagram.hpp"
#include "core/diagram/internal/diagram_text.hpp"
#include "core/json/overloaded.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/assessment/reports.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/writer.hpp"

namespace tovik {
namespace {

// Writes the index in decimal without allocating; 24 characters is more than the 20 digits of the
// largest 64-bit unsigned value, so to_chars has room for any such index.
void append_index(std::string& out, NodeIndex index) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, index);
    out.append(buffer, result.ptr);
}

// Mermaid identifiers are built from the index, e.g. index 7 gives "n7", so a node's own id never
// acts as Mermaid syntax and only appears inside escaped labels.
void append_node_name(std::string& out, NodeIndex index) {
    out += 'n';
    append_index(out, index);
}

// The text is escaped before it is wrapped, so a backtick or "<" in it cannot end the code element
// or open another one.
std::string code_cell(std::string_view text) {
    return "<code>" + escape_markdown_cell(text) + "</code>";
}

// The standard library has no hash for std::pair, so this mixes the second hash with shifted
// copies of the first; (a, b) and (b, a) therefore usually land in different buckets.
struct PairHash {
    std::size_t operator()(const std::pair<NodeIndex, NodeIndex>& key) const noexcept {
        std::size_t h = std::hash<NodeIndex>{}(key.first);
        return h ^ (std::hash<NodeIndex>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
using FlowLabels = std::unordered_map<std::pair<NodeIndex, NodeIndex>, std::string, PairHash>;

// The one stop for any out-of-range index found by check_graph; being noreturn, its callers need
// no value after the call.
[[noreturn]] void index_outside_graph() {
    internal_stop("internal error: compiled graph holds a node index outside its nodes");
}

// Calls `visit` with every node that `kind` leads to, in edge order.
template <typename Visit>
void for_each_target(const NodeKind& kind, Visit&& visit) {
    // Randomised gates are covered here too, but check_graph handles them on its own path so their
    // weights are checked in the same loop as their targets.
    std::visit(Overloaded{
                   [&](const node_kind::DeterministicGate& k) {
                       for (const GateCase& c : k.cases) visit(case_target(c));
                   },
                   [&](const node_kind::RandomisedGate& k) {
                       for (const Route& r : k.routes) visit(r.target);
                   },
                   [&](const node_kind::FanOut& k) {
                       for (const Branch& b : k.branches) visit(b.target);
                   },
                   [](const node_kind::RaiseError&) {},
                   [&](const auto& k) { if (k.next) visit(*k.next); },  // task, map schema, convergence
               },
               kind);
}

// Every index the renderer follows must name a node and every weight must be finite
// and positive; anything else is a broken compile.
void check_graph(const RoutingGraph& graph) {
    const std::size_t count = graph.nodes.size();
    // count is captured by value, and the same lambda is called directly and also passed as the
    // visitor of for_each_target.
    auto check = [count](NodeIndex index) {
        if (index >= count) index_outside_graph();
    };
    // Entry and output are checked here because the flowchart and the guide read
    // graph.nodes[entry] and graph.nodes[output] directly.
    check(graph.entry);
    check(graph.output);
    for (const GraphNode& node : graph.nodes) {
        // A randomised gate's targets are checked in this loop, so the gate then skips
        // for_each_target, which would visit the same targets again.
        if (const auto* gate = std::get_if<node_kind::RandomisedGate>(&node.kind)) {
            for (const Route& r : gate->routes) {
                check(r.target);
                // The negated form also rejects NaN, since every comparison with NaN is false;
                // route_shares and choose_route both divide by the largest weight.
                if (!(std::isfinite(r.weight) && r.weight > 0.0))
                    internal_stop("internal error: compiled route weight is not finite and positive");
            }
            continue;
        }
        for_each_target(node.kind, check);
        // Convergence sources are not edges for for_each_target, yet behaviour() reads
        // graph.nodes[source].id and flow_labels keys on the source, so they need the same range
        // check.
        if (const auto* converge = std::get_if<node_kind::Converge>(&node.kind))
            for (const ConvergeInput& i : converge->inputs) check(i.source);
    }
}

// Counts incoming edges per node with the same walk as for_each_target; write_next draws a dotted
// arrow into a node whose count is two or more. The increment depends on check_graph having
// verified every target.
std::vector<std::size_t> in_degrees(const RoutingGraph& graph) {
    std::vector<std::size_t> degree(graph.nodes.size(), 0);
    for (const GraphNode& node : graph.nodes)
        for_each_target(node.kind, [&](NodeIndex target) { ++degree[target]; });
    return degree;
}

// Maps each (source, convergence) pair to its "flow: " label; with insert_or_assign, if two inputs
// of one convergence name the same source, the later input's flow replaces the earlier one.
FlowLabels flow_labels(const RoutingGraph& graph) {
    FlowLabels labels;
    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        const auto* converge = std::get_if<node_kind::Converge>(&graph.nodes[index].kind);
        if (converge == nullptr) continue;
        for (const ConvergeInput& input : converge->inputs)
            labels.insert_or_assign({input.source, index}, "flow: " + input.flow);
    }
    return labels;
}

// The label of one gate-case edge, e.g. Lt with operand 3 gives "< 3", and InRange from 1 to 5
// gives "1 to 5"; Otherwise is labelled with its vocabulary name.
std::string case_label(const GateCase& gate_case) {
    return std::visit(Overloaded{
                          [](const gate_case::Eq& c) { return "= " + json_text(c.value, FloatForm::Positional); },
                          [](const gate_case::Lt& c) { return "< " + number_text(c.operand); },
                          [](const gate_case::Le& c) { return "<= " + number_text(c.operand); },
                          [](const gate_case::Ge& c) { return ">= " + number_text(c.operand); },
                          [](const gate_case::Gt& c) { return "> " + number_text(c.operand); },
                          [](const gate_case::InRange& c) {
                              return number_text(c.lower) + " to " + number_text(c.upper);
                          },
                          [](const gate_case::InSet& c) {
                              std::string label = "one of ";
                              // Set values are joined with ", " after the "one of " prefix, with
                              // no separator before the first value.
                              for (std::size_t i = 0; i < c.values.size(); ++i) {
                                  if (i > 0) label += ", ";
                                  append_json_string(label, c.values[i]);
                              }
                              return label;
                          },
                          [](const gate_case::Otherwise&) {
                              return std::string(case_operator_name(CaseOperator::Otherwise));
                          },
                      },
                      gate_case);
}

// kind_name is shown as the small subtitle; before and after are the Mermaid bracket pairs around
// the quoted label.
struct Shape {
    const char* kind_name;
    const char* before;
    const char* after;
};

// Rectangles for tasks and raise-error nodes, a parallelogram for map schema, a rhombus for both
// gates, a hexagon for fan-out, and a stadium for convergence; raise-error nodes get the red
// failure class added at the end of the flowchart.
Shape node_shape(const NodeKind& kind) {
    return std::visit(Overloaded{
                          [](const node_kind::Task&) { return Shape{"task", "[\"", "\"]"}; },
                          [](const node_kind::MapSchema&) { return Shape{"map schema", "[/\"", "\"/]"}; },
                          [](const node_kind::DeterministicGate&) {
                              return Shape{"deterministic gate", "{\"", "\"}"};
                          },
                          [](const node_kind::RandomisedGate&) { return Shape{"randomised gate", "{\"", "\"}"}; },
                          [](const node_kind::FanOut&) { return Shape{"fan-out", "{{\"", "\"}}"}; },
                          [](const node_kind::Converge&) { return Shape{"convergence", "([\"", "\"])"}; },
                          [](const node_kind::RaiseError&) { return Shape{"raise error", "[\"", "\"]"}; },
                      },
                      kind);
}

// Writes the node declarations first, then the edges in node index order, then the output arrow
// and the class lines; edges refer only to the n-names of the first pass.
void write_flowchart(std::string& out, const RoutingGraph& graph) {
    out += "# Tovik workflow graph\n\n```mermaid\nflowchart TD\n";
    // The Input boundary node points at the entry node, whose index check_graph has verified.
    out += "    input([\"Input\"]) --> ";
    append_node_name(out, graph.entry);
    out += '\n';

    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        const GraphNode& node = graph.nodes[index];
        Shape shape = node_shape(node.kind);
        out += "    ";
        append_node_name(out, index);
        out += shape.before;
        // The node id is escaped, so its own "<" or quote cannot become the <br/> or <small>
        // markup written around it.
        out += escape_mermaid_label(node.id);
        out += "<br/><small>";
        out += shape.kind_name;
        out += "</small>";
        out += shape.after;
        out += '\n';
    }

    const std::vector<std::size_t> degree = in_degrees(graph);
    const FlowLabels labels = flow_labels(graph);
    // Styles a single-successor edge: a convergence target gives a thick arrow, otherwise a target
    // with two or more incoming edges gives a dotted one, otherwise a solid one. For example, a
    // task leading into a shared node with in-degree 2 is drawn "-.->".
    auto write_next = [&](NodeIndex from, const std::optional<NodeIndex>& next) {
        if (!next) return;
        EdgeStyle style = EdgeStyle::Solid;
        // The convergence test comes first, so an edge into a convergence stays thick even when
        // that node has several incoming edges.
        if (std::holds_alternative<node_kind::Converge>(graph.nodes[*next].kind))
            style = EdgeStyle::Thick;
        else if (degree[*next] >= 2)
            style = EdgeStyle::Dotted;
        // Only pairs recorded by flow_labels (edges into a convergence from one of its declared
        // sources) get a label; every other edge is drawn without one.
        auto found = labels.find({from, *next});
        write_edge(out, from, *next, found == labels.end() ? nullptr : &found->second, style);
    };
    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        std::visit(Overloaded{
                       [&](const node_kind::Task& k) { write_next(index, k.next); },
                       [&](const node_kind::MapSchema& k) { write_next(index, k.next); },
                       [&](const node_kind::DeterministicGate& k) {
                           // Every case edge is dotted and labelled, since exactly one case is
                           // taken; its target comes from case_target, as in for_each_target.
                           for (const GateCase& c : k.cases) {
                               std::string label = case_label(c);
                               write_edge(out, index, case_target(c), &label, EdgeStyle::Dotted);
                           }
                       },
                       [&](const node_kind::RandomisedGate& k) {
                           // Percent labels in route order, e.g. weights 1 and 3 give "25%" and
                           // "75%".
                           std::vector<std::string> shares = route_shares(k.routes);
                           for (std::size_t i = 0; i < k.routes.size(); ++i)
                               write_edge(out, index, k.routes[i].target, &shares[i], EdgeStyle::Dotted);
                       },
                       [&](const node_kind::FanOut& k) {
                           // Fan-out branches run together, so they are thick and labelled with
                           // their flow.
                           for (const Branch& b : k.branches) {
                               std::string label = "branch: " + b.flow;
                               write_edge(out, index, b.target, &label, EdgeStyle::Thick);
                           }
                       },
                       [&](const node_kind::Converge& k) { write_next(index, k.next); },
                       [&](const node_kind::RaiseError&) {},
                   },
                   graph.nodes[index].kind);
    }

    // Only the output node is linked to the Output boundary.
    out += "    ";
    append_node_name(out, graph.output);
    out += " --> output([\"Output\"])\n";
    out += "    classDef boundary stroke-width:3px\n";
    out += "    classDef failure stroke:#c62828,stroke-width:2px\n";
    out += "    class input,output boundary\n";
    // Collects the raise-error node names comma-separated, e.g. "n2,n5", so a single class line
    // marks them all; the line is left out when there are none.
    std::string failures;
    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        if (!std::holds_alternative<node_kind::RaiseError>(graph.nodes[index].kind)) continue;
        if (!failures.empty()) failures += ',';
        append_node_name(failures, index);
    }
    if (!failures.empty()) out += "    class " + failures + " failure\n";
    out += "```\n";
}

// Builds one mapping's text, e.g. target "total" from source "a.b" with default 0 gives the target
// and source in code cells joined by an arrow, then " or default " with the default, then the type
// name in parentheses.
std::string mapping_item(const Mapping& mapping) {
    std::string source;
    // The default is written in positional float form, as in gate labels, so a number never
    // appears in exponent notation.
    if (mapping.source && mapping.default_value) {
        source = code_cell(*mapping.source) + " or default " +
                 code_cell(json_text(*mapping.default_value, FloatForm::Positional));
    } else if (mapping.source) {
        source = code_cell(*mapping.source);
    } else if (mapping.default_value) {
        source = "default " + code_cell(json_text(*mapping.default_value, FloatForm::Positional));
    } else {
        // The only case with neither a source nor a default.
        internal_stop("internal error: entered unreachable code: valid mappings have a source or default");
    }
    return code_cell(mapping.target) + " &larr; " + source + " (" + mapping_type_name(mapping.type) + ")";
}

// One sentence per node kind for the details table; every piece of user text in it (task, select,
// flows, ids, message) goes through code_cell or escape_markdown_cell.
std::string behaviour(const RoutingGraph& graph, const NodeKind& kind) {
    return std::visit(
        Overloaded{
            [](const node_kind::Task& k) { return "Calls task " + code_cell(k.task) + "."; },
            [](const node_kind::MapSchema& k) {
                std::string items;
                for (std::size_t i = 0; i < k.mappings.size(); ++i) {
                    if (i > 0) items += "; ";
                    items += mapping_item(k.mappings[i]);
                }
                return "Builds a new object: " + items + ".";
            },
            [](const node_kind::DeterministicGate& k) {
                return "Reads " + code_cell(k.select) + " and follows the first matching labelled route.";
            },
            [](const node_kind::RandomisedGate&) {
                return std::string("Chooses one labelled route using the normalised weights.");
            },
            [](const node_kind::FanOut& k) {
                // The count is the number of branches compiled into the fan-out.
                return "Starts all " + std::to_string(k.branches.size()) + " labelled flow branches concurrently.";
            },
            [&graph](const node_kind::Converge& k) {
                std::string items;
                for (std::size_t i = 0; i < k.inputs.size(); ++i) {
                    if (i > 0) items += ", ";
                    // Reads the source node's id by index; check_graph has already checked every
                    // convergence source.
                    items += code_cell(k.inputs[i].flow) + " from " + code_cell(graph.nodes[k.inputs[i].source].id);
                }
                return "Waits for " + items + " and creates an object keyed by those flow IDs.";
            },
            [](const node_kind::RaiseError& k) {
                // The message goes through escape_markdown_cell, not code_cell, so it reads as
                // prose after the fixed failure code.
                return "Stops routing with `GWALL`: " + escape_markdown_cell(k.message) + ".";
            },
        },
        kind);
}

// The guide describes the arrow styles and shapes chosen by write_flowchart and node_shape; a
// change to either should be reflected here.
void write_guide_and_details(std::string& out, const RoutingGraph& graph) {
    out += "\n## How to read this graph\n\n";
    out += "- Routing starts at " + code_cell(graph.nodes[graph.entry].id) + " and succeeds at " +
           code_cell(graph.nodes[graph.output].id) + ".\n";
    out += "- Dotted arrows are mutually exclusive: exactly one route is active. Thick arrows belong to "
           "concurrently active branches. Solid arrows are sequential continuation.\n";
    out += "- Diamond nodes select one route. Hexagonal fan-out nodes start every branch concurrently. "
           "Rounded convergence nodes wait for every labelled input.\n";
    out += "- A red failure node stops the run with `GWALL`; it does not lead to the successful output.\n";
    out += "\n## Node details\n\n| Node | Behaviour |\n|---|---|\n";
    // One table row per node, in index order, the same order as the flowchart declarations.
    for (const GraphNode& node : graph.nodes)
        out += "| " + code_cell(node.id) + " | " + behaviour(graph, node.kind) + " |\n";
}

}  // namespace

std::string number_text(const Number& number) {
    if (number.kind == Number::Kind::Integer) return std::to_string(number.integer);
    return positional_float_text(number.floating);
}

std::vector<std::string> route_shares(const std::vector<Route>& routes) {
    // Normalising by the largest weight first keeps the sum finite near the top of the binary64 range.
    double largest = 0.0;
    for (const Route& route : routes)
        if (route.weight > largest) largest = route.weight;
    double sum = -0.0;
    // Each term is at most 1, and the largest weight contributes exactly 1, so the sum lies
    // between 1 and the route count and cannot overflow.
    for (const Route& route : routes) sum += route.weight / largest;

    std::vector<std::string> shares;
    shares.reserve(routes.size());
    for (const Route& route : routes) {
        // Each share is at most 100, e.g. weights 2 and 2 give 50 each, and weights 1, 1, 1 give
        // 33.333... each.
        const double percent = ((route.weight / largest) / sum) * 100.0;
        const double whole = std::round(percent);
        // Far more room than needed: percent lies in (0, 100], so its fixed form has at most three
        // integer digits.
        char buffer[400];
        std::to_chars_result result{};
        // A value within 1e-9 of a whole number is printed as an integer, so 50 becomes "50"
        // rather than "50.0"; any other value gets one decimal, e.g. 33.333... becomes "33.3".
        if (std::fabs(percent - whole) < 0.000000001)
            result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint64_t>(whole));
        else
            result = std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::fixed, 1);
        std::string share(buffer, result.ptr);
        share += '%';
        shares.push_back(std::move(share));
    }
    return shares;
}

// Unlabelled arrows are "-->", "-.->" and "==>". A labelled solid arrow uses the pipe form, while
// dotted and thick arrows put the quoted label inside the arrow, e.g. n1 -. "= 3" .-> n4.
void write_edge(std::string& out, NodeIndex from, NodeIndex to, const std::string* label, EdgeStyle style) {
    out += "    ";
    append_node_name(out, from);
    out += ' ';
    if (label == nullptr) {
        switch (style) {
            case EdgeStyle::Solid: out += "-->"; break;
            case EdgeStyle::Dotted: out += "-.->"; break;
            case EdgeStyle::Thick: out += "==>"; break;
        }
    } else {
        // The label is escaped here, so callers pass raw text such as case labels, shares and flow
        // names.
        const std::string escaped = escape_mermaid_label(*label);
        switch (style) {
            case EdgeStyle::Solid: out += "-->|\"" + escaped + "\"|"; break;
            case EdgeStyle::Dotted: out += "-. \"" + escaped + "\" .->"; break;
            case EdgeStyle::Thick: out += "== \"" + escaped + "\" ==>"; break;
        }
    }
    out += ' ';
    append_node_name(out, to);
    out += '\n';
}

// One pass gives the same text as the whole-text replacements in turn, since no
// entity inserted contains a character that a later replacement looks for.
//
// "|", "#", the backslash and a second "%" are written as named entities: Mermaid
// decodes "#...;" itself (so "&#124;" would show as "&|" and "#35;" as "#"), draws a
// backslash followed by "n" as a line break wherever it stands (so the JSON quoting of
// "C:\new" or of a line feed would break the label), and "%%" opens a comment or an
// init directive. The browser decodes the named entities, Mermaid leaves them.
std::string escape_mermaid_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '&': out += "&amp;"; break;
            case '#': out += "&num;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '|': out += "&vert;"; break;
            case '\\': out += "&bsol;"; break;
            case '%':
                // Only a "%" that directly follows another "%" in the input is replaced, so "%%"
                // becomes "%&percnt;" and a lone "%" stays as written. The check looks at the
                // input, not the output, so in "%%%" both the second and third are replaced.
                if (i > 0 && text[i - 1] == '%') {
                    out += "&percnt;";
                } else {
                    out += '%';
                }
                break;
            default: out += text[i];
        }
    }
    return flatten_line_breaks(out);
}

// A backslash would escape the next character for a CommonMark reader (an escaped
// "<" of "</code>" leaves the code element open) and "~" is strikethrough on GitHub.
std::string escape_markdown_cell(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            // Numeric references are used here, unlike in the Mermaid escape, because this text is
            // read by a Markdown renderer, not decoded by Mermaid.
            case '\\': out += "&#92;"; break;
            case '~': out += "&#126;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // An unescaped "|" would end the table cell early.
            case '|': out += "&#124;"; break;
            // "*", "_", brackets and backticks would otherwise start emphasis, links or code spans
            // inside the cell.
            case '*': out += "&#42;"; break;
            case '_': out += "&#95;"; break;
            case '[': out += "&#91;"; break;
            case ']': out += "&#93;"; break;
            case '`': out += "&#96;"; break;
            default: out += c;
        }
    }
    return flatten_line_breaks(out);
}

// check_graph must come first: everything after it indexes nodes, degrees and labels with indexes
// that only check_graph verifies.
std::string render_diagram(const RoutingGraph& graph) {
    check_graph(graph);
    std::string out;
    write_flowchart(out, graph);
    write_guide_and_details(out, graph);
    return out;
}

}  // namespace tovik
