/*
 * Defines the Python classes Assessor and Assessment and the single path by which a specification
 * reaches the assessment. Assessor.assess binds its one argument, and ingest_specification reads a
 * str as JSON text or converts a dict. Any problem, a wrong type or invalid Unicode included,
 * becomes an issue instead of a raised exception. The outcome's document views the caller's strs,
 * so it is released before a new Assessment is made from the issue list. An Assessment owns that
 * IssueList and renders it as text, JUnit XML or GitHub annotations. Neither type can be
 * instantiated from Python.
 */
#include "python/assessment.hpp"

#include <string>

#include "core/assessment/assessment.hpp"
#include "core/assessment/reports.hpp"
#include "core/assessment/schema_text.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/reader.hpp"
#include "python/arguments.hpp"
#include "python/classes.hpp"
#include "python/conversion.hpp"
#include "python/errors.hpp"
#include "python/heap_return.hpp"
#include "python/issue.hpp"

namespace tovik::python {

namespace {

// Every ingestion failure takes this form: an outcome holding one JSON value issue at the given
// path.
AssessOutcome single_issue(std::string path, std::string_view message) {
    IssueList issues;
    issues.push_back(new_issue(issue_code::kJsonValue, std::move(path), message));
    return AssessOutcome(std::move(issues));
}

// "{type qualified name}: {str(exception)}" of the pending exception, which is consumed.
std::string describe_pending_exception() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Fetch takes the three references and clears the indicator; the Refs below release them on
    // every return. Normalising makes value an exception instance, so str() gives its message.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref owned_type(type);
    Ref owned_value(value);
    Ref owned_traceback(traceback);
    std::string text;
    if (type != nullptr) {
        Ref name(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
        if (name) {
            if (auto utf8 = utf8_of(name.get())) text.append(*utf8);
        }
    }
    // A failed name lookup is cleared so that it cannot disturb the str() call that follows; the
    // result looks like "UnicodeEncodeError: ..." with whatever parts succeeded.
    PyErr_Clear();
    text += ": ";
    if (value != nullptr) {
        Ref rendered(PyObject_Str(value));
        if (rendered) {
            if (auto utf8 = utf8_of(rendered.get())) text.append(*utf8);
        }
    }
    // Clearing here keeps the promise that ingestion leaves no Python error pending.
    PyErr_Clear();
    return text;
}

// ---- Assessor ----

const char* const kAssessNames[] = {"specification"};
// One parameter, which may be passed by position or keyword and is required.
const Signature kAssessSignature{"Assessor.assess", kAssessNames, 1, 1, 1};

PyObject* assessor_assess(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_arguments(kAssessSignature, args, nargs, kwnames, bound)) return nullptr;
    LargeCallTrim trim;  // goes last, after the outcome
    AssessOutcome outcome = ingest_specification(bound[0]);
    // Only an outcome that produced a document has one to measure; failures carry none.
    if (const JsonDocument* document = outcome.document()) trim.note(document->arena_bytes());
    outcome.release_document();  // it views the specification's strs: gone before Python code may run
    return new_assessment_object(std::move(outcome).issues());
}

PyObject* assessor_schema(PyObject*, PyObject*) {
    // The packaged schema is parsed again on each call and converted to fresh Python objects; any
    // parse issue means the package itself is broken, so it raises RuntimeError and not an issue.
    ParseOutcome parsed = parse_json(structural_schema_text());
    if (!parsed.issues().empty() || !parsed.has_document()) {
        set_error_text(PyExc_RuntimeError, "packaged Tovik schema is invalid");
        return nullptr;
    }
    return json_to_python(*parsed.document());
}

// METH_STATIC lets both be called on the class itself; assess takes arguments by vectorcall, and
// schema takes none.
PyMethodDef assessor_methods[] = {
    {"assess", guarded_method<&assessor_assess>(), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "assess(specification)\n--\n\n"},
    {"schema", guarded_method<&assessor_schema>(), METH_NOARGS | METH_STATIC, "schema()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

struct AssessorObject {
    // An empty Content lets the shared new_instance and dealloc_instance templates serve this
    // stateless class.
    struct Content {};
    PyObject_HEAD
    Content content;
};

PyType_Slot assessor_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<AssessorObject>)},
    {Py_tp_methods, assessor_methods},
    {0, nullptr},
};

PyType_Spec assessor_spec = {
    "tovik.Assessor", sizeof(AssessorObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    assessor_slots,
};

// ---- Assessment ----

PyObject* assessment_valid(PyObject* self, void*) {
    // valid is true exactly when the issue list is empty; getters return a new reference, hence
    // Py_NewRef.
    return Py_NewRef(content_of<AssessmentObject>(self).empty() ? Py_True : Py_False);
}

PyObject* assessment_issues(PyObject* self, void*) { return issue_objects(content_of<AssessmentObject>(self)); }

PyObject* assessment_to_text(PyObject* self, PyObject*) {
    return new_str(render_text(content_of<AssessmentObject>(self)));
}

PyObject* assessment_to_junit_xml(PyObject* self, PyObject*) {
    return new_str(render_junit_xml(content_of<AssessmentObject>(self)));
}

const char* const kAnnotationNames[] = {"source"};
// Required count 0 makes source optional, by position or keyword.
const Signature kAnnotationSignature{"Assessment.to_github_annotations", kAnnotationNames, 1, 1, 0};

PyObject* assessment_to_github_annotations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_arguments(kAnnotationSignature, args, nargs, kwnames, bound)) return nullptr;
    std::optional<std::string_view> source;
    // An absent source and None both mean no source; any non-str raises TypeError.
    if (bound[0] != nullptr && bound[0] != Py_None) {
        source = text_argument(bound[0], kAnnotationSignature.function, "source");
        if (!source) return nullptr;
    }
    return new_str(render_github_annotations(content_of<AssessmentObject>(self), source));
}

PyObject* assessment_repr(PyObject* self) {
    const IssueList& issues = content_of<AssessmentObject>(self);
    // For example, two issues give "Assessment(valid=false, issues=2)".
    return new_str(std::string("Assessment(valid=") + (issues.empty() ? "true" : "false") +
                   ", issues=" + std::to_string(issues.size()) + ")");
}

// No setters are given, so both attributes are read-only.
PyGetSetDef assessment_getset[] = {
    {"valid", &Guarded<&assessment_valid>::call, nullptr, nullptr, nullptr},
    {"issues", &Guarded<&assessment_issues>::call, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef assessment_methods[] = {
    {"to_text", guarded_method<&assessment_to_text>(), METH_NOARGS, "to_text($self)\n--\n\n"},
    {"to_junit_xml", guarded_method<&assessment_to_junit_xml>(), METH_NOARGS, "to_junit_xml($self)\n--\n\n"},
    {"to_github_annotations", guarded_method<&assessment_to_github_annotations>(), METH_FASTCALL | METH_KEYWORDS,
     "to_github_annotations($self, source=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot assessment_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<AssessmentObject>)},
    {Py_tp_repr, reinterpret_cast<void*>(&Guarded<&assessment_repr>::call)},
    {Py_tp_getset, assessment_getset},
    {Py_tp_methods, assessment_methods},
    {0, nullptr},
};

PyType_Spec assessment_spec = {
    "tovik.Assessment", sizeof(AssessmentObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    assessment_slots,
};

}  // namespace

PyType_Spec* assessor_type_spec() { return &assessor_spec; }
PyType_Spec* assessment_type_spec() { return &assessment_spec; }

AssessOutcome ingest_specification(PyObject* specification) {
    // Subclasses of str are read as text too.
    if (PyUnicode_Check(specification)) {
        auto text = utf8_of(specification);
        if (!text) {
            // The empty path names the document root.
            return single_issue("", "specification string contains invalid Unicode: " + describe_pending_exception());
        }
        return assess_text(*text);
    }
    if (PyDict_Check(specification)) {
        DocumentOutcome converted = python_to_document(specification);
        // The converter's path to the offending value and its message become the issue.
        if (auto* failure = std::get_if<ConversionError>(&converted)) {
            return single_issue(std::move(failure->path), failure->message);
        }
        return assess_document(std::move(std::get<JsonDocument>(converted)));
    }
    // Any other type, such as a list or bytes, yields one issue at the root.
    return single_issue("", "specification must be a dictionary or JSON string");
}

PyObject* new_assessment_object(IssueList issues) {
    // The issue list is moved into the new object's content; a failed allocation returns null with
    // the error set.
    AssessmentObject* object = new_instance<AssessmentObject>(ClassKind::Assessment, "Assessment", std::move(issues));
    return reinterpret_cast<PyObject*>(object);
}

}  // namespace tovik::python
