// The activity analysis against the explicit one, state by state, on generated
// acyclic specifications: gates before, inside and after fan-outs, nested and
// repeated flows, converge nodes fed by gates and by nodes that are not their
// predecessors, members that are missing, of the wrong type or do not resolve.
// Wherever the explicit analysis finishes, both must append the same issues.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/assessment/internal/semantics/activity.hpp"
#include "core/assessment/internal/semantics/check_semantics.hpp"
#include "core/json/reader.hpp"
#include "tests/cpp/activity_oracle.hpp"
#include "tests/cpp/semantics_support.hpp"

namespace tovik {
namespace {

using testing_support::render_issues;

// A small generator with a fixed sequence on every platform.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ULL + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(std::size_t percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Node ranks give the acyclic order (every reference points to a higher rank);
// their places in `nodes` are shuffled, so that array order and processing order differ.
std::string generated_specification(std::uint64_t seed) {
    Draw draw(seed);
    const std::size_t count = 4 + draw.below(16);
    const std::vector<std::string> flows{"f0", "f1", "f2", "f3"};
    auto id = [](std::size_t rank) { return "n" + std::to_string(rank); };
    auto later = [&](std::size_t rank) { return rank + 1 + draw.below(std::min<std::size_t>(4, count - rank - 1)); };
    // A reference that resolves to a later node, or now and then one that does not.
    auto reference = [&](std::size_t rank) {
        if (draw.chance(4)) return quoted(draw.chance(50) ? "missing" : "GWALL");
        return quoted(id(later(rank)));
    };
    std::vector<std::string> texts(count);
    for (std::size_t rank = 0; rank < count; ++rank) {
        std::string& node = texts[rank];
        const bool last = rank + 1 == count;
        if (!last && rank != 0 && draw.chance(2)) {
            node = "[1, 2]";
            continue;
        }
        node = "{\"id\": " + quoted(id(rank));
        const std::size_t kind = last ? 0 : draw.below(100);
        if (kind < 25) {
            node += std::string(", \"type\": ") + (draw.chance(50) ? "\"task\"" : "\"map-schema\"");
            if (!last) node += ", \"next\": " + reference(rank);
        } else if (kind < 50) {
            node += std::string(", \"type\": ") + (draw.chance(50) ? "\"randomised-gate\"" : "\"deterministic-gate\"");
            const std::string member = node.find("randomised") != std::string::npos ? "routes" : "cases";
            if (draw.chance(5)) {
                node += ", \"" + member + "\": {}";
            } else {
                node += ", \"" + member + "\": [";
                const std::size_t targets = 1 + draw.below(3);
                for (std::size_t t = 0; t < targets; ++t) {
                    if (t != 0) node += ", ";
                    node += draw.chance(5) ? std::string("{\"weight\": 1}") : "{\"target\": " + reference(rank) + "}";
                }
                node += "]";
            }
        } else if (kind < 72) {
            node += ", \"type\": \"fan-out\", \"branches\": [";
            const std::size_t branches = 1 + draw.below(3);
            for (std::size_t b = 0; b < branches; ++b) {
                if (b != 0) node += ", ";
                node += "{";
                if (!draw.chance(5)) node += "\"id\": " + quoted(flows[draw.below(flows.size())]) + ", ";
                node += "\"target\": " + reference(rank) + "}";
            }
            node += "]";
        } else if (kind < 92) {
            node += ", \"type\": \"converge\"";
            if (draw.chance(5)) {
                node += ", \"inputs\": [\"n0\"]";
            } else {
                node += ", \"inputs\": {";
                const std::size_t inputs = 1 + draw.below(3);
                for (std::size_t i = 0; i < inputs; ++i) {
                    if (i != 0) node += ", ";
                    const std::string key = draw.chance(75) ? flows[draw.below(flows.size())] : draw.chance(50) ? "x" : "a/b~c";
                    // Mostly an earlier node, now and then a later one, one that does not resolve, or no text.
                    std::string source;
                    if (draw.chance(5)) {
                        source = draw.chance(50) ? "\"nowhere\"" : "7";
                    } else if (draw.chance(15) && rank + 1 < count) {
                        source = quoted(id(later(rank)));
                    } else {
                        source = quoted(id(draw.below(rank + 1)));
                    }
                    node += quoted(key) + ": " + source;
                }
                node += "}";
            }
            if (!last && draw.chance(85)) node += ", \"next\": " + reference(rank);
        } else if (kind < 97) {
            node += ", \"type\": \"raise-error\", \"message\": \"stop\"";
        } else {
            node += draw.chance(50) ? ", \"type\": \"mystery\"" : "";
            if (!last) node += ", \"next\": " + reference(rank);
        }
        node += "}";
    }
    // Shuffle the places, keeping each node's id (and so every reference) with it.
    std::vector<std::size_t> place(count);
    for (std::size_t rank = 0; rank < count; ++rank) place[rank] = rank;
    for (std::size_t rank = count; rank > 1; --rank) std::swap(place[rank - 1], place[draw.below(rank)]);
    std::string nodes;
    for (std::size_t at = 0; at < count; ++at) nodes += (at == 0 ? "" : ",\n") + texts[place[at]];
    return "{\"entry\": \"n0\", \"output\": " + quoted(id(count - 1)) + ", \"nodes\": [\n" + nodes + "\n]}";
}

struct Outcome {
    std::string symbolic;
    std::string explicit_sets;
};

// Both analyses on the facts of the structural walk and the successors check_semantics finds.
Outcome both_analyses(const std::string& text, std::size_t budget) {
    ParseOutcome parsed = parse_json(text);
    if (!parsed.document()) {
        ADD_FAILURE() << "generated text does not parse:\n" << text;
        return {};
    }
    IssueList structural;
    const GraphFacts facts = check_structure(*parsed.document(), structural);
    const LinkedGraph linked = link_graph(facts);
    const std::size_t entry = UniqueIdMap(linked.definitions).find(facts.entry.symbol);
    IssueList symbolic;
    IssueList explicit_sets;
    analyse_activity(facts, linked.links, linked.adjacency, entry, symbolic, budget);
    testing_support::analyse_activity_explicitly(facts, linked.adjacency.to_adjacency(), entry, explicit_sets,
                                                 budget);
    return {render_issues(symbolic), render_issues(explicit_sets)};
}

TEST(ActivityDifferential, AgreesWithExplicitSetsOnGeneratedSpecifications) {
    for (std::uint64_t seed = 1; seed <= 10000; ++seed) {
        const std::string text = generated_specification(seed);
        Outcome outcome;
        try {
            outcome = both_analyses(text, 200'000);
        } catch (const std::exception& stop) {
            FAIL() << stop.what() << " at seed " << seed << "\n" << text;
        }
        if (outcome.explicit_sets.find("ACTIVITY_LIMIT") != std::string::npos) continue;
        ASSERT_EQ(outcome.symbolic, outcome.explicit_sets) << "seed " << seed << "\n" << text;
    }
}

}  // namespace
}  // namespace tovik
