/*
 * Creates each of the five class types from its spec on first request and keeps it in a per-kind
 * slot, so later calls return the same borrowed type object. allocate_object allocates instances
 * through the type's own alloc slot.
 */
#include "python/classes.hpp"

namespace tovik::python {

namespace {
PyObject* class_types[5] = {};
}  // namespace

PyObject* create_class_type(ClassKind kind) {
    PyObject*& slot = class_types[static_cast<int>(kind)];
    // A failed creation leaves the slot null, so the next call tries again.
    if (slot != nullptr) return slot;
    PyType_Spec* spec = nullptr;
    switch (kind) {
        case ClassKind::Assessor: spec = assessor_type_spec(); break;
        case ClassKind::Assessment: spec = assessment_type_spec(); break;
        case ClassKind::Issue: spec = issue_type_spec(); break;
        case ClassKind::Router: spec = router_type_spec(); break;
        case ClassKind::Execution: spec = execution_type_spec(); break;
    }
    // Created while the interpreter lock is held; kept for the rest of the process.
    slot = PyType_FromSpec(spec);
    return slot;
}

PyObject* allocate_object(PyTypeObject* type) {
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return allocate(type, 0);
}

}  // namespace tovik::python
