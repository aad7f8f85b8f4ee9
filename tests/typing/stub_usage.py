"""Checked by mypy against the installed stubs, never run: `--warn-unused-ignores` turns every
refusal below that mypy stops making into an error, and the accepted calls must check clean."""

import _tovik

assessment: _tovik.Assessment = _tovik.Assessor.assess({"entry": "a"})
issues: tuple[_tovik.Issue, ...] = assessment.issues
router = _tovik._Router('{"entry": "a"}', {"t": len}, seed=7)
execution: _tovik.Execution = router.new_run({})

# The classes the module makes itself cannot be called.
_tovik.Assessor()  # type: ignore[call-arg]
_tovik.Assessment()  # type: ignore[call-arg]
_tovik.Issue()  # type: ignore[call-arg]
_tovik.Execution()  # type: ignore[call-arg]
_tovik._Router()  # type: ignore[call-arg]
