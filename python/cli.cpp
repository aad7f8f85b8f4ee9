#include "python/cli.hpp"

namespace tovik::python {

// Placeholder until the command line lands.
PyObject* run_cli() { return PyLong_FromLong(2); }

}  // namespace tovik::python
