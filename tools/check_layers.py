#!/usr/bin/env python3
"""Checks the include graph against the layer list (layers.txt): a file belongs to the layer of
its folder; it includes headers of its own layer and of the layers below it, never one of a layer
above or beside it, and never one under another layer's internal/ folder. No source lies under
core/ outside a layer's folder, nothing below the extension includes Python.h, and no two units
(a .cpp with its .hpp) include each other, directly or through others. Exits 1 and names each
offending file, include or cycle."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])
SOURCE_SUFFIXES = (".cpp", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
PYTHON_HEADER = re.compile(r'^\s*#\s*include\s+[<"]Python\.h[>"]', re.M)
EXTENSION = "_tovik"


def read_layers():
    """The layers in order: (folder, library, libraries directly below)."""
    layers = []
    for line in (ROOT / "layers.txt").read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            folder, library, *below = line.split()
            layers.append((folder.rstrip("/"), library, below))
    return layers


def reachable_below(layers):
    """For each library, every library it may include: itself and all layers below, transitively."""
    direct = {library: below for _, library, below in layers}
    allowed = {}
    for library in direct:
        seen, stack = {library}, list(direct[library])
        while stack:
            lower = stack.pop()
            if lower not in seen:
                seen.add(lower)
                stack.extend(direct.get(lower, ()))
        allowed[library] = seen
    return allowed


def layer_of(path, layers):
    """The layer whose folder holds the path (the longest folder wins), or None."""
    best = None
    for folder, library, _ in layers:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best[0])):
            best = (folder, library)
    return best


def is_internal(path, folder):
    return "internal" in path[len(folder) + 1:].split("/")[:-1]


def unit_of(path):
    return path.rsplit(".", 1)[0]


def find_cycles(edges, problems):
    """Cycles among units: an iterative depth-first search with colours."""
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


def main():
    layers = read_layers()
    allowed = reachable_below(layers)
    problems = []
    for loose in sorted((ROOT / "core").rglob("*")):
        relative = str(loose.relative_to(ROOT))
        if loose.is_file() and layer_of(relative, layers) is None:
            problems.append(f"{relative} lies outside every layer's folder")
    files = sorted(str(p.relative_to(ROOT)) for folder, _, _ in layers
                   for p in (ROOT / folder).rglob("*") if p.suffix in SOURCE_SUFFIXES)
    edges = {}
    for path in files:
        folder, library = layer_of(path, layers)
        text = (ROOT / path).read_text(encoding="utf-8")
        if library != EXTENSION and PYTHON_HEADER.search(text):
            problems.append(f"{path} ({library}) includes Python.h")
        for target in INCLUDE.findall(text):
            there = layer_of(target, layers)
            if there is None:
                continue
            if there[1] not in allowed[library]:
                problems.append(f"{path} ({library}) includes {target} ({there[1]})")
            elif there[1] != library and is_internal(target, there[0]):
                problems.append(f"{path} ({library}) includes {target}, internal to {there[1]}")
            if unit_of(target) != unit_of(path):
                edges.setdefault(unit_of(path), set()).add(unit_of(target))
    find_cycles(edges, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
