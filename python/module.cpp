// The extension module _tovik: its definition and the one execution step that fills it.
#include <Python.h>

#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/main.hpp"

namespace tovik::python {

namespace {

// METH_NOARGS: the first argument is the module and the second is always null.
PyObject* module_main(PyObject*, PyObject*) { return run_cli(); }

// The "main()\n--\n\n" docstring carries the text signature that inspect reads for main.
PyMethodDef main_definition = {"main", guarded_method<&module_main>(), METH_NOARGS, "main()\n--\n\n"};

// Appends `name` to the module's __all__ (made on first use), then sets the attribute.
bool add_value(PyObject* module, const char* name, PyObject* value) {
    // Borrowed lookup; null means __all__ does not exist yet.
    PyObject* all = PyDict_GetItemString(PyModule_GetDict(module), "__all__");
    Ref created;
    // On first use __all__ is created and added. The module then holds its own reference, so `all`
    // stays valid after `created` goes.
    if (all == nullptr) {
        created.reset(PyList_New(0));
        if (!created || PyModule_AddObjectRef(module, "__all__", created.get()) != 0) return false;
        all = created.get();
    }
    Ref text(PyUnicode_FromString(name));
    // The name enters __all__ before the attribute is set; if setting fails, __all__ already lists
    // it.
    if (!text || PyList_Append(all, text.get()) != 0) return false;
    return PyModule_AddObjectRef(module, name, value) == 0;
}

bool add_class(PyObject* module, ClassKind kind, const char* name) {
    PyObject* type = create_class_type(kind);
    return type != nullptr && add_value(module, name, type);
}

bool add_exception_types(PyObject* module) {
    for (OwnException kind : {OwnException::TovikError, OwnException::ConfigurationError, OwnException::MappingError,
                              OwnException::TaskResultError, OwnException::RoutingSelectionError}) {
        // Exceptions enter __all__ in this loop's order, after the classes.
        if (!add_value(module, own_exception_name(kind), create_exception_type(kind))) return false;
    }
    return true;
}

// Adds main, then the five classes, then the exception types; __all__ follows this order. The
// first failure stops setup and leaves earlier attributes in place.
bool fill_module(PyObject* module) {
    Ref name(PyModule_GetNameObject(module));
    if (!name) return false;
    Ref main_function(PyCFunction_NewEx(&main_definition, module, name.get()));
    if (!main_function || !add_value(module, "main", main_function.get())) return false;
    if (!add_class(module, ClassKind::Assessor, "Assessor") || !add_class(module, ClassKind::Assessment, "Assessment") ||
        !add_class(module, ClassKind::Issue, "Issue") || !add_class(module, ClassKind::Router, "_Router") ||
        !add_class(module, ClassKind::Execution, "Execution")) {
        return false;
    }
    return add_exception_types(module);
}

int exec_module(PyObject* module) {
    // fill_module's bool is turned into the PyObject* convention method_trampoline expects: None
    // for success, null for failure.
    PyObject* done = method_trampoline([&]() -> PyObject* { return fill_module(module) ? Py_NewRef(Py_None) : nullptr; });
    // -1 tells the import machinery that the exec slot failed with an error set.
    if (done == nullptr) return -1;
    Py_DECREF(done);
    return 0;
}

// Multi-phase initialisation: the interpreter creates the module, then runs exec_module on it.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// m_size 0: the module keeps no per-module state.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_tovik", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tovik::python

// The entry point's name must match the module name "_tovik" for the import to find it.
PyMODINIT_FUNC PyInit__tovik() { return PyModuleDef_Init(&tovik::python::module_definition); }
