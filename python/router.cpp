/*
 * Builds _Router objects from a routing specification and a mapping of task callables, and starts
 * Execution objects from them. router_new checks the seed, assesses and compiles the
 * specification, and raises ConfigurationError with an Assessment attached when anything is wrong.
 * It then binds every task node to a callable looked up in the mapping and collects the key
 * strings runs will need. Finally it constructs a RouterContent inside the new object. new_run
 * converts a dict payload to JSON and creates an Execution that shares the router's graph,
 * generator, task table and keys through their shared handles.
 */
#include "python/router.hpp"

#include <optional>

#include "core/assessment/vocabulary.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/quoting.hpp"
#include "python/arguments.hpp"
#include "python/assessment.hpp"
#include "python/classes.hpp"
#include "python/conversion.hpp"
#include "python/errors.hpp"
#include "python/execution.hpp"
#include "python/heap_return.hpp"

namespace tovik::python {

namespace {

constexpr const char* kSeedType = "seed must be a non-boolean unsigned 64-bit integer or None";
constexpr const char* kSeedRange = "seed must be between 0 and 2**64 - 1";

const char* const kRouterNames[] = {"specification", "tasks", "seed"};
// Names are bound in this order, so bound[0] is specification, bound[1] tasks and bound[2] seed.
const Signature kRouterSignature{"_Router.__new__", kRouterNames, 3, 2, 2};

// The seed, checked before anything else; false with the error set.
bool read_seed(PyObject* seed, std::optional<std::uint64_t>& out) {
    // nullptr means the seed was not passed; like None it leaves `out` empty.
    if (seed == nullptr || seed == Py_None) return true;
    // bool is a subclass of int, so True would otherwise pass as 1.
    if (Py_IS_TYPE(seed, &PyBool_Type) || !PyLong_Check(seed)) {
        set_error_text(PyExc_TypeError, kSeedType);
        return false;
    }
    // Negative values and values of 2**64 or more raise OverflowError and return all ones. The
    // error check separates that from a real seed of 2**64 - 1, which is accepted. For seed=-1 the
    // OverflowError is replaced by the ValueError.
    const unsigned long long value = PyLong_AsUnsignedLongLong(seed);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        set_error_text(PyExc_ValueError, kSeedRange);
        return false;
    }
    out = static_cast<std::uint64_t>(value);
    return true;
}

// Binds every task node; null with the error set when a lookup raises something other than
// a KeyError. Missing and non-callable tasks are recorded in `issues`.
std::shared_ptr<TaskTable> bind_tasks(const RoutingGraph& graph, PyObject* tasks, IssueList& issues) {
    // One slot per node, so lookups index by NodeIndex; non-task slots stay null.
    auto table = std::make_shared<TaskTable>(graph.nodes.size());
    for (NodeIndex index = 0; index < graph.nodes.size(); ++index) {
        const auto* task = std::get_if<node_kind::Task>(&graph.nodes[index].kind);
        if (task == nullptr) continue;
        Ref name(new_str(task->task));
        if (!name) return nullptr;
        // PyObject_GetItem accepts any mapping and may run the caller's __getitem__.
        Ref found(PyObject_GetItem(tasks, name.get()));
        // For node 3 this gives "/nodes/3/task".
        const std::string path = "/nodes/" + std::to_string(index) + "/task";
        if (!found) {
            // Only KeyError counts as a missing task. Any other exception stops construction, and
            // the issues gathered so far are discarded.
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
            PyErr_Clear();
            issues.push_back(
                new_issue(issue_code::kTaskMissing, path, "registered task " + quote_text(task->task) + " is missing"));
        } else if (PyCallable_Check(found.get())) {
            // release hands the strong reference over to the table.
            table->bind(index, found.release());
        } else {
            // Every task node is still checked, so all missing and non-callable tasks are reported
            // in one error.
            found.reset();
            issues.push_back(new_issue(issue_code::kTaskNotCallable, path,
                                       "registered task " + quote_text(task->task) + " is not callable"));
        }
    }
    return table;
}

// The keys of the objects a run builds: each mapping target's member keys and the flow ids
// that name a merged object's members. Null with the error set when a str cannot be made.
std::shared_ptr<KeyStrings> graph_keys(const RoutingGraph& graph) {
    auto keys = std::make_shared<KeyStrings>();
    for (const std::string& flow : graph.run.flow_names)
        if (!keys->add(flow)) return nullptr;
    for (const NodeRunTable& table : graph.run.nodes)
        for (const MappingPlan& plan : table.mappings)
            for (const TargetKey& key : plan.target.keys)
                if (key.valid && !keys->add(key.key)) return nullptr;
    return keys;
}

PyObject* router_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* bound[3];
    if (!bind_tuple_arguments(kRouterSignature, args, kwargs, bound)) return nullptr;
    std::optional<std::uint64_t> seed;
    if (!read_seed(bound[2], seed)) return nullptr;

    // Declared before outcome and compiled, so it is destroyed after them and the heap trim sees
    // their memory already freed.
    LargeCallTrim trim;  // goes last, after the outcome and the compiler's tables
    AssessOutcome outcome = ingest_specification(bound[0]);
    // Compiled from the outcome while its document is alive, before release_document.
    std::optional<RoutingGraph> compiled = compile_assessed(outcome);  // none when there are issues
    // Only a document of at least LargeCallTrim::large_call bytes marks the call as large.
    if (const JsonDocument* document = outcome.document()) trim.note(document->arena_bytes());
    outcome.release_document();  // it views the specification's strs: gone before Python code may run
    // The compiled graph is dereferenced only past this check.
    if (!outcome.issues().empty()) return configuration_error(std::move(outcome).issues());
    GraphHandle graph = std::make_shared<const RoutingGraph>(std::move(*compiled));

    // The lookups run the caller's code, which could reach a keyword dict holding the only
    // other reference to the mapping.
    Ref task_mapping = Ref::borrow(bound[1]);
    IssueList binding_issues;
    std::shared_ptr<TaskTable> tasks = bind_tasks(*graph, task_mapping.get(), binding_issues);
    if (!tasks) return nullptr;
    // Binding issues pass through normalise_issues before being raised; the assessment's issues
    // are raised as they come.
    if (!binding_issues.empty()) return configuration_error(normalise_issues(std::move(binding_issues)));

    std::shared_ptr<KeyStrings> keys = graph_keys(*graph);
    if (!keys) return nullptr;
    // One generator per router; every run created by new_run shares it.
    GeneratorHandle generator = new_route_generator(seed);
    // The content is placed only after every earlier step that can fail has passed, so a returned
    // router always holds complete content.
    PyObject* self = allocate_object(type);
    if (self == nullptr) return nullptr;
    new (&content_of<RouterObject>(self))
        RouterContent{std::move(graph), std::move(tasks), std::move(generator), std::move(keys)};
    return self;
}

PyMethodDef router_methods[] = {
    {"new_run", guarded_method<&router_new_run>(), METH_FASTCALL | METH_KEYWORDS, "new_run($self, payload)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot router_slots[] = {
    {Py_tp_doc, const_cast<char*>("_Router(specification, tasks, *, seed=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(&Guarded<&router_new>::call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<RouterObject>)},
    {Py_tp_methods, router_methods},
    {0, nullptr},
};

// Unlike Issue, the type may be called from Python; its tp_new is router_new.
PyType_Spec router_spec = {
    "tovik._tovik._Router", sizeof(RouterObject), 0, Py_TPFLAGS_DEFAULT, router_slots,
};

}  // namespace

PyType_Spec* router_type_spec() { return &router_spec; }

PyObject* configuration_error(IssueList issues) {
    // The exception instance is built first so the Assessment can be attached before raising.
    // Every failure path returns null with an error set.
    DeferredException error(OwnException::ConfigurationError, "routing specification is invalid");
    PyObject* instance = error.instance();
    if (instance == nullptr) return nullptr;
    Ref assessment(new_assessment_object(std::move(issues)));
    if (!assessment) return nullptr;
    if (PyObject_SetAttrString(instance, "assessment", assessment.get()) != 0) return nullptr;
    return error.raise();
}

namespace {
const char* const kNewRunNames[] = {"payload"};
const Signature kNewRunSignature{"_Router.new_run", kNewRunNames, 1, 1, 1};
}  // namespace

PyObject* router_new_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_arguments(kNewRunSignature, args, nargs, kwnames, bound)) return nullptr;
    // PyDict_Check also accepts dict subclasses; other mappings are rejected.
    if (!PyDict_Check(bound[0])) {
        set_error_text(PyExc_TypeError, "expected a JSON object");
        return nullptr;
    }
    ConversionOutcome converted = python_to_json(bound[0], "");
    if (auto* failure = std::get_if<ConversionError>(&converted)) {
        // A failure with message "m" at path "/a" reads "m at /a"; an empty path gives the message
        // alone.
        const std::string text = failure->path.empty() ? failure->message : failure->message + " at " + failure->path;
        set_error_text(PyExc_ValueError, text);
        return nullptr;
    }
    const RouterContent& router = content_of<RouterObject>(self);
    // std::get cannot throw here: the failure alternative returned above.
    RunState state = new_run_state(router.graph, router.generator, std::move(std::get<JsonValue>(converted)));
    // The Execution shares the router's handles; if new_instance returns null, that null is passed
    // to the caller.
    ExecutionObject* execution =
        new_instance<ExecutionObject>(ClassKind::Execution, "Execution", std::move(state), router.graph, router.tasks,
                                      router.keys);
    return reinterpret_cast<PyObject*>(execution);
}

}  // namespace tovik::python
