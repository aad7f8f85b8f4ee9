#include "core/assessment/node_facts.hpp"

namespace tovik {

std::string_view target_member(NodeType type) {
    switch (type) {
        case NodeType::RandomisedGate: return "routes";
        case NodeType::DeterministicGate: return "cases";
        case NodeType::FanOut: return "branches";
        default: return {};
    }
}

}  // namespace tovik
