"""The installed `tovik` command: streams, exit codes, read and write failures,
and main() reading sys.argv."""

import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import _tovik

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
VALID = EXAMPLES / "order_routing.json"
BROKEN = EXAMPLES / "broken_routing.json"

TOP_HELP = (
    "Work with Tovik routing specifications\n"
    "\n"
    "Usage: tovik <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  schema   Write the structural routing specification schema\n"
    "  assess   Assess one routing specification\n"
    "  diagram  Render one routing specification as a Markdown workflow graph\n"
    "  help     Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n"
)

MISSING_SPECIFICATION = (
    "error: the following required arguments were not provided:\n"
    "  <SPECIFICATION>\n"
    "\n"
    "Usage: tovik assess [OPTIONS] <SPECIFICATION>\n"
    "\n"
    "For more information, try '--help'.\n"
)

BROKEN_REPORT = (
    "GATE_OTHERWISE /nodes/1/cases: exactly one otherwise case is required\n"
    "GATE_OVERLAP /nodes/1/cases/1: case overlaps earlier case at index 0\n"
    "REFERENCE_MISSING /nodes/1/cases/2/target: node reference is missing or ambiguous\n"
    "RANDOM_WEIGHT /nodes/3/routes/0/weight: weight must be finite and positive\n"
    "RANDOM_TARGET /nodes/3/routes/1/target: randomised target is repeated\n"
    "SCHEMA_VALUE /nodes/4/mappings/0/type: unsupported mapping type\n"
    "MAPPING_TARGET /nodes/4/mappings/1/target: mapping target duplicates or overlaps an earlier target\n"
)


def tovik_command():
    beside = Path(sys.executable).with_name("tovik")
    if beside.exists():
        return str(beside)
    found = shutil.which("tovik")
    if found is None:
        pytest.skip("the tovik command is not installed")
    return found


def run(*args, **options):
    """Runs the installed command; bytes in, bytes out."""
    return subprocess.run([tovik_command(), *map(str, args)], capture_output=True, **options)


def run_python(code, **options):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, **options)


@pytest.mark.parametrize(
    "args, code, out, err",
    [
        (["--help"], 0, TOP_HELP, ""),
        (["help"], 0, TOP_HELP, ""),
        ([], 2, "", TOP_HELP),
        (["--"], 2, "", TOP_HELP),
        (["-V"], 0, "tovik 0.1.0\n", ""),
        (["assess"], 2, "", MISSING_SPECIFICATION),
        (
            ["asess"],
            2,
            "",
            "error: unrecognized subcommand 'asess'\n\n  tip: a similar subcommand exists: 'assess'\n\n"
            "Usage: tovik <COMMAND>\n\nFor more information, try '--help'.\n",
        ),
        (
            ["assess", VALID, "-f", "Text"],
            2,
            "",
            "error: invalid value 'Text' for '--format <FORMAT>'\n  [possible values: text, junit, github]\n\n"
            "  tip: a similar value exists: 'text'\n\nFor more information, try '--help'.\n",
        ),
        (
            # The top level has no --format and offers no subcommand's options instead.
            ["--format", "text", "assess", VALID],
            2,
            "",
            "error: unexpected argument '--format' found\n\nUsage: tovik <COMMAND>\n\n"
            "For more information, try '--help'.\n",
        ),
    ],
)
def test_parse_outcomes_reach_their_stream(args, code, out, err):
    result = run(*args)
    assert (result.returncode, result.stdout.decode(), result.stderr.decode()) == (code, out, err)


def test_schema_is_the_stored_text():
    result = run("schema")
    assert result.returncode == 0
    assert result.stdout == (ROOT / "core" / "assessment" / "structural_schema.json").read_bytes()
    assert len(result.stdout) == 7372 and result.stdout.endswith(b"\r\n")
    assert result.stderr == b""


@pytest.mark.parametrize(
    "args, code, out",
    [
        (["assess", VALID], 0, b"Tovik assessment valid\n"),
        (["assess", VALID, "--format", "github"], 0, b""),
        (["assess", BROKEN], 1, BROKEN_REPORT.encode()),
    ],
)
def test_assess(args, code, out):
    result = run(*args)
    assert (result.returncode, result.stdout, result.stderr) == (code, out, b"")


def test_assess_reports_end_with_a_line_feed():
    for form in ("junit", "github"):
        result = run("assess", BROKEN, "--format", form)
        assert result.returncode == 1
        assert result.stdout.endswith(b"\n") and not result.stdout.endswith(b"\n\n")
    junit = run("assess", BROKEN, "-f", "junit").stdout.decode()
    assert junit == _tovik.Assessor.assess(BROKEN.read_text()).to_junit_xml() + "\n"
    github = run("assess", BROKEN, "-f", "github").stdout.decode()
    assert github == _tovik.Assessor.assess(BROKEN.read_text()).to_github_annotations(str(BROKEN))


def test_diagram():
    drawn = run("diagram", VALID)
    assert drawn.returncode == 0
    assert drawn.stderr == b""
    assert drawn.stdout.startswith(b"# Tovik workflow graph\n\n```mermaid\nflowchart TD\n")
    assert drawn.stdout.endswith(b"\n")

    refused = run("diagram", BROKEN)
    assert (refused.returncode, refused.stdout, refused.stderr) == (1, b"", BROKEN_REPORT.encode())


def read_failure(path, error):
    return f"tovik: failed to read '{path}': {error}\n".encode()


@pytest.mark.parametrize("command", ["assess", "diagram"])
def test_read_failures(tmp_path, command):
    missing = tmp_path / "missing.json"
    bad = tmp_path / "bad.json"
    bad.write_bytes(b'{"entry": "\xff"}')
    cases = [
        (missing, f"{os.strerror(errno.ENOENT)} (os error {errno.ENOENT})"),
        (tmp_path, f"{os.strerror(errno.EISDIR)} (os error {errno.EISDIR})"),
        (bad, "stream did not contain valid UTF-8"),
    ]
    for path, error in cases:
        result = run(command, path)
        assert (result.returncode, result.stdout, result.stderr) == (2, b"", read_failure(path, error))


def test_byte_order_mark_stays_part_of_the_text(tmp_path):
    text = "\ufeff" + VALID.read_text()
    spec = tmp_path / "bom.json"
    spec.write_bytes(text.encode())
    expected = _tovik.Assessor.assess(text)
    result = run("assess", spec)
    assert result.stdout.decode() == expected.to_text()
    assert result.returncode == (0 if expected.valid else 1)


def test_large_file_is_read_whole(tmp_path):
    spec = tmp_path / "large.json"
    spec.write_bytes(b'"' + b"a" * (32 * 1024 * 1024) + b'"')
    result = run("assess", spec)
    assert (result.returncode, result.stdout) == (1, b"SCHEMA_TYPE /: specification must be an object\n")


def run_into_closed_pipe(*args):
    """Standard output is a pipe whose reading end is already closed."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        return subprocess.run([tovik_command(), *map(str, args)], stdout=write_end, stderr=subprocess.PIPE)
    finally:
        os.close(write_end)


@pytest.mark.parametrize(
    "args, code, err",
    [
        (["assess", BROKEN], 2, b"tovik: failed to write report\n"),
        (["schema"], 2, b"tovik: failed to write schema\n"),
        (["diagram", VALID], 2, b"tovik: failed to write diagram\n"),
        (["--help"], 0, b""),
        (["assess", VALID, "-f", "github"], 0, b""),
    ],
)
def test_closed_pipe(args, code, err):
    result = run_into_closed_pipe(*args)
    assert (result.returncode, result.stderr) == (code, err)


def test_no_standard_output_at_all():
    # Without any standard output the text is dropped, not a failure.
    result = subprocess.run([tovik_command(), "assess", str(BROKEN)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=lambda: os.close(1))
    assert (result.returncode, result.stderr) == (1, b"")


def interrupt_while_waiting(command, waits_in, stdout):
    """Starts the command, sends it SIGINT once the kernel shows it waiting in `waits_in` (its wait
    channel; where /proc does not tell, after a few seconds) and returns its code, stdout and stderr."""
    # SIGINT at its default even when the tests run where it is ignored (a background job).
    process = subprocess.Popen(list(map(str, command)), stdout=stdout, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        channel = Path(f"/proc/{process.pid}/wchan")
        for _ in range(100):
            try:
                if channel.read_text().endswith(waits_in):
                    break
            except OSError:
                pass
            time.sleep(0.05)
        assert process.poll() is None, process.stderr.read()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        return process.returncode, out, err
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()


# Ending as a Python program interrupted by Ctrl-C does: KeyboardInterrupt leaves main() and the
# interpreter ends itself with SIGINT.
def test_ctrl_c_stops_a_read_from_a_fifo_without_writer(tmp_path):
    fifo = tmp_path / "spec.json"
    os.mkfifo(fifo)
    code, _, err = interrupt_while_waiting([tovik_command(), "assess", fifo], "wait_for_partner", subprocess.DEVNULL)
    assert code == -signal.SIGINT
    assert err.endswith(b"KeyboardInterrupt\n")


def test_ctrl_c_stops_a_report_into_a_full_pipe(tmp_path):
    text = json.dumps({"entry": "a", "output": "a", "nodes": [{}] * 2000})
    assert len(_tovik.Assessor.assess(text).to_junit_xml()) > 4 * 65536
    spec = tmp_path / "big.json"
    spec.write_text(text)
    read_end, write_end = os.pipe()  # nobody reads it
    try:
        code, _, err = interrupt_while_waiting([tovik_command(), "assess", spec, "--format", "junit"], "pipe_write",
                                               write_end)
    finally:
        os.close(write_end)
        os.close(read_end)
    assert code == -signal.SIGINT
    assert err.endswith(b"KeyboardInterrupt\n")


def test_interrupted_main_gives_the_stream_locks_back(tmp_path):
    # Another thread's run takes both locks; were they still held, it would wait for ever.
    code = """
        import sys, threading, _tovik
        sys.argv = ["tovik", "assess", sys.argv[1]]
        try:
            _tovik.main()
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        sys.argv = ["tovik", "-V"]
        other = threading.Thread(target=_tovik.main)
        other.start()
        other.join()
        print("done", flush=True)
    """
    fifo = tmp_path / "spec.json"
    os.mkfifo(fifo)
    command = [sys.executable, "-c", textwrap.dedent(code), fifo]
    result = interrupt_while_waiting(command, "wait_for_partner", subprocess.PIPE)
    assert result == (0, b"interrupted\ntovik 0.1.0\ndone\n", b"")


MAIN_WITH_ARGV = """
    import sys, _tovik
    sys.argv = {argv}
    try:
        code = _tovik.main()
    except BaseException as error:
        print(type(error).__name__ + ": " + str(error), file=sys.stderr)
    else:
        print("exit", code, file=sys.stderr)
"""


@pytest.mark.parametrize(
    "argv, out, err",
    [
        ("('tovik', '-V')", "tovik 0.1.0\n", "exit 0\n"),
        ("['tovik', '--version']", "tovik 0.1.0\n", "exit 0\n"),
        ("[]", "", TOP_HELP + "exit 2\n"),
        ("'tovik'", "", None),
        ("None", "", "TypeError: 'None' is not an instance of 'Sequence'\n"),
        ("42", "", "TypeError: 'int' object is not an instance of 'Sequence'\n"),
        ("{'tovik': 1}", "", "TypeError: 'dict' object is not an instance of 'Sequence'\n"),
        ("['tovik', None]", "", "TypeError: 'None' is not an instance of 'str'\n"),
        ("['tovik', b'-V']", "", "TypeError: 'bytes' object is not an instance of 'str'\n"),
        ("['tovik', '\\udcff']", "", None),
    ],
)
def test_main_reads_sys_argv(argv, out, err):
    result = run_python(MAIN_WITH_ARGV.format(argv=argv))
    assert result.stdout.decode() == out
    if err is None:
        assert result.stderr.decode().startswith(("TypeError: ", "UnicodeEncodeError: "))
    else:
        assert result.stderr.decode() == err


def test_str_subclass_items_and_program_name():
    result = run_python(
        """
        import sys, _tovik
        class Word(str):
            pass
        sys.argv = [Word('/opt/tools/route-cli'), Word('--help')]
        sys.exit(_tovik.main())
        """
    )
    assert result.returncode == 0
    assert "\nUsage: route-cli <COMMAND>\n" in result.stdout.decode()


def test_sys_stdout_redirection_is_not_captured():
    result = run_python(
        """
        import io, sys, _tovik
        buffer = io.StringIO()
        sys.stdout = buffer
        sys.argv = ['tovik', '-V']
        first = _tovik.main()
        second = _tovik.main()
        sys.stdout = sys.__stdout__
        print(repr(buffer.getvalue()), first, second)
        """
    )
    assert result.stdout.decode() == "tovik 0.1.0\ntovik 0.1.0\n'' 0 0\n"
