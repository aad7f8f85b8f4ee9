#pragma once
// The one entry to the assessment: the structural checks, then the graph
// semantics, over JSON text or a value already read.
#include <optional>
#include <string>
#include <string_view>

#include "core/assessment/issue.hpp"
#include "core/assessment/node_facts.hpp"
#include "core/json/value.hpp"

namespace tovik {

// What assessing one specification leaves: the specification as read (none when
// it was not read), the normalised issues, and the facts the structural walk
// recorded, which view the specification and from which a specification without
// issues is compiled. It has one owner: it moves but is never copied, and all of
// it is released together.
struct AssessOutcome {
    AssessOutcome() = default;
    AssessOutcome(AssessOutcome&&) noexcept = default;
    AssessOutcome& operator=(AssessOutcome&&) noexcept = default;
    AssessOutcome(const AssessOutcome&) = delete;
    AssessOutcome& operator=(const AssessOutcome&) = delete;
    ~AssessOutcome() = default;

    std::optional<JsonDocument> value;
    IssueList issues;
    GraphFacts facts;
};

// Reads JSON text and assesses it; the issues are normalised. The document views
// `text`, which must outlive the outcome.
AssessOutcome assess_text(std::string_view text);
// The same, the outcome owning the text.
AssessOutcome assess_text(std::string&& text);
inline AssessOutcome assess_text(const char* text) { return assess_text(std::string_view(text)); }
// Assesses a document already read, which the outcome takes over.
AssessOutcome assess_document(JsonDocument document);

// Structural top level, node checks, then check_semantics once; issues in creation order, unsorted.
IssueList assess_value(const JsonValue& specification);
// The structural checks alone, appending to `issues`; returns the facts the walk
// gathered for the graph-semantic checks and the compiler.
GraphFacts check_structure(const JsonValue& specification, IssueList& issues);

}  // namespace tovik
