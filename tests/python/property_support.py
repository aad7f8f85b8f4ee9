"""Odd Python objects, working specifications and the internal-error guard shared by the
property tests and the refusal tests."""

import pytest

from conftest import fan_out_spec, identity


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


def assert_no_internal_error(call, *args, **kwargs):
    """Calls and returns the result or the Exception; anything else fails the test."""
    try:
        return call(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - every ordinary exception is acceptable here
        return error
    except BaseException as error:  # noqa: BLE001
        pytest.fail(f"{type(error).__module__}.{type(error).__name__} from {call!r}: {error}")


class Tasks(dict):
    """Answers every task name, sometimes with something that is not callable."""

    def __init__(self, callable_tasks=True):
        super().__init__()
        self.callable_tasks = callable_tasks

    def __getitem__(self, name):
        return identity if self.callable_tasks else 5
