#pragma once
// The one entry to the assessment: the structural checks, then the graph
// semantics, over JSON text or a value already read.
#include <optional>
#include <string_view>

#include "core/assessment/node_facts.hpp"
#include "core/assessment/issue.hpp"
#include "core/json/value.hpp"

namespace tovik {

struct AssessOutcome {
    std::optional<JsonDocument> value;
    IssueList issues;
};

// Reads JSON text and assesses it; the issues are normalised.
AssessOutcome assess_text(std::string_view text);

// Structural top level, node checks, then check_semantics once; issues in creation order, unsorted.
IssueList assess_value(const JsonValue& specification);
// The structural checks alone, appending to `issues`; returns the facts the walk
// gathered for the graph-semantic checks (no nodes when `nodes` is no non-empty Array).
GraphFacts check_structure(const JsonValue& specification, IssueList& issues);

}  // namespace tovik
