"""Reports and diagrams read back by the programs that consume them: strict XML
parsers for the JUnit document, a CommonMark reader (markdown-it-py) and GitHub's
cmark-gfm (cmarkgfm) for the diagram's node table."""

import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ElementTree
from html.parser import HTMLParser

import pytest

import _tovik

REPLACEMENT = "\ufffd"


def xml_text(text):
    """What the JUnit document can hold of a text: U+FFFE, U+FFFF and the controls
    other than tab, line feed and carriage return are outside XML 1.0."""
    return "".join(
        REPLACEMENT if (ord(c) < 0x20 and c not in "\t\n\r") or c in "\ufffe\uffff" else c for c in text
    )


@pytest.mark.parametrize(
    "specification",
    [
        {"\uffff": 1},
        {"\ufffe": 1, "a\uffffb\ufffec": 2},
        {"\x01<&>\"'\ufffd\U0001fffe": 1},
        '{"entry": "\\uffff", "output": "\\ufffe", "nodes": []}',
    ],
)
def test_junit_reads_back_in_strict_xml_parsers(specification):
    assessment = _tovik.Assessor.assess(specification)
    assert not assessment.valid
    document = assessment.to_junit_xml()
    root = ElementTree.fromstring(document.encode())
    xml.dom.minidom.parseString(document.encode())  # a second reader, same verdict
    assert (root.tag, root.get("tests"), root.get("failures")) == (
        "testsuite",
        str(len(assessment.issues)),
        str(len(assessment.issues)),
    )
    read = [
        (case.get("name"), case[0].get("type"), case[0].get("message"), case[0].text) for case in root
    ]
    assert read == [
        (
            xml_text(f"{issue.code} {issue.path}"),
            issue.code,
            xml_text(issue.message),
            xml_text(issue.message),
        )
        for issue in assessment.issues
    ]


# Texts a CommonMark reader would take as markup in a table cell: a backslash escapes the
# next character (a pointer ending in one would leave its code element open), and "~" is
# strikethrough on GitHub.
TABLE_SPECIFICATION = {
    "entry": "route",
    "output": "done",
    "nodes": [
        {
            "id": "route",
            "type": "deterministic-gate",
            "select": "/a~1b/c~1d\\",
            "cases": [
                {"operator": "eq", "value": 1, "target": "stop"},
                {"operator": "otherwise", "target": "build"},
            ],
        },
        {
            "id": "build",
            "type": "map-schema",
            "next": "done",
            "mappings": [
                {"target": "/x~0y", "path-to-source": "/in\\", "default": 'say "hi" ~~no~~', "type": "string"},
                {"target": "/z", "default": {"k\\": ["~a~", "\\\\"]}, "type": "object"},
            ],
        },
        {"id": "stop", "type": "raise-error", "message": "~gone~ \\*not bold\\* end \\"},
        {"id": "done", "type": "task", "task": "finish"},
    ],
}

# The table as its readers must show it: (node cell, behaviour cell, code texts of the behaviour).
TABLE_MEANT = [
    (
        "route",
        "Reads /a~1b/c~1d\\ and follows the first matching labelled route.",
        ["/a~1b/c~1d\\"],
    ),
    (
        "build",
        'Builds a new object: /x~0y \u2190 /in\\ or default "say \\"hi\\" ~~no~~" (string); '
        '/z \u2190 default {"k\\\\":["~a~","\\\\\\\\"]} (object).',
        ["/x~0y", "/in\\", '"say \\"hi\\" ~~no~~"', "/z", '{"k\\\\":["~a~","\\\\\\\\"]}'],
    ),
    ("stop", "Stops routing with GWALL: ~gone~ \\*not bold\\* end \\.", ["GWALL"]),
    ("done", "Calls task finish.", ["finish"]),
]


class TableReader(HTMLParser):
    """The body rows of the one table in an HTML page: each cell's text and the texts of
    its code elements; also every element name met, to catch stray markup."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.tags, self.open = [], set(), []

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.open.append(tag)
        if tag == "tr" and "thead" not in self.open:
            self.rows.append([])
        elif tag == "td" and self.rows:
            self.rows[-1].append(["", []])
        elif tag == "code" and "td" in self.open:
            self.rows[-1][-1][1].append("")

    def handle_endtag(self, tag):
        while self.open and self.open.pop() != tag:
            pass

    def handle_data(self, data):
        if "td" in self.open:
            cell = self.rows[-1][-1]
            cell[0] += data
            if "code" in self.open:
                cell[1][-1] += data


def diagram(specification, tmp_path, monkeypatch, capfd):
    path = tmp_path / "spec.json"
    path.write_text(json.dumps(specification), encoding="utf-8")
    monkeypatch.setattr(sys, "argv", ["tovik", "diagram", str(path)])
    capfd.readouterr()
    assert _tovik.main() == 0
    captured = capfd.readouterr()
    assert captured.err == ""
    return captured.out


def commonmark_html(markdown):
    markdown_it = pytest.importorskip("markdown_it")
    return markdown_it.MarkdownIt("commonmark", {"html": True}).enable(["table", "strikethrough"]).render(markdown)


def github_html(markdown):
    cmarkgfm = pytest.importorskip("cmarkgfm")
    from cmarkgfm.cmark import Options

    return cmarkgfm.github_flavored_markdown_to_html(markdown, options=Options.CMARK_OPT_UNSAFE)


@pytest.mark.parametrize("render", [commonmark_html, github_html], ids=["markdown-it-py", "cmark-gfm"])
def test_node_table_reads_back_as_written(render, tmp_path, monkeypatch, capfd):
    page = render(diagram(TABLE_SPECIFICATION, tmp_path, monkeypatch, capfd))
    reader = TableReader()
    reader.feed(page)
    assert not reader.tags & {"del", "s", "strike", "em", "strong", "a"}, page
    rows = [row for row in reader.rows if row]
    shown = [(node[0], behaviour[0], behaviour[1]) for node, behaviour in rows]
    assert shown == TABLE_MEANT, page
    assert [node[1] for node, _ in rows] == [[meant[0]] for meant in TABLE_MEANT]
