"""The command-line tool on tables: Parquet, Feather/Arrow IPC and CSV data files in the wide and
the long shape give what the .npz archive of the same data gives; results written as Parquet."""

import datetime
import decimal
import io
import sys
from pathlib import Path

import numpy as np
import pytest

from vorelm import cli
from vorelm import demo as demo_module

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PARAMS = EXAMPLES / "demo_params.json"
DATA = EXAMPLES / "demo_data.npz"
UTC = datetime.timezone.utc
TEXT = "mean of @pool.dex_spot between t=t-days(1) and t + @bob.aave_v3.health_factor"
RANGE = ["--from", "2023-12-31T22:00", "--to", "2024-01-04", "--every", "5h"]


def run(*argv):
    out, err = io.StringIO(), io.StringIO()
    code = cli.main([str(a) for a in argv], out=out, err=err)
    return code, out.getvalue(), err.getvalue()


@pytest.fixture(scope="module")
def demo():
    return demo_module.build_demo()


def exact_points(demo):
    """Per key, the points as (datetime, exact Decimal), from the demo's int64 tuples."""
    points = {}
    for key, entry in demo.data.items():
        if not isinstance(entry, tuple):
            continue  # a single value: the texts here do not read it
        times, values, decimals = entry
        points[key] = [
            (datetime.datetime.fromtimestamp(int(t), UTC), decimal.Decimal(int(v)).scaleb(-decimals))
            for t, v in zip(times, values)
        ]
    return points


def wide_rows(points):
    """One row per instant, a cell per key (None where the key has no point then)."""
    instants = sorted({moment for rows in points.values() for moment, _ in rows})
    cells = {key: dict(rows) for key, rows in points.items()}
    return instants, {key: [cells[key].get(moment) for moment in instants] for key in points}


def write_wide_csv(path, points):
    instants, columns = wide_rows(points)
    keys = list(columns)
    lines = [",".join(["time", *(f'"{k}"' if "," in k else k for k in keys)])]
    for i, moment in enumerate(instants):
        row = [moment.isoformat().replace("+00:00", "Z")] + ["" if columns[k][i] is None else str(columns[k][i]) for k in keys]
        lines.append(",".join(row))
    path.write_text("\n".join(lines) + "\n")


def write_arrow(path, points, shape, kind):
    pa = pytest.importorskip("pyarrow")

    def values(cells, scale):
        if kind == "float":
            return pa.array([None if v is None else float(v) for v in cells], pa.float64())
        return pa.array(cells, pa.decimal128(38, scale))

    scales = {key: max(-v.as_tuple().exponent for _, v in rows) for key, rows in points.items()}
    if shape == "wide":
        instants, columns = wide_rows(points)
        table = pa.table({"time": pa.array(instants, pa.timestamp("s", tz="UTC")),
                          **{key: values(cells, scales[key]) for key, cells in columns.items()}})
    else:
        rows = [(moment, key, value) for key, items in points.items() for moment, value in items]
        scale = max(scales.values())
        table = pa.table({"time": pa.array([r[0].replace(tzinfo=None) for r in rows], pa.timestamp("ms")),
                          "key": [r[1] for r in rows],
                          "value": values([r[2].quantize(decimal.Decimal(1).scaleb(-scale)) for r in rows], scale)})
    if path.suffix == ".parquet":
        import pyarrow.parquet as pq

        pq.write_table(table, path)
    else:
        import pyarrow.feather as feather

        feather.write_feather(table, path)


@pytest.mark.parametrize(
    "name, shape, kind, extra",
    [
        ("wide.csv", "wide", "text", []),
        ("wide.parquet", "wide", "decimal", []),
        ("long.parquet", "long", "decimal", []),
        ("wide.feather", "wide", "decimal", []),
        ("long.arrow", "long", "decimal", []),
        ("floats.parquet", "wide", "float", ["--decimals", "6"]),  # the spot's decimals: its floats read back exactly
    ],
)
def test_tables_evaluate_as_the_archive_does(demo, tmp_path, name, shape, kind, extra):
    text = "mean of @pool.dex_spot between t=t-days(1) and t" if kind == "float" else TEXT
    path = tmp_path / name
    points = exact_points(demo)
    if kind == "text":
        write_wide_csv(path, points)
    else:
        write_arrow(path, points, shape, kind)
    expected = run("eval", PARAMS, DATA, text, *RANGE, "--csv")
    got = run("eval", PARAMS, path, text, *RANGE, "--csv", *extra)
    assert got[0] == 0, got[2]
    assert cells(got[1]) == cells(expected[1]) and len(cells(got[1])) == 15


def cells(csv_text):
    """(time, exact value or None) per CSV row."""
    rows = [line.split(",", 1) for line in csv_text.splitlines()[1:]]
    return [(when, decimal.Decimal(cell) if cell else None) for when, cell in rows]


def test_results_written_as_parquet_are_exact(demo, tmp_path):
    pq = pytest.importorskip("pyarrow.parquet")
    target = tmp_path / "out.parquet"
    code, _, err = run("eval", PARAMS, DATA, TEXT, *RANGE, "--parquet", target)
    assert code == 0 and err == f"wrote {target}\n"
    table = pq.read_table(target)
    _, csv_out, _ = run("eval", PARAMS, DATA, TEXT, *RANGE, "--csv")
    rows = [line.split(",", 1) for line in csv_out.splitlines()[1:]]
    assert table.column_names == ["time", TEXT]
    assert [t.isoformat() for t in table.column("time").to_pylist()] == [when for when, _ in rows]
    assert table.column(TEXT).to_pylist() == [decimal.Decimal(cell) if cell else None for _, cell in rows]


@pytest.mark.parametrize(
    "content, extra, message",
    [
        ("time,pool.dex_spot\n2024-01-01T00:00:00Z,1.5\n2024-01-01T00:00:00Z,2\n", [], "two points at"),
        ("when,pool.dex_spot\n2024-01-01T00:00:00Z,1.5\n", [], "no time column; name it 'time'"),
        ("time,pool.dex_spot\nyesterday,1.5\n", [], "time 'yesterday' is neither an RFC 3339 time nor integer seconds"),
        ("time,pool.dex_spot\n2024-01-01T00:00:00Z,abc\n", [], "'abc' is not a decimal number"),
        ("time,pool.dex_spot\n2024-01-01T00:00:00Z,nan\n", [], "'nan' is not a finite number"),
        ("time,pool.dex_spot\n2024-01-01T00:00:00Z\n", [], "line 2: 1 cells where the header has 2"),
        ("time,pool.dex_spot\n1,0.1234567890123456789012345678901\n", [], "31 decimals, at most 28"),
        ("time,pool.dex_spot\n1,1\n", ["--decimals", "3"] + ["--at", "2024-01-01"], None),
    ],
)
def test_bad_csv_tables_exit_2(tmp_path, content, extra, message):
    path = tmp_path / "data.csv"
    path.write_text(content)
    code, _, err = run("eval", PARAMS, path, "@pool.dex_spot", *(extra or ["--at", "2024-01-02"]))
    if message is None:
        assert code != 2
        return
    assert code == 2 and message in err


def test_float_columns_need_a_decimal_count(demo, tmp_path):
    path = tmp_path / "floats.parquet"
    write_arrow(path, exact_points(demo), "wide", "float")
    code, _, err = run("eval", PARAMS, path, TEXT, "--at", "2024-01-02")
    assert code == 2 and "holds floats: give --decimals N to read them" in err


def test_without_pyarrow_parquet_names_the_extra(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    code, _, err = run("eval", PARAMS, tmp_path / "data.parquet", "@pool.dex_spot", "--at", "2024-01-02")
    assert code == 2
    assert err == "error: reading Parquet files needs pyarrow: pip install 'vorelm[arrow]' (or: pip install pyarrow)\n"
