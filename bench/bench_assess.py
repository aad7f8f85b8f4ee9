"""The whole assessment of about 10 MB of specification text through the module,
Assessor.assess(str), side by side with json.loads of the same text; with
--from-dict, Assessor.assess of the dict json.loads gives, against the same loads.

    python bench/bench_assess.py [--rounds N] [--megabytes M] [--shape NAME ...] [--from-dict]

Shapes: a chain of alternating task and map-schema nodes, a fan-out/converge
ladder, one wide fan-out into one converge node, and deterministic gates of 16
cases each (5,000 of them at 10 MB, 500 a MB). For each it prints the medians
over the rounds of the wall time and of the thread CPU time of both calls, the
ratio json.loads over assess (targets: at least 3x for the 10 MB chain, 2x for
the others), and, measured in a fresh process per shape, the peak resident
size during one assessment above the size before it and the resident size
after it (targets: a peak of at most 2.5x the text, and back within 2 MB).
"""

import argparse
import gc
import json
import os
import statistics
import subprocess
import sys
import time

import _tovik


def chain(megabytes):
    nodes, i = [], 0
    size, limit = 0, megabytes << 20
    while size < limit:
        if i % 2 == 0:
            node = {"id": f"n{i}", "type": "task", "task": "work"}
        else:
            node = {
                "id": f"n{i}",
                "type": "map-schema",
                "mappings": [
                    {"target": "/record/a", "path-to-source": "/input/a", "type": "string"},
                    {"target": "/record/b", "path-to-source": "/input/b", "type": "number", "default": 0},
                ],
            }
        nodes.append(node)
        size += len(json.dumps(node)) + 2
        i += 1
    for k in range(len(nodes) - 1):
        nodes[k]["next"] = nodes[k + 1]["id"]
    return {"entry": "n0", "output": nodes[-1]["id"], "nodes": nodes}


def ladder(megabytes):
    nodes, i = [], 0
    limit = megabytes << 20
    size = 0
    while size < limit:
        f, a, b, c, left, right = f"f{i}", f"a{i}", f"b{i}", f"c{i}", f"l{i}", f"r{i}"
        rung = [
            {"id": f, "type": "fan-out", "branches": [{"id": left, "target": a}, {"id": right, "target": b}]},
            {"id": a, "type": "task", "task": "work", "next": c},
            {"id": b, "type": "task", "task": "work", "next": c},
            {"id": c, "type": "converge", "inputs": {left: a, right: b}},
        ]
        nodes.extend(rung)
        size += sum(len(json.dumps(n)) + 2 for n in rung)
        i += 1
    for k in range(i - 1):
        nodes[4 * k + 3]["next"] = f"f{k + 1}"
    return {"entry": "f0", "output": f"c{i - 1}", "nodes": nodes}


def wide(megabytes):
    limit = megabytes << 20
    branches, inputs, tasks = [], {}, []
    size = 0
    i = 0
    while size < limit:
        flow, task = f"x{i}", f"t{i}"
        branches.append({"id": flow, "target": task})
        inputs[flow] = task
        tasks.append({"id": task, "type": "task", "task": "work", "next": "join"})
        size += 110
        i += 1
    nodes = [{"id": "split", "type": "fan-out", "branches": branches}, *tasks,
             {"id": "join", "type": "converge", "inputs": inputs}]
    return {"entry": "split", "output": "join", "nodes": nodes}


def gates(megabytes):
    count = 500 * megabytes
    nodes = []
    for i in range(count):
        cases = [{"operator": "eq", "value": c, "target": f"e{i * 15 + c}"} for c in range(15)]
        cases.append({"operator": "otherwise", "target": f"g{i + 1}" if i + 1 < count else "end"})
        nodes.append({"id": f"g{i}", "type": "deterministic-gate", "select": "/v", "cases": cases})
        nodes.extend({"id": f"e{i * 15 + c}", "type": "raise-error", "message": "stop"} for c in range(15))
    nodes.append({"id": "end", "type": "task", "task": "work"})
    return {"entry": "g0", "output": "end", "nodes": nodes}


SHAPES = {"chain": chain, "ladder": ladder, "wide": wide, "gates": gates}


def target(shape, megabytes):
    return 3.0 if shape == "chain" and megabytes >= 10 else 2.0


def text_of(shape, megabytes):
    return json.dumps(SHAPES[shape](megabytes))


def timed(call, text):
    gc.collect()
    wall, cpu = time.perf_counter(), time.thread_time()
    result = call(text)
    cpu, wall = time.thread_time() - cpu, time.perf_counter() - wall
    del result  # freeing is part of both figures
    return wall, cpu


def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def memory_child(shape, megabytes):
    """Runs in a fresh process: resident sizes around one assessment, in MB."""
    text = text_of(shape, megabytes)
    gc.collect()
    try:
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")  # resets the peak resident size
    except OSError:
        pass
    base = status_kb("VmRSS")
    assessment = _tovik.Assessor.assess(text)
    peak = status_kb("VmHWM")
    valid = assessment.valid
    del assessment
    gc.collect()
    after = status_kb("VmRSS")
    print(json.dumps({"text": len(text.encode()) / 1e6, "peak": (peak - base) / 1024, "after": (after - base) / 1024,
                      "valid": valid}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=10)
    parser.add_argument("--shape", nargs="*", default=list(SHAPES))
    parser.add_argument("--from-dict", action="store_true", help="assess the dict that json.loads gives")
    parser.add_argument("--memory-child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_child:
        memory_child(args.memory_child, args.megabytes)
        return

    print(f"{'shape':8} {'MB':>6} {'assess ms':>10} {'loads ms':>9} {'ratio':>6} {'cpu ratio':>9} {'target':>7}"
          f" {'peak/text':>9} {'after MB':>8}")
    for shape in args.shape:
        text = text_of(shape, args.megabytes)
        if not _tovik.Assessor.assess(text).valid:
            sys.exit(f"{shape}: the generated specification has issues")
        source = json.loads(text) if args.from_dict else text
        ours, theirs = [], []
        for _ in range(args.rounds):
            ours.append(timed(_tovik.Assessor.assess, source))
            theirs.append(timed(json.loads, text))
        wall = statistics.median(w for w, _ in ours)
        cpu = statistics.median(c for _, c in ours)
        loads_wall = statistics.median(w for w, _ in theirs)
        loads_cpu = statistics.median(c for _, c in theirs)
        child = subprocess.run([sys.executable, __file__, "--memory-child", shape, "--megabytes", str(args.megabytes)],
                               capture_output=True, text=True, check=True)
        memory = json.loads(child.stdout)
        ratio = loads_wall / wall
        print(f"{shape:8} {len(text.encode()) / 1e6:6.2f} {wall * 1e3:10.1f} {loads_wall * 1e3:9.1f} {ratio:5.2f}x"
              f" {loads_cpu / cpu:8.2f}x {target(shape, args.megabytes):6.1f}x {memory['peak'] / memory['text']:8.2f}x"
              f" {memory['after']:8.1f}")
    print("(ratio: json.loads time over assess time, medians; peak: resident size during one assessment above the"
          " size before it, over the text size; after: resident size after the call above the size before it)")


if __name__ == "__main__":
    main()
