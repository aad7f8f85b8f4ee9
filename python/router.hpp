#pragma once
// The _Router class: a valid specification compiled once, its task nodes bound to
// Python callables, and the route generator its runs share.
#include <Python.h>

#include <memory>
#include <vector>

#include "core/execution/route_generator.hpp"
#include "core/issue.hpp"
#include "core/routing_graph.hpp"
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

struct RouterContent {
    GraphHandle graph;
    TaskTableHandle tasks;
    GeneratorHandle generator;
    KeyStringsHandle keys;  // the object keys the graph's runs build
};

struct RouterObject {
    using Content = RouterContent;
    PyObject_HEAD
    Content content;
};

// Raises the ConfigurationError for a non-empty issue list, with its Assessment
// as attribute `assessment`; always returns null.
PyObject* configuration_error(IssueList issues);

}  // namespace tovik::python
