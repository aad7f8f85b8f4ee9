"""Task round trips through the module's router, side by side with the floor any engine pays
and with plain-Python routers of the same graphs.

    python bench/bench_router.py [--rounds N] [--chain NODES] [--rungs RUNGS]
                                 [--widths 1000,10000,100000] [--memory-runs RUNS]
                                 [--parts graphs,fan-in,memory]

Graphs: a task chain, a chain with a map-schema node and a deterministic gate after every task,
a fan-out/converge ladder, and one fan-out of b branches into one converge node (the fan-in).

Columns, CPU microseconds per task round trip, medians of the rounds (the cyclic garbage collector
paused while a run is timed, as timeit does):
- module: this module's router.
- floor: a stub engine with the same call convention that hands out the requests recorded from
  the module's run (one list per call, a fresh input of the recorded shape for every request,
  built from marshal bytes): the Python driver loop, the task call and the request objects
  that any engine must build.
- bare: the same stub handing out the one-key input {"id": 1} for every request, whatever the
  run's real inputs look like: the floor without the cost of the inputs' shape.
- plain: a plain-Python router with the same semantics, written as a user would: it copies
  values where the engine must (fan-out branches, mapped values, the output) and hands task
  inputs and results over as they are.
- isolated: the plain router that also deep-copies every task input and result, the isolation
  the module gives.
Targets: module/floor at most 1.5 on the three chains and the ladder; plain/module at least 3
on the map-schema chain and the ladder; the fan-in's module time per task within 1.5x of its
time at 1,000 branches; resident memory flat over the runs of one router.
"""

import argparse
import collections
import copy
import gc
import marshal
import os
import random
import statistics
import time

import _tovik

loads = marshal.loads


# ---- graphs ----


def chain_spec(count):
    nodes = [
        {"id": f"n{i}", "type": "task", "task": "step", **({"next": f"n{i + 1}"} if i + 1 < count else {})}
        for i in range(count)
    ]
    return {"entry": "n0", "output": f"n{count - 1}", "nodes": nodes}


def mapped_chain_spec(count):
    """Task, map-schema and deterministic gate, count times; a gate's otherwise stops the run."""
    nodes = [{"id": "stop", "type": "raise-error", "message": "not done"}]
    for i in range(count):
        last = i + 1 == count
        nodes += [
            {"id": f"t{i}", "type": "task", "task": "step", "next": f"m{i}"},
            {
                "id": f"m{i}",
                "type": "map-schema",
                **({} if last else {"next": f"g{i}"}),
                "mappings": [
                    {"target": "/done", "path-to-source": "/done", "type": "boolean"},
                    {"target": "/meta/round", "default": i, "type": "integer"},
                ],
            },
        ]
        if not last:
            nodes.append(
                {
                    "id": f"g{i}",
                    "type": "deterministic-gate",
                    "select": "/done",
                    "cases": [{"operator": "eq", "value": True, "target": f"t{i + 1}"}, {"operator": "otherwise", "target": "stop"}],
                }
            )
    return {"entry": "t0", "output": f"m{count - 1}", "nodes": nodes}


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


def fan_in_spec(width):
    """One fan-out of width branches, a task on each, all converging in one node."""
    nodes = [{"id": "split", "type": "fan-out", "branches": [{"id": f"b{i}", "target": f"t{i}"} for i in range(width)]}]
    nodes += [{"id": f"t{i}", "type": "task", "task": "step", "next": "join"} for i in range(width)]
    nodes.append({"id": "join", "type": "converge", "inputs": {f"b{i}": f"t{i}" for i in range(width)}})
    return {"entry": "split", "output": "join", "nodes": nodes}


def step(value):
    return {"done": True}


TASKS = {"step": step, "left": step, "right": step}


# ---- the plain-Python router ----


class RoutingStopped(Exception):
    pass


def split_pointer(pointer):
    if pointer == "":
        return []
    return [token.replace("~1", "/").replace("~0", "~") for token in pointer[1:].split("/")]


def resolve(value, pointer):
    """(found, value) for a JSON Pointer, as a user would write it."""
    for token in split_pointer(pointer):
        if isinstance(value, dict) and token in value:
            value = value[token]
        elif isinstance(value, list) and token.isdigit() and (token == "0" or token[0] != "0") and int(token) < len(value):
            value = value[int(token)]
        else:
            return False, None
    return True, value


TYPE_CHECKS = {
    "object": lambda v: isinstance(v, dict),
    "array": lambda v: isinstance(v, list),
    "string": lambda v: isinstance(v, str),
    "number": lambda v: type(v) in (int, float),
    "integer": lambda v: type(v) is int or (type(v) is float and v.is_integer()),
    "boolean": lambda v: type(v) is bool,
    "null": lambda v: v is None,
}


def numeric(value):
    return type(value) in (int, float)


def case_matches(case, found, selected):
    operator = case["operator"]
    if operator == "otherwise":
        return True
    if not found:
        return False
    if operator == "eq":
        expected = case["value"]
        if numeric(selected) and numeric(expected):
            return selected == expected
        return type(selected) is type(expected) and selected == expected
    if operator == "in_set":
        return isinstance(selected, str) and selected in case["values"]
    if not numeric(selected):
        return False
    if operator == "in_range":
        return case["lower"] <= selected <= case["upper"]
    return {"lt": selected < case["value"], "le": selected <= case["value"], "ge": selected >= case["value"], "gt": selected > case["value"]}[operator]


class PlainRouter:
    """What a user would write instead: a queue of work items, tickets, pointer mappings,
    gates, and a dict merge at converge nodes."""

    def __init__(self, specification, tasks, isolate=True, seed=None):
        self.boundary = copy.deepcopy if isolate else (lambda value: value)
        self.nodes = {node["id"]: node for node in specification["nodes"]}
        self.entry = specification["entry"]
        self.output = specification["output"]
        self.tasks = {node_id: tasks[node["task"]] for node_id, node in self.nodes.items() if node["type"] == "task"}
        self.flow_of_source = {
            node_id: {source: flow for flow, source in reversed(list(node["inputs"].items()))}
            for node_id, node in self.nodes.items()
            if node["type"] == "converge"
        }
        self.random = random.Random(seed)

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
        self.complete(node_id, self.router.boundary(result))
        return self.drive()

    def complete(self, node_id, value):
        if node_id == self.router.output:
            self.output = value
        else:
            self.queue.append((node_id, self.router.nodes[node_id]["next"], value))

    def map_schema(self, node_id, node, value):
        built = {}
        for mapping in node["mappings"]:
            found, chosen = resolve(value, mapping["path-to-source"]) if "path-to-source" in mapping else (False, None)
            if not found:
                if "default" not in mapping:
                    raise ValueError(f"mapping at node {node_id} could not produce target {mapping['target']} (source_missing)")
                chosen = mapping["default"]
            if not TYPE_CHECKS[mapping["type"]](chosen):
                raise ValueError(f"mapping at node {node_id} could not produce target {mapping['target']} (type_mismatch)")
            keys = split_pointer(mapping["target"])
            into = built
            for key in keys[:-1]:
                into = into.setdefault(key, {})
            into[keys[-1]] = copy.deepcopy(chosen)
        self.complete(node_id, built)

    def drive(self):
        calls = []
        router = self.router
        nodes = router.nodes
        while self.queue:
            from_id, node_id, value = self.queue.popleft()
            node = nodes[node_id]
            kind = node["type"]
            if kind == "task":
                ticket = self.next_ticket
                self.next_ticket += 1
                self.pending[ticket] = node_id
                calls.append((ticket, router.tasks[node_id], router.boundary(value)))
            elif kind == "map-schema":
                self.map_schema(node_id, node, value)
            elif kind == "deterministic-gate":
                found, selected = resolve(value, node["select"])
                case = next(case for case in node["cases"] if case_matches(case, found, selected))
                self.queue.append((node_id, case["target"], value))
            elif kind == "randomised-gate":
                routes = node["routes"]
                target = router.random.choices([r["target"] for r in routes], [r["weight"] for r in routes])[0]
                self.queue.append((node_id, target, value))
            elif kind == "fan-out":
                for branch in node["branches"]:
                    self.queue.append((node_id, branch["target"], copy.deepcopy(value)))
            elif kind == "converge":
                buffer = self.buffers.setdefault(node_id, {})
                buffer[router.flow_of_source[node_id][from_id]] = value
                if len(buffer) == len(node["inputs"]):
                    del self.buffers[node_id]
                    self.complete(node_id, {flow: buffer[flow] for flow in node["inputs"]})
            elif kind == "raise-error":
                raise RoutingStopped(f"routing stopped at node {node_id}: {node['message']}")
            if self.output is not None:
                break
        return calls, copy.deepcopy(self.output)


# ---- the stub engine: the floor ----


def record_plan(router, payload):
    """What each call of a module run returned: its (ticket, task, input) lists, and the output.
    Inputs and the output are kept as marshal bytes, from which the stub builds fresh objects
    of the same shape at the cost of the interpreter's own object building."""
    run = router.new_run(payload)
    calls, output = run.start()
    plan = [[(ticket, task, marshal.dumps(value)) for ticket, task, value in calls]]
    pending = collections.deque(calls)
    while pending:
        ticket, task, value = pending.popleft()
        more, output = run.resume(ticket, task(value))
        plan.append([(ticket, task, marshal.dumps(value)) for ticket, task, value in more])
        pending.extend(more)
    return plan, marshal.dumps(output)


BARE_INPUT = marshal.dumps({"id": 1})


class StubRouter:
    def __init__(self, plan, output, shaped=True):
        if not shaped:
            plan = [[(ticket, task, BARE_INPUT) for ticket, task, _ in calls] for calls in plan]
        self.plan = plan
        self.output = output

    def new_run(self, payload):
        return StubRun(self)


class StubRun:
    def __init__(self, router):
        self.plan = router.plan
        self.last = len(self.plan) - 1
        self.final = router.output
        self.call = 0

    def start(self):
        return [(ticket, task, loads(value)) for ticket, task, value in self.plan[0]], None

    def resume(self, ticket, result):
        if not isinstance(result, dict):
            raise TypeError("task result must be a dict")
        self.call += 1
        calls = [(ticket, task, loads(value)) for ticket, task, value in self.plan[self.call]]
        return calls, (loads(self.final) if self.call == self.last else None)


# ---- driving and measuring ----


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


def per_round_trip(routers, rounds):
    """Median microseconds per task round trip of each router, the routers taking turns."""
    samples = {name: [] for name in routers}
    counts = {}
    for _ in range(rounds):
        for name, router in routers.items():
            gc.collect()
            # As timeit does: the cyclic collector's passes over the live objects of a wide run
            # would be timed too, and they grow with the width for every router alike.
            gc.disable()
            try:
                started = time.process_time()
                output, count = drive(router, {"id": 1})
                samples[name].append((time.process_time() - started) / count * 1e6)
            finally:
                gc.enable()
            counts[name] = (count, output)
    return {name: statistics.median(values) for name, values in samples.items()}, counts


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def memory_growth(router, runs):
    """Resident growth between the first tenth of the runs and the end."""
    warm = max(1, runs // 10)
    for _ in range(warm):
        drive(router, {"id": 1})
    gc.collect()
    before = resident_bytes()
    for _ in range(runs - warm):
        drive(router, {"id": 1})
    gc.collect()
    return resident_bytes() - before


def routers_for(specification, with_plain):
    module = _tovik._Router(specification, TASKS, seed=1)
    plan, output = record_plan(module, {"id": 1})
    routers = {"module": module, "floor": StubRouter(plan, output), "bare": StubRouter(plan, output, shaped=False)}
    if with_plain:
        routers["plain"] = PlainRouter(specification, TASKS, isolate=False, seed=1)
        routers["isolated"] = PlainRouter(specification, TASKS, isolate=True, seed=1)
    return routers


def verdict(met):
    return "met" if met else "NOT met"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--chain", type=int, default=10_000)
    parser.add_argument("--rungs", type=int, default=1_000)
    parser.add_argument("--widths", default="1000,10000,100000")
    parser.add_argument("--memory-runs", type=int, default=100_000)
    parser.add_argument("--parts", default="graphs,fan-in,memory", help="which of graphs, fan-in, memory to run")
    args = parser.parse_args()
    parts = set(args.parts.split(","))

    if "graphs" in parts:
        print(f"CPU microseconds per task round trip (medians of {args.rounds} rounds)")
        print(f"{'graph':<34}{'tasks':>7}{'module':>9}{'floor':>8}{'bare':>8}{'plain':>8}{'isolated':>10}"
              f"{'module/floor':>14}{'module/bare':>13}{'plain/module':>14}")
    graphs = [
        ("task chain", f"task chain ({args.chain} nodes)", chain_spec(args.chain), False),
        ("map-schema chain", f"map-schema chain ({args.chain // 3} tasks)", mapped_chain_spec(args.chain // 3), True),
        ("ladder", f"fan-out ladder ({args.rungs} rungs)", ladder_spec(args.rungs), True),
    ]
    verdicts = []
    for short, name, specification, plain_target in graphs if "graphs" in parts else []:
        routers = routers_for(specification, with_plain=True)
        figures, counts = per_round_trip(routers, args.rounds)
        count, module_output = counts["module"]
        assert counts["plain"] == counts["isolated"] == (count, module_output), "the routers disagree"
        floor_ratio = figures["module"] / figures["floor"]
        plain_ratio = figures["plain"] / figures["module"]
        bare_ratio = figures["module"] / figures["bare"]
        print(f"{name:<34}{count:>7}{figures['module']:>9.3f}{figures['floor']:>8.3f}{figures['bare']:>8.3f}"
              f"{figures['plain']:>8.3f}{figures['isolated']:>10.3f}{floor_ratio:>13.2f}x{bare_ratio:>12.2f}x"
              f"{plain_ratio:>13.2f}x")
        verdicts.append(f"{short}: module/floor {floor_ratio:.2f} (target <= 1.5: {verdict(floor_ratio <= 1.5)}); "
                        f"module/bare {bare_ratio:.2f}")
        if plain_target:
            verdicts.append(f"{short}: plain/module {plain_ratio:.2f} (target >= 3: {verdict(plain_ratio >= 3)})")

    widths = [int(text) for text in args.widths.split(",")] if "fan-in" in parts else []
    if widths:
        print()
        print(f"fan-in: one fan-out of b branches into one converge node, CPU microseconds per task "
              f"(medians of {args.rounds} rounds, the widths taking turns)")
        print(f"{'branches':<34}{'tasks':>7}{'module':>9}{'floor':>8}{'module/floor':>14}{'vs first':>10}")
    routers = {}
    for width in widths:
        for name, router in routers_for(fan_in_spec(width), with_plain=False).items():
            if name != "bare":
                routers[(width, name)] = router
    figures, counts = per_round_trip(routers, args.rounds)
    first = figures[(widths[0], "module")] if widths else None
    for width in widths:
        module, floor = figures[(width, "module")], figures[(width, "floor")]
        growth = module / first
        print(f"{width:<34}{counts[(width, 'module')][0]:>7}{module:>9.3f}{floor:>8.3f}{module / floor:>13.2f}x"
              f"{growth:>9.2f}x")
        verdicts.append(f"fan-in b={width}: module vs first width {growth:.2f} (target <= 1.5: {verdict(growth <= 1.5)}); "
                        f"module/floor {module / floor:.2f}")

    if "memory" in parts:
        print()
        small = mapped_chain_spec(3)
        growth = memory_growth(_tovik._Router(small, TASKS, seed=1), args.memory_runs)
        print(f"resident growth over {args.memory_runs} runs of one router (3-task map-schema chain): {growth / 1024:.0f} KiB")
        verdicts.append(f"memory: {growth / 1024:.0f} KiB growth over {args.memory_runs} runs "
                        f"(target flat: {verdict(growth < 1024 * 1024)})")

    print()
    for line in verdicts:
        print(line)


if __name__ == "__main__":
    main()
