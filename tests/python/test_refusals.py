"""Refused inputs: values that contain themselves or nest without bound, and the memory held
by every refusal of the assessment, the router and the ticket protocol."""

import gc

import pytest

import _tovik
from conftest import assert_memory_flat, identity
from property_support import BASE_SPECS, DictSub, ListSub, Odd, StrSub, Tasks, assert_no_internal_error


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
