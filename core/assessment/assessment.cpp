#include "core/assessment/assessment.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "core/assessment/internal/node_checks.hpp"
#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/assessment/internal/structural_fields.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/reader.hpp"

namespace tovik {

namespace {

// At the top level the same keys are both required and the only ones allowed.
const std::vector<std::string_view> kTopLevelKeys{"entry", "output", "nodes"};

NameFacts name_facts(const JsonValue* name, SymbolTable& symbols) {
    NameFacts facts;
    facts.present = name != nullptr;
    if (name != nullptr && name->is_string()) facts.symbol = symbols.intern(name->as_string());
    return facts;
}

// The reading problems as issues, in the reader's order.
IssueList reading_issues(std::vector<ParseIssue> problems) {
    IssueList issues;
    issues.reserve(problems.size());
    for (ParseIssue& problem : problems) {
        issues.push_back(new_issue(problem.code, std::move(problem.path), problem.message));
    }
    return issues;
}

}  // namespace

AssessOutcome::Read::Read(JsonDocument taken, IssueList& issues)
    : document(std::move(taken)), facts(check_structure(document, issues)) {
    check_semantics(facts, issues);
}

AssessOutcome::AssessOutcome(std::optional<JsonDocument> document, IssueList issues) : issues_(std::move(issues)) {
    // Repeated keys do not stop the checks: they see the value in which the last member won.
    if (document) read_.emplace(std::move(*document), issues_);
    issues_ = normalise_issues(std::move(issues_));
}

// Each part leaves the outcome on its own, so the order of the two takes does not matter.
AssessOutcome::AssessOutcome(ParseOutcome parsed)
    : AssessOutcome(std::move(parsed).take_document(), reading_issues(std::move(parsed).issues())) {}

AssessOutcome::AssessOutcome(IssueList issues) : AssessOutcome(std::nullopt, std::move(issues)) {}

// The list is normalised, so each repeated key is reported once per path.
AssessOutcome assess_text(std::string_view text) {
    return AssessOutcome(parse_json(text, RepeatedKeyReports::first_per_path));
}

AssessOutcome assess_text(std::string&& text) {
    return AssessOutcome(parse_json(std::move(text), RepeatedKeyReports::first_per_path));
}

AssessOutcome assess_document(JsonDocument document) { return AssessOutcome(std::move(document), IssueList{}); }

IssueList assess_value(const JsonValue& specification) {
    IssueList issues;
    const GraphFacts facts = check_structure(specification, issues);
    check_semantics(facts, issues);
    return issues;
}

GraphFacts check_structure(const JsonValue& specification, IssueList& issues) {
    GraphFacts facts;
    const PathFrame root;
    if (!specification.is_object()) {
        issues.push_back(new_issue(issue_code::kSchemaType, "", "specification must be an object"));
        return facts;
    }
    const JsonObject& top = specification.as_object();
    check_properties(top, root, kTopLevelKeys, kTopLevelKeys, issues);
    const JsonValue* entry = top.get("entry");
    const JsonValue* output = top.get("output");
    check_reference(entry, PathFrame(root, "entry"), issues);
    check_reference(output, PathFrame(root, "output"), issues);
    const JsonValue* nodes = top.get("nodes");
    if (nodes != nullptr && nodes->is_array()) {
        const JsonArray& elements = nodes->as_array();
        facts.has_node_list = true;
        // Most texts name a node: its id, and references to it; flows add more, and the table grows then.
        facts.symbols.reserve(elements.size() + 16);
        facts.nodes.resize(elements.size());
        facts.node_list = &elements;
        if (elements.empty()) {
            issues.push_back(new_issue(issue_code::kSchemaValue, "/nodes", "nodes must not be empty"));
        }
        NodeChecker checker;
        for (std::size_t index = 0; index < elements.size(); ++index) {
            checker.check(elements[index], index, facts, issues);
        }
    } else if (nodes != nullptr) {
        issues.push_back(new_issue(issue_code::kSchemaType, "/nodes", "nodes must be an array"));
    }
    facts.entry = name_facts(entry, facts.symbols);
    facts.output = name_facts(output, facts.symbols);
    return facts;
}

}  // namespace tovik
