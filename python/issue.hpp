#pragma once
// The Issue class: one finding with three read-only strings and a representation.
#include <Python.h>

#include "core/assessment/issue.hpp"

namespace tovik::python {

struct IssueObject {
    using Content = tovik::Issue;
    PyObject_HEAD
    Content content;
};

// A new tuple holding one new Issue object per record, in list order; null with the error set.
PyObject* issue_objects(const IssueList& issues);

}  // namespace tovik::python
