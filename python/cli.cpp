#include "python/cli.hpp"

#include <string>
#include <vector>

#include "python/cli_run.hpp"

namespace tovik::python {

namespace {

// Owns one reference and gives it back on every path out.
class Owned {
public:
    explicit Owned(PyObject* object) : object_(object) {}
    ~Owned() { Py_XDECREF(object_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_;
};

// TypeError "'{type}' object is not an instance of '{expected}'", or for None
// "'None' is not an instance of '{expected}'".
void not_an_instance(PyObject* object, const char* expected) {
    if (object == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
        return;
    }
    Owned name(PyType_GetQualName(Py_TYPE(object)));
    if (!name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), expected);
}

// sys.argv as UTF-8 texts; false with the Python error set.
bool read_argv(std::vector<std::string>& args) {
    Owned sys(PyImport_ImportModule("sys"));
    if (!sys) return false;
    Owned argv(PyObject_GetAttrString(sys.get(), "argv"));
    if (!argv) return false;
    if (PyUnicode_Check(argv.get())) {
        // A single string is never split into characters.
        PyErr_SetString(PyExc_TypeError, "sys.argv must be a list of str, not a str");
        return false;
    }
    if (!PySequence_Check(argv.get())) {
        not_an_instance(argv.get(), "Sequence");
        return false;
    }
    Owned items(PyObject_GetIter(argv.get()));
    if (!items) return false;
    for (;;) {
        Owned item(PyIter_Next(items.get()));
        if (!item) break;
        if (!PyUnicode_Check(item.get())) {
            not_an_instance(item.get(), "str");
            return false;
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(item.get(), &size);
        if (text == nullptr) return false;
        args.emplace_back(text, static_cast<std::size_t>(size));
    }
    return PyErr_Occurred() == nullptr;
}

}  // namespace

PyObject* run_cli() {
    std::vector<std::string> args;
    if (!read_argv(args)) return nullptr;
    // The interpreter lock stays held: nothing else runs while the command writes.
    const int code = tovik::cli::run_on_process_streams(args);
    return PyLong_FromLong(code);
}

}  // namespace tovik::python
