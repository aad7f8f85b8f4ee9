#pragma once
// The converge step: buffers arrivals by input and merges them by flow once all have arrived.
#include "core/execution/run_state.hpp"
#include "core/graph/routing_graph.hpp"

namespace tovik {

void merge_arrivals(RunState& state, WorkItem&& item, const node_kind::Converge& converge);

}  // namespace tovik
