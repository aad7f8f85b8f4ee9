"""Shared fixtures: small specifications and a memory-growth probe."""

import gc
import os
import tracemalloc

import pytest

import _tovik


def task_node(node_id, task, next_node=None):
    node = {"id": node_id, "type": "task", "task": task}
    if next_node is not None:
        node["next"] = next_node
    return node


def single_task_spec(task="work"):
    """Entry and output are one task node."""
    return {"entry": "only", "output": "only", "nodes": [task_node("only", task)]}


def chain_spec(count, task="step"):
    """count task nodes, n0 -> n1 -> ... ; all bound to one task name."""
    nodes = [task_node(f"n{i}", task, f"n{i + 1}" if i + 1 < count else None) for i in range(count)]
    return {"entry": "n0", "output": f"n{count - 1}", "nodes": nodes}


def fan_out_spec():
    """start -> fan-out (left, right) -> two tasks -> converge (output)."""
    return {
        "entry": "start",
        "output": "join",
        "nodes": [
            task_node("start", "prepare", "split"),
            {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "l"}, {"id": "right", "target": "r"}]},
            task_node("l", "left_task", "join"),
            task_node("r", "right_task", "join"),
            {"id": "join", "type": "converge", "inputs": {"left": "l", "right": "r"}},
        ],
    }


def identity(value):
    return value


@pytest.fixture
def tovik():
    return _tovik


def resident_bytes():
    """The process's resident set size in bytes (Linux)."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def assert_memory_flat(operation, rounds, warmup=2000, rss_slack=8 * 1024 * 1024, traced_slack=256 * 1024):
    """Runs `operation` `rounds` times after a warm-up and bounds the growth of both the
    Python heap (tracemalloc) and the resident size (native allocations)."""
    for _ in range(warmup):
        operation()
    gc.collect()
    tracemalloc.start()
    try:
        traced_before, _ = tracemalloc.get_traced_memory()
        rss_before = resident_bytes()
        for _ in range(rounds):
            operation()
        gc.collect()
        traced_after, _ = tracemalloc.get_traced_memory()
        rss_after = resident_bytes()
    finally:
        tracemalloc.stop()
    assert traced_after - traced_before < traced_slack
    # A sanitizer's allocator holds freed memory back on purpose; the resident size says nothing there.
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        assert rss_after - rss_before < rss_slack
