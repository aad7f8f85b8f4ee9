#include "core/graph/semantics/mod.hpp"

namespace tovik {

// Placeholder until the graph-semantic checks land: the precondition only.
void check_semantics(const JsonValue& specification, IssueList& issues) {
    (void)issues;
    const JsonValue* nodes = specification.find("nodes");
    if (nodes == nullptr || !nodes->is_array()) return;
}

}  // namespace tovik
