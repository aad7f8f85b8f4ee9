#include "python/main.hpp"

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "python/arguments.hpp"
#include "python/errors.hpp"

namespace tovik::python {

namespace {

// TypeError "'{type}' object is not an instance of '{expected}'", or for None
// "'None' is not an instance of '{expected}'".
void not_an_instance(PyObject* object, const char* expected) {
    if (object == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
        return;
    }
    Ref name(PyType_GetQualName(Py_TYPE(object)));
    if (!name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), expected);
}

// sys.argv as UTF-8 texts; false with the Python error set.
bool read_argv(std::vector<std::string>& args) {
    Ref sys(PyImport_ImportModule("sys"));
    if (!sys) return false;
    Ref argv(PyObject_GetAttrString(sys.get(), "argv"));
    if (!argv) return false;
    if (PyUnicode_Check(argv.get())) {
        // A single string is never split into characters.
        set_error_text(PyExc_TypeError, "sys.argv must be a list of str, not a str");
        return false;
    }
    if (!PySequence_Check(argv.get())) {
        not_an_instance(argv.get(), "Sequence");
        return false;
    }
    Ref items(PyObject_GetIter(argv.get()));
    if (!items) return false;
    for (;;) {
        Ref item(PyIter_Next(items.get()));
        if (!item) break;
        if (!PyUnicode_Check(item.get())) {
            not_an_instance(item.get(), "str");
            return false;
        }
        std::optional<std::string_view> text = utf8_of(item.get());
        if (!text) return false;
        args.emplace_back(*text);
    }
    return PyErr_Occurred() == nullptr;
}

}  // namespace

PyObject* run_cli() {
    std::vector<std::string> args;
    if (!read_argv(args)) return nullptr;
    // The interpreter lock stays held: nothing else runs while the command writes.
    // Where a signal can reach a waiting read or write, the interpreter runs its
    // handlers; one that raises (KeyboardInterrupt on Ctrl-C) ends the run, the
    // stream locks are given back and its exception leaves main() as it stands.
    const std::optional<int> code =
        tovik::cli::run_on_process_streams(args, [] { return PyErr_CheckSignals() != 0; });
    if (!code) return nullptr;
    return PyLong_FromLong(*code);
}

}  // namespace tovik::python
