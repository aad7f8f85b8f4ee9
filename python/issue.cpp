/*
 * Exposes assessment findings to Python as read-only tovik.Issue objects, each embedding its own
 * copy of one tovik::Issue. The three getters and the repr read that embedded content, and each
 * callback is registered through Guarded. Python code cannot instantiate the type, so
 * issue_objects is how instances come into being here: it turns a whole IssueList into a tuple of
 * them, in list order.
 */
#include "python/issue.hpp"

#include <string>

#include "core/json/quoting.hpp"
#include "python/classes.hpp"
#include "python/conversion.hpp"
#include "python/errors.hpp"

namespace tovik::python {

namespace {

PyObject* issue_code(PyObject* self, void*) { return new_str(content_of<IssueObject>(self).code); }
PyObject* issue_message(PyObject* self, void*) { return new_str(content_of<IssueObject>(self).message); }
PyObject* issue_path(PyObject* self, void*) { return new_str(content_of<IssueObject>(self).path); }

PyObject* issue_repr(PyObject* self) {
    const tovik::Issue& issue = content_of<IssueObject>(self);
    // Each field goes through quote_text, the same quoting the binding messages use, so the repr
    // shows the strings quoted.
    return new_str("Issue(code=" + quote_text(issue.code) + ", message=" + quote_text(issue.message) +
                   ", path=" + quote_text(issue.path) + ")");
}

PyGetSetDef issue_getset[] = {
    {"code", &Guarded<&issue_code>::call, nullptr, nullptr, nullptr},
    {"message", &Guarded<&issue_message>::call, nullptr, nullptr, nullptr},
    {"path", &Guarded<&issue_path>::call, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot issue_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<IssueObject>)},
    {Py_tp_repr, reinterpret_cast<void*>(&Guarded<&issue_repr>::call)},
    {Py_tp_getset, issue_getset},
    {0, nullptr},
};

// Py_TPFLAGS_DISALLOW_INSTANTIATION makes calling tovik.Issue(...) from Python fail; only
// new_instance below creates objects.
PyType_Spec issue_spec = {
    "tovik.Issue",
    sizeof(IssueObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    issue_slots,
};

}  // namespace

PyType_Spec* issue_type_spec() { return &issue_spec; }

PyObject* issue_objects(const IssueList& issues) {
    // The tuple is sized up front; on a failure mid-loop, Ref drops the partly filled tuple, whose
    // unfilled slots are still null.
    Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(issues.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        // The list is const while new_instance takes its content by move, so each record is copied
        // first.
        tovik::Issue copy = issues[i];
        IssueObject* object = new_instance<IssueObject>(ClassKind::Issue, "Issue", std::move(copy));
        if (object == nullptr) return nullptr;
        // PyTuple_SetItem steals the reference, so the object is not released here; i is always
        // inside the fresh tuple.
        PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), reinterpret_cast<PyObject*>(object));
    }
    return tuple.release();
}

}  // namespace tovik::python
