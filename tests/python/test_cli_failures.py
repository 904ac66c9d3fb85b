"""The command line's edges: every failure ends with one line on standard error that names the
file or option and the fix, with exit 2 for bad input, 1 for an evaluation error and 130 for
Ctrl-C, and never a traceback."""

import io
import os
import signal
import subprocess
import sys
import time
import tracemalloc
import zipfile
from pathlib import Path

import numpy as np
import pytest

import vorelm
from vorelm import cli, data_files

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PARAMS = EXAMPLES / "demo_params.json"
DATA = EXAMPLES / "demo_data.npz"
RANGE = ["--from", "2023-12-31T22:00", "--to", "2024-01-03", "--every", "5h"]
SPOT = "@pool.dex_spot"


def run(*argv):
    out, err = io.StringIO(), io.StringIO()
    code = cli.main(list(argv), out=out, err=err)
    return code, out.getvalue(), err.getvalue()


def run_tool(cwd, *argv, **options):
    env = {k: v for k, v in os.environ.items() if k != "VORELM_LOG"}
    options = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **options}
    return subprocess.run([sys.executable, "-m", "vorelm", *argv], text=True, timeout=120, env=env, cwd=cwd,
                          **options)


def one_line(err):
    assert err.endswith("\n") and err.count("\n") == 1, err
    assert "Traceback" not in err
    return err


@pytest.fixture(autouse=True)
def _in_tmp_path(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


# -- inputs and options ---------------------------------------------------------------------------


@pytest.mark.parametrize("content", ["{}", "[]", "null", "1", '"text"'])
def test_parameters_files_of_the_wrong_shape(tmp_path, content):
    path = tmp_path / "params.json"
    path.write_text(content)
    code, out, err = run("check", str(path), "1")
    assert (code, out) == (2, "")
    assert one_line(err).startswith(f"error: invalid parameters file {path}: ")


@pytest.mark.parametrize("step", ["200000000w", "99999999999999999999w", "9999999999999999d"])
def test_steps_longer_than_any_range_are_refused(step, capsys):
    with pytest.raises(SystemExit) as exited:
        cli.main(["eval", str(PARAMS), str(DATA), SPOT, "--from", "2024-01-01", "--to", "2024-01-02", "--every", step])
    assert exited.value.code == 2
    err = capsys.readouterr().err
    assert "Traceback" not in err
    assert err.splitlines()[-1].endswith(f"invalid step '{step}': longer than any range of dates; give at most 999999999d")


def test_times_that_leave_the_calendar_in_utc_are_refused(capsys):
    with pytest.raises(SystemExit) as exited:
        cli.main(["eval", str(PARAMS), str(DATA), SPOT, "--at", "9999-12-31T23:00:00-05:00"])
    assert exited.value.code == 2
    assert "outside the years 1 to 9999 in UTC" in capsys.readouterr().err.splitlines()[-1]


@pytest.mark.parametrize(
    "argv, message",
    [
        (["eval", SPOT, "--at", "2024-01-08", "--plot", "x.png"], "--plot applies to a range"),
        (["eval", SPOT, "--at", "2024-01-08", "--when", "1 = 1"], "--when applies to a range"),
        (["eval", SPOT, "--at", "2024-01-08", "--csv"], "--csv applies to a range"),
        (["eval", SPOT, *RANGE, "--when", "1 = 1"], "--when shades a chart: add --plot FILE, or drop --when"),
        (["plot", "1 = 1", "-c", *RANGE, "--when", "1 = 1", "-o", "x.png"], "with --condition TEXT itself is shaded"),
    ],
)
def test_options_that_would_be_ignored_are_refused(tmp_path, argv, message):
    code, out, err = run(argv[0], str(PARAMS), str(DATA), *argv[1:])
    assert (code, out) == (2, "")
    assert message in one_line(err)
    assert not (tmp_path / "x.png").exists()


def test_a_default_command_takes_the_demonstrations_options(tmp_path):
    done = run_tool(tmp_path, "--chart", "mine.png")
    assert done.returncode == 0, done.stderr
    assert "date" in done.stdout
    if (tmp_path / "mine.png").exists():
        assert done.stdout.endswith(f"to {Path('mine.png')}\n")
    else:
        assert "no chart: " in done.stdout


def test_one_time_prints_the_same_form_as_several():
    code, out, _ = run("eval", str(PARAMS), str(DATA), "1 + 1", "--at", "2024-01-08")
    assert (code, out) == (0, "2024-01-08T00:00:00+00:00\t2\n")


@pytest.mark.parametrize(
    "text, windows",
    [
        (f"mean of {SPOT} between t=t-days(7) and t", ["between t=t-days(7) and t"]),
        (f"mean of {SPOT} between t=t-1/365 and last_update", ["between t=t-days(1) and last_update"]),
        (f"max of {SPOT} between t=0.5 and t=t-weeks(2)", ["between t=0.5 and t=t-weeks(2)"]),
        (f"max of {SPOT} between t=t-hours(3) and t=t-minutes(5)", ["between t=t-hours(3) and t=t-minutes(5)"]),
    ],
)
def test_check_names_windows_in_the_texts_own_words(text, windows):
    code, out, _ = run("check", str(PARAMS), text)
    assert code == 0
    assert out.split("time ranges:\n")[1].splitlines() == [f"  {w}" for w in windows]
    for window in windows:  # each printed window is the language's own, and compiles back to itself
        code, again, _ = run("check", str(PARAMS), f"mean of {SPOT} {window}")
        assert (code, again.split("time ranges:\n")[1]) == (0, f"  {window}\n")


# -- data files -----------------------------------------------------------------------------------


T = np.array([1_704_067_200, 1_704_153_600, 1_704_240_000], dtype=np.uint32)


def npy_bytes(array, shape=None):
    """An .npy file of `array`, its header claiming `shape` when given."""
    buffer = io.BytesIO()
    if shape is None:
        np.save(buffer, array)
    else:
        header = {"descr": np.lib.format.dtype_to_descr(array.dtype), "fortran_order": False, "shape": shape}
        np.lib.format.write_array_header_1_0(buffer, header)
        buffer.write(array.tobytes())
    return buffer.getvalue()


def write_archive(path, members, compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path, "w", compression) as archive:
        for name, raw in members.items():
            archive.writestr(name + ".npy", raw)
    return path


def series_members(key, times=T, values=None):
    values = np.arange(len(times), dtype=np.int64) if values is None else values
    return {f"{key}/times": npy_bytes(times), f"{key}/values": npy_bytes(values),
            f"{key}/decimals": npy_bytes(np.array(2))}


def test_an_array_larger_than_its_archive_is_refused_before_it_is_allocated(tmp_path):
    # 8 GiB declared in a header, 24 bytes stored: nothing of that size may be allocated.
    members = series_members("pool.dex_spot")
    members["pool.dex_spot/values"] = npy_bytes(np.arange(3, dtype=np.int64), shape=(2**30,))
    path = write_archive(tmp_path / "lying.npz", members)
    tracemalloc.start()
    try:
        code, out, err = run("eval", str(PARAMS), str(path), SPOT, "--at", "2024-01-08")
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert (code, out) == (2, "")
    assert "'pool.dex_spot/values': its header declares 8589934592 bytes of data, the archive holds 24" in one_line(err)
    assert peak < 50_000_000


def test_a_compressed_size_no_compression_gives_is_refused(tmp_path):
    path = write_archive(tmp_path / "data.npz", series_members("pool.dex_spot"), zipfile.ZIP_DEFLATED)
    raw = bytearray(path.read_bytes())
    name = b"pool.dex_spot/values.npy"
    entry = raw.find(b"PK\x01\x02")  # the central directory's entries
    while raw[entry + 46 : entry + 46 + len(name)] != name:
        entry = raw.find(b"PK\x01\x02", entry + 4)
    raw[entry + 24 : entry + 28] = (2**30).to_bytes(4, "little")  # its uncompressed size: 1 GiB
    path.write_bytes(bytes(raw))
    code, out, err = run("eval", str(PARAMS), str(path), SPOT, "--at", "2024-01-08")
    assert (code, out) == (2, "")
    assert "which no compression gives; the file is damaged" in one_line(err)


def test_only_the_fields_a_text_reads_are_read(tmp_path):
    members = series_members("pool.dex_spot")
    members["elsewhere/values"] = b"not an array at all"
    members["elsewhere/times"] = npy_bytes(T)
    members["elsewhere/decimals"] = npy_bytes(np.array(0))
    path = write_archive(tmp_path / "data.npz", members)
    assert run("eval", str(PARAMS), str(path), SPOT, "--at", "2024-01-08") == (0, "2024-01-08T00:00:00+00:00\t0.02\n", "")
    code, _, err = run("eval", str(PARAMS), str(path), "1", "--at", "2024-01-08", "--no-cut")
    assert code == 0, err
    assert set(data_files.load_data(path, keys=[SPOT[1:]])) == {"pool.dex_spot"}
    code, out, err = run("eval", str(PARAMS), str(path), "mean of elsewhere.x between t=0 and t", "--at", "2024-01-08")
    assert code in (1, 2) and out == ""


@pytest.mark.parametrize("flags", [[], ["--no-cut"]])
def test_times_and_values_of_different_lengths_are_refused_at_load(tmp_path, flags):
    members = series_members("pool.dex_spot", values=np.arange(2, dtype=np.int64))
    path = write_archive(tmp_path / "data.npz", members)
    # --at cuts both arrays to the points up to the time: the lengths must be checked before.
    code, out, err = run("eval", str(PARAMS), str(path), SPOT, "--at", "2024-01-01T12:00", *flags)
    assert (code, out) == (2, "")
    assert one_line(err) == ("error: field 'pool.dex_spot': pool.dex_spot/times holds 3 times and "
                             "pool.dex_spot/values 2 values; give one value per time\n")


# -- outputs --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "target, message",
    [
        ("folder", "is a folder; give a file name, e.g. "),
        ("missing/chart.png", "the folder missing does not exist; create it or choose another"),
        ("/proc/chart.png", "/proc/chart.png: "),
        ("full.png", "full.png: cannot write: No space left on device; choose another file"),
    ],
)
def test_charts_that_cannot_be_written_say_so_in_one_line(tmp_path, target, message):
    pytest.importorskip("matplotlib")
    (tmp_path / "folder").mkdir()
    (tmp_path / "full.png").symlink_to("/dev/full")  # a disk with no room left
    code, out, err = run("plot", str(PARAMS), str(DATA), SPOT, *RANGE, "-o", target)
    assert (code, out) == (2, "")
    assert one_line(err).startswith(f"error: -o {target}")
    assert message in err


def test_a_full_standard_output_is_one_line(tmp_path):
    with open("/dev/full", "w") as full:
        done = run_tool(tmp_path, "eval", str(PARAMS), str(DATA), SPOT, *RANGE, stdout=full)
    assert done.returncode == 2
    assert one_line(done.stderr) == ("error: cannot write to standard output: No space left on device; "
                                     "send it to a file or a disk with room\n")


def test_ctrl_c_during_a_long_range_is_one_line_and_130(tmp_path):
    tool = subprocess.Popen(
        [sys.executable, "-m", "vorelm", "eval", str(PARAMS), str(DATA), SPOT, "--from", "2024-01-01",
         "--to", "2099-01-01", "--every", "1s", "--csv"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp_path,
    )
    assert tool.stdout.readline() == f"time,{SPOT}\n"
    tool.stdout.readline()  # rows are written while the range is still being computed
    time.sleep(0.2)
    tool.send_signal(signal.SIGINT)
    _, err = tool.communicate(timeout=60)
    assert (tool.returncode, err) == (130, "interrupted\n")


def test_an_unexpected_failure_is_one_line_unless_debugging(monkeypatch):
    def broken(*args):
        raise ZeroDivisionError("a bug")

    monkeypatch.setattr(cli, "run_check", broken)
    code, out, err = run("check", str(PARAMS), "1")
    assert (code, out) == (1, "")
    assert one_line(err) == "error: unexpected ZeroDivisionError: a bug (run again with --debug for the traceback)\n"
    with pytest.raises(ZeroDivisionError):
        run("check", str(PARAMS), "1", "--debug")
    with pytest.raises(ZeroDivisionError):
        run("--debug", "check", str(PARAMS), "1")


# -- long ranges ----------------------------------------------------------------------------------


@pytest.mark.parametrize("form", [["--csv"], []])
def test_ranges_written_in_chunks_equal_the_whole(monkeypatch, form):
    whole = run("eval", str(PARAMS), str(DATA), SPOT, *RANGE, *form)
    monkeypatch.setattr(cli, "RANGE_CHUNK", 3)
    assert run("eval", str(PARAMS), str(DATA), SPOT, *RANGE, *form) == whole
    assert whole[0] == 0 and len(whole[1].splitlines()) == 11 + (1 if form else 2)


def test_a_failure_in_a_later_chunk_names_its_index_in_the_range():
    error = vorelm.MissingDataError("Undefined key 'x'")
    error.add_note("while replaying at instant 2024-01-01T02:00:00Z (index 2)")
    assert cli._replay_error(error, 8) == ("error: MissingDataError: Undefined key 'x' "
                                           "(while replaying at instant 2024-01-01T02:00:00Z (index 10))")


def test_examples_say_which_extra_to_install():
    program = (
        "import sys, runpy\n"
        "sys.modules['dask'] = sys.modules['dask.distributed'] = None\n"
        f"sys.argv = ['parallel_runs.py', '--dask', '--runs', '1']\n"
        f"runpy.run_path({str(EXAMPLES / 'parallel_runs.py')!r}, run_name='__main__')\n"
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert one_line(done.stderr) == "--dask needs dask.distributed: pip install 'vorelm[distributed]'\n"
