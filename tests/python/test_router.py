"""_Router: seed checks, refusal of invalid specifications, task binding and seeds."""

import enum
import gc
import sys
import weakref

import pytest

import _tovik
from conftest import chain_spec, identity, single_task_spec, task_node

SEED_TYPE = "seed must be a non-boolean unsigned 64-bit integer or None"
SEED_RANGE = "seed must be between 0 and 2**64 - 1"
INVALID = {"entry": "a"}


class Seed(enum.IntEnum):
    SEVEN = 7


@pytest.mark.parametrize(
    "seed, error, message",
    [
        (True, TypeError, SEED_TYPE),
        (False, TypeError, SEED_TYPE),
        (1.0, TypeError, SEED_TYPE),
        ("1", TypeError, SEED_TYPE),
        ([], TypeError, SEED_TYPE),
        (-1, ValueError, SEED_RANGE),
        (2**64, ValueError, SEED_RANGE),
        (-(2**100), ValueError, SEED_RANGE),
    ],
)
def test_bad_seeds(seed, error, message):
    for specification in [single_task_spec(), INVALID]:
        with pytest.raises(error) as raised:
            _tovik._Router(specification, {"work": identity}, seed=seed)
        assert str(raised.value) == message
        assert type(raised.value) is error


@pytest.mark.parametrize("seed", [0, 2**64 - 1, None, Seed.SEVEN])
def test_accepted_seeds(seed):
    _tovik._Router(single_task_spec(), {"work": identity}, seed=seed)


def test_an_invalid_specification_is_refused_without_touching_tasks():
    with pytest.raises(_tovik.ConfigurationError) as raised:
        _tovik._Router(INVALID, None)
    error = raised.value
    assert error.args == ("routing specification is invalid",)
    assert str(error) == "routing specification is invalid"
    assert type(error.assessment) is _tovik.Assessment
    assert [(i.path, i.code) for i in error.assessment.issues] == [("", "SCHEMA_REQUIRED")]
    assert isinstance(error, _tovik.TovikError)


def test_a_specification_without_task_nodes_never_looks_at_tasks():
    specification = {
        "entry": "m",
        "output": "m",
        "nodes": [{"id": "m", "type": "map-schema", "mappings": [{"target": "/x", "default": 1, "type": "integer"}]}],
    }
    execution = _tovik._Router(specification, None).new_run({})
    assert execution.start() == ([], {"x": 1})


def binding_spec(names):
    """A chain of task nodes named t0, t1, ... whose task names are `names`."""
    nodes = [task_node(f"t{i}", name, f"t{i + 1}" if i + 1 < len(names) else None) for i, name in enumerate(names)]
    return {"entry": "t0", "output": f"t{len(names) - 1}", "nodes": nodes}


def test_binding_issues_are_collected_and_sorted_by_path_bytes():
    names = [f"task{i}" for i in range(12)]
    names[2], names[10], names[5] = "gone", "odd.name", "text"
    tasks = {name: identity for name in names if name not in ("gone", "odd.name")}
    tasks["text"] = "not callable"
    with pytest.raises(_tovik.ConfigurationError) as raised:
        _tovik._Router(binding_spec(names), tasks)
    assert [(i.path, i.code, i.message) for i in raised.value.assessment.issues] == [
        ("/nodes/10/task", "TASK_MISSING", 'registered task "odd.name" is missing'),
        ("/nodes/2/task", "TASK_MISSING", 'registered task "gone" is missing'),
        ("/nodes/5/task", "TASK_NOT_CALLABLE", 'registered task "text" is not callable'),
    ]


class CallableObject:
    def __call__(self, value):
        return value


@pytest.mark.parametrize(
    "bound, code",
    [
        ("a string", "TASK_NOT_CALLABLE"),
        (42, "TASK_NOT_CALLABLE"),
        (None, "TASK_NOT_CALLABLE"),
        (CallableObject, None),
        (CallableObject(), None),
        (print, None),
    ],
)
def test_what_counts_as_callable(bound, code):
    if code is None:
        execution = _tovik._Router(single_task_spec(), {"work": bound}).new_run({})
        assert execution.start()[0][0][1] is bound
    else:
        with pytest.raises(_tovik.ConfigurationError) as raised:
            _tovik._Router(single_task_spec(), {"work": bound})
        assert [i.code for i in raised.value.assessment.issues] == [code]


class CountingTasks:
    """A mapping that records every lookup and raises what it is told to."""

    def __init__(self, raise_with=None):
        self.lookups = []
        self.raise_with = raise_with

    def __getitem__(self, name):
        self.lookups.append(name)
        if self.raise_with is not None:
            raise self.raise_with
        return identity


class MissingTask(KeyError):
    pass


def test_every_task_node_is_looked_up_once_in_node_order():
    tasks = CountingTasks()
    _tovik._Router(binding_spec(["b", "a", "b"]), tasks)
    assert tasks.lookups == ["b", "a", "b"]


def test_a_key_error_subclass_is_a_missing_task():
    tasks = CountingTasks(MissingTask("x"))
    with pytest.raises(_tovik.ConfigurationError) as raised:
        _tovik._Router(binding_spec(["b", "a", "b"]), tasks)
    assert [i.path for i in raised.value.assessment.issues] == ["/nodes/0/task", "/nodes/1/task", "/nodes/2/task"]
    assert tasks.lookups == ["b", "a", "b"]


@pytest.mark.parametrize("error", [LookupError("lookup"), IndexError("index"), RuntimeError("boom")])
def test_other_lookup_errors_propagate_at_once(error):
    tasks = CountingTasks(error)
    with pytest.raises(type(error)) as raised:
        _tovik._Router(binding_spec(["b", "a"]), tasks)
    assert raised.value is error
    assert tasks.lookups == ["b"]


def test_tasks_given_as_a_list_raise_the_lists_own_error():
    with pytest.raises(TypeError, match="list indices must be integers"):
        _tovik._Router(single_task_spec(), [identity])


def test_references_to_callables_are_held_and_released():
    def task(value):
        return value

    before = sys.getrefcount(task)
    router = _tovik._Router(chain_spec(3), {"step": task})
    assert sys.getrefcount(task) == before + 3
    execution = router.new_run({})
    calls, _ = execution.start()
    del router
    assert calls[0][1] is task
    del calls
    assert sys.getrefcount(task) == before + 3  # the execution keeps the task table alive
    del execution
    assert sys.getrefcount(task) == before


def test_a_failed_constructor_releases_what_it_bound():
    def task(value):
        return value

    before = sys.getrefcount(task)
    with pytest.raises(_tovik.ConfigurationError):
        _tovik._Router(binding_spec(["ok", "gone", "ok"]), {"ok": task})

    class ExplodesLate:
        def __getitem__(self, name):
            if name == "boom":
                raise RuntimeError("late")
            return task

    with pytest.raises(RuntimeError):
        _tovik._Router(binding_spec(["ok", "ok", "boom"]), ExplodesLate())
    assert sys.getrefcount(task) == before


def test_a_task_mapping_that_its_own_lookup_unreferences_is_held_to_the_end():
    # Passed with **, the mapping reaches the constructor only through the keyword dict,
    # which the first lookup empties; the later lookups still need the mapping.
    class Unreferencing(dict):
        def __getitem__(self, name):
            for holder in gc.get_referrers(self):
                if type(holder) is dict and holder.get("tasks") is self:
                    holder.clear()
            return identity

    router = _tovik._Router(chain_spec(3), **{"tasks": Unreferencing()})
    calls, _ = router.new_run({"v": 1}).start()
    assert [(call[1], call[2]) for call in calls] == [(identity, {"v": 1})]


COIN = {
    "entry": "coin",
    "output": "out",
    "nodes": [
        {"id": "coin", "type": "randomised-gate", "routes": [{"weight": 1, "target": "ta"}, {"weight": 2, "target": "tb"}]},
        task_node("ta", "a", "out"),
        task_node("tb", "b", "out"),
        {"id": "out", "type": "map-schema", "mappings": [{"target": "/r", "path-to-source": "", "type": "object"}]},
    ],
}


def choices(router, runs=64):
    return "".join(router.new_run({}).start()[0][0][1].__name__ for _ in range(runs))


def a(value):
    return value


def b(value):
    return value


def test_seeded_routers_repeat_their_choices():
    tasks = {"a": a, "b": b}
    first = choices(_tovik._Router(COIN, tasks, seed=12345))
    assert first == choices(_tovik._Router(COIN, tasks, seed=12345))
    assert set(first) == {"a", "b"}
    assert first != choices(_tovik._Router(COIN, tasks, seed=54321))


def test_runs_of_one_router_continue_its_generator():
    tasks = {"a": a, "b": b}
    router = _tovik._Router(COIN, tasks, seed=99)
    assert choices(router, 32) + choices(router, 32) == choices(_tovik._Router(COIN, tasks, seed=99), 64)


class RouterHolder:
    """An object that holds a router whose task is one of its own bound methods."""

    def __init__(self, weak=False):
        if weak:
            method = weakref.WeakMethod(self.work)
            self.router = _tovik._Router(single_task_spec(), {"work": lambda value: method()(value)})
        else:
            self.router = _tovik._Router(single_task_spec(), {"work": self.work})

    def work(self, value):
        return value


def test_a_task_that_refers_back_to_its_router_keeps_both_until_the_cycle_is_broken():
    # The module's classes stay outside the cycle collector, so the README tells how to break it.
    holder = RouterHolder()
    alive = weakref.ref(holder)
    del holder
    gc.collect()
    assert alive() is not None
    alive().router = None
    gc.collect()
    assert alive() is None

    holder = RouterHolder(weak=True)
    calls, _ = holder.router.new_run({"a": 1}).start()
    assert calls[0][1]({"a": 1}) == {"a": 1}
    alive = weakref.ref(holder)
    del holder, calls
    gc.collect()
    assert alive() is None
