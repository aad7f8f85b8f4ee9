"""Python values into the run and back out, and the failures of the conversion."""

import collections
import enum
import gc
import json
import math
import sys

import pytest

import _tovik
from conftest import identity, single_task_spec

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)

OUTSIDE = "value is outside the JSON data model"
BAD_KEY = "object keys must be valid Unicode strings"


def round_trip(payload):
    """The payload as the run hands it to the entry task: converted in and back out."""
    execution = _tovik._Router(single_task_spec(), {"work": identity}).new_run(payload)
    calls, output = execution.start()
    assert output is None
    return calls[0][2]


def conversion_failure(payload):
    """(path, message) of the payload's conversion failure, read through an assessment."""
    (issue,) = _tovik.Assessor.assess(payload).issues
    assert issue.code == "JSON_VALUE"
    return issue.path, issue.message


class Colour(enum.IntEnum):
    RED = 7


class HostileDict(dict):
    def items(self):
        raise AssertionError("items")

    def keys(self):
        raise AssertionError("keys")

    def __iter__(self):
        raise AssertionError("iter")

    def __getitem__(self, key):
        raise AssertionError("getitem")

    def __len__(self):
        raise AssertionError("len")


class HostileList(list):
    def __iter__(self):
        raise AssertionError("iter")

    def __getitem__(self, index):
        raise AssertionError("getitem")

    def __len__(self):
        return 0


class LoudStr(str):
    def __str__(self):
        raise AssertionError("str")

    def __hash__(self):
        raise AssertionError("hash")


class OddInt(int):
    def __index__(self):
        raise AssertionError("index")

    def __int__(self):
        raise AssertionError("int")


class OddFloat(float):
    def __float__(self):
        raise AssertionError("float")


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (True, True),
        (False, False),
        (1, 1),
        (-1, -1),
        (INT64_MAX, INT64_MAX),
        (INT64_MIN, INT64_MIN),
        (1.0, 1.0),
        (2.5, 2.5),
        ("text", "text"),
        ("é\u20ac\U0001f600", "é\u20ac\U0001f600"),
        ([], []),
        ({}, {}),
        ([1, [2, {"a": None}]], [1, [2, {"a": None}]]),
        (Colour.RED, 7),
        (OddInt(5), 5),
        (OddFloat(1.5), 1.5),
        (LoudStr("loud"), "loud"),
        (HostileList([1, 2]), [1, 2]),
        (HostileDict(a=1), {"a": 1}),
    ],
)
def test_values_convert_and_come_back(value, expected):
    result = round_trip({"v": value})["v"]
    assert result == expected
    assert type(result) is type(expected)


def test_bool_stays_bool_and_float_stays_float():
    result = round_trip({"t": True, "one": 1, "float_one": 1.0, "zero": -0.0})
    assert result["t"] is True
    assert type(result["one"]) is int
    assert type(result["float_one"]) is float
    assert math.copysign(1.0, result["zero"]) == -1.0


def test_member_order_is_kept_and_a_new_dict_is_made():
    payload = collections.OrderedDict([("z", 1), ("a", 2), ("m", 3)])
    result = round_trip(payload)
    assert list(result) == ["z", "a", "m"]
    assert type(result) is dict


class EqualKey(str):
    """Keys whose text differs but which a dict treats as distinct objects."""

    def __hash__(self):
        return id(self)

    def __eq__(self, other):
        return self is other


def test_keys_with_equal_text_replace_in_place():
    payload = {EqualKey("a"): 1, "b": 2, EqualKey("a"): 3}
    assert len(payload) == 3
    assert round_trip(payload) == {"a": 3, "b": 2}
    assert list(round_trip(payload)) == ["a", "b"]


def fan_in_spec(width):
    """One fan-out into `width` tasks and one converge node over all of them."""
    flows = [f"x{i}" for i in range(width)]
    return {
        "entry": "split",
        "output": "join",
        "nodes": [
            {"id": "split", "type": "fan-out", "branches": [{"id": f, "target": f"t{f}"} for f in flows]},
            *({"id": f"t{f}", "type": "task", "task": "work", "next": "join"} for f in flows),
            {"id": "join", "type": "converge", "inputs": {f: f"t{f}" for f in flows}},
        ],
    }


def test_a_specification_dict_reads_like_its_text():
    # Small and large objects (the large ones are looked up through their index),
    # and a later key of equal text replacing the earlier value in place.
    for width in (2, 8, 9, 40):
        spec = fan_in_spec(width)
        assert _tovik.Assessor.assess(spec).valid and _tovik.Assessor.assess(json.dumps(spec)).valid
        spec["nodes"][-1]["inputs"]["x1"] = "split"  # found only through the converge node's index when wide
        issues = [(i.path, i.code) for i in _tovik.Assessor.assess(spec).issues]
        assert issues == [(i.path, i.code) for i in _tovik.Assessor.assess(json.dumps(spec)).issues] != []
    spec = {"entry": "missing", "output": "t", "nodes": [{"id": "t", "type": "task", "task": "work"}]}
    assert [issue.code for issue in _tovik.Assessor.assess(spec).issues] == ["ENTRY_INVALID"]
    spec[EqualKey("entry")] = "t"
    assert _tovik.Assessor.assess(spec).valid


CYCLIC_LIST = []
CYCLIC_LIST.append(CYCLIC_LIST)
CYCLIC_DICT = {}
CYCLIC_DICT["self"] = [CYCLIC_DICT]


def nested_lists(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


@pytest.mark.parametrize(
    "payload, path, message",
    [
        ({"v": INT64_MAX + 1}, "/v", "integer is outside the signed 64-bit range"),
        ({"v": INT64_MIN - 1}, "/v", "integer is outside the signed 64-bit range"),
        ({"v": 10**100}, "/v", "integer is outside the signed 64-bit range"),
        ({"v": float("nan")}, "/v", "floating-point numbers must be finite"),
        ({"v": float("inf")}, "/v", "floating-point numbers must be finite"),
        ({"v": float("-inf")}, "/v", "floating-point numbers must be finite"),
        ({"v": "\ud800"}, "/v", "string contains invalid Unicode"),
        ({"v": (1, 2)}, "/v", OUTSIDE),
        ({"v": {1, 2}}, "/v", OUTSIDE),
        ({"v": frozenset()}, "/v", OUTSIDE),
        ({"v": b"bytes"}, "/v", OUTSIDE),
        ({"v": bytearray()}, "/v", OUTSIDE),
        ({"v": object()}, "/v", OUTSIDE),
        ({"v": collections.deque()}, "/v", OUTSIDE),
        ({"a": [1, {"b": object()}]}, "/a/1/b", OUTSIDE),
        ({"a/b": {"~": None, "c": set()}}, "/a~1b/c", OUTSIDE),
        ({"~/": [0, 1, 2, ()]}, "/~0~1/3", OUTSIDE),
        ({1: "x"}, "", BAD_KEY),
        ({"x": {2: 1}}, "/x", BAD_KEY),
        ({"x": [{None: 1}]}, "/x/0", BAD_KEY),
        ({"x": {"\udc00": 1}}, "/x", BAD_KEY),
        ({"x": {b"k": 1}}, "/x", BAD_KEY),
        ({"first": (), "second": ()}, "/first", OUTSIDE),
        ({"loop": CYCLIC_LIST}, "/loop/0", "value contains itself"),
        ({"loop": CYCLIC_DICT}, "/loop/self/0", "value contains itself"),
        ({"deep": nested_lists(256)}, "/deep" + "/0" * 255, "value nests lists and dicts more than 256 levels deep"),
    ],
)
def test_conversion_failures(payload, path, message):
    assert conversion_failure(payload) == (path, message)
    router = _tovik._Router(single_task_spec(), {"work": identity})
    with pytest.raises(ValueError) as raised:
        router.new_run(payload)
    assert str(raised.value) == (f"{message} at {path}" if path else message)


def test_the_depth_bound_admits_its_own_depth():
    # The payload is level 1, so 255 nested lists inside it are exactly the bound.
    value = round_trip({"deep": nested_lists(255)})["deep"]
    depth = 1
    while value:
        value = value[0]
        depth += 1
    assert depth == 255


def test_a_list_shared_by_siblings_is_not_a_cycle():
    shared = [1]
    assert round_trip({"a": shared, "b": [shared, shared]}) == {"a": [1], "b": [[1], [1]]}


def test_no_error_is_left_pending_after_a_failure():
    assert conversion_failure({"v": 2**64}) == ("/v", "integer is outside the signed 64-bit range")
    # A following call that would trip over a stale error indicator works normally.
    assert round_trip({"v": 1}) == {"v": 1}


def collected_during(function, args, victim):
    """`function(*args)`, what it returned or raised, while a collection that starts inside
    it empties `victim`, one of the arguments. Nothing between the threshold's change and the
    conversion allocates (the arguments are made beforehand), so the collection starts at the
    conversion's first allocations: those of a failure's exception, which the interpreter
    builds at once as an exception is being handled."""
    fired = []

    def empty_victim(phase, info):
        if phase == "start" and not fired:
            fired.append(True)
            victim.clear()

    thresholds = gc.get_threshold()
    try:
        raise RuntimeError("being handled")
    except RuntimeError:
        gc.callbacks.append(empty_victim)
        gc.set_threshold(1)
        try:
            outcome = function(*args)
        except Exception as error:
            outcome = error
        finally:
            gc.set_threshold(*thresholds)
            gc.callbacks.remove(empty_victim)
    # From 3.12 on the collector runs only between bytecodes, never inside the call.
    if sys.version_info < (3, 12):
        assert fired and not victim
    return outcome


def fresh_victim(bad):
    """{a*40: {b*40: bad value}} or, for a bad key, {a*40: {bad key: 1}}: every key, inner
    dict and bad value a new object that only the returned dict holds."""
    width = 40
    outer, inner = "a" * width, "b" * width
    if bad == "key":
        return {outer: {chr(0xDC80): 1}}, "/" + outer, BAD_KEY
    value = 2 ** (30 + width) if bad == "int" else chr(0xDC80)
    message = "integer is outside the signed 64-bit range" if bad == "int" else "string contains invalid Unicode"
    return {outer: {inner: value}}, f"/{outer}/{inner}", message


def issues_of(assessment):
    return [(issue.path, issue.code, issue.message) for issue in assessment.issues]


# Each entry point: (function, its arguments around the converted value, and the check of
# what the call gave for a failure at `path` with `message`).
def assess_entry(victim):
    def check(outcome, path, message):
        assert issues_of(outcome) == [(path, "JSON_VALUE", message)]

    return _tovik.Assessor.assess, (victim,), check


def router_entry(victim):
    def check(outcome, path, message):
        assert type(outcome) is _tovik.ConfigurationError
        assert issues_of(outcome.assessment) == [(path, "JSON_VALUE", message)]

    return _tovik._Router, (victim, {"work": identity}), check


def new_run_entry(victim):
    def check(outcome, path, message):
        assert type(outcome) is ValueError and str(outcome) == f"{message} at {path}"

    return _tovik._Router(single_task_spec(), {"work": identity}).new_run, (victim,), check


def resume_entry(victim):
    execution = _tovik._Router(single_task_spec(), {"work": identity}).new_run({})
    ((ticket, _, _),), _ = execution.start()

    def check(outcome, path, message):
        # resume reports only the reason, neither the path nor the message.
        assert type(outcome) is _tovik.TaskResultError
        assert outcome.reason == "invalid_json" and outcome.invalid_value is victim

    return execution.resume, (ticket, victim), check


@pytest.mark.parametrize("bad", ["int", "value", "key"])
@pytest.mark.parametrize("entry", [assess_entry, router_entry, new_run_entry, resume_entry])
def test_a_failure_reports_the_path_when_a_collection_empties_the_value(entry, bad):
    # The collection frees the keys and the containers being read, and the bad value itself.
    victim, path, message = fresh_victim(bad)
    function, args, check = entry(victim)
    check(collected_during(function, args, victim), path, message)
