import importlib
import inspect
import re
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import vorelm

PUBLIC_NAMES = [
    "Condition",
    "Expression",
    "Parameters",
    "SealedParameters",
    "Series",
    "Column",
    "MissingDataError",
    "InvalidDatatypeError",
    "MismatchDataSizeError",
    "EmptyTimeseriesError",
    "full_version",
    "table_entries",
]


def test_public_names_and_docstring():
    assert vorelm.__all__ == PUBLIC_NAMES
    assert vorelm._vorelm.__all__ == PUBLIC_NAMES
    assert vorelm.__doc__ == ""
    assert vorelm._vorelm.__doc__ == ""
    for name in PUBLIC_NAMES:
        assert getattr(vorelm, name) is getattr(vorelm._vorelm, name)


@pytest.mark.parametrize(
    "name, signature",
    [
        ("Condition", "(self, /, input, parameters)"),
        ("Expression", "(self, /, input, parameters)"),
        ("Parameters", "(start_date)"),
        ("SealedParameters", "()"),
    ],
)
def test_class_identity(name, signature):
    cls = getattr(vorelm, name)
    assert cls.__module__ == "vorelm"
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    assert repr(cls) == f"<class 'vorelm.{name}'>"
    assert cls.__doc__ == ""
    assert cls.__text_signature__ == signature
    assert str(inspect.signature(cls)) == signature


@pytest.mark.parametrize(
    "name, doc",
    [
        ("MissingDataError", "A required field is missing during the evaluation."),
        ("InvalidDatatypeError", "The required field has been found but does not match the expected type."),
        ("MismatchDataSizeError", "The sizes of the timestamps and values arrays do not match."),
        ("EmptyTimeseriesError", "The timeseries is empty."),
    ],
)
def test_exception_types(name, doc):
    exc = getattr(vorelm, name)
    assert exc.__bases__ == (Exception,)
    assert exc.__module__ == "vorelm"
    assert exc.__qualname__ == name
    assert f"{exc.__module__}.{exc.__qualname__}" == f"vorelm.{name}"
    assert exc.__doc__ == doc
    with pytest.raises(exc) as caught:
        raise exc("field x")
    assert caught.value.args == ("field x",)


def test_exception_types_are_distinct():
    types = [getattr(vorelm, name) for name in PUBLIC_NAMES[4:8]]
    assert len(set(types)) == 4
    for exc in types:
        for other in types:
            assert issubclass(exc, other) == (exc is other)


LABELS = [
    "Package semver:     ",
    "Build timestamp:    ",
    "Commit timestamp:   ",
    "Commit branch:      ",
    "Commit SHA:         ",
    "Commit description: ",
    None,  # compiler line
    "Target:             ",
    "Profile:            ",
    "Features:           ",
]
TIMESTAMP = r"-?\d{4,}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z"


def test_full_version_layout():
    text = vorelm.full_version()
    lines = text.split("\n")
    assert len(lines) == 11
    assert lines[0] == "-" * 61
    for line, label in zip(lines[1:], LABELS):
        if label is not None:
            assert line.startswith(label), line
        assert len(line) > 20 and line[19] == " " and line[20] != " ", line
    values = [line[20:] for line in lines[1:]]
    semver, build, commit, branch, sha, description, compiler, target, profile, features = values

    match = re.fullmatch(r"v(\d+\.\d+\.\d+) \[(release|development)\]", semver)
    assert match, semver
    expected_word = "release" if description == f"vorelm_core-v{match.group(1)}" else "development"
    assert match.group(2) == expected_word
    assert re.fullmatch(TIMESTAMP, build), build
    assert re.fullmatch(TIMESTAMP, commit), commit
    assert branch
    assert re.fullmatch(r"[0-9a-f]{40}", sha), sha
    assert re.fullmatch(r"\S+ version:\s*", lines[7][:20]), lines[7]
    assert re.fullmatch(r"\S+ \[\w+\]", compiler), compiler
    assert target and " " not in target
    assert profile in ("release", "debug")
    assert features


def test_full_version_function_surface():
    assert vorelm.full_version.__text_signature__ == "()"
    assert vorelm.full_version.__doc__ is None
    assert vorelm.full_version() == vorelm.full_version()


def test_version_command_prints_full_version(tmp_path):
    # Run outside the source tree so that the installed package is the one imported.
    result = subprocess.run([sys.executable, "-m", "vorelm", "version"], capture_output=True, text=True,
                            timeout=60, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == vorelm.full_version() + "\n"


def test_one_version_everywhere(tmp_path):
    # pyproject.toml holds the only copy; the build, the report and the tool all read it.
    pyproject = tomllib.loads((Path(__file__).resolve().parents[2] / "pyproject.toml").read_text())
    version = pyproject["project"]["version"]
    assert vorelm.__version__ == version
    assert vorelm.full_version().splitlines()[1].split()[-2] == f"v{version}"
    result = subprocess.run([sys.executable, "-m", "vorelm", "--version"], capture_output=True, text=True,
                            timeout=60, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (0, f"vorelm {version}\n")


def test_second_initialisation_returns_same_module():
    first = vorelm._vorelm
    del sys.modules["vorelm._vorelm"]
    try:
        again = importlib.import_module("vorelm._vorelm")
    finally:
        sys.modules["vorelm._vorelm"] = first
    assert again is first
    assert again.Expression is vorelm.Expression


@pytest.mark.parametrize("isolated", [False, True])
def test_sub_interpreter_is_refused(isolated):
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create(isolated=isolated)
    try:
        with pytest.raises(interpreters.RunFailedError) as caught:
            interpreters.run_string(interp, "import vorelm")
    finally:
        interpreters.destroy(interp)
    assert "ImportError" in str(caught.value)
    assert "interpreters" in str(caught.value)


IMPORT = "import vorelm"
REIMPORT = "import sys, importlib, vorelm; del sys.modules['vorelm._vorelm']; importlib.import_module('vorelm._vorelm')"
INIT_RECORD = re.compile(
    r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG vorelm: module initialised version=\d+\.\d+\.\d+"
)


@pytest.mark.parametrize(
    "code, filter, stderr",
    [
        (IMPORT, None, ""),
        (IMPORT, "", ""),
        (IMPORT, "a=b=c", "Ignoring `VORELM_LOG=a=b=c`: too many '=' in filter directive, expected 0 or 1\n"),
        # one bad directive drops the valid ones too
        (IMPORT, "debug,x==y", "Ignoring `VORELM_LOG=debug,x==y`: too many '=' in filter directive, expected 0 or 1\n"),
        (IMPORT, "debug,=info", "Ignoring `VORELM_LOG=debug,=info`: string must not be empty\n"),
        (IMPORT, b"debug\xff", "Ignoring `VORELM_LOG`: the value is not valid UTF-8\n"),
        (IMPORT, "vorelm_core=trace", ""),
        (IMPORT, "info", ""),
        (REIMPORT, "a=b=c", "Ignoring `VORELM_LOG=a=b=c`: too many '=' in filter directive, expected 0 or 1\n"),
    ],
)
def test_logging_filter_without_records(run_python, code, filter, stderr):
    result = run_python(code, {"VORELM_LOG": filter, "NO_COLOR": "1"})
    assert result.returncode == 0, result.stderr
    assert result.stderr.decode() == stderr
    assert result.stdout == b""


@pytest.mark.parametrize("code", [IMPORT, REIMPORT])
@pytest.mark.parametrize("filter", ["debug", "vorelm=debug", "off,vorelm=trace", ",,debug,,"])
def test_logging_writes_one_line_per_record(run_python, code, filter):
    result = run_python(code, {"VORELM_LOG": filter, "NO_COLOR": "1"})
    assert result.returncode == 0, result.stderr
    assert result.stderr == b""
    lines = result.stdout.decode().splitlines()
    assert len(lines) == 1, lines
    assert INIT_RECORD.fullmatch(lines[0]), lines[0]


@pytest.mark.parametrize(
    "no_color, coloured",
    [(None, True), ("", True), ("1", False), ("yes", False), (b"\xff", True)],
)
def test_logging_colour_switch(run_python, no_color, coloured):
    result = run_python(IMPORT, {"VORELM_LOG": "debug", "NO_COLOR": no_color})
    assert result.returncode == 0, result.stderr
    out = result.stdout.decode()
    assert ("\x1b[" in out) == coloured
    plain = re.sub(r"\x1b\[[0-9;]*m", "", out).rstrip("\n")
    assert INIT_RECORD.fullmatch(plain), plain


# Fails each allocation in turn of calls that fill process-wide caches on first use (the
# display tree's keys, the bounds of integers past 64 bits): a call that meets a failure
# raises MemoryError, and the next call without one must succeed, not find an empty cache.
CACHE_RETRY = """
import datetime, _testcapi, numpy as np, vorelm
start = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
parameters = vorelm.Parameters(start)
parameters.add_agents(["alice"])
sealed = parameters.seal()
compiled = vorelm.Expression("max of alice.all.pnl between t=0 and t", sealed)
times = np.array([int(start.timestamp())], dtype=np.uint32)
data = {"alice.all.pnl": (times, np.array([2**70], dtype=object), 0)}

def calls():
    assert vorelm.Expression.get_syntax_tree("1 + 2", sealed)["args"]
    assert compiled.eval(sealed, data, None, start) > 2**69

for failing in range(300):
    _testcapi.set_nomemory(failing, failing + 1)
    try:
        calls()
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
    calls()
print("ok")
"""


def test_failed_cache_creation_is_retried(run_python):
    result = run_python(CACHE_RETRY)
    assert result.stdout.decode().strip() == "ok", result.stderr.decode()
