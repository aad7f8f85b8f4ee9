#!/usr/bin/env python3
"""Checks the include graph of core/ and python/: every include points to the file's own layer
or one below it, and no two units (a .cpp with its .hpp) include each other, directly or
through others. Exits 1 and names each offending include or cycle."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])

# Layer of a file by path, most specific rule first; a higher rank may include a lower one,
# and two layers of one rank may not include each other.
LAYERS = [
    ("core/json_", "json", 0), ("core/quoting", "json", 0), ("core/unicode_tables", "json", 0),
    ("core/utf8", "json", 0), ("core/keyed_hash", "json", 0), ("core/internal_error", "json", 0),
    ("core/overloaded", "json", 0), ("core/graph/numbers", "json", 0),
    ("core/graph_compiler", "graph", 2), ("core/run_tables", "graph", 2), ("core/routing_graph", "graph", 2),
    ("core/compile_assessed", "graph", 2),
    ("core/execution/", "execution", 3),
    ("core/diagram/", "diagram", 3),
    ("core/", "assessment", 1),
    ("python/cli_", "command line", 4),
    ("python/", "extension", 5),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    for prefix, name, rank in LAYERS:
        if path.startswith(prefix):
            return name, rank
    return None


def unit_of(path):
    return path.rsplit(".", 1)[0]


def main():
    files = sorted(str(p.relative_to(ROOT)) for d in ("core", "python")
                   for p in (ROOT / d).rglob("*") if p.suffix in (".cpp", ".hpp"))
    problems = []
    edges = {}
    for path in files:
        here = layer_of(path)
        for target in INCLUDE.findall((ROOT / path).read_text(encoding="utf-8")):
            there = layer_of(target)
            if there is None:
                continue
            if there[1] > here[1] or (there[1] == here[1] and there[0] != here[0]):
                problems.append(f"{path} ({here[0]}) includes {target} ({there[0]})")
            if unit_of(target) != unit_of(path):
                edges.setdefault(unit_of(path), set()).add(unit_of(target))
    # Cycles among units: an iterative depth-first search with colours.
    state = {}
    for start in sorted(edges):
        if state.get(start):
            continue
        stack = [(start, iter(sorted(edges.get(start, ()))))]
        trail = [start]
        state[start] = 1
        while stack:
            unit, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[unit] = 2
                stack.pop()
                trail.pop()
            elif state.get(child) == 1:
                problems.append("include cycle: " + " -> ".join(trail[trail.index(child):] + [child]))
            elif not state.get(child):
                state[child] = 1
                trail.append(child)
                stack.append((child, iter(sorted(edges.get(child, ())))))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
