#pragma once
// The Execution class: one run driven from Python through the ticket protocol.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "core/execution/drive_run.hpp"
#include "python/task_table.hpp"

namespace tovik::python {

struct ExecutionContent {
    ExecutionContent(RunState run_state, GraphHandle run_graph, TaskTableHandle run_tasks, KeyStringsHandle run_keys)
        : state(std::move(run_state)), graph(std::move(run_graph)), tasks(std::move(run_tasks)), keys(std::move(run_keys)) {}

    RunState state;
    GraphHandle graph;
    TaskTableHandle tasks;
    KeyStringsHandle keys;
    // 0 free, -1 held by one mutating call, n > 0 held by n shared calls.
    std::atomic<std::int64_t> borrow{0};
};

struct ExecutionObject {
    using Content = ExecutionContent;
    PyObject_HEAD
    Content content;
};

}  // namespace tovik::python
