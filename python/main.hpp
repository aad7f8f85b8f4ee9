#pragma once
// The module function main(): runs the tovik command line on sys.argv.
#include <Python.h>

namespace tovik::python {

// Returns a new reference to the exit code (int), or NULL with the Python error set.
// An internal-error stop is thrown as tovik::InternalError for the call guard.
PyObject* run_cli();

}  // namespace tovik::python
