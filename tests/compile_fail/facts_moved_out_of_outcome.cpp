// Must not compile: facts taken out of an assessment's outcome would view the document after the
// outcome freed it, so they neither leave the outcome nor compile without it. Built with
// TOVIK_SPELLED_AS_A_COPY the outcome itself is compiled while it lives, and it compiles.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/assessment/assessment.hpp"
#include "core/graph/compiler.hpp"

std::optional<tovik::RoutingGraph> graph_of(std::string_view text) {
#ifdef TOVIK_SPELLED_AS_A_COPY
    tovik::AssessOutcome outcome = tovik::assess_text(std::string(text));
    return tovik::compile_assessed(outcome);
#else
    tovik::GraphFacts facts;
    {
        tovik::AssessOutcome outcome = tovik::assess_text(std::string(text));
        facts = std::move(*outcome.facts());
    }
    return tovik::compile_graph(facts);
#endif
}
