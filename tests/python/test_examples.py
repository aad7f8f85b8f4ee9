"""The example script and the benchmark's routers, run as a user would run them."""

import importlib.util
import pathlib
import subprocess
import sys

import pytest

import _tovik

ROOT = pathlib.Path(__file__).resolve().parents[2]


def load(relative):
    spec = importlib.util.spec_from_file_location(pathlib.Path(relative).stem, ROOT / relative)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_support_ticket_example_runs():
    finished = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "support_ticket.py")], capture_output=True, text=True, check=False
    )
    assert finished.returncode == 0, finished.stderr
    assert finished.stderr == ""
    assert finished.stdout == (
        "T-1042: to Ada: Welcome back, Ada. Thanks for getting in touch: your billing question about "
        "'Invoice shows the wrong address' is with our team.\n"
        "T-1043: to Grace: Hello, Grace. We are on it right away: your technical question about "
        "'App crashes on start' is with our team.\n"
        "T-1044: refused at refuse (ticket looks like spam; route matched eq on 'spam')\n"
    )


def test_a_failing_task_in_the_example_is_rejected():
    example = load("examples/support_ticket.py")

    def broken(work):
        raise ConnectionError("crm down")

    router = _tovik._Router(example.SPECIFICATION, dict(example.TASKS, **{"crm.history": broken}))
    ticket = {"id": "T-1", "subject": "Hi", "body": "Help", "customer": {"id": "c-17", "name": "Ada"}}
    with pytest.raises(_tovik.TaskResultError) as raised:
        example.handle(router, ticket)
    assert raised.value.reason == "task raised ConnectionError"
    assert (raised.value.node_id, raised.value.task_name) == ("lookup-history", "crm.history")


@pytest.mark.parametrize(
    "build, size", [("chain_spec", 50), ("ladder_spec", 20), ("mapped_chain_spec", 20), ("fan_in_spec", 30)]
)
def test_the_benchmark_routers_agree(build, size):
    bench = load("bench/bench_router.py")
    specification = getattr(bench, build)(size)
    module = bench.drive(_tovik._Router(specification, bench.TASKS), {"id": 1})
    for isolate in (True, False):
        assert bench.drive(bench.PlainRouter(specification, bench.TASKS, isolate), {"id": 1}) == module


def test_the_parallel_example_prints_its_briefing():
    expected = (
        "Tallinn: light rain, up to 14 C\n"
        "news: Harbour bridge reopens; Library extends opening hours\n"
        "today: 09:30 stand-up, 14:00 design review\n"
    )
    for flags in ([], ["--processes"]):
        finished = subprocess.run(
            [sys.executable, str(ROOT / "examples" / "parallel_tasks.py"), *flags],
            capture_output=True, text=True, check=False,
        )
        assert finished.returncode == 0, finished.stderr
        assert (finished.stdout, finished.stderr) == (expected, "")


def test_the_parallel_example_runs_independent_branches_at_the_same_time():
    from concurrent.futures import ThreadPoolExecutor
    import threading

    example = load("examples/parallel_tasks.py")
    # The three lookups only get past the barrier together: the run finishes only if they
    # were running at the same time.
    barrier = threading.Barrier(3, timeout=60)
    driver = threading.get_ident()

    def together(task):
        def run(value):
            assert threading.get_ident() != driver
            barrier.wait()
            return task(value)
        return run

    tasks = {name: together(task) for name, task in example.TASKS.items() if name != "compose"}
    router = _tovik._Router(example.SPECIFICATION, dict(tasks, compose=example.compose))
    example.LOOKUP_SECONDS = 0
    with ThreadPoolExecutor(max_workers=3) as executor:
        output = example.run_parallel(router, {"city": "Oslo"}, executor)
    assert output["briefing"][0] == "Oslo: light rain, up to 14 C"
    assert not barrier.broken


def test_a_failing_task_in_the_parallel_example_is_rejected():
    from concurrent.futures import ThreadPoolExecutor

    example = load("examples/parallel_tasks.py")

    def broken(value):
        raise TimeoutError("news service down")

    example.LOOKUP_SECONDS = 0
    router = _tovik._Router(example.SPECIFICATION, dict(example.TASKS, news=broken))
    with ThreadPoolExecutor(max_workers=3) as executor, pytest.raises(_tovik.TaskResultError) as raised:
        example.run_parallel(router, {"city": "Oslo"}, executor)
    assert (raised.value.node_id, raised.value.task_name, raised.value.reason) == (
        "fetch-news", "news", "task raised TimeoutError")


def test_the_readme_example_prints_what_its_comments_say():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    code = readme.split("```python\n", 1)[1].split("```", 1)[0]
    finished = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == (
        "True\n"
        "SCHEMA_REQUIRED '' required property \"output\" is missing\n"
        "ENTRY_INVALID '/entry' entry does not name exactly one node\n"
        "SCHEMA_VALUE '/nodes' nodes must not be empty\n"
        "{'text': 'Hello, Ada!'}\n"
    )


def test_the_installed_metadata_has_the_license_and_the_command_lines_version():
    from importlib import metadata

    distribution = metadata.distribution("tovik")
    assert distribution.metadata["License-Expression"] == "MIT"
    licence = [file for file in distribution.files if file.name == "LICENSE"]
    assert len(licence) == 1
    assert licence[0].read_text(encoding="utf-8") == (ROOT / "LICENSE").read_text(encoding="utf-8")
    shown = subprocess.run([sys.executable, "-c", "import _tovik, sys; sys.argv = ['tovik', '-V']; _tovik.main()"],
                           capture_output=True, text=True, check=True)
    assert shown.stdout == f"tovik {distribution.version}\n"
