"""Routes support tickets through a small workflow and performs its tasks in Python.

    python examples/support_ticket.py

The workflow classifies a ticket, refuses spam, reshapes the ticket into the fields the rest
of the flow needs, then looks up the customer's history and drafts an answer side by side,
and finally sends a reply built from both. The router never calls a task itself: each call
returns the tasks it is waiting for, and the driver loop below performs them and hands
every result back under its ticket.
"""

import _tovik

SPECIFICATION = {
    "entry": "classify",
    "output": "reply",
    "nodes": [
        {"id": "classify", "type": "task", "task": "support.classify", "next": "route"},
        {
            "id": "route",
            "type": "deterministic-gate",
            "select": "/category",
            "cases": [
                {"operator": "eq", "value": "spam", "target": "refuse"},
                {"operator": "otherwise", "target": "normalise"},
            ],
        },
        {"id": "refuse", "type": "raise-error", "message": "ticket looks like spam"},
        {
            "id": "normalise",
            "type": "map-schema",
            "mappings": [
                {"target": "/ticket/id", "path-to-source": "/id", "type": "string"},
                {"target": "/ticket/subject", "path-to-source": "/subject", "type": "string"},
                {"target": "/ticket/category", "path-to-source": "/category", "type": "string"},
                {"target": "/ticket/priority", "path-to-source": "/priority", "default": "normal", "type": "string"},
                {"target": "/customer", "path-to-source": "/customer", "type": "object"},
            ],
            "next": "research",
        },
        {
            "id": "research",
            "type": "fan-out",
            "branches": [
                {"id": "history", "target": "lookup-history"},
                {"id": "answer", "target": "draft-answer"},
            ],
        },
        {"id": "lookup-history", "type": "task", "task": "crm.history", "next": "combine"},
        {"id": "draft-answer", "type": "task", "task": "support.draft", "next": "combine"},
        {"id": "combine", "type": "converge", "inputs": {"history": "lookup-history", "answer": "draft-answer"}, "next": "reply"},
        {"id": "reply", "type": "task", "task": "support.reply"},
    ],
}

PAST_TICKETS = {"c-17": ["T-0998: password reset", "T-1003: invoice copy"], "c-42": []}


def classify(ticket):
    text = (ticket["subject"] + " " + ticket["body"]).lower()
    if "winner" in text or "free money" in text:
        category = "spam"
    elif "invoice" in text or "refund" in text:
        category = "billing"
    else:
        category = "technical"
    result = dict(ticket, category=category)
    if "urgent" in text:
        result["priority"] = "high"
    return result


def lookup_history(work):
    past = PAST_TICKETS.get(work["customer"]["id"], [])
    return {"customer": work["customer"]["name"], "past_tickets": past, "returning": bool(past)}


def draft_answer(work):
    ticket = work["ticket"]
    opening = "We are on it right away" if ticket["priority"] == "high" else "Thanks for getting in touch"
    return {"text": f"{opening}: your {ticket['category']} question about {ticket['subject']!r} is with our team."}


def send_reply(combined):
    greeting = "Welcome back" if combined["history"]["returning"] else "Hello"
    return {
        "to": combined["history"]["customer"],
        "message": f"{greeting}, {combined['history']['customer']}. {combined['answer']['text']}",
        "sent": True,
    }


TASKS = {
    "support.classify": classify,
    "crm.history": lookup_history,
    "support.draft": draft_answer,
    "support.reply": send_reply,
}


def handle(router, ticket):
    """Drives one run to its output: performs every requested task and resumes it."""
    execution = router.new_run(ticket)
    calls, output = execution.start()
    while calls:
        waiting = []
        for ticket_number, task, task_input in calls:
            try:
                result = task(task_input)
            except Exception as failure:
                # The run keeps the ticket pending; this raises TaskResultError with the reason.
                execution.reject(ticket_number, task_input, f"task raised {type(failure).__name__}")
            more, output = execution.resume(ticket_number, result)
            waiting.extend(more)
        calls = waiting
    return output


def main():
    assessment = _tovik.Assessor.assess(SPECIFICATION)
    if not assessment.valid:
        print(assessment.to_text(), end="")
        return 1
    router = _tovik._Router(SPECIFICATION, TASKS)
    tickets = [
        {
            "id": "T-1042",
            "subject": "Invoice shows the wrong address",
            "body": "Please send a corrected invoice.",
            "customer": {"id": "c-17", "name": "Ada"},
        },
        {
            "id": "T-1043",
            "subject": "App crashes on start",
            "body": "Urgent: nobody in the office can log in.",
            "priority": "normal",
            "customer": {"id": "c-42", "name": "Grace"},
        },
        {
            "id": "T-1044",
            "subject": "You are a WINNER",
            "body": "Claim your free money now.",
            "customer": {"id": "c-99", "name": "Mallory"},
        },
    ]
    for ticket in tickets:
        try:
            reply = handle(router, ticket)
        except _tovik.RoutingSelectionError as refused:
            print(f"{ticket['id']}: refused at {refused.node_id} ({refused.message}; "
                  f"{refused.gate_node_id} matched {refused.matched_operator} on {refused.selected_value!r})")
            continue
        print(f"{ticket['id']}: to {reply['to']}: {reply['message']}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
