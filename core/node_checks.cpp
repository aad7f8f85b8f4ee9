#include "core/node_checks.hpp"

namespace tovik {

void check_node(const JsonValue& node, std::size_t index, IssueList& issues) {
    (void)node;
    (void)index;
    (void)issues;
}

void check_otherwise(const JsonArray& cases, const std::string& cases_path, IssueList& issues) {
    (void)cases;
    (void)cases_path;
    (void)issues;
}

bool has_repeated_string(const JsonArray& values) {
    (void)values;
    return false;
}

}  // namespace tovik
