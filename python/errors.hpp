#pragma once
// The module's exception types, the internal-error type and the call guard through
// which the interpreter enters every method, getter, representation and constructor.
#include <Python.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/internal_error.hpp"

namespace tovik::python {

// Owns one strong reference; releases it on destruction.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    static Ref borrow(PyObject* object) {
        Py_XINCREF(object);
        return Ref(object);
    }
    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    void reset(PyObject* object = nullptr) { Py_XDECREF(std::exchange(object_, object)); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

enum class OwnException { TovikError, ConfigurationError, MappingError, TaskResultError, RoutingSelectionError };

// The attribute name of an own exception type ("TovikError", ...).
const char* own_exception_name(OwnException kind);

// The process-wide exception type, created on first use (TovikError before the others).
// Borrowed reference; a type the interpreter refuses to create is an internal-error stop.
PyObject* create_exception_type(OwnException kind);

// An own exception whose instance is built, with the message as its only argument,
// only when it is needed: to set attributes on it or to raise it.
class DeferredException {
public:
    DeferredException(OwnException kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    // The instance (borrowed; owned by this object), or null with the Python error set.
    PyObject* instance();
    // Sets `value` (borrowed) as attribute `name`; a failure to set it is cleared and skipped.
    void set_attribute(const char* name, PyObject* value);
    // Same, taking over a new reference; a null `value` (its error cleared) skips the attribute.
    void set_attribute_owned(const char* name, PyObject* value);
    // Sets the exception as the current Python error; always returns null.
    PyObject* raise();

private:
    OwnException kind_;
    std::string message_;
    Ref instance_;
};

// Sets `type` as the current error with `text` as its message. The message is built
// with its length, so a NUL inside it (a key or a path may hold one) is kept.
void set_error_text(PyObject* type, std::string_view text);

// The BaseException-derived type of internal-error stops (created once per process).
PyObject* internal_error_type();
// Sets the current error to an internal-error instance carrying `message`.
void set_internal_error(const std::string& message);

// Attaches the note "while processing '{parameter}'" to the pending exception (argument
// conversions), the wording Python bindings commonly use, so the error keeps its own type and text.
void add_argument_note(const char* parameter);

// Runs `body` (returning a new reference, or null with the Python error set) and turns the
// native stops that may escape it into Python errors; nothing native crosses into the interpreter.
template <class Body>
PyObject* method_trampoline(Body&& body) noexcept {
    try {
        PyObject* result = body();
        if (result == nullptr && !PyErr_Occurred()) {
            set_error_text(PyExc_SystemError, "error return without exception set");
        }
        return result;
    } catch (const InternalError& stop) {
        set_internal_error(stop.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& stop) {
        set_internal_error(stop.what());
    } catch (...) {
        set_internal_error("unexpected native failure");
    }
    return nullptr;
}

template <class Body>
PyObject* repr_trampoline(Body&& body) noexcept {
    return method_trampoline(std::forward<Body>(body));
}

// Guarded entry points for the interpreter's slot and method signatures:
// Guarded<&body>::call has the body's signature and runs it through method_trampoline.
template <auto Body>
struct Guarded;

template <class... Args, PyObject* (*Body)(Args...)>
struct Guarded<Body> {
    static PyObject* call(Args... args) noexcept {
        return method_trampoline([&]() { return Body(args...); });
    }
};

// A PyCFunction-typed pointer to the guarded body, for method tables.
template <auto Body>
PyCFunction guarded_method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Guarded<Body>::call));
}

}  // namespace tovik::python
