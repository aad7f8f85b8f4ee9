#pragma once
// Binding of call arguments to parameters by position or keyword, with the
// interpreter's usual TypeErrors, and the conversions of single arguments.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::python {

struct Signature {
    const char* function;      // as named in messages: "Assessor.assess"
    const char* const* names;  // every parameter, positional ones first
    Py_ssize_t count;          // number of parameters
    Py_ssize_t positional;     // how many may be passed by position
    Py_ssize_t required;       // the first `required` parameters must be given
};

// Vectorcall with keyword names: fills `out[0..count)` with borrowed references
// (null for an optional parameter not given). False with a TypeError set on mismatch.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out);

// Positional tuple and keyword dict (a type's new slot); same contract.
bool bind_tuple_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** out);

// An unsigned 64-bit integer from an int or an object with an integer index; on failure
// the conversion's exception stays set with a note naming `parameter`.
std::optional<std::uint64_t> ticket_argument(PyObject* value, const char* parameter);

// The UTF-8 text of a str (or subclass); on failure a TypeError naming the function and
// the parameter, or the encoding error with a note naming the parameter, stays set.
// The view lives as long as `value`.
std::optional<std::string_view> text_argument(PyObject* value, const char* function, const char* parameter);

// The UTF-8 text of a str (or subclass), or nullopt with the interpreter's error set.
std::optional<std::string_view> utf8_of(PyObject* text);

}  // namespace tovik::python
