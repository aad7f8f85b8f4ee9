"""Property tests: arbitrary Python objects through the assessment, the router and the ticket
protocol never crash, never end in an internal error, and keep memory flat.

Runs only where hypothesis is installed; the rest of the suite needs nothing beyond pytest."""

import copy
import gc
import os

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import _tovik  # noqa: E402
from conftest import assert_memory_flat, fan_out_spec, identity  # noqa: E402

# TOVIK_PROPERTY_EXAMPLES raises the count for a longer search.
SETTINGS = settings(max_examples=int(os.environ.get("TOVIK_PROPERTY_EXAMPLES", "300")), deadline=None, suppress_health_check=list(HealthCheck))


class StrSub(str):
    # Hashing and equality stay str's own so that instances can be dict keys.
    def __str__(self):
        raise AssertionError("overriding method called")

    def encode(self, *args, **kwargs):
        raise AssertionError("overriding method called")

    def __len__(self):
        raise AssertionError("overriding method called")


class DictSub(dict):
    def __iter__(self):
        raise AssertionError("overriding method called")

    def items(self):
        raise AssertionError("overriding method called")

    def __getitem__(self, key):
        raise AssertionError("overriding method called")

    def keys(self):
        raise AssertionError("overriding method called")


class ListSub(list):
    def __iter__(self):
        raise AssertionError("overriding method called")

    def __len__(self):
        raise AssertionError("overriding method called")

    def __getitem__(self, index):
        raise AssertionError("overriding method called")


class IntSub(int):
    def __index__(self):
        raise AssertionError("overriding method called")

    def __int__(self):
        raise AssertionError("overriding method called")


class FloatSub(float):
    def __float__(self):
        raise AssertionError("overriding method called")


class Odd:
    """Neither a JSON value nor anything that looks like one."""


class Raising:
    def __index__(self):
        raise ZeroDivisionError("from __index__")

    def __str__(self):
        raise ZeroDivisionError("from __str__")

    def __eq__(self, other):
        raise ZeroDivisionError("from __eq__")

    __hash__ = object.__hash__


WORDS = [
    "entry", "output", "nodes", "id", "type", "task", "next", "mappings", "target", "path-to-source",
    "default", "select", "cases", "operator", "value", "lower", "upper", "values", "routes", "weight",
    "branches", "inputs", "message", "map-schema", "deterministic-gate", "randomised-gate", "fan-out",
    "converge", "raise-error", "object", "integer", "eq", "lt", "in_range", "in_set", "otherwise",
    "GWALL", "a", "b", "/a", "/a/b", "", "\ud800", "é",
]

text = st.one_of(st.sampled_from(WORDS), st.text(max_size=8))
keys = st.one_of(
    text,
    text.map(StrSub),
    st.integers(-3, 3),
    st.none(),
    st.just(("t",)),
    st.just(b"k"),
    st.just(1.5),
)
scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(),
    st.integers(-(2**70), 2**70),
    st.floats(allow_nan=True, allow_infinity=True),
    text,
    text.map(StrSub),
    st.integers(-5, 5).map(IntSub),
    st.floats(-5, 5).map(FloatSub),
    st.just(b"bytes"),
    st.just(bytearray(b"x")),
    st.just(complex(1, 2)),
    st.builds(Odd),
    st.builds(Raising),
    st.just(object),
    st.just(len),
)


def containers(children):
    return st.one_of(
        st.lists(children, max_size=4),
        st.lists(children, max_size=3).map(ListSub),
        st.lists(children, max_size=3).map(tuple),
        st.dictionaries(keys, children, max_size=4),
        st.dictionaries(text, children, max_size=3).map(DictSub),
        st.frozensets(st.integers(0, 3), max_size=2),
    )


values = st.recursive(scalars, containers, max_leaves=20)


def task_node(node_id, task, next_node=None):
    node = {"id": node_id, "type": "task", "task": task}
    if next_node is not None:
        node["next"] = next_node
    return node


BASE_SPECS = [
    {"entry": "a", "output": "a", "nodes": [task_node("a", "work")]},
    fan_out_spec(),
    {
        "entry": "gate",
        "output": "done",
        "nodes": [
            {
                "id": "gate",
                "type": "deterministic-gate",
                "select": "/n",
                "cases": [
                    {"operator": "lt", "value": 0, "target": "stop"},
                    {"operator": "in_set", "values": ["x", "y"], "target": "map"},
                    {"operator": "otherwise", "target": "done"},
                ],
            },
            {"id": "stop", "type": "raise-error", "message": "negative"},
            {
                "id": "map",
                "type": "map-schema",
                "mappings": [
                    {"target": "/n", "path-to-source": "/n", "type": "string"},
                    {"target": "/m/k", "path-to-source": "/m", "default": 1, "type": "integer"},
                ],
                "next": "done",
            },
            task_node("done", "work"),
        ],
    },
    {
        "entry": "pick",
        "output": "w",
        "nodes": [
            {"id": "pick", "type": "randomised-gate", "routes": [{"weight": 1, "target": "w"}, {"weight": 2.5, "target": "w"}]},
            task_node("w", "work"),
        ],
    },
]


def paths(value, prefix=()):
    yield prefix
    if isinstance(value, dict):
        for key in list(dict.keys(value)):
            yield from paths(dict.__getitem__(value, key), prefix + (key,))
    elif isinstance(value, list):
        for index in range(list.__len__(value)):
            yield from paths(list.__getitem__(value, index), prefix + (index,))


@st.composite
def mutated_specs(draw):
    """A working specification with a few members replaced by arbitrary values."""
    spec = copy.deepcopy(draw(st.sampled_from(BASE_SPECS)))
    for _ in range(draw(st.integers(0, 3))):
        all_paths = [p for p in paths(spec) if p]
        if not all_paths:
            break
        path = draw(st.sampled_from(all_paths))
        holder = spec
        for step in path[:-1]:
            holder = dict.__getitem__(holder, step) if isinstance(holder, dict) else list.__getitem__(holder, step)
        if isinstance(holder, dict):
            dict.__setitem__(holder, path[-1], draw(values))
        else:
            list.__setitem__(holder, path[-1], draw(values))
    return spec


def assert_no_internal_error(call, *args, **kwargs):
    """Calls and returns the result or the Exception; anything else fails the test."""
    try:
        return call(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - every ordinary exception is acceptable here
        return error
    except BaseException as error:  # noqa: BLE001
        pytest.fail(f"{type(error).__module__}.{type(error).__name__} from {call!r}: {error}")


@SETTINGS
@given(st.one_of(values, mutated_specs(), st.text()))
def test_assess_never_raises(specification):
    assessment = assert_no_internal_error(_tovik.Assessor.assess, specification)
    assert type(assessment) is _tovik.Assessment, assessment
    for issue in assessment.issues:
        assert issue.code and issue.message


class Tasks(dict):
    """Answers every task name, sometimes with something that is not callable."""

    def __init__(self, callable_tasks=True):
        super().__init__()
        self.callable_tasks = callable_tasks

    def __getitem__(self, name):
        return identity if self.callable_tasks else 5


@SETTINGS
@given(
    mutated_specs(),
    st.one_of(st.none(), st.integers(-(2**65), 2**65), st.just("1"), st.floats(), st.builds(Raising)),
    st.sampled_from([Tasks(), Tasks(False), {}, None, {"work": identity}]),
    st.data(),
)
def test_router_and_runs_raise_only_ordinary_exceptions(specification, seed, tasks, data):
    router = assert_no_internal_error(_tovik._Router, specification, tasks, seed=seed)
    if isinstance(router, Exception):
        return
    payload = data.draw(st.one_of(values, st.dictionaries(text, values, max_size=3)))
    execution = assert_no_internal_error(router.new_run, payload)
    if isinstance(execution, Exception):
        execution = router.new_run({"n": data.draw(st.sampled_from([-1, 0, 2.5, "x", None]))})
    outcome = assert_no_internal_error(execution.start)
    pending = list(outcome[0]) if isinstance(outcome, tuple) else []
    for _ in range(12):
        ticket = data.draw(
            st.one_of(
                st.sampled_from([call[0] for call in pending]) if pending else st.integers(-3, 5),
                st.integers(-(2**70), 2**70),
                st.builds(Raising),
                values,
            )
        )
        if data.draw(st.booleans()):
            result = data.draw(st.one_of(values, st.dictionaries(text, values, max_size=3)))
            outcome = assert_no_internal_error(execution.resume, ticket, result)
            if isinstance(outcome, tuple):
                calls, output = outcome
                pending = [call for call in pending if call[0] != ticket] + list(calls)
        else:
            reason = data.draw(st.one_of(text, values))
            assert_no_internal_error(execution.reject, ticket, data.draw(values), reason)
        assert_no_internal_error(execution.start)


def test_self_referencing_values_are_refused_without_a_crash():
    cyclic = {}
    cyclic["a"] = cyclic
    looped = []
    looped.append(looped)
    for value in (cyclic, looped, {"entry": looped}):
        assert_no_internal_error(_tovik.Assessor.assess, value)
        router = _tovik._Router(BASE_SPECS[0], {"work": identity})
        assert_no_internal_error(router.new_run, {"x": value})
        execution = router.new_run({})
        execution.start()
        assert_no_internal_error(execution.resume, 0, {"x": value})


def test_deep_values_are_refused_without_a_crash():
    deep = []
    for _ in range(100_000):
        deep = [deep]
    deep_dict = {}
    for _ in range(100_000):
        deep_dict = {"a": deep_dict}
    for value in (deep, deep_dict):
        assert_no_internal_error(_tovik.Assessor.assess, {"entry": value})
        router = _tovik._Router(BASE_SPECS[0], {"work": identity})
        assert_no_internal_error(router.new_run, {"x": value})
        execution = router.new_run({})
        execution.start()
        assert_no_internal_error(execution.resume, 0, {"x": value})
    gc.collect()


@pytest.mark.parametrize(
    "operation_name",
    ["assess_odd", "router_refused", "run_failures", "reject"],
)
def test_memory_stays_flat_on_refused_inputs(operation_name):
    router = _tovik._Router(BASE_SPECS[2], {"work": identity}, seed=3)
    odd_spec = {"entry": [Odd(), {"k": StrSub("v")}], "nodes": ListSub([DictSub(a=1)]), 5: None}

    def assess_odd():
        _tovik.Assessor.assess(odd_spec)
        _tovik.Assessor.assess({"entry": "a", "output": "a", "nodes": [{"id": "a", "type": "task", "task": float("nan")}]})

    def router_refused():
        for spec, tasks in ((odd_spec, {}), (BASE_SPECS[0], {}), (BASE_SPECS[0], Tasks(False))):
            try:
                _tovik._Router(spec, tasks)
            except _tovik.ConfigurationError:
                pass

    def run_failures():
        execution = router.new_run({"n": -1})
        try:
            execution.start()
        except _tovik.RoutingSelectionError:
            pass
        execution = router.new_run({"n": "x", "m": "text"})
        try:
            execution.start()
        except _tovik.MappingError:
            pass
        try:
            router.new_run({"bad": Odd()})
        except ValueError:
            pass

    def reject():
        execution = router.new_run({"n": 5})
        ((ticket, _, _),), _ = execution.start()
        for bad in ([1], None, {"x": Odd()}):
            try:
                execution.resume(ticket, bad)
            except _tovik.TaskResultError:
                pass
        try:
            execution.reject(ticket, {"big": list(range(50))}, "slow")
        except _tovik.TaskResultError:
            pass
        execution.resume(ticket, {"ok": True})

    operation = {
        "assess_odd": assess_odd,
        "router_refused": router_refused,
        "run_failures": run_failures,
        "reject": reject,
    }[operation_name]
    assert_memory_flat(operation, rounds=3000, warmup=500)
