#pragma once
// The five class type objects, each created on first use and kept for the process,
// and the allocation and release of their instances.
#include <Python.h>

#include <new>
#include <string>
#include <utility>

#include "core/json/internal_error.hpp"

namespace tovik::python {

enum class ClassKind { Assessor, Assessment, Issue, Router, Execution };

// Borrowed reference to the type object, or null with the interpreter's error set.
PyObject* create_class_type(ClassKind kind);

// The specs behind create_class_type, one per class (defined beside each class's bodies).
PyType_Spec* assessor_type_spec();
PyType_Spec* assessment_type_spec();
PyType_Spec* issue_type_spec();
PyType_Spec* router_type_spec();
PyType_Spec* execution_type_spec();

// Allocates an instance of `type` through its alloc slot; null with the error set.
PyObject* allocate_object(PyTypeObject* type);

// Allocates an instance of the class and constructs its content `T` (whose first member is
// PyObject_HEAD) from `args`. A type that cannot be created is an internal-error stop
// naming the class; a failed allocation returns null with the error set.
template <class T, class... Args>
T* new_instance(ClassKind kind, const char* class_name, Args&&... args) {
    PyObject* type = create_class_type(kind);
    if (type == nullptr) {
        PyErr_Clear();
        internal_stop(std::string("Failed to create the ") + class_name + " type.");
    }
    PyObject* self = allocate_object(reinterpret_cast<PyTypeObject*>(type));
    if (self == nullptr) return nullptr;
    T* object = reinterpret_cast<T*>(self);
    try {
        new (&object->content) typename T::Content(std::forward<Args>(args)...);
    } catch (...) {
        auto release = reinterpret_cast<freefunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_free));
        release(self);
        Py_DECREF(type);
        throw;
    }
    return object;
}

// The dealloc slot of every class: destroys the content and frees the object through the
// type's free slot, releasing the instance's reference to its heap type.
template <class T>
void dealloc_instance(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    using Content = typename T::Content;
    reinterpret_cast<T*>(self)->content.~Content();
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

template <class T>
typename T::Content& content_of(PyObject* self) {
    return reinterpret_cast<T*>(self)->content;
}

}  // namespace tovik::python
