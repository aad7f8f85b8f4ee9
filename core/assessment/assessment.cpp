#include "core/assessment/assessment.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/json/reader.hpp"
#include "core/assessment/internal/node_checks.hpp"
#include "core/assessment/internal/structural_fields.hpp"
#include "core/assessment/vocabulary.hpp"

namespace tovik {

namespace {

// At the top level the same keys are both required and the only ones allowed.
const std::vector<std::string_view> kTopLevelKeys{"entry", "output", "nodes"};

}  // namespace

AssessOutcome assess_text(std::string_view text) {
    ParseOutcome parsed = parse_json(text);
    AssessOutcome outcome;
    outcome.issues.reserve(parsed.issues.size());
    for (ParseIssue& problem : parsed.issues) {
        outcome.issues.push_back(new_issue(problem.code, std::move(problem.path), problem.message));
    }
    if (parsed.value) {
        // Repeated keys do not stop the checks: they see the value in which the last member won.
        IssueList checks = assess_value(*parsed.value);
        outcome.issues.insert(outcome.issues.end(), std::make_move_iterator(checks.begin()),
                              std::make_move_iterator(checks.end()));
        outcome.value = std::move(parsed.value);
    }
    outcome.issues = normalise_issues(std::move(outcome.issues));
    return outcome;
}

IssueList assess_value(const JsonValue& specification) {
    IssueList issues;
    const GraphFacts facts = check_structure(specification, issues);
    check_semantics(specification, facts, issues);
    return issues;
}

GraphFacts check_structure(const JsonValue& specification, IssueList& issues) {
    GraphFacts facts;
    const PathFrame root;
    if (!specification.is_object()) {
        issues.push_back(new_issue(issue_code::kSchemaType, "", "specification must be an object"));
    } else {
        const JsonObject& top = specification.as_object();
        check_properties(top, root, kTopLevelKeys, kTopLevelKeys, issues);
        check_reference(top.get("entry"), PathFrame(root, "entry"), issues);
        check_reference(top.get("output"), PathFrame(root, "output"), issues);
        if (const JsonValue* nodes = top.get("nodes")) {
            if (!nodes->is_array()) {
                issues.push_back(new_issue(issue_code::kSchemaType, "/nodes", "nodes must be an array"));
            } else if (nodes->as_array().empty()) {
                issues.push_back(new_issue(issue_code::kSchemaValue, "/nodes", "nodes must not be empty"));
            } else {
                const JsonArray& elements = nodes->as_array();
                facts.nodes.resize(elements.size());
                NodeChecker checker;
                for (std::size_t index = 0; index < elements.size(); ++index) {
                    checker.check(elements[index], index, facts, issues);
                }
            }
        }
    }
    return facts;
}

}  // namespace tovik
