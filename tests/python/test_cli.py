import datetime
import decimal
import io
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import vorelm
from vorelm import cli, data_files
from vorelm import demo as demo_module
from vorelm import plot as cli_plot

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PARAMS = EXAMPLES / "demo_params.json"
DATA = EXAMPLES / "demo_data.npz"
UTC = datetime.timezone.utc

def run(*argv):
    out, err = io.StringIO(), io.StringIO()
    code = cli.main(list(argv), out=out, err=err)
    return code, out.getvalue(), err.getvalue()


def run_module(cwd, *argv):
    # Run away from the source tree so that `-m vorelm` imports the built package, not ./vorelm.
    env = {k: v for k, v in os.environ.items() if k != "VORELM_LOG"}
    return subprocess.run(
        [sys.executable, "-m", "vorelm", *argv], capture_output=True, text=True, timeout=60, env=env, cwd=cwd
    )


@pytest.fixture(scope="module")
def demo():
    return demo_module.build_demo()


def table_rows(output):
    lines = output.splitlines()
    rule = next(i for i, line in enumerate(lines) if line.startswith("----------"))
    header = lines[rule - 1].split()
    body = lines[rule + 1 :]
    end = next((i for i, line in enumerate(body) if not line.strip()), len(body))
    return header, [line.split() for line in body[:end]]


def as_float(cell):
    return float(cell.replace(",", ""))


# -- demo ---------------------------------------------------------------------------------------


def test_module_without_command_runs_the_demo_table(tmp_path):
    done = run_module(tmp_path)
    assert done.returncode == 0, done.stderr
    header, rows = table_rows(done.stdout)
    assert header[:3] == ["date", "spot", "mean"]
    assert [row[0] for row in rows] == [f"2024-01-{d:02}" for d in (8, 15, 22, 29)] + [
        f"2024-02-{d:02}" for d in (5, 12, 19, 26)
    ]
    assert all(len(row) == len(rows[0]) for row in rows)


def test_demo_table_matches_the_data_it_generated(demo):
    """Spot, the 7-day mean and the alert are recomputed from the generated arrays."""
    code, out, _ = run("demo")
    assert code == 0
    _, rows = table_rows(out)
    times, values, decimals = demo.data["pool.dex_spot"]
    spot = values / 10.0**decimals
    health_times, health_values, health_decimals = demo.data["bob.aave_v3.health_factor"]
    for row in rows:
        now = int(datetime.datetime.fromisoformat(row[0]).replace(tzinfo=UTC).timestamp())
        upto = times <= now
        window = upto & (times >= now - 7 * 86_400)
        last, mean = spot[upto][-1], spot[window].mean()
        health = health_values[health_times <= now][-1] / 10.0**health_decimals
        assert as_float(row[1]) == pytest.approx(last, abs=0.006)
        assert as_float(row[2]) == pytest.approx(mean, abs=0.006)
        assert row[-1] == ("yes" if last < mean and health < 1.6 else "no")


def test_demo_is_deterministic():
    assert run("demo")[1] == run("demo")[1]


def test_demo_export_writes_files_that_check_and_eval_read(tmp_path):
    code, _, _ = run("demo", "--export", str(tmp_path))
    assert code == 0
    params, data = tmp_path / "demo_params.json", tmp_path / "demo_data.npz"
    code, out, err = run("eval", str(params), str(data), "@pool.dex_spot", "--at", "2024-01-08")
    assert (code, err) == (0, "")
    assert out.startswith("2024-01-08T00:00:00+00:00\t")
    assert decimal.Decimal(out.split("\t")[1]) > 0


# -- version and help ---------------------------------------------------------------------------


def test_version_prints_the_build_report():
    assert run("version") == (0, vorelm.full_version() + "\n", "")


@pytest.mark.parametrize("command", [[], ["demo"], ["version"], ["check"], ["eval"]])
def test_help_for_each_command(command, capsys):
    with pytest.raises(SystemExit) as exited:
        cli.main([*command, "--help"])
    assert exited.value.code == 0
    assert capsys.readouterr().out.startswith("usage: vorelm")


def test_console_script_points_at_an_entry_point():
    pyproject = (Path(__file__).resolve().parents[2] / "pyproject.toml").read_text()
    assert 'vorelm = "vorelm.cli:console_main"' in pyproject
    assert callable(cli.console_main)


@pytest.mark.parametrize(
    "argv, message",
    [
        (["frobnicate"], "invalid choice"),
        (["check", "only-one-argument"], "the following arguments are required"),
        (["plot", "p.json", "d.npz", "1", "-o", "x.png"], "the following arguments are required: --from, --to, --every"),
        (["eval", "p.json", "d.npz", "1", "--at", "yesterday"], "invalid time 'yesterday'"),
    ],
)
def test_bad_arguments_exit_2_with_usage(argv, message, capsys):
    with pytest.raises(SystemExit) as exited:
        cli.main(argv)
    assert exited.value.code == 2
    assert message in capsys.readouterr().err


# -- check --------------------------------------------------------------------------------------


def test_check_prints_tree_expected_data_and_windows():
    text = 'mean of @pool.dex_spot between t=t-days(7) and t / alice.all.wallet_holdings:{"ETH"}'
    code, out, err = run("check", str(PARAMS), text)
    assert (code, err) == (0, "")
    assert out.splitlines()[1:] == [
        "syntax tree:",
        "  {} / {}",
        "    mean of {} between {}",
        "      pool.dex_spot",
        "      between {} and {}",
        "        t-{}",
        "          days(7)",
        "        t",
        '    alice.all.wallet_holdings:{"ETH"}',
        "expected data:",
        '  alice.all.wallet_holdings:{token="ETH"}: instant value',
        "  pool.dex_spot: time series",
        "time ranges:",
        "  between t=t-days(7) and t",
    ]


def test_check_condition_without_fields():
    code, out, _ = run("check", str(PARAMS), "NOT 1 = 2", "--condition")
    assert code == 0
    assert "  not {}\n    {} == {}\n" in out
    assert "expected data:\n  (none)\ntime ranges:\n  (none)\n" in out


@pytest.mark.parametrize(
    "text, error",
    [
        (
            "1 +\n  (2 * )",
            'error: error at 2:8: expected one of "(", composed identifier, float, identifier\n'
            "line 2, column 8:\n"
            "      (2 * )\n"
            "           ^\n",
        ),
        (
            "1 + foo.price",
            "error: Unknown protocol foo in 'foo.price' starting at position 4\n"
            "line 1, column 5:\n"
            "    1 + foo.price\n"
            "        ^\n",
        ),
        ("nope(1)", "error: Undefined function nope (with 1 arguments)\nline 1, column 1:\n    nope(1)\n    ^\n"),
    ],
)
def test_check_reports_errors_under_the_source(text, error):
    code, out, err = run("check", str(PARAMS), text)
    assert (code, out) == (1, "")
    assert err.startswith(error)


def test_bad_parameters_files_fail_cleanly(tmp_path):
    not_json = tmp_path / "bad.json"
    not_json.write_text('{"internal": ')
    cases = [
        (tmp_path / "absent.json", "cannot read parameters file"),
        (not_json, "invalid parameters file"),
        (EXAMPLES / "demo_data.npz", "cannot read parameters file"),
    ]
    for path, message in cases:
        code, out, err = run("check", str(path), "1")
        assert (code, out) == (2, ""), path
        assert err.startswith(f"error: {message} {path}"), err


# -- eval ---------------------------------------------------------------------------------------


def test_eval_matches_the_api(demo):
    text = "mean of @pool.dex_spot between t=t-days(7) and t"
    times = ["2024-01-08", "2024-02-01T12:00:00Z"]
    code, out, err = run("eval", str(PARAMS), str(DATA), text, "--at", times[0], "--at", times[1])
    assert (code, err) == (0, "")
    expression = vorelm.Expression(text, demo.sealed)
    expected = []
    for moment in map(cli.parse_time, times):
        value = expression.eval(demo.sealed, data_files.cut_at(demo.data, moment), None, moment)
        expected.append(f"{moment.isoformat()}\t{value}")
    assert out.splitlines() == expected


@pytest.mark.parametrize(
    "args, output",
    [
        (["@pool.dex_spot > 1000", "--condition"], "True\n"),
        (["@pool.dex_spot < 1000", "-c"], "False\n"),
        (["bob.variables.target_health * 2"], "4\n"),
        (["1 / 0"], "None\n"),
        (["last_update * 365", "--last-update", "2024-03-14"], "73.0\n"),  # 0.2 years exactly
    ],
)
def test_eval_single_results(args, output):
    expected = f"2024-01-08T00:00:00+00:00\t{output}"
    assert run("eval", str(PARAMS), str(DATA), *args[:1], "--at", "2024-01-08", *args[1:]) == (0, expected, "")


def test_eval_explains_a_none_result():
    code, out, err = run("eval", str(PARAMS), str(DATA), "2 * (1 / (@pool.dex_spot - @pool.dex_spot))",
                         "--at", "2024-01-08", "--at", "2024-01-09", "--explain")
    assert (code, err) == (0, "")
    first, *why = out.split("\n2024-01-09")[0].splitlines()
    assert first == "2024-01-08T00:00:00+00:00\tNone"
    assert why[:4] == [
        "  the result is None: NaN first arose in '/': division by zero",
        "  at line 1, column 8 of the text:",
        "      2 * (1 / (@pool.dex_spot - @pool.dex_spot))",
        "             ^",
    ]
    assert run("eval", str(PARAMS), str(DATA), "1.5", "--at", "2024-01-08", "--explain") == (
        0, "2024-01-08T00:00:00+00:00\t1.5\n", "")
    code, _, err = run("eval", str(PARAMS), str(DATA), "1 = 1", "-c", "--at", "2024-01-08", "--explain")
    assert code == 2 and "--explain applies to expressions" in err


def test_eval_cuts_series_at_the_time_unless_told_not_to(demo):
    times, values, decimals = demo.data["pool.dex_spot"]
    at = "2024-01-08"
    cut_at = int(cli.parse_time(at).timestamp())
    last_then = decimal.Decimal(int(values[times <= cut_at][-1])).scaleb(-decimals)
    last_ever = decimal.Decimal(int(values[-1])).scaleb(-decimals)
    at_text = cli.parse_time(at).isoformat()
    assert run("eval", str(PARAMS), str(DATA), "@pool.dex_spot", "--at", at)[1] == f"{at_text}\t{last_then}\n"
    assert run("eval", str(PARAMS), str(DATA), "@pool.dex_spot", "--at", at, "--no-cut")[1] == f"{at_text}\t{last_ever}\n"


@pytest.mark.parametrize(
    "text, at, error",
    [
        ("alice.all.pnl", "2024-01-08", "MissingDataError: Undefined key 'alice.all.pnl'"),
        ("@pool.dex_spot", "2023-06-01", "EmptyTimeseriesError: Empty timeseries found from key pool.dex_spot"),
        ("ewma of @pool.dex_spot between t=0 and t", "2024-01-08", "function ewma not yet implemented"),
        ("1 +", "2024-01-08", "error at 1:4:"),
    ],
)
def test_eval_errors_exit_1(text, at, error):
    code, out, err = run("eval", str(PARAMS), str(DATA), text, "--at", at)
    assert (code, out) == (1, "")
    assert error in err


def write_npz(path, **arrays):
    np.savez(path, **arrays)
    return path


T = np.array([1_704_067_200, 1_704_153_600], dtype=np.uint32)


@pytest.mark.parametrize(
    "arrays, message",
    [
        ({"pool.dex_spot/times": T, "pool.dex_spot/values": np.array([1, 2])}, "missing array(s) pool.dex_spot/decimals"),
        (
            {"pool.dex_spot/times": T, "pool.dex_spot/values": np.array([1.5, 2.5]), "pool.dex_spot/decimals": np.array(0)},
            "values must be integers",
        ),
        (
            {"pool.dex_spot/times": T, "pool.dex_spot/values": np.array(["1", "x"]), "pool.dex_spot/decimals": np.array(0)},
            "not an integer",
        ),
        (
            {"pool.dex_spot/times": np.array([-1, 5]), "pool.dex_spot/values": np.array([1, 2]), "pool.dex_spot/decimals": np.array(0)},
            "times must be integer seconds",
        ),
        (
            {"pool.dex_spot/times": T[::-1], "pool.dex_spot/values": np.array([1, 2]), "pool.dex_spot/decimals": np.array(0)},
            "times must be strictly increasing",
        ),
        (
            {"pool.dex_spot/times": T, "pool.dex_spot/values": np.array([1, 2]), "pool.dex_spot/decimals": np.array([0, 1])},
            "decimals must be a single integer",
        ),
        ({"pool.dex_spot": np.array([1, 2])}, "a single value must be"),
        ({"pool.dex_spot": np.array("1.5.5")}, "is not a decimal number"),
    ],
)
def test_eval_rejects_malformed_data_files(tmp_path, arrays, message):
    path = write_npz(tmp_path / "data.npz", **arrays)
    code, out, err = run("eval", str(PARAMS), str(path), "@pool.dex_spot", "--at", "2024-01-08")
    assert (code, out) == (2, "")
    assert message in err


def test_eval_rejects_files_that_are_not_archives(tmp_path):
    truncated = tmp_path / "truncated.npz"
    truncated.write_bytes(DATA.read_bytes()[:200])
    single = tmp_path / "single.npy"
    np.save(single, np.arange(3))
    for path in (truncated, single, tmp_path / "absent.npz"):
        code, out, err = run("eval", str(PARAMS), str(path), "1", "--at", "2024-01-08")
        assert (code, out) == (2, ""), path
        assert err.startswith("error: "), err


def test_data_files_round_trip_big_values_and_single_values(tmp_path):
    big = np.array([2**70, -(2**65)], dtype=object)
    data = {
        'agent.all.wallet_holdings:{token="ETH"}': (T, big, 18),
        'common.market_spot:{pair="ETH/USDC"}': (T, np.array([1, 2], dtype=np.int64), 2),
        "count": 7,
        "price": decimal.Decimal("1.50"),
    }
    data_files.save_data(tmp_path / "d.npz", data)
    loaded = data_files.load_data(tmp_path / "d.npz")
    assert loaded.keys() == data.keys()
    times, values, decimals = loaded['agent.all.wallet_holdings:{token="ETH"}']
    assert (times.dtype, values.dtype, list(values), decimals) == (np.uint32, object, list(big), 18)
    times, values, decimals = loaded['common.market_spot:{pair="ETH/USDC"}']
    assert (list(times), values.dtype, list(values), decimals) == (list(T), np.int64, [1, 2], 2)
    assert loaded["count"] == 7 and str(loaded["price"]) == "1.50"


def test_recorded_series_are_cut_and_saved_like_tuples(tmp_path):
    times = np.array([T[0], T[0] + 60, T[0] + 120], dtype=np.uint32)
    values = np.array([10, 20, 30], dtype=np.int64)
    key = 'common.market_spot:{pair="ETH/USDC"}'
    recorded = {key: vorelm.Series.from_arrays(times, values, 1)}
    moment = datetime.datetime.fromtimestamp(int(times[1]), UTC)
    cut = data_files.cut_at(recorded, moment)[key]
    assert (list(cut.times), list(cut.values), cut.decimals) == (list(times[:2]), [10, 20], 1)
    data_files.save_data(tmp_path / "d.npz", recorded)
    loaded_times, loaded_values, decimals = data_files.load_data(tmp_path / "d.npz")[key]
    assert (list(loaded_times), list(loaded_values), decimals) == (list(times), [10, 20, 30], 1)


def test_shipped_examples_belong_to_the_demo(demo):
    """The example parameters carry the demo's signature: demo expressions evaluate against them."""
    shipped = vorelm.SealedParameters.from_json(PARAMS.read_text())
    data = data_files.load_data(DATA)
    assert data.keys() == demo.data.keys()
    now = datetime.datetime(2024, 2, 1, tzinfo=UTC)
    expression = vorelm.Expression("pct_change(@pool.dex_spot, 3000)", demo.sealed)
    assert expression.eval(shipped, data_files.cut_at(data, now), None, now) == expression.eval(
        demo.sealed, data_files.cut_at(demo.data, now), None, now
    )


# -- ranges and charts -------------------------------------------------------------------------


@pytest.fixture(autouse=True)
def _in_tmp_path(tmp_path, monkeypatch):
    # The demonstration writes its chart to the current directory.
    monkeypatch.chdir(tmp_path)


RANGE = ["--from", "2023-12-31T22:00", "--to", "2024-01-03", "--every", "5h"]


@pytest.mark.parametrize("condition", [False, True])
def test_range_csv_is_the_loop_of_eval_over_cuts(demo, condition):
    text = "@pool.dex_spot > 2990" if condition else "mean of @pool.dex_spot between t=t-days(1) and t"
    flags = ["--condition"] if condition else []
    code, out, err = run("eval", str(PARAMS), str(DATA), text, *RANGE, "--csv", *flags)
    assert (code, err) == (0, "")
    rows = [line.split(",", 1) for line in out.splitlines()]
    assert rows[0] == ["time", text]
    compiled = (vorelm.Condition if condition else vorelm.Expression)(text, demo.sealed)
    moment = cli.parse_time("2023-12-31T22:00")
    for when, cell in rows[1:]:
        assert when == moment.isoformat()
        if moment < cli.parse_time("2024-01-01"):
            assert cell == ""  # before the data starts
        else:
            value = compiled.eval(demo.sealed, data_files.cut_at(demo.data, moment), None, moment)
            assert cell == (("yes" if value else "no") if condition else str(value))
        moment += datetime.timedelta(hours=5)
    assert len(rows) == 1 + 11


@pytest.mark.parametrize(
    "extra, message",
    [
        (["--from", "2024-01-02", "--to", "2024-01-03"], "a range needs all of --from, --to and --every"),
        ([*RANGE, "--at", "2024-01-02"], "give either --at or a range"),
        ([], "give --at TIME, or a range with --from, --to and --every"),
        (["--from", "2024-01-03", "--to", "2024-01-02", "--every", "1h"], "is before --from"),
    ],
)
def test_range_argument_errors(extra, message):
    code, out, err = run("eval", str(PARAMS), str(DATA), "@pool.dex_spot", *extra)
    assert (code, out) == (2, "")
    assert message in err


def test_steps_parse():
    assert cli.parse_duration("90s") == datetime.timedelta(seconds=90)
    assert cli.parse_duration("2w") == datetime.timedelta(days=14)
    for bad in ("0h", "1y", "h", "-1d"):
        with pytest.raises(Exception):
            cli.parse_duration(bad)


def test_range_error_names_its_instant():
    code, out, err = run("eval", str(PARAMS), str(DATA), "alice.all.pnl", *RANGE)
    assert (code, out) == (1, "")
    assert err == ("error: MissingDataError: Undefined key 'alice.all.pnl' "
                   "(while replaying at instant 2023-12-31T22:00:00Z (index 0))\n")


@pytest.mark.parametrize(
    "argv",
    [
        ["plot", "@pool.dex_spot", "--when", "@pool.dex_spot > 3000", *RANGE, "-o", "chart.png"],
        ["plot", "@pool.dex_spot > 3000", "--condition", *RANGE, "-o", "chart.png"],
        ["eval", "@pool.dex_spot", *RANGE, "--plot", "chart.png"],
    ],
)
def test_charts_are_pngs_of_the_figure_size(tmp_path, argv):
    pytest.importorskip("matplotlib")
    code, _, err = run(argv[0], str(PARAMS), str(DATA), *argv[1:])
    assert (code, err) == (0, f"wrote {Path('chart.png')}\n")
    width, height = cli_plot.png_size(tmp_path / "chart.png")
    assert (width, height) == (cli_plot.FIGURE_SIZE[0] * cli_plot.DPI, cli_plot.FIGURE_SIZE[1] * cli_plot.DPI)


def test_demo_ends_with_a_chart(tmp_path):
    pytest.importorskip("matplotlib")
    code, out, _ = run("demo", "--chart", str(tmp_path / "demo.png"))
    assert code == 0 and out.endswith(f"to {tmp_path / 'demo.png'}\n")
    assert cli_plot.png_size(tmp_path / "demo.png") == (1000, 400)


def test_without_matplotlib_the_chart_says_how_to_install_it(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.backends.backend_agg", None)
    code, out, err = run("plot", str(PARAMS), str(DATA), "@pool.dex_spot", *RANGE, "-o", "chart.png")
    assert (code, out) == (2, "")
    assert err == f"error: {cli_plot.INSTALL_HINT}\n"
    assert "pip install 'vorelm[plot]'" in cli_plot.INSTALL_HINT
    assert run("demo")[1].endswith(f"no chart: {cli_plot.INSTALL_HINT}\n")
    assert not (tmp_path / "chart.png").exists()
