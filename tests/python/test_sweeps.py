"""Sweeps: metrics over many runs on every backend, streamed to files, with failures,
resume and Ctrl-C."""

import datetime
import decimal
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import vorelm
from vorelm.data_files import InputError, save_data
from vorelm.metric_set import compile_text
from vorelm.sweep_output import read_table

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
HOURS = 72

METRICS = {
    "spot": "@pool.dex_spot",
    "mean_1d": "mean of @pool.dex_spot between t=t-days(1) and t",
    "max_1d": "max of @pool.dex_spot between t=t-days(1) and t",
    "low": "@pool.dex_spot < 3000",
}


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def make_run(seed, hours=HOURS):
    rng = np.random.default_rng(seed)
    t0 = int(START.timestamp())
    times = np.arange(t0, t0 + hours * 3600, 3600, dtype=np.uint32)
    spot = 3000 * np.exp(np.cumsum(rng.normal(0, 0.01, hours)))
    return {"pool.dex_spot": (times, np.round(spot * 100).astype(np.int64), 2)}


RUNS = {f"run{seed}": make_run(seed) for seed in range(6)}


class ExitWhenUnpickled:
    """Data whose arrival kills the worker process that receives it."""

    def __reduce__(self):
        return (os._exit, (17,))


def as_lists(columns):
    return {name: [None if isinstance(v, float) and np.isnan(v) else v for v in column.tolist()]
            for name, column in columns.items()}


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("at, output", [("last", "decimal"), ("steps", "float"), ("steps", "decimal")])
def test_every_backend_gives_the_table_of_the_separate_calls(sealed, dask_client, at, output):
    tables = {
        name: as_lists(vorelm.sweep(sealed, METRICS, RUNS, at=at, output=output, backend=backend, workers=2).columns)
        for name, backend in [("local", "local"), ("processes", "processes"), ("dask", dask_client)]
    }
    assert tables["processes"] == tables["local"]
    assert tables["dask"] == tables["local"]
    table = tables["local"]
    assert table["error"] == [None] * len(table["run"])
    # Each run's rows are the replays of each metric at its instants, run after run.
    expected_runs, expected = [], {name: [] for name in METRICS}
    for run, data in RUNS.items():
        times = data["pool.dex_spot"][0]
        instants = times[-1:] if at == "last" else times
        expected_runs += [run] * len(instants)
        for name, text in METRICS.items():
            compiled = compile_text(text, sealed)
            if isinstance(compiled, vorelm.Condition):
                expected[name] += compiled.replay(sealed, data, None, instants).tolist()
            else:
                expected[name] += list(compiled.replay(sealed, data, None, instants, output=output))
    assert table["run"] == expected_runs
    for name in METRICS:
        assert table[name] == [None if isinstance(v, float) and np.isnan(v) else v for v in expected[name]]


def test_last_instant_is_what_eval_gives(sealed):
    table = vorelm.sweep(sealed, METRICS, RUNS, backend="local").columns
    for i, (run, data) in enumerate(RUNS.items()):
        last = datetime.datetime.fromtimestamp(int(data["pool.dex_spot"][0][-1]), UTC)
        assert table["time"][i] == np.datetime64(int(last.timestamp()), "s")
        assert table["mean_1d"][i] == vorelm.Expression(METRICS["mean_1d"], sealed).eval(sealed, data, None, last)
        assert table["low"][i] == vorelm.Condition(METRICS["low"], sealed).eval(sealed, data, None, last)


def test_instants_every_step_and_given(sealed):
    data = {"a": make_run(1)}
    every = vorelm.sweep(sealed, {"spot": "@pool.dex_spot"}, data, at=datetime.timedelta(hours=6), backend="local")
    assert len(every.columns["time"]) == HOURS // 6
    moments = [START + datetime.timedelta(hours=h) for h in (0, 10, 20)]
    given = vorelm.sweep(sealed, {"spot": "@pool.dex_spot"}, data, at=moments, backend="local")
    assert given.columns["time"].tolist() == [m.replace(tzinfo=None) for m in moments]


@pytest.mark.parametrize("at, message", [
    ("first", "at must be 'last', 'steps', a timedelta or a sequence of datetimes, not 'first'"),
    (datetime.timedelta(milliseconds=1500), "at: a step must be a whole number of seconds"),
    ([datetime.datetime(2024, 1, 1)], "at: instants must be aware datetimes"),
    ([datetime.datetime(1969, 1, 1, tzinfo=UTC)], "at: instants must lie from 1970-01-01 to 2106-02-07"),
])
def test_bad_instants_are_refused_before_the_sweep(sealed, at, message):
    with pytest.raises(InputError, match=message.replace("(", r"\(").replace(")", r"\)")):
        vorelm.sweep(sealed, METRICS, RUNS, at=at, backend="local")


def test_runs_from_files_folders_and_tables(sealed, tmp_path):
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    from_dicts = vorelm.sweep(sealed, METRICS, RUNS, at="steps", backend="local").columns
    folder = tmp_path / "runs"
    folder.mkdir()
    rows = []
    for i, (run, data) in enumerate(RUNS.items()):
        times, values, decimals = data["pool.dex_spot"]
        prices = [decimal.Decimal(int(v)).scaleb(-decimals) for v in values]
        table = pa.table({"time": pa.array(times.astype("datetime64[s]")),
                          "pool.dex_spot": pa.array(prices, pa.decimal128(18, decimals))})
        if i % 2:
            pq.write_table(table, folder / f"{run}.parquet")
        else:
            save_data(folder / f"{run}.npz", data)
        rows.append(table.append_column("run", pa.array([run] * len(times))))
    from_folder = vorelm.sweep(sealed, METRICS, folder, at="steps", backend="processes", workers=2).columns
    assert as_lists(from_folder) == as_lists(from_dicts)
    one_table = pa.concat_tables(rows)
    from_table = vorelm.sweep(sealed, METRICS, one_table, run_column="run", at="steps", backend="local").columns
    assert as_lists(from_table) == as_lists(from_dicts)


def test_per_run_parameters_compile_the_texts_for_each(sealed):
    other = vorelm.Parameters(START + datetime.timedelta(days=1))
    other.add_common(["ETH", "USDC"])
    other.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    per_run = {"run0": sealed, "run1": other.seal()}
    runs = {name: RUNS[name] for name in per_run}
    result = vorelm.sweep(per_run, {"years": "current_time", "spot": "@pool.dex_spot"}, runs, backend="processes", workers=2)
    years = result.columns["years"]
    assert years[1] < years[0]  # the second run's parameters start a day later
    assert not result.failed


@pytest.mark.parametrize("backend", ["local", "processes"])
def test_a_bad_run_is_recorded_and_the_sweep_goes_on(sealed, backend):
    elsewhere = {"pool.elsewhere": RUNS["run0"]["pool.dex_spot"]}
    shape = {**elsewhere, "pool.dex_spot": [1, 2]}
    runs = {"run0": RUNS["run0"], "missing": elsewhere, "shape": shape, "run1": RUNS["run1"]}
    result = vorelm.sweep(sealed, METRICS, runs, backend=backend, workers=2)
    assert result.done == 2
    assert result.failed["missing"] == (
        "MissingDataError: Undefined key 'pool.dex_spot'\nwhile replaying at instant 2024-01-03T23:00:00Z (index 0)"
    )
    assert result.failed["shape"].startswith("InvalidDatatypeError: Cannot extract")
    columns = result.columns
    assert columns["run"].tolist() == ["run0", "missing", "shape", "run1"]
    assert columns["error"][1] == result.failed["missing"]
    assert columns["mean_1d"][1] is None and columns["mean_1d"][0] is not None


@pytest.mark.parametrize("suffix", [".parquet", ".csv"])
def test_stop_at_the_first_failure_keeps_what_was_written(sealed, tmp_path, suffix):
    if suffix == ".parquet":
        pytest.importorskip("pyarrow")
    out = tmp_path / f"results{suffix}"
    runs = {"run0": RUNS["run0"], "bad": {}, "run1": RUNS["run1"]}
    with pytest.raises(vorelm.SweepError, match="run 'bad' failed: InputError: the run has no series") as caught:
        vorelm.sweep(sealed, METRICS, runs, out=out, on_error="stop", backend="local")
    assert caught.value.result.done == 1
    assert read_table(out)["run"] == ["run0", "bad"]
    assert not (tmp_path / f"results{suffix}.partial").exists()


def test_a_killed_worker_is_retried_alone_then_recorded(sealed):
    runs = dict(RUNS)
    runs["killer"] = {"pool.dex_spot": ExitWhenUnpickled()}
    result = vorelm.sweep(sealed, METRICS, runs, backend="processes", workers=2)
    assert result.done == len(RUNS)
    assert set(result.failed) == {"killer"}
    assert result.failed["killer"].startswith("the worker process evaluating this run died twice: BrokenProcessPool")
    fresh = vorelm.sweep(sealed, METRICS, RUNS, backend="local").columns
    kept = result.columns["run"] != "killer"
    assert as_lists({k: v[kept] for k, v in result.columns.items()}) == as_lists(fresh)


@pytest.mark.parametrize("suffix", [".parquet", ".csv"])
def test_resume_skips_written_runs_and_retries_failed_ones(sealed, tmp_path, suffix):
    if suffix == ".parquet":
        pytest.importorskip("pyarrow")
    out = tmp_path / f"results{suffix}"
    first = {"run0": RUNS["run0"], "run1": {}, "run2": RUNS["run2"]}
    assert set(vorelm.sweep(sealed, METRICS, first, out=out, at="steps", backend="local").failed) == {"run1"}
    resumed = vorelm.sweep(sealed, METRICS, RUNS, out=out, at="steps", backend="local")
    assert (resumed.skipped, resumed.done, resumed.failed) == (2, 4, {})
    whole = tmp_path / f"whole{suffix}"
    vorelm.sweep(sealed, METRICS, {k: RUNS[k] for k in ("run0", "run2", "run1", "run3", "run4", "run5")},
                 out=whole, at="steps", backend="local")
    assert read_table(out) == read_table(whole)


def test_resume_refuses_the_output_of_another_sweep(sealed, tmp_path):
    pytest.importorskip("pyarrow")
    out = tmp_path / "results.parquet"
    vorelm.sweep(sealed, METRICS, RUNS, out=out, backend="local")
    with pytest.raises(InputError, match="holds the results of another sweep"):
        vorelm.sweep(sealed, {"spot": METRICS["spot"]}, RUNS, out=out, backend="local")
    overwritten = vorelm.sweep(sealed, {"spot": METRICS["spot"]}, RUNS, out=out, backend="local", resume=False)
    assert overwritten.done == len(RUNS)


CTRL_C_SCRIPT = textwrap.dedent("""
    import datetime, signal, sys
    # A test runner started in the background may pass Ctrl-C on as ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import numpy as np
    import pyarrow.parquet
    import vorelm
    import vorelm.sweep_output

    START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = parameters.seal()
    t0 = int(START.timestamp())
    times = np.arange(t0, t0 + 2000 * 60, 60, dtype=np.uint32)

    def runs():
        for seed in range(3000):
            yield {"pool.dex_spot": (times, np.arange(2000, dtype=np.int64) + seed, 2)}

    vorelm.sweep_output.ROW_GROUP_ROWS = 4000  # a row group every two runs, for the test to see
    print("started", flush=True)
    vorelm.sweep(sealed, {"mean": "mean of @pool.dex_spot between t=t-days(1) and t",
                          "spot": "@pool.dex_spot"},
                 runs(), at="steps", out=sys.argv[1], backend=sys.argv[2], workers=2, progress=False)
""")


@pytest.mark.parametrize("backend", ["local", "processes"])
def test_ctrl_c_stops_cleanly_with_what_was_written_intact(tmp_path, backend):
    pytest.importorskip("pyarrow")
    out = tmp_path / "results.parquet"
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_SCRIPT, str(out), backend],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "started\n"
    # Interrupted once a few row groups are written.
    partial = tmp_path / "results.parquet.partial"
    deadline = time.monotonic() + 60
    while (not partial.exists() or partial.stat().st_size < 100_000) and time.monotonic() < deadline:
        time.sleep(0.05)
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=60)
    assert child.returncode != 0 and "KeyboardInterrupt" in err
    table = read_table(out)
    runs = sorted(set(table["run"]), key=int)
    assert 0 < len(runs) < 3000
    assert runs == [str(i) for i in range(len(runs))]
    assert len(table["run"]) == 2000 * len(runs)  # every written run whole
    assert table["error"] == [None] * len(table["run"])


@pytest.fixture
def cli_files(sealed, tmp_path):
    pytest.importorskip("pyarrow")
    params = tmp_path / "params.json"
    params.write_text(sealed.to_json())
    folder = tmp_path / "runs"
    folder.mkdir()
    for run, data in RUNS.items():
        save_data(folder / f"{run}.npz", data)
    metrics = tmp_path / "metrics.toml"
    metrics.write_text("".join(f'{name} = "{text}"\n' for name, text in METRICS.items()))
    return metrics, params, folder


def run_cli(*argv):
    import io

    from vorelm import cli

    out, err = io.StringIO(), io.StringIO()
    return cli.main([str(a) for a in argv], out=out, err=err), err.getvalue()


def test_command_line_sweep_writes_and_resumes(sealed, cli_files, tmp_path):
    metrics, params, folder = cli_files
    out = tmp_path / "results.parquet"
    argv = ["sweep", metrics, params, folder, "--out", out, "--every", "12h", "--float", "--workers", "2",
            "--no-progress"]
    code, err = run_cli(*argv)
    assert (code, err.splitlines()[-1].split(" (")[0]) == (0, "6 runs done, 0 failed, 0 already written")
    expected = vorelm.sweep(sealed, METRICS, RUNS, at=datetime.timedelta(hours=12), output="float", backend="local")
    table = read_table(out)
    assert table["run"] == expected.columns["run"].tolist()
    assert table["mean_1d"] == expected.columns["mean_1d"].tolist()
    code, err = run_cli(*argv)
    assert (code, err.splitlines()[-1].split(" (")[0]) == (0, "0 runs done, 0 failed, 6 already written")


def test_command_line_sweep_reports_failed_runs(cli_files, tmp_path):
    metrics, params, folder = cli_files
    save_data(folder / "broken.npz", {"pool.elsewhere": RUNS["run0"]["pool.dex_spot"]})
    code, err = run_cli("sweep", metrics, params, folder, "--out", tmp_path / "r.csv", "--workers", "1")
    assert code == 1
    assert err.startswith("run broken failed: MissingDataError: Undefined key 'pool.dex_spot'")


@pytest.mark.parametrize("name, content, code, message", [
    ("m.toml", 'spot = "@pool.dex_spot +"', 1, "error: error at 1:17: expected one of"),
    ("m.toml", 'spot = "@pool.dex_spot +"', 1, "\nin metric 'spot'\n"),
    ("m.toml", "spot = [1]", 2, "'spot' must be a text, not list"),
    ("m.toml", "spot = ", 2, "invalid metrics file"),
    ("m.toml", "", 2, "expected names with texts"),
    ("m.txt", "", 2, "expected .toml, .yaml or .yml"),
    ("m.yaml", "spot: '@pool.dex_spot'\nlow: [", 2, "invalid metrics file"),
])
def test_command_line_sweep_refuses_bad_metrics_files(cli_files, tmp_path, name, content, code, message):
    _, params, folder = cli_files
    metrics = tmp_path / name
    metrics.write_text(content)
    result, err = run_cli("sweep", metrics, params, folder, "--out", tmp_path / "r.parquet")
    assert result == code
    assert message in err
