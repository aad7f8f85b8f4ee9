#!/usr/bin/env python3
"""Writes core/assessment/structural_schema.json, the stored structural schema text.

The layout is fixed: two blanks per level, CR LF line ends, and only the
objects and arrays wrapped in Expanded/ExpandedList spread over several lines;
every other object or array is written on one line.
"""
import pathlib
import sys


class Expanded(dict):
    """An object written one member per line."""


class ExpandedList(list):
    """An array written one element per line."""


def ref(name):
    return {"$ref": "#/$defs/" + name}


def object_form(required, properties, *extra):
    members = [
        ("type", "object"),
        ("additionalProperties", False),
        ("required", list(required)),
        ("properties", Expanded(properties)),
    ]
    members.extend(extra)
    return Expanded(members)


IDENTIFIER = ref("identifier")

DEFINITIONS = Expanded([
    ("identifier", Expanded([
        ("type", "string"),
        ("pattern", "^[A-Za-z][A-Za-z0-9._-]*$"),
        ("not", {"const": "GWALL"}),
    ])),
    ("taskName", Expanded([
        ("type", "string"),
        ("pattern", "^[A-Za-z][A-Za-z0-9._-]*$"),
    ])),
    ("sourcePointer", Expanded([
        ("type", "string"),
        ("pattern", "^(?:/(?:[^~/]|~[01])*)*$"),
    ])),
    ("targetPointer", Expanded([
        ("type", "string"),
        ("pattern", "^/(?:[^~/]|~[01])*(?:/(?:[^~/]|~[01])*)*$"),
    ])),
    ("node", Expanded([
        ("oneOf", ExpandedList(ref(name) for name in (
            "taskNode", "mapNode", "deterministicGateNode", "randomisedGateNode",
            "fanOutNode", "convergeNode", "raiseErrorNode"))),
    ])),
    ("taskNode", object_form(["id", "type", "task"], [
        ("id", IDENTIFIER),
        ("type", {"const": "task"}),
        ("task", ref("taskName")),
        ("next", IDENTIFIER),
    ])),
    ("mapping", object_form(["target", "type"], [
        ("target", ref("targetPointer")),
        ("path-to-source", ref("sourcePointer")),
        ("default", True),
        ("type", Expanded([
            ("enum", ["object", "array", "string", "number", "integer", "boolean", "null"]),
        ])),
    ], ("anyOf", ExpandedList([
        {"required": ["path-to-source"]},
        {"required": ["default"]},
    ])))),
    ("mapNode", object_form(["id", "type", "mappings"], [
        ("id", IDENTIFIER),
        ("type", {"const": "map-schema"}),
        ("mappings", Expanded([("type", "array"), ("minItems", 1), ("items", ref("mapping"))])),
        ("next", IDENTIFIER),
    ])),
    ("scalar", Expanded([
        ("type", ["string", "number", "boolean", "null"]),
    ])),
    ("eqCase", object_form(["operator", "value", "target"], [
        ("operator", {"const": "eq"}),
        ("value", ref("scalar")),
        ("target", IDENTIFIER),
    ])),
    ("numericCase", object_form(["operator", "value", "target"], [
        ("operator", {"enum": ["lt", "le", "ge", "gt"]}),
        ("value", {"type": "number"}),
        ("target", IDENTIFIER),
    ])),
    ("rangeCase", object_form(["operator", "lower", "upper", "target"], [
        ("operator", {"const": "in_range"}),
        ("lower", {"type": "number"}),
        ("upper", {"type": "number"}),
        ("target", IDENTIFIER),
    ])),
    ("setCase", object_form(["operator", "values", "target"], [
        ("operator", {"const": "in_set"}),
        ("values", Expanded([
            ("type", "array"),
            ("minItems", 1),
            ("uniqueItems", True),
            ("items", {"type": "string"}),
        ])),
        ("target", IDENTIFIER),
    ])),
    ("otherwiseCase", object_form(["operator", "target"], [
        ("operator", {"const": "otherwise"}),
        ("target", IDENTIFIER),
    ])),
    ("deterministicCase", Expanded([
        ("oneOf", ExpandedList(ref(name) for name in (
            "eqCase", "numericCase", "rangeCase", "setCase", "otherwiseCase"))),
    ])),
    ("deterministicGateNode", object_form(["id", "type", "select", "cases"], [
        ("id", IDENTIFIER),
        ("type", {"const": "deterministic-gate"}),
        ("select", ref("sourcePointer")),
        ("cases", Expanded([("type", "array"), ("minItems", 2), ("items", ref("deterministicCase"))])),
    ])),
    ("weightedRoute", object_form(["weight", "target"], [
        ("weight", {"type": "number", "exclusiveMinimum": 0}),
        ("target", IDENTIFIER),
    ])),
    ("randomisedGateNode", object_form(["id", "type", "routes"], [
        ("id", IDENTIFIER),
        ("type", {"const": "randomised-gate"}),
        ("routes", Expanded([("type", "array"), ("minItems", 2), ("items", ref("weightedRoute"))])),
    ])),
    ("branch", object_form(["id", "target"], [
        ("id", IDENTIFIER),
        ("target", IDENTIFIER),
    ])),
    ("fanOutNode", object_form(["id", "type", "branches"], [
        ("id", IDENTIFIER),
        ("type", {"const": "fan-out"}),
        ("branches", Expanded([("type", "array"), ("minItems", 2), ("items", ref("branch"))])),
    ])),
    ("convergeNode", object_form(["id", "type", "inputs"], [
        ("id", IDENTIFIER),
        ("type", {"const": "converge"}),
        ("inputs", Expanded([
            ("type", "object"),
            ("minProperties", 2),
            ("propertyNames", IDENTIFIER),
            ("additionalProperties", IDENTIFIER),
        ])),
        ("next", IDENTIFIER),
    ])),
    ("raiseErrorNode", object_form(["id", "type", "message"], [
        ("id", IDENTIFIER),
        ("type", {"const": "raise-error"}),
        ("message", {"type": "string", "minLength": 1}),
    ])),
])

DOCUMENT = Expanded([
    ("$schema", "https://json-schema.org/draft/2020-12/schema"),
    ("title", "Tovik routing specification"),
    ("description", "Structural schema for a Tovik V1 routing graph. "
                    "Semantic graph rules are enforced by Assessor."),
    ("type", "object"),
    ("additionalProperties", False),
    ("required", ["entry", "output", "nodes"]),
    ("properties", Expanded([
        ("entry", IDENTIFIER),
        ("output", IDENTIFIER),
        ("nodes", Expanded([("type", "array"), ("minItems", 1), ("items", ref("node"))])),
    ])),
    ("$defs", DEFINITIONS),
])

NEWLINE = "\r\n"


def scalar(value):
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        # The text holds no character that would need an escape.
        assert value.isascii() and '"' not in value and "\\" not in value, value
        assert all(" " <= ch <= "~" for ch in value), value
        return '"' + value + '"'
    raise TypeError(value)


def inline(value):
    if isinstance(value, dict):
        return "{" + ", ".join(scalar(k) + ": " + inline(v) for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(inline(v) for v in value) + "]"
    return scalar(value)


def render(value, depth):
    """The text of value whose first line continues a line at depth levels."""
    if isinstance(value, Expanded):
        items = [scalar(k) + ": " + render(v, depth + 1) for k, v in value.items()]
        opener, closer = "{", "}"
    elif isinstance(value, ExpandedList):
        items = [render(v, depth + 1) for v in value]
        opener, closer = "[", "]"
    else:
        return inline(value)
    inner = "  " * (depth + 1)
    lines = [opener]
    for index, item in enumerate(items):
        lines.append(inner + item + ("," if index + 1 < len(items) else ""))
    lines.append("  " * depth + closer)
    return NEWLINE.join(lines)


def main():
    text = render(DOCUMENT, 0) + NEWLINE
    data = text.encode("ascii")
    # The shipped text is fixed; a layout change that alters it is a mistake.
    if len(data) != 7372 or data.count(b"\n") != 244 or data.count(b"\r\n") != 244:
        print(f"unexpected schema text: {len(data)} bytes", file=sys.stderr)
        return 1
    target = pathlib.Path(__file__).resolve().parent.parent / "core" / "assessment" / "structural_schema.json"
    target.write_bytes(data)
    lines = data.count(NEWLINE.encode("ascii"))
    print(f"{target}: {len(data)} bytes, {lines} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
