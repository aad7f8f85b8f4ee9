#pragma once
// Shared fixtures of the run-engine tests: graphs from specification text, values from JSON
// text, and a compact rendering of values that shows member order and Integer against Float.
#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/assessment/assessment.hpp"
#include "core/execution/drive_run.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace tovik::test {

inline JsonValue json(std::string_view text) {
    ParseOutcome parsed = parse_json(text);
    if (!parsed.document() || !parsed.issues().empty()) throw std::invalid_argument("test JSON does not read: " + std::string(text));
    return *parsed.document();
}

// A graph compiled without assessing the text first: for the engine's behaviour on graphs that
// the assessment refuses but the compiler still builds.
inline GraphHandle compile_unchecked(std::string_view text) {
    std::optional<RoutingGraph> graph = compile_graph(json(text));
    if (!graph) throw std::invalid_argument("specification does not compile: " + std::string(text));
    return std::make_shared<const RoutingGraph>(std::move(*graph));
}

// A graph from a specification that the assessment accepts without a single issue.
inline GraphHandle compile_valid(std::string_view text) {
    AssessOutcome outcome = assess_text(text);
    std::string issues;
    for (const Issue& issue : outcome.issues()) issues += "\n  " + issue.path + " " + issue.code + " " + issue.message;
    if (!issues.empty()) throw std::invalid_argument("specification has issues:" + issues + "\n" + std::string(text));
    return compile_unchecked(text);
}

// Compact JSON in member order; a Float always shows a fraction or an exponent (2.0, 1e+300).
inline std::string show(const JsonValue& value) { return json_text(value, FloatForm::RoundTrip); }

inline std::string show(const std::optional<JsonValue>& value) { return value ? show(*value) : "none"; }

inline RunResult expect_result(DriveOutcome outcome) {
    if (auto* error = std::get_if<ExecutionError>(&outcome))
        throw std::runtime_error("expected a result, got: " + execution_error_text(*error));
    return std::move(std::get<RunResult>(outcome));
}

inline ExecutionError expect_error(DriveOutcome outcome) {
    if (std::holds_alternative<RunResult>(outcome)) throw std::runtime_error("expected an error, got a result");
    return std::move(std::get<ExecutionError>(outcome));
}

// "ticket task-name node input" for each request, joined by "; ".
inline std::string show(const std::vector<TaskRequest>& requests) {
    std::string text;
    for (const TaskRequest& request : requests) {
        if (!text.empty()) text += "; ";
        text += std::to_string(request.ticket) + " " + std::string(request.task_name) + " " +
                std::to_string(request.node) + " " + show(request.input);
    }
    return text;
}

// Flow stacks written with flow-id texts: the graph's own flows, and further names (flows no
// node declares) numbered after them.
class FlowSpelling {
public:
    explicit FlowSpelling(const RoutingGraph& graph) : names_(graph.run.flow_names) {}

    FlowStack of(std::initializer_list<std::string_view> names) {
        FlowStack flows;
        for (std::string_view name : names) {
            auto found = std::find(names_.begin(), names_.end(), name);
            if (found == names_.end()) found = names_.insert(names_.end(), std::string(name));
            flows.push_back(static_cast<FlowId>(found - names_.begin()));
        }
        return flows;
    }

    std::string show(const FlowStack& flows) const {
        std::string text = "[";
        for (FlowId flow : flows) text += (text.size() > 1 ? "," : "") + names_.at(flow);
        return text + "]";
    }

private:
    std::vector<std::string> names_;
};

inline std::string show(const RoutingGraph& graph, const FlowStack& flows) { return FlowSpelling(graph).show(flows); }

inline std::string show(const GateDecision& decision) {
    auto text = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : std::string("none"); };
    return decision.gate_node_id + " " + text(decision.selected_path) + " " + text(decision.matched_operator) + " " +
           show(decision.selected_value) + " " +
           (decision.value_found ? (*decision.value_found ? "found" : "not-found") : "none");
}

inline std::string show(const std::optional<GateDecision>& decision) { return decision ? show(*decision) : "none"; }

inline NodeIndex node_named(const RoutingGraph& graph, std::string_view id) {
    for (NodeIndex i = 0; i < graph.nodes.size(); ++i)
        if (graph.nodes[i].id == id) return i;
    throw std::invalid_argument("no node " + std::string(id));
}

}  // namespace tovik::test
