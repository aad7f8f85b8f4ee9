#pragma once
// What a router shares with its executions: the callables bound to its task nodes and
// the Python key strings its runs build.
#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/graph/routing_graph.hpp"
#include "python/conversion.hpp"

namespace tovik::python {

// The bound callable of every task node, by node index (null for other nodes). Holds strong
// references and releases them with its last holder, always under the interpreter lock.
class TaskTable {
public:
    explicit TaskTable(std::size_t node_count) : callables_(node_count, nullptr) {}
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;
    ~TaskTable() {
        for (PyObject* callable : callables_) Py_XDECREF(callable);
    }
    // Takes over the reference.
    void bind(NodeIndex node, PyObject* callable) { Py_XDECREF(std::exchange(callables_[node], callable)); }
    // Borrowed; null when the node has no binding.
    PyObject* find(NodeIndex node) const { return node < callables_.size() ? callables_[node] : nullptr; }

private:
    std::vector<PyObject*> callables_;
};

using TaskTableHandle = std::shared_ptr<const TaskTable>;

using KeyStringsHandle = std::shared_ptr<const KeyStrings>;

}  // namespace tovik::python
