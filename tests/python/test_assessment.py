"""Assessor, Assessment and Issue: ingestion, reports, representations and the schema."""

import json
import pathlib

import pytest

import _tovik
from conftest import assert_memory_flat, single_task_spec

NOT_A_SPEC = "specification must be a dictionary or JSON string"
SCHEMA_FILE = pathlib.Path(__file__).resolve().parents[2] / "core" / "assessment" / "structural_schema.json"


def issue_triples(specification):
    return [(i.path, i.code, i.message) for i in _tovik.Assessor.assess(specification).issues]


class SpecDict(dict):
    def items(self):
        raise AssertionError("not consulted")


class SpecText(str):
    pass


class Mapping:
    """Has a mapping interface but is no dict."""

    def keys(self):
        return ["entry"]

    def __getitem__(self, key):
        return "x"


@pytest.mark.parametrize("specification", [None, [], b"{}", (), 1, 1.5, Mapping(), bytearray(b"{}")])
def test_anything_but_a_dict_or_str_is_one_issue(specification):
    assert issue_triples(specification) == [("", "JSON_VALUE", NOT_A_SPEC)]


@pytest.mark.parametrize("text", ["{", "", "[1,]", "nul"])
def test_text_that_is_not_json_gives_the_reader_issue(text):
    ((path, code, _),) = issue_triples(text)
    assert (path, code) == ("", "JSON_PARSE")


def test_a_lone_surrogate_in_the_text_is_one_issue():
    assert issue_triples('{"entry": "\ud800"}') == [
        (
            "",
            "JSON_VALUE",
            "specification string contains invalid Unicode: UnicodeEncodeError: 'utf-8' codec can't encode "
            "character '\\ud800' in position 11: surrogates not allowed",
        )
    ]


def test_a_bad_value_stops_before_any_check():
    # Everything else is malformed too, but only the conversion failure is reported.
    assert issue_triples({"entry": 1, "nodes": "x", "extra": [1, (2,)]}) == [
        ("/extra/1", "JSON_VALUE", "value is outside the JSON data model")
    ]


STRUCTURAL = [
    ("/entry", "SCHEMA_TYPE", "identifier must be a string"),
    ("/extra", "SCHEMA_UNKNOWN", "unknown property"),
    ("/nodes", "SCHEMA_TYPE", "nodes must be an array"),
    ("/output", "ID_RESERVED", "GWALL is reserved"),
]
STRUCTURAL_SPEC = {"output": "GWALL", "entry": 1, "nodes": {}, "extra": 1}


@pytest.mark.parametrize(
    "specification",
    [STRUCTURAL_SPEC, SpecDict(STRUCTURAL_SPEC), json.dumps(STRUCTURAL_SPEC), SpecText(json.dumps(STRUCTURAL_SPEC))],
)
def test_dicts_texts_and_their_subclasses_are_assessed_alike(specification):
    assert issue_triples(specification) == STRUCTURAL


def test_a_valid_specification():
    for specification in [single_task_spec(), json.dumps(single_task_spec())]:
        assessment = _tovik.Assessor.assess(specification)
        assert assessment.valid is True
        assert assessment.issues == ()
        assert repr(assessment) == "Assessment(valid=true, issues=0)"


def test_an_invalid_specification():
    assessment = _tovik.Assessor.assess(STRUCTURAL_SPEC)
    assert assessment.valid is False
    assert repr(assessment) == "Assessment(valid=false, issues=4)"


def test_issues_are_new_objects_on_every_read():
    assessment = _tovik.Assessor.assess(STRUCTURAL_SPEC)
    first, second = assessment.issues, assessment.issues
    assert type(first) is tuple
    assert first is not second
    for a, b in zip(first, second):
        assert a is not b
        assert (a.path, a.code, a.message) == (b.path, b.code, b.message)


@pytest.mark.parametrize(
    "specification, representation",
    [
        (None, 'Issue(code="JSON_VALUE", message="specification must be a dictionary or JSON string", path="")'),
        ({}, 'Issue(code="SCHEMA_REQUIRED", message="required property \\"entry\\" is missing", path="")'),
        (
            {"a\"\\\n\t\x00\u0301'": ()},
            'Issue(code="JSON_VALUE", message="value is outside the JSON data model", path="/a\\"\\\\\\n\\t\\0\\u{301}\'")',
        ),
    ],
)
def test_issue_representation_quotes_its_texts(specification, representation):
    (issue,) = _tovik.Assessor.assess(specification).issues
    assert repr(issue) == representation


def test_reports_of_a_valid_specification():
    assessment = _tovik.Assessor.assess(single_task_spec())
    assert assessment.to_text() == "Tovik assessment valid\n"
    assert assessment.to_junit_xml() == (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<testsuite name="tovik-assessment" tests="1" failures="0">'
        '<testcase name="valid"/>'
        "</testsuite>"
    )
    assert assessment.to_github_annotations() == ""
    assert assessment.to_github_annotations("spec.json") == ""


def test_reports_of_several_issues():
    assessment = _tovik.Assessor.assess(STRUCTURAL_SPEC)
    assert assessment.to_text() == (
        "SCHEMA_TYPE /entry: identifier must be a string\n"
        "SCHEMA_UNKNOWN /extra: unknown property\n"
        "SCHEMA_TYPE /nodes: nodes must be an array\n"
        "ID_RESERVED /output: GWALL is reserved\n"
    )
    assert assessment.to_junit_xml() == (
        '<?xml version="1.0" encoding="UTF-8"?><testsuite name="tovik-assessment" tests="4" failures="4">'
        '<testcase name="SCHEMA_TYPE /entry"><failure type="SCHEMA_TYPE" message="identifier must be a string">'
        "identifier must be a string</failure></testcase>"
        '<testcase name="SCHEMA_UNKNOWN /extra"><failure type="SCHEMA_UNKNOWN" message="unknown property">'
        "unknown property</failure></testcase>"
        '<testcase name="SCHEMA_TYPE /nodes"><failure type="SCHEMA_TYPE" message="nodes must be an array">'
        "nodes must be an array</failure></testcase>"
        '<testcase name="ID_RESERVED /output"><failure type="ID_RESERVED" message="GWALL is reserved">'
        "GWALL is reserved</failure></testcase>"
        "</testsuite>"
    )
    assert assessment.to_github_annotations("C:\\specs\\a,b.json") == (
        "::error title=SCHEMA_TYPE,file=C%3A\\specs\\a%2Cb.json::identifier must be a string at /entry\n"
        "::error title=SCHEMA_UNKNOWN,file=C%3A\\specs\\a%2Cb.json::unknown property at /extra\n"
        "::error title=SCHEMA_TYPE,file=C%3A\\specs\\a%2Cb.json::nodes must be an array at /nodes\n"
        "::error title=ID_RESERVED,file=C%3A\\specs\\a%2Cb.json::GWALL is reserved at /output\n"
    )


def test_reports_of_the_empty_path_and_escaped_paths():
    root = _tovik.Assessor.assess(None)
    assert root.to_text() == "JSON_VALUE /: specification must be a dictionary or JSON string\n"
    assert root.to_junit_xml() == (
        '<?xml version="1.0" encoding="UTF-8"?><testsuite name="tovik-assessment" tests="1" failures="1">'
        '<testcase name="JSON_VALUE "><failure type="JSON_VALUE" message="specification must be a dictionary or '
        'JSON string">specification must be a dictionary or JSON string</failure></testcase></testsuite>'
    )
    assert root.to_github_annotations() == "::error title=JSON_VALUE::specification must be a dictionary or JSON string at /\n"
    assert root.to_github_annotations("") == (
        "::error title=JSON_VALUE,file=::specification must be a dictionary or JSON string at /\n"
    )
    odd = _tovik.Assessor.assess({"<&'\"\r\n%:,": ()})
    assert odd.to_text() == "JSON_VALUE /<&'\"\r\n%:,: value is outside the JSON data model\n"
    assert odd.to_junit_xml() == (
        '<?xml version="1.0" encoding="UTF-8"?><testsuite name="tovik-assessment" tests="1" failures="1">'
        '<testcase name="JSON_VALUE /&lt;&amp;&apos;&quot;\r\n%:,"><failure type="JSON_VALUE" '
        'message="value is outside the JSON data model">value is outside the JSON data model</failure>'
        "</testcase></testsuite>"
    )
    assert odd.to_github_annotations() == (
        "::error title=JSON_VALUE::value is outside the JSON data model at /<&'\"%0D%0A%25%3A%2C\n"
    )


def test_annotation_source_must_be_text():
    assessment = _tovik.Assessor.assess(None)
    assert assessment.to_github_annotations(None) == assessment.to_github_annotations()
    with pytest.raises(TypeError, match="source") as raised:
        assessment.to_github_annotations(3)
    assert raised.value.__notes__ == ["while processing 'source'"]
    with pytest.raises(UnicodeEncodeError) as raised:
        assessment.to_github_annotations("\ud800")
    assert raised.value.__notes__ == ["while processing 'source'"]
    assert "file=spec.json::" in assessment.to_github_annotations(SpecText("spec.json"))


def test_schema_is_the_stored_schema_as_a_new_dict():
    first = _tovik.Assessor.schema()
    assert first == json.loads(SCHEMA_FILE.read_text(encoding="utf-8"))
    assert list(first) == ["$schema", "title", "description", "type", "additionalProperties", "required",
                           "properties", "$defs"]
    first["title"] = "changed"
    first["$defs"].clear()
    second = _tovik.Assessor.schema()
    assert second["title"] == "Tovik routing specification"
    assert second["$defs"]
    assert second is not first


def test_hostile_inputs_never_raise():
    class Exploding(dict):
        def __getitem__(self, key):
            raise RuntimeError

        def __iter__(self):
            raise RuntimeError

    looped = {}
    looped["nodes"] = [looped]
    for specification in [Exploding(entry="a"), looped, {"entry": 2**80}, {"entry": float("nan")}, "\udfff", {(): 1}]:
        assessment = _tovik.Assessor.assess(specification)
        assert assessment.valid is False


def test_many_assessments_keep_memory_flat():
    specifications = [single_task_spec(), STRUCTURAL_SPEC, {"a": [(1,)]}, json.dumps(single_task_spec()), None]

    def assess_all():
        for specification in specifications:
            _tovik.Assessor.assess(specification).issues

    assert_memory_flat(assess_all, rounds=20_000)
