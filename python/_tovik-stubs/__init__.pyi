"""Type stubs for the native module _tovik."""

from collections.abc import Callable
from typing import Any, NoReturn, Protocol, SupportsIndex, final

__all__ = [
    "main",
    "Assessor",
    "Assessment",
    "Issue",
    "_Router",
    "Execution",
    "TovikError",
    "ConfigurationError",
    "MappingError",
    "TaskResultError",
    "RoutingSelectionError",
]

# A specification: a JSON object as a dict, or its JSON text. Anything else is not raised but
# reported as an issue of the assessment.
_Specification = str | dict[str, Any]

# What the router looks task names up in: a dict, or any object with item access by str.
class _Tasks(Protocol):
    def __getitem__(self, name: str, /) -> Callable[..., Any]: ...

# One task call handed to the caller: (ticket, the bound task, its input object).
_TaskCall = tuple[int, Callable[..., Any], dict[str, Any]]

# What start() and resume() return: the task calls made now, and the run's output once reached.
_Progress = tuple[list[_TaskCall], dict[str, Any] | None]

# Assessor, Assessment, Issue and Execution are made only by the module: calling the class raises
# TypeError, and the parameter no value can fill makes a type checker refuse the call as well.

def main() -> int:
    """Runs the tovik command line on sys.argv and returns its exit code."""

@final
class Assessor:
    def __new__(cls, _made_by_the_module_only: NoReturn, /) -> Assessor: ...
    @staticmethod
    def assess(specification: _Specification) -> Assessment: ...
    @staticmethod
    def schema() -> dict[str, Any]: ...

@final
class Assessment:
    def __new__(cls, _made_by_the_module_only: NoReturn, /) -> Assessment: ...
    @property
    def valid(self) -> bool: ...
    @property
    def issues(self) -> tuple[Issue, ...]: ...
    def to_text(self) -> str: ...
    def to_junit_xml(self) -> str: ...
    def to_github_annotations(self, source: str | None = None) -> str: ...

@final
class Issue:
    def __new__(cls, _made_by_the_module_only: NoReturn, /) -> Issue: ...
    @property
    def code(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def path(self) -> str: ...

@final
class _Router:
    def __new__(cls, specification: _Specification, tasks: _Tasks, *, seed: int | None = None) -> _Router: ...
    def new_run(self, payload: dict[str, Any]) -> Execution: ...

@final
class Execution:
    def __new__(cls, _made_by_the_module_only: NoReturn, /) -> Execution: ...
    def start(self) -> _Progress: ...
    # `result` is whatever the task returned: anything but a JSON object raises TaskResultError.
    def resume(self, ticket: SupportsIndex, result: object) -> _Progress: ...
    def reject(self, ticket: SupportsIndex, invalid_value: object, reason: str) -> NoReturn: ...

class TovikError(Exception): ...

class ConfigurationError(TovikError):
    assessment: Assessment

class MappingError(TovikError):
    node_id: str
    target: str
    source: str | None
    expected_type: str
    reason: str

class TaskResultError(TovikError):
    node_id: str
    task_name: str
    reason: str
    invalid_value: object

class RoutingSelectionError(TovikError):
    code: str
    node_id: str
    message: str
    gate_node_id: str | None
    selected_path: str | None
    value_found: bool | None
    selected_value: Any
    matched_operator: str | None
