/*
 * Implements the Execution type's three methods on top of the native run driver. start drives the
 * run once, resume feeds a task's result back under a ticket, and reject raises a TaskResultError
 * for a ticket without advancing the run. Each drive ends in finish_drive, which either maps an
 * ExecutionError to a Python exception or returns a (calls, output) pair whose calls are (ticket,
 * callable, input) triples. An atomic borrow flag lets reject overlap other shared calls, while
 * start and resume each need the execution alone, so an overlapping mutating call fails with
 * RuntimeError.
 */
#include "python/execution.hpp"

#include <string>

#include "core/assessment/vocabulary.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/quoting.hpp"
#include "python/arguments.hpp"
#include "python/classes.hpp"
#include "python/conversion.hpp"
#include "python/errors.hpp"

namespace tovik::python {

namespace {

// An absent value becomes None; a present one, even empty, becomes a str.
PyObject* optional_str(const std::optional<std::string>& text) { return text ? new_str(*text) : Py_NewRef(Py_None); }

// Holds the execution's borrow flag for one call and gives it back on every path.
class Borrow {
public:
    // Exclusive: compare-and-swap from free to -1.
    static bool exclusive(std::atomic<std::int64_t>& flag) {
        std::int64_t expected = 0;
        // Succeeds only from 0; if any shared or exclusive holder is present, expected is
        // overwritten and the call fails with RuntimeError.
        if (flag.compare_exchange_strong(expected, -1, std::memory_order_acquire)) return true;
        set_error_text(PyExc_RuntimeError, "Already borrowed");
        return false;
    }
    // Shared: one more holder, unless a mutating call holds it.
    static bool shared(std::atomic<std::int64_t>& flag) {
        std::int64_t current = flag.load(std::memory_order_relaxed);
        // On a failed compare_exchange_weak, current is reloaded with the flag's latest value, so
        // the loop rechecks for -1 before retrying; a spurious failure just retries. Example: two
        // readers move the flag from 0 to 1 to 2.
        for (;;) {
            if (current == -1) {
                set_error_text(PyExc_RuntimeError, "Already mutably borrowed");
                return false;
            }
            if (flag.compare_exchange_weak(current, current + 1, std::memory_order_acquire)) return true;
        }
    }
    Borrow(std::atomic<std::int64_t>& flag, bool is_exclusive) : flag_(flag), exclusive_(is_exclusive) {}
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    // Callers acquire first and construct the holder only on success, so a failed acquire is never
    // released. An exclusive holder resets the flag to 0; a shared one removes only its own count,
    // for example 2 back to 1.
    ~Borrow() {
        if (exclusive_) {
            flag_.store(0, std::memory_order_release);
        } else {
            flag_.fetch_sub(1, std::memory_order_release);
        }
    }

private:
    std::atomic<std::int64_t>& flag_;
    bool exclusive_;
};

PyObject* runtime_error(const ExecutionError& error) {
    set_error_text(PyExc_RuntimeError, execution_error_text(error));
    return nullptr;
}

// Only MappingFailed and RoutingStopped get the module's own types with structured attributes;
// every other error becomes a RuntimeError with the same text. An attribute whose value cannot be
// built is skipped rather than failing the raise.
PyObject* execution_error_to_python(const ExecutionError& error) {
    if (const auto* failed = std::get_if<execution_error::MappingFailed>(&error)) {
        DeferredException raised(OwnException::MappingError, execution_error_text(error));
        raised.set_attribute_owned("node_id", new_str(failed->node_id));
        raised.set_attribute_owned("target", new_str(failed->target));
        raised.set_attribute_owned("source", optional_str(failed->source));
        raised.set_attribute_owned("expected_type", new_str(failed->expected_type));
        raised.set_attribute_owned("reason", new_str(failed->reason));
        return raised.raise();
    }
    if (const auto* stopped = std::get_if<execution_error::RoutingStopped>(&error)) {
        DeferredException raised(OwnException::RoutingSelectionError, execution_error_text(error));
        raised.set_attribute_owned("code", new_str(kFailureCode));
        raised.set_attribute_owned("node_id", new_str(stopped->node_id));
        raised.set_attribute_owned("message", new_str(stopped->message));
        const std::optional<GateDecision>& decision = stopped->decision;
        raised.set_attribute_owned("gate_node_id", decision ? new_str(decision->gate_node_id) : Py_NewRef(Py_None));
        raised.set_attribute_owned("selected_path", decision ? optional_str(decision->selected_path) : Py_NewRef(Py_None));
        // value_found is three-way: None when there is no decision or the decision holds no
        // answer, otherwise True or False.
        PyObject* found = Py_None;
        if (decision && decision->value_found) found = *decision->value_found ? Py_True : Py_False;
        raised.set_attribute_owned("value_found", Py_NewRef(found));
        PyObject* selected = nullptr;
        if (decision && decision->selected_value) {
            selected = json_to_python(*decision->selected_value);
            // A selected value that cannot be converted is reported as None, instead of masking
            // the routing error with a conversion error.
            if (selected == nullptr) PyErr_Clear();
        }
        raised.set_attribute_owned("selected_value", selected != nullptr ? selected : Py_NewRef(Py_None));
        raised.set_attribute_owned("matched_operator",
                                   decision ? optional_str(decision->matched_operator) : Py_NewRef(Py_None));
        return raised.raise();
    }
    return runtime_error(error);
}

// The TaskResultError for the pending task's result.
PyObject* task_result_error(const ExecutionContent& execution, const PendingInfo& pending, std::string_view reason,
                            PyObject* invalid_value) {
    const std::string& node_id = execution.graph->nodes[pending.node].id;
    DeferredException raised(OwnException::TaskResultError, "task " + quote_text(pending.task_name) + " at node " +
                                                                quote_text(node_id) + " returned an invalid result (" +
                                                                std::string(reason) + ")");
    raised.set_attribute_owned("node_id", new_str(node_id));
    raised.set_attribute_owned("task_name", new_str(pending.task_name));
    raised.set_attribute_owned("reason", new_str(reason));
    raised.set_attribute("invalid_value", invalid_value);
    return raised.raise();
}

// The result pair (calls, output) of one drive; null with the Python error set.
PyObject* task_calls(const ExecutionContent& execution, const RunResult& result) {
    // Slots start empty and each is filled once. PyTuple_SetItem and PyList_SetItem take over the
    // references released into them, so an early return drops the partly built list along with
    // what it already owns.
    Ref calls(PyList_New(static_cast<Py_ssize_t>(result.requests.size())));
    if (!calls) return nullptr;
    for (std::size_t i = 0; i < result.requests.size(); ++i) {
        const TaskRequest& request = result.requests[i];
        PyObject* callable = execution.tasks->find(request.node);
        // Every requested node is expected to have a bound task; a miss is treated as an
        // internal-error stop, not a Python error.
        if (callable == nullptr) internal_stop("validated task binding");
        Ref input(json_to_python(request.input, execution.keys.get()));
        if (!input) return nullptr;
        Ref ticket(PyLong_FromUnsignedLongLong(request.ticket));
        if (!ticket) return nullptr;
        PyObject* call = PyTuple_New(3);
        if (call == nullptr) return nullptr;
        PyTuple_SetItem(call, 0, ticket.release());
        PyTuple_SetItem(call, 1, Py_NewRef(callable));
        PyTuple_SetItem(call, 2, input.release());
        PyList_SetItem(calls.get(), static_cast<Py_ssize_t>(i), call);
    }
    // When the drive produced no output, the pair's second item is None.
    Ref output(result.output ? json_to_python(*result.output, execution.keys.get()) : Py_NewRef(Py_None));
    if (!output) return nullptr;
    PyObject* pair = PyTuple_New(2);
    if (pair == nullptr) return nullptr;
    PyTuple_SetItem(pair, 0, calls.release());
    PyTuple_SetItem(pair, 1, output.release());
    return pair;
}

PyObject* finish_drive(ExecutionContent& execution, DriveOutcome& outcome) {
    if (const auto* error = std::get_if<ExecutionError>(&outcome)) return execution_error_to_python(*error);
    RunResult& result = std::get<RunResult>(outcome);
    PyObject* pair = task_calls(execution, result);
    // The requests are handed back to the run state only after task_calls has read them, whether
    // that conversion succeeded or failed.
    recycle_requests(execution.state, std::move(result.requests));
    return pair;
}

PyObject* execution_start(PyObject* self, PyObject*) {
    ExecutionContent& execution = content_of<ExecutionObject>(self);
    if (!Borrow::exclusive(execution.borrow)) return nullptr;
    Borrow held(execution.borrow, true);
    // The flag is set before driving, so a second start is refused with AlreadyStarted even if the
    // first drive failed.
    if (execution.state.started) return runtime_error(execution_error::AlreadyStarted{});
    execution.state.started = true;
    DriveOutcome outcome = drive_run(execution.state);
    return finish_drive(execution, outcome);
}

const char* const kResumeNames[] = {"ticket", "result"};
const Signature kResumeSignature{"Execution.resume", kResumeNames, 2, 2, 2};

PyObject* execution_resume(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[2];
    if (!bind_arguments(kResumeSignature, args, nargs, kwnames, bound)) return nullptr;
    ExecutionContent& execution = content_of<ExecutionObject>(self);
    if (!Borrow::exclusive(execution.borrow)) return nullptr;
    Borrow held(execution.borrow, true);
    std::optional<Ticket> ticket = ticket_argument(bound[0], "ticket");
    if (!ticket) return nullptr;
    // The ticket is checked before the result, so an unknown ticket is a RuntimeError whatever the
    // result holds.
    std::optional<PendingInfo> pending = peek_pending_task(execution.state, *ticket);
    if (!pending) return runtime_error(execution_error::UnknownTicket{});
    PyObject* result = bound[1];
    // Only a dict is accepted as a task result. Anything else is a TaskResultError with reason
    // non_object, and a dict holding a value JSON cannot carry gets reason invalid_json. In both
    // cases the original object is attached as invalid_value, and resume_run is not called, so the
    // run is not advanced.
    if (!PyDict_Check(result)) {
        return task_result_error(execution, *pending, "non_object", result);
    }
    ConversionOutcome converted = python_to_json(result, "");
    if (std::holds_alternative<ConversionError>(converted)) {
        return task_result_error(execution, *pending, "invalid_json", result);
    }
    DriveOutcome outcome = resume_run(execution.state, *ticket, std::move(std::get<JsonValue>(converted)));
    return finish_drive(execution, outcome);
}

const char* const kRejectNames[] = {"ticket", "invalid_value", "reason"};
const Signature kRejectSignature{"Execution.reject", kRejectNames, 3, 3, 3};

PyObject* execution_reject(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[3];
    if (!bind_arguments(kRejectSignature, args, nargs, kwnames, bound)) return nullptr;
    ExecutionContent& execution = content_of<ExecutionObject>(self);
    // Shared borrow: reject only reads the pending task, so it may overlap other shared calls but
    // not a running start or resume.
    if (!Borrow::shared(execution.borrow)) return nullptr;
    Borrow held(execution.borrow, false);
    std::optional<Ticket> ticket = ticket_argument(bound[0], "ticket");
    if (!ticket) return nullptr;
    // Holds its own strong reference to the offered value until it is attached to the raised
    // error.
    Ref invalid_value = Ref::borrow(bound[1]);
    std::optional<std::string_view> reason = text_argument(bound[2], kRejectSignature.function, "reason");
    if (!reason) return nullptr;
    std::optional<PendingInfo> pending = peek_pending_task(execution.state, *ticket);
    if (!pending) return runtime_error(execution_error::UnknownTicket{});
    return task_result_error(execution, *pending, *reason, invalid_value.get());
}

PyMethodDef execution_methods[] = {
    {"start", guarded_method<&execution_start>(), METH_NOARGS, "start($self)\n--\n\n"},
    {"resume", guarded_method<&execution_resume>(), METH_FASTCALL | METH_KEYWORDS,
     "resume($self, ticket, result)\n--\n\n"},
    {"reject", guarded_method<&execution_reject>(), METH_FASTCALL | METH_KEYWORDS,
     "reject($self, ticket, invalid_value, reason)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot execution_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<ExecutionObject>)},
    {Py_tp_methods, execution_methods},
    {0, nullptr},
};

// Instantiation from Python is disallowed, so Execution objects exist only when made natively.
PyType_Spec execution_spec = {
    "tovik._tovik.Execution", sizeof(ExecutionObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    execution_slots,
};

}  // namespace

PyType_Spec* execution_type_spec() { return &execution_spec; }

}  // namespace tovik::python
