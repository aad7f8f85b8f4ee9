"""Task round trips through the module's router against a plain-Python router of the
same graphs: a 10,000-node task chain and a 1,000-rung fan-out/converge ladder.

    python bench/bench_router.py [--repeats N] [--chain NODES] [--rungs RUNGS]

Prints microseconds per task round trip for the module and two plain routers, the ratios
(target: the module at least 3x faster than the plain router that gives the same isolation)
and the resident-size growth over repeated runs of the module.

The module hands every task a fresh input and takes a snapshot of every result, so no task
can change a value another part of the run still holds. The "isolated" plain router buys the
same guarantee with copy.deepcopy at the task boundary; the "shared" one passes the caller's
objects straight through and is shown for reference.
"""

import argparse
import collections
import copy
import gc
import os
import time

import _tovik


def chain_spec(count):
    nodes = [
        {"id": f"n{i}", "type": "task", "task": "step", **({"next": f"n{i + 1}"} if i + 1 < count else {})}
        for i in range(count)
    ]
    return {"entry": "n0", "output": f"n{count - 1}", "nodes": nodes}


def ladder_spec(rungs):
    """Each rung fans out into two tasks and converges them; the last converge is the output."""
    nodes = []
    for i in range(rungs):
        nodes += [
            {"id": f"f{i}", "type": "fan-out", "branches": [{"id": f"left{i}", "target": f"l{i}"}, {"id": f"right{i}", "target": f"r{i}"}]},
            {"id": f"l{i}", "type": "task", "task": "left", "next": f"j{i}"},
            {"id": f"r{i}", "type": "task", "task": "right", "next": f"j{i}"},
            {"id": f"j{i}", "type": "converge", "inputs": {f"left{i}": f"l{i}", f"right{i}": f"r{i}"}},
        ]
        if i + 1 < rungs:
            nodes[-1]["next"] = f"f{i + 1}"
    return {"entry": "f0", "output": f"j{rungs - 1}", "nodes": nodes}


def step(value):
    return {"done": True}


TASKS = {"step": step, "left": step, "right": step}


class PlainRouter:
    """What a user would write instead: a queue of work items, tickets, a dict merge at
    converge nodes."""

    def __init__(self, specification, tasks, isolate=True):
        self.copy = copy.deepcopy if isolate else (lambda value: value)
        self.nodes = {node["id"]: node for node in specification["nodes"]}
        self.entry = specification["entry"]
        self.output = specification["output"]
        self.tasks = {node_id: tasks[node["task"]] for node_id, node in self.nodes.items() if node["type"] == "task"}
        self.flow_of_source = {
            node_id: {source: flow for flow, source in node["inputs"].items()}
            for node_id, node in self.nodes.items()
            if node["type"] == "converge"
        }

    def new_run(self, payload):
        return PlainRun(self, payload)


class PlainRun:
    def __init__(self, router, payload):
        self.router = router
        self.queue = collections.deque([(None, router.entry, payload)])
        self.pending = {}
        self.buffers = {}
        self.next_ticket = 0
        self.output = None

    def start(self):
        return self.drive()

    def resume(self, ticket, result):
        if not isinstance(result, dict):
            raise TypeError("task result must be a dict")
        node_id = self.pending.pop(ticket)
        self.complete(node_id, self.router.copy(result))
        return self.drive()

    def complete(self, node_id, value):
        if node_id == self.router.output:
            self.output = value
        else:
            self.queue.append((node_id, self.router.nodes[node_id]["next"], value))

    def drive(self):
        calls = []
        nodes = self.router.nodes
        while self.queue:
            from_id, node_id, value = self.queue.popleft()
            node = nodes[node_id]
            kind = node["type"]
            if kind == "task":
                ticket = self.next_ticket
                self.next_ticket += 1
                self.pending[ticket] = node_id
                calls.append((ticket, self.router.tasks[node_id], self.router.copy(value)))
            elif kind == "fan-out":
                for branch in node["branches"]:
                    self.queue.append((node_id, branch["target"], self.router.copy(value)))
            elif kind == "converge":
                buffer = self.buffers.setdefault(node_id, {})
                buffer[self.router.flow_of_source[node_id][from_id]] = value
                if len(buffer) == len(node["inputs"]):
                    del self.buffers[node_id]
                    self.complete(node_id, {flow: buffer[flow] for flow in node["inputs"]})
            if self.output is not None:
                break
        return calls, self.output


def drive(router, payload):
    """Performs every requested task and resumes it until the run has its output."""
    run = router.new_run(payload)
    calls, output = run.start()
    count = 0
    while calls:
        waiting = []
        for ticket, task, value in calls:
            more, output = run.resume(ticket, task(value))
            waiting += more
            count += 1
        calls = waiting
    return output, count


def per_round_trip(router, repeats):
    """Best time of `repeats` runs, in microseconds per task round trip."""
    best = float("inf")
    for _ in range(repeats):
        gc.collect()
        started = time.perf_counter()
        output, count = drive(router, {"id": 1})
        best = min(best, time.perf_counter() - started)
    return best / count * 1e6, count, output


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def memory_growth(router, runs):
    drive(router, {"id": 1})
    gc.collect()
    before = resident_bytes()
    for _ in range(runs):
        drive(router, {"id": 1})
    gc.collect()
    return resident_bytes() - before


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--chain", type=int, default=10_000)
    parser.add_argument("--rungs", type=int, default=1_000)
    args = parser.parse_args()

    print("microseconds per task round trip (best of %d runs)" % args.repeats)
    print(f"{'graph':<30}{'tasks':>7}{'module':>9}{'isolated':>10}{'shared':>9}"
          f"{'vs isolated':>13}{'vs shared':>11}{'rss growth':>12}")
    for name, specification in [
        (f"task chain ({args.chain} nodes)", chain_spec(args.chain)),
        (f"fan-out ladder ({args.rungs} rungs)", ladder_spec(args.rungs)),
    ]:
        module = _tovik._Router(specification, TASKS, seed=1)
        module_us, count, module_output = per_round_trip(module, args.repeats)
        figures = []
        for isolate in (True, False):
            plain_us, plain_count, plain_output = per_round_trip(PlainRouter(specification, TASKS, isolate), args.repeats)
            assert (count, module_output) == (plain_count, plain_output), "the routers disagree"
            figures.append(plain_us)
        growth = memory_growth(module, args.repeats * 2)
        isolated_us, shared_us = figures
        print(f"{name:<30}{count:>7}{module_us:>9.3f}{isolated_us:>10.3f}{shared_us:>9.3f}"
              f"{isolated_us / module_us:>12.2f}x{shared_us / module_us:>10.2f}x{growth / 1024:>8.0f} KiB")


if __name__ == "__main__":
    main()
