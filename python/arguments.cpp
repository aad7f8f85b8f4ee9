/*
 * Binds a call's arguments to the parameter slots of a Signature and converts single bound
 * arguments into C++ values. bind_arguments (vectorcall: an array plus keyword names) and
 * bind_tuple_arguments (a tuple plus a dict) work in the same three steps. First they reject
 * surplus positionals and fill every slot with a positional or null, then they place each keyword
 * by name, and last they check that each required slot is filled. Every failure sets a TypeError
 * worded like the interpreter's own and returns false. ticket_argument and text_argument leave the
 * conversion's exception set, with a note naming the parameter.
 */
#include "python/arguments.hpp"

#include <string>

#include "python/errors.hpp"

namespace tovik::python {

namespace {

void raise_too_many_positional(const Signature& signature, Py_ssize_t given) {
    const Py_ssize_t most = signature.positional;
    // least is required clamped to positional; for example, positional 3, required 1 and given 4
    // give "takes from 1 to 3 positional arguments but 4 were given".
    const Py_ssize_t least = signature.required < most ? signature.required : most;
    std::string takes = least == most ? std::to_string(most) : "from " + std::to_string(least) + " to " + std::to_string(most);
    // The singular "argument" is used only when exactly one positional is accepted.
    PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd %s given", signature.function,
                 takes.c_str(), most == 1 && least == most ? "" : "s", given, given == 1 ? "was" : "were");
}

void raise_missing(const Signature& signature, PyObject** out) {
    std::string listed;
    Py_ssize_t missing = 0;
    Py_ssize_t total = 0;
    // All gaps are counted first so that the separators can be chosen: two missing names read "'a'
    // and 'b'", three read "'a', 'b', and 'c'".
    for (Py_ssize_t i = 0; i < signature.required; ++i) total += out[i] == nullptr ? 1 : 0;
    for (Py_ssize_t i = 0; i < signature.required; ++i) {
        if (out[i] != nullptr) continue;
        ++missing;
        if (missing > 1) listed += total == 2 ? " and " : (missing == total ? ", and " : ", ");
        listed += '\'';
        listed += signature.names[i];
        listed += '\'';
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zd required positional argument%s: %s", signature.function, missing,
                 missing == 1 ? "" : "s", listed.c_str());
}

// Places one keyword argument; false with a TypeError set when it does not fit.
bool place_keyword(const Signature& signature, PyObject* name, PyObject* value, PyObject** out) {
    // Searches every name, keyword-only ones included; a name whose slot was already filled by
    // position or by an earlier keyword is reported as a duplicate.
    for (Py_ssize_t i = 0; i < signature.count; ++i) {
        if (PyUnicode_CompareWithASCIIString(name, signature.names[i]) != 0) continue;
        if (out[i] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", signature.function,
                         signature.names[i]);
            return false;
        }
        out[i] = value;
        return true;
    }
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", signature.function, name);
    return false;
}

bool start_binding(const Signature& signature, PyObject* const* positional, Py_ssize_t nargs, PyObject** out) {
    if (nargs > signature.positional) {
        raise_too_many_positional(signature, nargs);
        return false;
    }
    // Every one of the count slots is written, so an unfilled slot is reliably null for the checks
    // that follow; out must hold count entries.
    for (Py_ssize_t i = 0; i < signature.count; ++i) out[i] = i < nargs ? positional[i] : nullptr;
    return true;
}

bool finish_binding(const Signature& signature, PyObject** out) {
    // Only the first required slots must be non-null, and optional ones may stay null; the message
    // lists all missing names at once.
    for (Py_ssize_t i = 0; i < signature.required; ++i) {
        if (out[i] == nullptr) {
            raise_missing(signature, out);
            return false;
        }
    }
    return true;
}

}  // namespace

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out) {
    if (!start_binding(signature, args, nargs, out)) return false;
    if (kwnames != nullptr) {
        const Py_ssize_t keywords = PyTuple_Size(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            // In vectorcall the keyword values follow the positionals in args, so the k-th
            // keyword's value is args[nargs + k].
            if (!place_keyword(signature, PyTuple_GetItem(kwnames, k), args[nargs + k], out)) return false;
        }
    }
    return finish_binding(signature, out);
}

bool bind_tuple_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** out) {
    // A null tuple is treated as no positional arguments.
    const Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_Size(args);
    if (nargs > signature.positional) {
        raise_too_many_positional(signature, nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < signature.count; ++i) out[i] = i < nargs ? PyTuple_GetItem(args, i) : nullptr;
    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        // Binding stops at the first keyword that does not fit; references from PyDict_Next are
        // borrowed, as the contract requires.
        while (PyDict_Next(kwargs, &position, &name, &value)) {
            if (!place_keyword(signature, name, value, out)) return false;
        }
    }
    return finish_binding(signature, out);
}

std::optional<std::uint64_t> ticket_argument(PyObject* value, const char* parameter) {
    Ref index;
    PyObject* integer = value;
    // An exact or subclassed int is used directly; any other object goes through its integer
    // index, whose new reference index holds until return.
    if (!PyLong_Check(value)) {
        index.reset(PyNumber_Index(value));
        if (!index) {
            add_argument_note(parameter);
            return std::nullopt;
        }
        integer = index.get();
    }
    const unsigned long long number = PyLong_AsUnsignedLongLong(integer);
    // -1 is also the largest valid value (2^64 - 1) after the cast, so only a pending error marks
    // failure, as for a negative or too-large number.
    if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        add_argument_note(parameter);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
}

std::optional<std::string_view> utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    // The UTF-8 buffer is owned by the str, so the view lives as long as the str; encoding fails
    // for strs that hold lone surrogates.
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string_view> text_argument(PyObject* value, const char* function, const char* parameter) {
    if (!PyUnicode_Check(value)) {
        // If the type's name cannot be fetched, that error stays set in place of the TypeError,
        // and nullopt is still returned.
        Ref type_name(PyType_GetName(Py_TYPE(value)));
        if (type_name) {
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %U", function, parameter,
                         type_name.get());
            add_argument_note(parameter);
        }
        return std::nullopt;
    }
    auto text = utf8_of(value);
    if (!text) add_argument_note(parameter);
    return text;
}

}  // namespace tovik::python
