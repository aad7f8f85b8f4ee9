/*
 * Creates the module's exception types lazily, once per process, and sets Python errors from
 * native messages. Each type lives in an atomic slot behind its own once-flag. Every own type
 * other than TovikError first creates TovikError to use as its base, so the hierarchy is built
 * root first. Internal-error stops use a separate BaseException-derived type, and fall back to
 * SystemError when that type cannot be made. DeferredException builds its instance on first need
 * and caches it, so attributes set before raise land on the raised object.
 */
#include "python/errors.hpp"

#include <array>
#include <atomic>
#include <mutex>

namespace tovik::python {

namespace {

// The internal-error type takes the slot just past the own types: with five own types it is index
// 5, and both arrays hold six entries.
constexpr std::size_t kOwnExceptionCount = 5;
constexpr std::size_t kInternalErrorSlot = kOwnExceptionCount;

// One slot per exception type: the five own types and the internal-error type.
std::array<std::once_flag, kOwnExceptionCount + 1> creation_guards;
std::array<std::atomic<PyObject*>, kOwnExceptionCount + 1> created_types{};

constexpr const char* kQualifiedNames[kOwnExceptionCount] = {
    "_tovik.TovikError",      "_tovik.ConfigurationError",    "_tovik.MappingError",
    "_tovik.TaskResultError", "_tovik.RoutingSelectionError",
};

// Creates the type in `slot` once per process. The interpreter lock is given up while
// waiting for the guard and taken back inside it, so two threads neither deadlock nor
// create a type twice. Returns null (error set for the creating thread) on refusal.
template <class Create>
PyObject* create_once(std::size_t slot, Create&& create) {
    // Fast path: once a type is stored, later calls read it without releasing the interpreter lock
    // or touching the guard.
    if (PyObject* type = created_types[slot].load(std::memory_order_acquire)) return type;
    PyThreadState* saved = PyEval_SaveThread();
    std::call_once(creation_guards[slot], [&]() {
        PyEval_RestoreThread(saved);
        created_types[slot].store(create(), std::memory_order_release);
        saved = PyEval_SaveThread();
    });
    PyEval_RestoreThread(saved);
    return created_types[slot].load(std::memory_order_acquire);
}

}  // namespace

const char* own_exception_name(OwnException kind) {
    return kQualifiedNames[static_cast<std::size_t>(kind)] + 7;  // after "_tovik."
}

PyObject* create_exception_type(OwnException kind) {
    PyObject* base = PyExc_Exception;
    // Recursing for the root ensures TovikError exists before any subtype names it as its base;
    // for TovikError itself the base stays Exception.
    if (kind != OwnException::TovikError) base = create_exception_type(OwnException::TovikError);
    const auto slot = static_cast<std::size_t>(kind);
    PyObject* type = create_once(slot, [&]() { return PyErr_NewException(kQualifiedNames[slot], base, nullptr); });
    if (type == nullptr) {
        PyErr_Clear();
        internal_stop("Failed to initialize new exception type.");
    }
    return type;
}

PyObject* internal_error_type() {
    return create_once(kInternalErrorSlot,
                       []() { return PyErr_NewException("_tovik.InternalError", PyExc_BaseException, nullptr); });
}

void set_error_text(PyObject* type, std::string_view text) {
    Ref message(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!message) return;
    PyErr_SetObject(type, message.get());
}

void set_internal_error(const std::string& message) {
    PyObject* type = internal_error_type();
    if (type == nullptr) {
        PyErr_Clear();
        set_error_text(PyExc_SystemError, message);
        return;
    }
    // Decoding with the replace handler turns invalid UTF-8 in a native what() text into
    // replacement characters instead of failing, so the stop still reaches Python with a message.
    Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) return;
    Ref instance(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
    if (!instance) return;
    PyErr_SetObject(type, instance.get());
}

void add_argument_note(const char* parameter) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return;
    // Normalizing makes value a real exception instance, which is what has add_note; attaching the
    // traceback keeps it on the instance after the error is restored.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    if (value != nullptr) {
        std::string note = std::string("while processing '") + parameter + "'";
        Ref done(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
        // A note that cannot be added is dropped, so the original exception, not the note's
        // failure, is what gets restored.
        if (!done) PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
}

PyObject* DeferredException::instance() {
    // Cached after the first build, so every set_attribute and the final raise work on one
    // instance.
    if (instance_) return instance_.get();
    PyObject* type = create_exception_type(kind_);
    Ref text(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
    if (!text) return nullptr;
    instance_.reset(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
    return instance_.get();
}

void DeferredException::set_attribute(const char* name, PyObject* value) {
    PyObject* target = instance();
    if (target == nullptr) {
        PyErr_Clear();
        return;
    }
    if (PyObject_SetAttrString(target, name, value) != 0) PyErr_Clear();
}

void DeferredException::set_attribute_owned(const char* name, PyObject* value) {
    Ref owned(value);
    if (!owned) {
        PyErr_Clear();
        return;
    }
    set_attribute(name, owned.get());
}

PyObject* DeferredException::raise() {
    PyObject* target = instance();
    if (target == nullptr) return nullptr;
    PyErr_SetObject(create_exception_type(kind_), target);
    return nullptr;
}

}  // namespace tovik::python
