// The format's names and their enums: each name leads to its enum and back,
// and texts that are no name lead nowhere.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assessment/issue.hpp"
#include "core/assessment/vocabulary.hpp"

namespace tovik {
namespace {

TEST(Vocabulary, NodeTypeNames) {
    const std::vector<std::pair<std::string_view, NodeType>> names{
        {"task", NodeType::Task},
        {"map-schema", NodeType::MapSchema},
        {"deterministic-gate", NodeType::DeterministicGate},
        {"randomised-gate", NodeType::RandomisedGate},
        {"fan-out", NodeType::FanOut},
        {"converge", NodeType::Converge},
        {"raise-error", NodeType::RaiseError},
    };
    // Each pair is checked both ways: the name must lead to its enum and the enum back to the same
    // name, and every named type must have traits.
    for (const auto& [name, type] : names) {
        EXPECT_EQ(node_type_named(name), type) << name;
        EXPECT_EQ(node_type_name(type), name) << name;
        EXPECT_TRUE(node_type_traits(type).has_value()) << name;
    }
    // Matching is exact: case, trailing blanks and the "randomized" spelling all miss, and a miss
    // gives NodeType::Other rather than an empty result.
    for (std::string_view name : {"", "Task", "task ", "randomized-gate", "other"}) {
        EXPECT_EQ(node_type_named(name), NodeType::Other) << name;
    }
    EXPECT_EQ(node_type_name(NodeType::Other), "");
    EXPECT_FALSE(node_type_traits(NodeType::Other).has_value());
}

TEST(Vocabulary, CaseOperatorNames) {
    const std::vector<std::pair<std::string_view, CaseOperator>> names{
        {"eq", CaseOperator::Eq},        {"lt", CaseOperator::Lt},
        {"le", CaseOperator::Le},        {"ge", CaseOperator::Ge},
        {"gt", CaseOperator::Gt},        {"in_range", CaseOperator::InRange},
        {"in_set", CaseOperator::InSet}, {"otherwise", CaseOperator::Otherwise},
    };
    for (const auto& [name, op] : names) {
        EXPECT_EQ(parse_case_operator(name), std::optional<CaseOperator>(op)) << name;
        EXPECT_EQ(case_operator_name(op), name) << name;
    }
    // Unlike node types, an unknown operator gives no value at all; "in-range" fails only because
    // of its hyphen.
    for (std::string_view name : {"", "EQ", "ne", "in", "in-range", "default"}) {
        EXPECT_FALSE(parse_case_operator(name).has_value()) << name;
    }
}

// An issue carries its code's name: upper-case words joined by underscores, one name per code.
TEST(Vocabulary, IssueCodeNames) {
    std::set<std::string_view> seen;
    for (std::string_view name : kIssueCodeNames) {
        EXPECT_TRUE(seen.insert(name).second) << name;
        bool word_start = true;
        for (char c : name) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c == '_' && !word_start)) << name;
            word_start = c == '_';
        }
        EXPECT_FALSE(word_start) << name;
        // The byte just past each view must be NUL, so every name can also be handed on as a C
        // string.
        EXPECT_EQ(name.data()[name.size()], '\0') << name;
    }
    // new_issue takes code, path and message in that order and stores the code as its name.
    EXPECT_EQ(new_issue(IssueCode::GraphCycle, "/nodes/0/id", "m").code, "GRAPH_CYCLE");
    EXPECT_EQ(issue_code_name(IssueCode::JsonDuplicateKey), "JSON_DUPLICATE_KEY");
    EXPECT_EQ(issue_code_name(IssueCode::TaskNotCallable), "TASK_NOT_CALLABLE");
}

}  // namespace
}  // namespace tovik
