"""Assessment under a limit on the process's address space (RLIMIT_AS, as `ulimit -v` sets it):
a text needs address space for about what its tree takes, not for what might be reserved for it.
Each case runs in a child process whose limit is its address space after setting up plus a
headroom, so the figures hold whatever the interpreter itself takes."""

import os
import subprocess
import sys

import pytest

# A sanitizer's runtime reserves terabytes of address space for itself: no limit can be set there.
pytestmark = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                                reason="AddressSanitizer reserves more address space than any limit allows")

CHILD = r"""
import gc, json, resource, sys
import _tovik

shape, megabytes, headroom = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = megabytes << 20
if shape == "padded":
    spec = json.dumps({"entry": "only", "output": "only", "nodes": [{"id": "only", "type": "task", "task": "work"}]})
    specification = spec[:1] + " " * (size - len(spec)) + spec[1:]
else:
    nodes, total = [], 0
    while total < size:
        i = len(nodes)
        node = {"id": f"n{i}", "type": "task", "task": "work"}
        if i % 2:
            node = {"id": f"n{i}", "type": "map-schema", "mappings": [
                {"target": "/record/a", "path-to-source": "/input/a", "type": "string"},
                {"target": "/record/b", "path-to-source": "/input/b", "type": "number", "default": 0}]}
        nodes.append(node)
        total += len(json.dumps(node)) + 2
    for earlier, later in zip(nodes, nodes[1:]):
        earlier["next"] = later["id"]
    specification = {"entry": "n0", "output": nodes[-1]["id"], "nodes": nodes}
    if shape == "chain":
        specification = json.dumps(specification)
gc.collect()
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (used + (headroom << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    valid = _tovik.Assessor.assess(specification).valid
except MemoryError:
    sys.exit(3)
sys.exit(0 if valid else 4)
"""

VALID, OUT_OF_MEMORY = 0, 3


def assess_within(shape, megabytes, headroom):
    """The child's exit status: 0 valid, 3 MemoryError, 4 assessed with issues."""
    return subprocess.run([sys.executable, "-c", CHILD, shape, str(megabytes), str(headroom)],
                          capture_output=True, text=True).returncode


@pytest.mark.parametrize("shape, megabytes, headroom", [
    # One small specification padded with 64 MB of blanks: its tree takes a few KB.
    ("padded", 64, 128),
    ("chain", 4, 32),
    # The same chain as a dict: converted into a document whose size is not known up front.
    ("chain-dict", 4, 32),
])
def test_a_specification_is_assessed_within_a_little_more_than_its_tree(shape, megabytes, headroom):
    assert assess_within(shape, megabytes, headroom) == VALID


def test_too_little_address_space_is_a_memory_error():
    assert assess_within("chain", 4, 4) == OUT_OF_MEMORY
