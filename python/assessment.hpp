#pragma once
// The Assessor and Assessment classes and the one road by which a specification
// passes from Python into the assessment.
#include <Python.h>

#include "core/assessment/assessment.hpp"

namespace tovik::python {

struct AssessmentObject {
    using Content = IssueList;
    PyObject_HEAD
    Content content;
};

// A str is read as JSON text, a dict converted; anything else is one JSON_VALUE issue.
// Never raises: every problem becomes an issue. Leaves no Python error pending. The value
// views the strs of `specification` (the text, or the dict's keys and strings): the caller
// is done with it before anything that may run Python code, which could free them.
AssessOutcome ingest_specification(PyObject* specification);

// A new Assessment owning `issues`; null with the interpreter's error set.
PyObject* new_assessment_object(IssueList issues);

}  // namespace tovik::python
