#pragma once
// The _Router class: a valid specification compiled once, its task nodes bound to
// Python callables, and the route generator its runs share.
#include <Python.h>

#include <memory>

#include "core/assessment/issue.hpp"
#include "core/execution/route_generator.hpp"
#include "core/graph/routing_graph.hpp"
#include "python/task_table.hpp"

namespace tovik::python {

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

// _Router.new_run(payload): a new Execution at the entry node, not started.
PyObject* router_new_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Raises the ConfigurationError for a non-empty issue list, with its Assessment
// as attribute `assessment`; always returns null.
PyObject* configuration_error(IssueList issues);

}  // namespace tovik::python
