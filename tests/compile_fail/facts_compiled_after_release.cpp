// Must not compile: facts held past the release of their document view freed blocks, so the
// compiler takes no facts, only the outcome, which drops its facts with its document. Built with
// TOVIK_SPELLED_AS_A_COPY the outcome is compiled before its document is released, and it compiles.
#include <optional>
#include <string>
#include <string_view>

#include "core/assessment/assessment.hpp"
#include "core/graph/compiler.hpp"

std::optional<tovik::RoutingGraph> graph_of(std::string_view text) {
    tovik::AssessOutcome outcome = tovik::assess_text(std::string(text));
#ifdef TOVIK_SPELLED_AS_A_COPY
    std::optional<tovik::RoutingGraph> graph = tovik::compile_assessed(outcome);
    outcome.release_document();
    return graph;
#else
    const tovik::GraphFacts& facts = *outcome.facts();
    outcome.release_document();
    return tovik::compile_graph(facts);
#endif
}
