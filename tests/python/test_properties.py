"""Property tests: arbitrary Python objects through the assessment, the router and the ticket
protocol never crash, never end in an internal error, and keep memory flat.

Runs only where hypothesis is installed; the rest of the suite needs nothing beyond pytest."""

import atexit
import copy
import json
import os
import shutil
import tempfile

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from hypothesis.configuration import set_hypothesis_home_dir  # noqa: E402

import _tovik  # noqa: E402
from conftest import identity  # noqa: E402
from property_support import (  # noqa: E402
    BASE_SPECS,
    DictSub,
    FloatSub,
    IntSub,
    ListSub,
    Odd,
    Raising,
    StrSub,
    Tasks,
    assert_no_internal_error,
)

# Hypothesis keeps its caches out of the source tree.
_HYPOTHESIS_HOME = tempfile.mkdtemp(prefix="tovik-hypothesis-")
atexit.register(shutil.rmtree, _HYPOTHESIS_HOME, True)
set_hypothesis_home_dir(_HYPOTHESIS_HOME)

# TOVIK_PROPERTY_EXAMPLES raises the count for a longer search.
SETTINGS = settings(
    max_examples=int(os.environ.get("TOVIK_PROPERTY_EXAMPLES", "300")),
    deadline=None,
    database=None,
    suppress_health_check=list(HealthCheck),
)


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


@SETTINGS
@given(st.one_of(values, mutated_specs(), st.text()))
def test_assess_never_raises(specification):
    assessment = assert_no_internal_error(_tovik.Assessor.assess, specification)
    assert type(assessment) is _tovik.Assessment, assessment
    for issue in assessment.issues:
        assert issue.code and issue.message


json_scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-(2**63), 2**63 - 1),
    st.floats(allow_nan=False, allow_infinity=False),
    st.sampled_from(WORDS[:-2]),
    st.text(max_size=6),
)
json_values = st.recursive(
    json_scalars,
    lambda children: st.one_of(st.lists(children, max_size=4), st.dictionaries(st.text(max_size=6), children, max_size=4)),
    max_leaves=20,
)


@st.composite
def json_specs(draw):
    """A working specification with a few members replaced by JSON values."""
    spec = copy.deepcopy(draw(st.sampled_from(BASE_SPECS)))
    for _ in range(draw(st.integers(0, 3))):
        path = draw(st.sampled_from([p for p in paths(spec) if p]))
        holder = spec
        for step in path[:-1]:
            holder = holder[step]
        holder[path[-1]] = draw(json_values)
    return spec


def issue_triples(assessment):
    return [(issue.path, issue.code, issue.message) for issue in assessment.issues]


@SETTINGS
@given(json_specs())
def test_a_dict_and_its_json_text_assess_alike(specification):
    text = json.dumps(specification, ensure_ascii=False)
    assert issue_triples(_tovik.Assessor.assess(specification)) == issue_triples(_tovik.Assessor.assess(text))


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
