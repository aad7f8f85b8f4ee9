"""The module's surface: names, classes, flags, signatures and exception types."""

import inspect
import struct
import weakref

import pytest

import _tovik
from conftest import identity, single_task_spec

ALL = [
    "main",
    "Assessor",
    "Assessment",
    "Issue",
    "_Router",
    "Execution",
    "TovikError",
    "ConfigurationError",
    "MappingError",
    "TaskResultError",
    "RoutingSelectionError",
]

CLASSES = ["Assessor", "Assessment", "Issue", "_Router", "Execution"]
EXCEPTIONS = ALL[6:]


def some_issue():
    return _tovik.Assessor.assess(None).issues[0]


def test_all_lists_every_name_in_order_and_the_doc_is_empty():
    assert _tovik.__all__ == ALL
    assert _tovik.__doc__ == ""
    for name in ALL:
        assert hasattr(_tovik, name)


@pytest.mark.parametrize(
    "name, module, qualname",
    [
        ("Assessor", "tovik", "Assessor"),
        ("Assessment", "tovik", "Assessment"),
        ("Issue", "tovik", "Issue"),
        ("_Router", "tovik._tovik", "_Router"),
        ("Execution", "tovik._tovik", "Execution"),
        ("TovikError", "_tovik", "TovikError"),
        ("ConfigurationError", "_tovik", "ConfigurationError"),
        ("MappingError", "_tovik", "MappingError"),
        ("TaskResultError", "_tovik", "TaskResultError"),
        ("RoutingSelectionError", "_tovik", "RoutingSelectionError"),
    ],
)
def test_module_and_qualified_names(name, module, qualname):
    kind = getattr(_tovik, name)
    assert kind.__module__ == module
    assert kind.__qualname__ == qualname
    assert kind.__name__ == qualname


def test_exception_hierarchy():
    assert issubclass(_tovik.TovikError, Exception)
    assert _tovik.TovikError.__bases__ == (Exception,)
    for name in EXCEPTIONS[1:]:
        assert getattr(_tovik, name).__bases__ == (_tovik.TovikError,)
        assert getattr(_tovik, name).__doc__ is None


def test_main_is_a_builtin_of_the_module():
    assert _tovik.main.__module__ == "_tovik"
    assert _tovik.main.__name__ == "main"
    assert _tovik.main.__text_signature__ == "()"


@pytest.mark.parametrize("name", ["Assessor", "Assessment", "Issue", "Execution"])
def test_classes_without_constructor_cannot_be_called(name):
    with pytest.raises(TypeError):
        getattr(_tovik, name)()


def test_router_can_be_called():
    router = _tovik._Router(single_task_spec(), {"work": identity})
    assert type(router) is _tovik._Router


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Derived", (getattr(_tovik, name),), {})


def test_class_docs_and_text_signatures():
    for name in ["Assessor", "Assessment", "Issue", "Execution"]:
        assert getattr(_tovik, name).__doc__ is None
    assert _tovik._Router.__doc__ == ""
    assert _tovik._Router.__text_signature__ == "(specification, tasks, *, seed=None)"


@pytest.mark.parametrize(
    "method, signature",
    [
        (_tovik.Assessor.assess, "(specification)"),
        (_tovik.Assessor.schema, "()"),
        (_tovik.Assessment.to_text, "($self)"),
        (_tovik.Assessment.to_junit_xml, "($self)"),
        (_tovik.Assessment.to_github_annotations, "($self, source=None)"),
        (_tovik._Router.new_run, "($self, payload)"),
        (_tovik.Execution.start, "($self)"),
        (_tovik.Execution.resume, "($self, ticket, result)"),
        (_tovik.Execution.reject, "($self, ticket, invalid_value, reason)"),
    ],
)
def test_method_text_signatures(method, signature):
    assert method.__text_signature__ == signature
    assert method.__doc__ is None


def test_reported_signatures():
    assert str(inspect.signature(_tovik.Assessor.assess)) == "(specification)"
    assert str(inspect.signature(_tovik._Router)) == "(specification, tasks, *, seed=None)"


def instances():
    router = _tovik._Router(single_task_spec(), {"work": identity})
    return [some_issue(), _tovik.Assessor.assess(None), router, router.new_run({})]


def test_instances_take_no_new_attributes_and_no_weak_references():
    for instance in instances():
        with pytest.raises(AttributeError):
            instance.anything = 1
        with pytest.raises(TypeError):
            weakref.ref(instance)


@pytest.mark.parametrize("attribute", ["code", "message", "path"])
def test_issue_attributes_are_read_only(attribute):
    with pytest.raises(AttributeError):
        setattr(some_issue(), attribute, "x")


@pytest.mark.parametrize("attribute", ["valid", "issues"])
def test_assessment_attributes_are_read_only(attribute):
    with pytest.raises(AttributeError):
        setattr(_tovik.Assessor.assess(None), attribute, True)


def test_equality_is_identity():
    first, second = some_issue(), some_issue()
    assert (first.code, first.message, first.path) == (second.code, second.message, second.path)
    assert first != second
    assert first == first
    assert hash(first) != hash(second)


def test_str_is_the_representation():
    issue = some_issue()
    assert str(issue) == repr(issue)
    assessment = _tovik.Assessor.assess(None)
    assert str(assessment) == repr(assessment)


def test_arguments_by_keyword():
    assessment = _tovik.Assessor.assess(specification=None)
    assert assessment.to_github_annotations(source=None) == assessment.to_github_annotations()
    router = _tovik._Router(specification=single_task_spec(), tasks={"work": identity}, seed=3)
    execution = router.new_run(payload={})
    calls, _ = execution.start()
    with pytest.raises(_tovik.TaskResultError):
        execution.reject(ticket=calls[0][0], invalid_value=None, reason="late")
    assert execution.resume(ticket=calls[0][0], result={"done": True}) == ([], {"done": True})


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _tovik.Assessor.assess(), "Assessor.assess() missing 1 required positional argument: 'specification'"),
        (lambda: _tovik.Assessor.assess(1, 2), "Assessor.assess() takes 1 positional argument but 2 were given"),
        (lambda: _tovik.Assessor.assess(spec=1), "Assessor.assess() got an unexpected keyword argument 'spec'"),
        (
            lambda: _tovik.Assessor.assess(1, specification=1),
            "Assessor.assess() got multiple values for argument 'specification'",
        ),
        (
            lambda: _tovik._Router(single_task_spec(), {}, 5),
            "_Router.__new__() takes 2 positional arguments but 3 were given",
        ),
        (
            lambda: _tovik._Router(),
            "_Router.__new__() missing 2 required positional arguments: 'specification' and 'tasks'",
        ),
        (
            lambda: _tovik.Assessor.assess(None).to_github_annotations(1, 2),
            "Assessment.to_github_annotations() takes from 0 to 1 positional arguments but 2 were given",
        ),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_argument_errors_come_before_the_body():
    execution = _tovik._Router(single_task_spec(), {"work": identity}).new_run({})
    with pytest.raises(TypeError, match="missing 3 required positional arguments: 'ticket', 'invalid_value', and 'reason'"):
        execution.reject()
    with pytest.raises(TypeError, match="takes no arguments"):
        execution.start(1)


def test_reimport_gives_the_same_types():
    import importlib.util
    import sys

    spec = importlib.util.find_spec("_tovik")
    second = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(second)
    assert second is not sys.modules["_tovik"]
    assert second.Issue is _tovik.Issue
    assert second.TovikError is _tovik.TovikError
    assert second.__all__ == ALL


def dynamic_symbols(path):
    """The names in an ELF file's dynamic symbol table: (defined, undefined)."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:4] != b"\x7fELF":
        pytest.skip(f"{path} is not an ELF file")
    wide = data[4] == 2  # ELFCLASS64
    order = "<" if data[5] == 1 else ">"  # ELFDATA2LSB
    if wide:
        (section_table,) = struct.unpack_from(order + "Q", data, 0x28)
        entry_size, count = struct.unpack_from(order + "HH", data, 0x3A)
        section_format, symbol_format, index_field = order + "IIQQQQIIQQ", order + "IBBHQQ", 3
    else:
        (section_table,) = struct.unpack_from(order + "I", data, 0x20)
        entry_size, count = struct.unpack_from(order + "HH", data, 0x2E)
        section_format, symbol_format, index_field = order + "IIIIIIIIII", order + "IIIBBH", 5
    # name, type, flags, address, offset, size, link, info, alignment, entry size
    sections = [struct.unpack_from(section_format, data, section_table + i * entry_size) for i in range(count)]
    defined, undefined = [], []
    for section in sections:
        if section[1] != 11:  # SHT_DYNSYM
            continue
        strings = sections[section[6]][4]
        # Entry 0 is the null symbol.
        for offset in range(section[4] + section[9], section[4] + section[5], section[9]):
            fields = struct.unpack_from(symbol_format, data, offset)
            start = strings + fields[0]
            name = data[start : data.index(b"\0", start)].decode()
            # Section index 0 (SHN_UNDEF): a symbol the file needs from elsewhere.
            (defined if fields[index_field] != 0 else undefined).append(name)
    return defined, undefined


def test_the_initialisation_function_is_the_only_exported_symbol():
    defined, undefined = dynamic_symbols(_tovik.__file__)
    assert defined == ["PyInit__tovik"]
    assert "PyModuleDef_Init" in undefined
