"""Runs the independent branches of a workflow at the same time on a concurrent.futures executor.

    python examples/parallel_tasks.py [--processes]

The router never calls a task: each call hands back the tasks it waits for. This driver submits
every one of them to an executor at once and, on the driving thread, waits for whichever
finishes first and resumes the run with its result, so that the three lookups of a morning
briefing (weather, news, calendar) overlap instead of running one after another. Only the
driving thread calls the run: an execution refuses being resumed from two threads at once.

With --processes the tasks run in a process pool instead of a thread pool; that works because
the tasks are plain module-level functions, which the pool can pickle. Any executor with the
same submit/future interface fits, for instance dask.distributed's `Client.get_executor()`.
"""

import argparse
import time
from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, ThreadPoolExecutor, wait

import _tovik

SPECIFICATION = {
    "entry": "gather",
    "output": "compose",
    "nodes": [
        {
            "id": "gather",
            "type": "fan-out",
            "branches": [
                {"id": "weather", "target": "fetch-weather"},
                {"id": "news", "target": "fetch-news"},
                {"id": "calendar", "target": "fetch-calendar"},
            ],
        },
        {"id": "fetch-weather", "type": "task", "task": "weather", "next": "collect"},
        {"id": "fetch-news", "type": "task", "task": "news", "next": "collect"},
        {"id": "fetch-calendar", "type": "task", "task": "calendar", "next": "collect"},
        {
            "id": "collect",
            "type": "converge",
            "inputs": {"weather": "fetch-weather", "news": "fetch-news", "calendar": "fetch-calendar"},
            "next": "compose",
        },
        {"id": "compose", "type": "task", "task": "compose"},
    ],
}

LOOKUP_SECONDS = 0.2  # each lookup stands for a slow remote call


def weather(request):
    time.sleep(LOOKUP_SECONDS)
    return {"city": request["city"], "sky": "light rain", "high_c": 14}


def news(request):
    time.sleep(LOOKUP_SECONDS)
    return {"headlines": ["Harbour bridge reopens", "Library extends opening hours"]}


def calendar(request):
    time.sleep(LOOKUP_SECONDS)
    return {"events": [{"at": "09:30", "what": "stand-up"}, {"at": "14:00", "what": "design review"}]}


def compose(parts):
    weather_part, news_part, calendar_part = parts["weather"], parts["news"], parts["calendar"]
    lines = [
        f"{weather_part['city']}: {weather_part['sky']}, up to {weather_part['high_c']} C",
        "news: " + "; ".join(news_part["headlines"]),
        "today: " + ", ".join(f"{event['at']} {event['what']}" for event in calendar_part["events"]),
    ]
    return {"briefing": lines}


TASKS = {"weather": weather, "news": news, "calendar": calendar, "compose": compose}


def run_parallel(router, payload, executor):
    """Drives one run to its output, every requested task running on `executor`.

    A task that raises is reported to the run with `reject`, which raises TaskResultError;
    the tasks still running are then cancelled where the executor can.
    """
    execution = router.new_run(payload)
    running = {}

    def submit(calls):
        for ticket, task, task_input in calls:
            running[executor.submit(task, task_input)] = ticket

    calls, output = execution.start()
    submit(calls)
    try:
        while running:
            finished, _ = wait(running, return_when=FIRST_COMPLETED)
            for future in finished:
                ticket = running.pop(future)
                error = future.exception()
                if error is not None:
                    execution.reject(ticket, None, f"task raised {type(error).__name__}")
                calls, output = execution.resume(ticket, future.result())
                submit(calls)
    finally:
        for future in running:
            future.cancel()
    return output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--processes", action="store_true", help="run the tasks in a process pool")
    args = parser.parse_args()
    router = _tovik._Router(SPECIFICATION, TASKS)
    pool = ProcessPoolExecutor if args.processes else ThreadPoolExecutor
    with pool(max_workers=3) as executor:
        output = run_parallel(router, {"city": "Tallinn"}, executor)
    for line in output["briefing"]:
        print(line)


if __name__ == "__main__":
    main()
