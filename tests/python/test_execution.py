"""Execution: the ticket protocol, result pairs, run failures and the borrow flag."""

import gc
import sys
import warnings

import pytest

import _tovik
from conftest import assert_memory_flat, chain_spec, fan_out_spec, identity, single_task_spec, task_node

UNKNOWN = "unknown or completed task ticket"


def prepare(value):
    return value


def left_task(value):
    return value


def right_task(value):
    return value


FAN_TASKS = {"prepare": prepare, "left_task": left_task, "right_task": right_task}


def single_run(payload=None):
    return _tovik._Router(single_task_spec(), {"work": identity}).new_run({} if payload is None else payload)


@pytest.mark.parametrize(
    "payload, error, message",
    [
        ([1], TypeError, "expected a JSON object"),
        (None, TypeError, "expected a JSON object"),
        ("{}", TypeError, "expected a JSON object"),
        ({"a": (1,)}, ValueError, "value is outside the JSON data model at /a"),
        ({"a\u0000b": (1,)}, ValueError, "value is outside the JSON data model at /a\u0000b"),
        ({1: 2}, ValueError, "object keys must be valid Unicode strings"),
        ({"a": {"b": float("nan")}}, ValueError, "floating-point numbers must be finite at /a/b"),
    ],
)
def test_new_run_refuses_payloads(payload, error, message):
    router = _tovik._Router(single_task_spec(), {"work": identity})
    with pytest.raises(error) as raised:
        router.new_run(payload)
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_an_entry_task_is_requested_with_the_payload():
    execution = single_run({"ticket": 7, "tags": ["a"]})
    assert type(execution) is _tovik.Execution
    assert execution.start() == ([(0, identity, {"ticket": 7, "tags": ["a"]})], None)
    assert execution.resume(0, {"done": 1.0}) == ([], {"done": 1.0})


def test_tickets_count_across_calls():
    execution = _tovik._Router(chain_spec(3), {"step": identity}).new_run({"i": 0})
    calls, output = execution.start()
    seen = []
    while calls:
        ((ticket, task, value),) = calls
        seen.append(ticket)
        calls, output = execution.resume(ticket, {"i": value["i"] + 1})
    assert seen == [0, 1, 2]
    assert output == {"i": 3}


def test_fan_out_requests_both_branches_in_one_call_and_converges_in_input_order():
    execution = _tovik._Router(fan_out_spec(), FAN_TASKS).new_run({"n": 1})
    assert execution.start() == ([(0, prepare, {"n": 1})], None)
    assert execution.resume(0, {"n": 2}) == ([(1, left_task, {"n": 2}), (2, right_task, {"n": 2})], None)
    assert execution.resume(2, {"side": "right"}) == ([], None)
    calls, output = execution.resume(1, {"side": "left"})
    assert calls == []
    assert output == {"left": {"side": "left"}, "right": {"side": "right"}}
    assert list(output) == ["left", "right"]


@pytest.mark.parametrize(
    "steps",
    [
        [("resume", 0)],  # before start: no ticket exists yet
        [("start",), ("resume", 1)],  # never issued
        [("start",), ("resume", 0), ("resume", 0)],  # already resumed
    ],
)
def test_tickets_that_are_not_pending(steps):
    execution = single_run()
    *before, last = steps
    for step in before:
        execution.start() if step[0] == "start" else execution.resume(step[1], {})
    with pytest.raises(RuntimeError) as raised:
        execution.resume(last[1], {})
    assert str(raised.value) == UNKNOWN
    with pytest.raises(RuntimeError, match=UNKNOWN):
        execution.reject(last[1], None, "why")


def test_a_second_start_is_refused():
    execution = single_run()
    execution.start()
    with pytest.raises(RuntimeError) as raised:
        execution.start()
    assert str(raised.value) == "execution has already started"
    assert type(raised.value) is RuntimeError


@pytest.mark.parametrize(
    "ticket, error",
    [("0", TypeError), (1.0, TypeError), (None, TypeError), (-1, OverflowError), (2**64, OverflowError)],
)
def test_ticket_arguments_that_do_not_convert(ticket, error):
    execution = single_run()
    execution.start()
    for call in (lambda: execution.resume(ticket, {}), lambda: execution.reject(ticket, None, "r")):
        with pytest.raises(error) as raised:
            call()
        assert type(raised.value) is error
        assert raised.value.__notes__ == ["while processing 'ticket'"]
    assert execution.resume(0, {}) == ([], {})


def test_a_ticket_may_be_any_integer_index():
    class Index:
        def __index__(self):
            return 0

    execution = single_run()
    execution.start()
    assert execution.resume(Index(), {"x": 1}) == ([], {"x": 1})


def task_result_error(call):
    with pytest.raises(_tovik.TaskResultError) as raised:
        call()
    error = raised.value
    return str(error), error.node_id, error.task_name, error.reason, error.invalid_value


def test_results_that_are_not_objects_leave_the_ticket_pending():
    execution = _tovik._Router(fan_out_spec(), FAN_TASKS).new_run({})
    execution.start()
    execution.resume(0, {})
    bad = [1]
    assert task_result_error(lambda: execution.resume(1, bad)) == (
        'task "left_task" at node "l" returned an invalid result (non_object)', "l", "left_task", "non_object", bad,
    )
    nan = {"x": float("nan")}
    message, node_id, task_name, reason, invalid = task_result_error(lambda: execution.resume(2, nan))
    assert (message, reason) == ('task "right_task" at node "r" returned an invalid result (invalid_json)', "invalid_json")
    assert invalid is nan
    assert execution.resume(1, {"x": 1}) == ([], None)
    assert execution.resume(2, {"x": 2}) == ([], {"left": {"x": 1}, "right": {"x": 2}})


def test_reject_raises_with_the_callers_reason_and_changes_nothing():
    execution = single_run()
    execution.start()
    invalid = object()
    for reason in ["timeout", "", "any text (even this)", "cut\u0000here"]:
        message, node_id, task_name, got_reason, got_invalid = task_result_error(
            lambda: execution.reject(0, invalid, reason)
        )
        assert message == f'task "work" at node "only" returned an invalid result ({reason})'
        assert (node_id, task_name, got_reason) == ("only", "work", reason)
        assert got_invalid is invalid
    error = pytest.raises(_tovik.TaskResultError, execution.reject, 0, 42, "timeout").value
    assert str(error).endswith("(timeout)") and error.invalid_value == 42
    assert execution.resume(0, {"ok": True}) == ([], {"ok": True})


def test_reject_reason_must_be_text():
    execution = single_run()
    execution.start()
    with pytest.raises(TypeError, match="reason") as raised:
        execution.reject(0, None, 5)
    assert raised.value.__notes__ == ["while processing 'reason'"]
    with pytest.raises(UnicodeEncodeError):
        execution.reject(0, None, "\ud800")


MAPPING = {
    "entry": "map",
    "output": "done",
    "nodes": [
        {
            "id": "map",
            "type": "map-schema",
            "mappings": [
                {"target": "/x", "path-to-source": "/x", "type": "string"},
                {"target": '/y"\\', "path-to-source": "/n", "type": "integer"},
                {"target": "/z", "default": 1, "type": "integer"},
            ],
            "next": "done",
        },
        task_node("done", "finish"),
    ],
}


@pytest.mark.parametrize(
    "payload, message, attributes",
    [
        (
            {},
            'mapping at node "map" could not produce target "/x" (source_missing)',
            ("map", "/x", "/x", "string", "source_missing"),
        ),
        (
            {"x": "s", "n": 2.5},
            'mapping at node "map" could not produce target "/y\\"\\\\" (type_mismatch)',
            ("map", '/y"\\', "/n", "integer", "type_mismatch"),
        ),
    ],
)
def test_mapping_failures(payload, message, attributes):
    execution = _tovik._Router(MAPPING, {"finish": identity}).new_run(payload)
    with pytest.raises(_tovik.MappingError) as raised:
        execution.start()
    error = raised.value
    assert str(error) == message and error.args == (message,)
    assert (error.node_id, error.target, error.source, error.expected_type, error.reason) == attributes
    with pytest.raises(RuntimeError, match="execution has already started"):
        execution.start()


def test_a_mapping_without_source_reports_none():
    specification = {
        "entry": "map",
        "output": "map",
        "nodes": [{"id": "map", "type": "map-schema", "mappings": [{"target": "/x", "default": "s", "type": "string"}]}],
    }
    assert _tovik._Router(specification, {}).new_run({}).start() == ([], {"x": "s"})


GATE = {
    "entry": "gate",
    "output": "done",
    "nodes": [
        {
            "id": "gate",
            "type": "deterministic-gate",
            "select": "/kind",
            "cases": [
                {"operator": "eq", "value": "bad", "target": "inspect"},
                {"operator": "in_set", "values": ["urgent", "high"], "target": "stop"},
                {"operator": "gt", "value": 10, "target": "stop"},
                {"operator": "eq", "value": "fine", "target": "done"},
                {"operator": "otherwise", "target": "stop"},
            ],
        },
        task_node("inspect", "inspect", "stop"),
        {"id": "stop", "type": "raise-error", "message": 'refused "kind"'},
        task_node("done", "finish"),
    ],
}
GATE_TASKS = {"inspect": identity, "finish": identity}
GATE_FIELDS = ("gate_node_id", "selected_path", "value_found", "selected_value", "matched_operator")


def routing_error(call):
    with pytest.raises(_tovik.RoutingSelectionError) as raised:
        call()
    error = raised.value
    assert str(error) == 'routing stopped at node "stop": refused "kind"'
    assert (error.code, error.node_id, error.message) == ("GWALL", "stop", 'refused "kind"')
    return tuple(getattr(error, field) for field in GATE_FIELDS)


@pytest.mark.parametrize(
    "payload, decision",
    [
        ({"kind": "high"}, ("gate", "/kind", True, "high", "in_set")),
        ({"kind": 11.5}, ("gate", "/kind", True, 11.5, "gt")),
        ({"kind": ["x"]}, ("gate", "/kind", True, ["x"], "otherwise")),
        ({}, ("gate", "/kind", False, None, "otherwise")),
    ],
)
def test_raise_error_straight_from_a_deterministic_gate_carries_its_decision(payload, decision):
    execution = _tovik._Router(GATE, GATE_TASKS).new_run(payload)
    assert routing_error(execution.start) == decision


def test_raise_error_after_an_ordinary_node_carries_no_decision():
    execution = _tovik._Router(GATE, GATE_TASKS).new_run({"kind": "bad"})
    calls, _ = execution.start()
    assert calls == [(0, identity, {"kind": "bad"})]
    assert routing_error(lambda: execution.resume(0, {"kind": "fine"})) == (None,) * 5


def test_raise_error_from_a_randomised_gate_names_only_the_gate():
    specification = {
        "entry": "coin",
        "output": "done",
        "nodes": [
            {"id": "coin", "type": "randomised-gate", "routes": [{"weight": 1, "target": "stop"}, {"weight": 1, "target": "done"}]},
            {"id": "stop", "type": "raise-error", "message": 'refused "kind"'},
            task_node("done", "finish"),
        ],
    }
    router = _tovik._Router(specification, GATE_TASKS, seed=1)
    outcomes = set()
    for _ in range(40):
        try:
            outcomes.add(("calls", len(router.new_run({}).start()[0])))
        except _tovik.RoutingSelectionError as error:
            outcomes.add(tuple(getattr(error, field) for field in GATE_FIELDS))
    assert outcomes == {("calls", 1), ("coin", None, None, None, None)}


FAILING_BRANCH = {
    "entry": "start",
    "output": "join",
    "nodes": [
        task_node("start", "prepare", "split"),
        {"id": "split", "type": "fan-out", "branches": [{"id": "a", "target": "ta"}, {"id": "b", "target": "mapper"}]},
        task_node("ta", "ta", "join"),
        {
            "id": "mapper",
            "type": "map-schema",
            "mappings": [{"target": "/x", "path-to-source": "/missing", "type": "string"}],
            "next": "join",
        },
        {"id": "join", "type": "converge", "inputs": {"a": "ta", "b": "mapper"}},
    ],
}


def test_a_failing_drive_drops_its_requests_but_keeps_their_tickets():
    execution = _tovik._Router(FAILING_BRANCH, {"prepare": identity, "ta": identity}).new_run({})
    execution.start()
    with pytest.raises(_tovik.MappingError):
        execution.resume(0, {})  # branch a requested ticket 1, then branch b failed
    with pytest.raises(RuntimeError, match=UNKNOWN):
        execution.resume(0, {})
    assert execution.resume(1, {"a": 1}) == ([], None)  # join still waits for b


class ReentrantTicket:
    """A ticket whose integer index calls back into the execution while the call holds it."""

    def __init__(self, execution, ticket, attempts):
        self.execution, self.ticket, self.attempts, self.seen = execution, ticket, attempts, []

    def __index__(self):
        for attempt in self.attempts:
            try:
                attempt(self.execution)
                self.seen.append("ok")
            except (RuntimeError, _tovik.TaskResultError) as error:
                self.seen.append(f"{type(error).__name__}: {error}")
        return self.ticket


START = lambda execution: execution.start()  # noqa: E731
RESUME = lambda execution: execution.resume(0, {})  # noqa: E731
REJECT = lambda execution: execution.reject(0, None, "nested")  # noqa: E731


def test_mutating_calls_exclude_every_other_call():
    execution = single_run()
    execution.start()
    ticket = ReentrantTicket(execution, 0, [START, RESUME, REJECT])
    assert execution.resume(ticket, {"x": 1}) == ([], {"x": 1})
    assert ticket.seen == [
        "RuntimeError: Already borrowed",
        "RuntimeError: Already borrowed",
        "RuntimeError: Already mutably borrowed",
    ]


def test_rejects_share_the_flag_and_exclude_mutating_calls():
    execution = single_run()
    execution.start()
    ticket = ReentrantTicket(execution, 0, [RESUME, START, REJECT])
    with pytest.raises(_tovik.TaskResultError):
        execution.reject(ticket, None, "outer")
    assert ticket.seen == [
        "RuntimeError: Already borrowed",
        "RuntimeError: Already borrowed",
        'TaskResultError: task "work" at node "only" returned an invalid result (nested)',
    ]
    # Every path gave the flag back.
    assert execution.resume(0, {}) == ([], {})


def reenter(execution, seen):
    try:
        execution.resume(1, {})
        seen.append("ok")
    except RuntimeError as error:
        seen.append(str(error))


def resume_while_collecting(execution, seen, result):
    """A cycle with a finaliser waits for the collector, which the call's first allocation starts."""

    class Trap:
        def __del__(self):
            reenter(execution, seen)

    def make_garbage():
        trap = Trap()
        trap.cycle = trap

    gc.collect()
    threshold = gc.get_threshold()
    make_garbage()
    gc.set_threshold(1)
    try:
        return execution.resume(0, result)
    finally:
        gc.set_threshold(*threshold)


def resume_dropping_a_ticket(execution, seen, result):
    """The ticket's __index__ gives an instance of an int subclass: the call keeps an exact int
    of its value and drops the instance, whose finaliser runs there and then."""

    class Trap(int):
        def __del__(self):
            reenter(execution, seen)

    class Ticket:
        def __index__(self):
            return Trap(0)

    with warnings.catch_warnings():
        # The interpreter warns that an __index__ giving a strict subclass of int is deprecated.
        warnings.simplefilter("ignore", DeprecationWarning)
        return execution.resume(Ticket(), result)


@pytest.mark.parametrize(
    "resume",
    [
        pytest.param(
            resume_while_collecting,
            marks=pytest.mark.skipif(
                sys.version_info >= (3, 12),
                reason="from 3.12 the collector runs between bytecodes only, never inside an allocation of a call",
            ),
        ),
        resume_dropping_a_ticket,
    ],
)
def test_a_finaliser_running_inside_a_call_meets_the_borrow(resume):
    execution = _tovik._Router(chain_spec(2), {"step": identity}).new_run({})
    execution.start()
    seen = []
    calls, _ = resume(execution, seen, {"r": 1})
    gc.collect()
    assert seen == ["Already borrowed"]
    assert calls[0][0] == 1
    assert execution.resume(1, {"end": 1}) == ([], {"end": 1})


def test_a_task_callable_is_handed_out_with_its_own_reference():
    import sys

    def task(value):
        return value

    router = _tovik._Router(chain_spec(2), {"step": task})
    held = sys.getrefcount(task)
    execution = router.new_run({})
    calls, _ = execution.start()
    assert sys.getrefcount(task) == held + 1
    del calls
    assert sys.getrefcount(task) == held


def test_many_runs_of_one_router_keep_memory_flat():
    router = _tovik._Router(fan_out_spec(), FAN_TASKS, seed=5)

    def one_run():
        execution = router.new_run({"id": 1, "tags": ["a", "b"]})
        calls, _ = execution.start()
        calls, _ = execution.resume(calls[0][0], {"id": 2})
        try:
            execution.resume(calls[0][0], [1])
        except _tovik.TaskResultError:
            pass
        for ticket, task, value in calls:
            calls, output = execution.resume(ticket, task(value))
        assert output is not None

    assert_memory_flat(one_run, rounds=100_000)


INVALID_SPEC = {"entry": "a"}


def failing_calls():
    """One call per own exception that carries attributes, with the attribute names in the
    order they are set on the instance."""
    single = single_run()
    single.start()
    mapping = _tovik._Router(MAPPING, {"finish": identity}).new_run({})
    gate = _tovik._Router(GATE, GATE_TASKS).new_run({"kind": "high"})
    return [
        (lambda: _tovik._Router(INVALID_SPEC, None), ["assessment"]),
        (mapping.start, ["node_id", "target", "source", "expected_type", "reason"]),
        (
            gate.start,
            ["code", "node_id", "message", "gate_node_id", "selected_path", "value_found", "selected_value",
             "matched_operator"],
        ),
        (lambda: single.resume(0, [1]), ["node_id", "task_name", "reason", "invalid_value"]),
        (lambda: single.reject(0, None, "late"), ["node_id", "task_name", "reason", "invalid_value"]),
    ]


def test_own_exceptions_get_their_attributes_one_by_one_in_order():
    for call, names in failing_calls():
        with pytest.raises(_tovik.TovikError) as raised:
            call()
        error = raised.value
        assert len(error.args) == 1 and error.args[0] == str(error)
        assert list(vars(error)) == names
