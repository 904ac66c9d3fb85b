"""Run sources of a sweep: where one simulation run's data lives, read into the `timeseries`
dictionary that `eval` and `replay` take.

A run source is one of:

- a dictionary, already in the form `eval` takes (tuples of arrays, `Series`, single values);
- a path to an `.npz` archive (the layout of `vorelm.data_files`), or to a Parquet, Feather,
  Arrow IPC or CSV table (the shapes of `vorelm.data_tables`);
- a pyarrow Table or pandas DataFrame holding one run in the wide shape: a `time` column (a
  timestamp, or uint32 seconds since 1970-01-01 UTC) and one column per field key. A
  `decimal128` column is exact (its scale is the decimal count); an integer column has no
  decimals. A null leaves that instant out of that field's series. Needs pyarrow.

`run_sources` turns what a sweep is given (a folder, a mapping of identifiers to sources, an
iterable of sources or of (identifier, source) pairs, or one table with a run column) into
(run identifier, source) pairs.
"""

from __future__ import annotations

import importlib
import os
from collections.abc import Iterable, Iterator, Mapping
from pathlib import Path
from typing import Any

import numpy as np

from vorelm.data_files import InputError, load_data
from vorelm.data_tables import TABLE_SUFFIXES, is_table_file, load_table

RUN_FILE_SUFFIXES = (".npz", *TABLE_SUFFIXES)
TIME_COLUMN = "time"


def sweep_pyarrow(purpose: str) -> Any:
    """pyarrow with its compute and Parquet modules, or the error that says what needs it."""
    try:
        importlib.import_module("pyarrow.compute")
        importlib.import_module("pyarrow.parquet")
        return importlib.import_module("pyarrow")
    except ImportError:
        raise InputError(f"{purpose} needs pyarrow: pip install 'vorelm[sweep]'") from None


def _pyarrow() -> Any:
    return sweep_pyarrow("reading Arrow tables and DataFrames")


def _is_table(source: Any) -> bool:
    """A pyarrow Table, or a pandas DataFrame (read through pyarrow)."""
    module = type(source).__module__
    return module.startswith("pyarrow") or module.startswith("pandas")


def _as_arrow_table(source: Any) -> Any:
    pa = _pyarrow()
    if isinstance(source, pa.Table):
        return source
    if type(source).__module__.startswith("pandas"):
        return pa.Table.from_pandas(source, preserve_index=False)
    raise InputError(f"a run table must be a pyarrow Table or a pandas DataFrame, not {type(source).__name__}")


def _seconds(column: Any, pa: Any) -> np.ndarray:
    """The time column as uint32 seconds since 1970-01-01 UTC."""
    if pa.types.is_timestamp(column.type):
        seconds = column.cast(pa.timestamp("s", tz=column.type.tz), safe=False).cast(pa.int64())
    elif pa.types.is_integer(column.type):
        seconds = column.cast(pa.int64())
    else:
        raise InputError(f"column 'time' must be timestamps or integer seconds, not {column.type}")
    array: np.ndarray = seconds.to_numpy(zero_copy_only=False)
    if array.size and (array.min() < 0 or array.max() > 0xFFFFFFFF):
        raise InputError("column 'time' holds instants outside 1970-01-01 .. 2106-02-07 (uint32 seconds)")
    return array.astype(np.uint32)


def _unscaled_decimals(column: Any, scale: int, pa: Any) -> np.ndarray:
    """The integers behind a decimal128 column without nulls: int64 when every one fits, else
    Python integers. Read from the 16-byte little-endian words, not through Decimal objects."""
    if column.type.bit_width == 128 and len(column):
        flat = np.frombuffer(column.buffers()[1], dtype=np.int64)
        words = flat[2 * column.offset : 2 * (column.offset + len(column))].reshape(-1, 2)
        low, high = words[:, 0], words[:, 1]
        if bool(np.all(high == (low >> 63))):
            return np.ascontiguousarray(low)
    return np.array([int(value.scaleb(scale)) for value in column.to_pylist()], dtype=object)


def _field_entry(name: str, column: Any, times: np.ndarray, pa: Any) -> tuple[np.ndarray, np.ndarray, int]:
    valid = column.is_valid().to_numpy(zero_copy_only=False)
    if pa.types.is_decimal(column.type):
        decimals = column.type.scale
        if decimals < 0:
            raise InputError(f"column {name!r}: a negative decimal scale ({decimals}) is not supported")
        values = _unscaled_decimals(column.drop_null(), decimals, pa)
    elif pa.types.is_integer(column.type):
        decimals = 0
        values = column.drop_null().cast(pa.int64()).to_numpy(zero_copy_only=False)
    else:
        raise InputError(
            f"column {name!r}: values must be decimal128 (exact, its scale the decimal count) or integers, "
            f"not {column.type}"
        )
    return np.ascontiguousarray(times[valid]), values, decimals


def table_to_data(table: Any) -> dict[str, Any]:
    """One run's wide table (a `time` column and one column per field key) as an `eval` dictionary."""
    pa = _pyarrow()
    table = _as_arrow_table(table)
    if TIME_COLUMN not in table.column_names:
        raise InputError(f"a run table needs a {TIME_COLUMN!r} column; it has {', '.join(table.column_names)}")
    times = _seconds(table.column(TIME_COLUMN).combine_chunks(), pa)
    if times.size > 1 and not bool(np.all(np.diff(times.astype(np.int64)) > 0)):
        raise InputError(f"column {TIME_COLUMN!r} must be strictly increasing")
    return {
        name: _field_entry(name, table.column(name).combine_chunks(), times, pa)
        for name in table.column_names
        if name != TIME_COLUMN
    }


def load_run(source: Any) -> dict[str, Any]:
    """The `eval` dictionary of one run source."""
    if isinstance(source, dict):
        return source
    if isinstance(source, (str, os.PathLike)):
        path = Path(source)
        if path.suffix == ".npz":
            return load_data(path)
        if is_table_file(path):
            return load_table(path)
        raise InputError(f"run file {path}: expected one of {', '.join(RUN_FILE_SUFFIXES)}")
    if _is_table(source):
        return table_to_data(source)
    raise InputError(
        f"a run must be a dict of inputs, an .npz or .parquet path or a table, not {type(source).__name__}"
    )


def run_identifier(source: Any, position: int) -> str:
    """A file's run is named by its file name without the suffix; any other by its position."""
    if isinstance(source, (str, os.PathLike)):
        return Path(source).stem
    return str(position)


def _folder_runs(folder: Path) -> Iterator[tuple[str, Any]]:
    files = sorted(p for p in folder.iterdir() if p.suffix in RUN_FILE_SUFFIXES and p.is_file())
    if not files:
        raise InputError(f"folder {folder} holds no run files ({', '.join(RUN_FILE_SUFFIXES)})")
    for path in files:
        yield path.stem, path


def _table_runs(table: Any, run_column: str) -> Iterator[tuple[str, Any]]:
    pa = _pyarrow()
    table = _as_arrow_table(table)
    if run_column not in table.column_names:
        raise InputError(f"the runs table has no column {run_column!r}")
    runs = table.column(run_column)
    for run in pa.compute.unique(runs).to_pylist():
        rows = table.filter(pa.compute.equal(runs, pa.scalar(run, runs.type)))
        yield str(run), rows.drop_columns([run_column])


def run_sources(runs: Any, run_column: str | None = None) -> Iterator[tuple[str, Any]]:
    """(run identifier, source) for each run that a sweep is given, lazily, in order."""
    if run_column is not None:
        yield from _table_runs(runs, run_column)
    elif _is_table(runs):
        raise InputError("runs given as one table need run_column: the column that names each row's run")
    elif isinstance(runs, (str, os.PathLike)) and Path(runs).is_dir():
        yield from _folder_runs(Path(runs))
    elif isinstance(runs, Mapping):
        for run, source in runs.items():
            yield str(run), source
    elif isinstance(runs, Iterable) and not isinstance(runs, (str, bytes, os.PathLike)):
        seen: set[str] = set()
        for position, item in enumerate(runs):
            # A (name, source) pair names its run: a source is never a tuple.
            if isinstance(item, tuple) and len(item) == 2 and isinstance(item[0], str):
                run, source = item
            else:
                run, source = run_identifier(item, position), item
            if run in seen:
                raise InputError(f"two runs are named {run!r}: give the runs as a mapping of names to sources")
            seen.add(run)
            yield run, source
    else:
        raise InputError(
            "runs must be a folder, a mapping of run names to sources, an iterable of sources, "
            "or a table with run_column given"
        )


def run_count(runs: Any, run_column: str | None = None) -> int | None:
    """The number of runs when it is known without reading them, for the progress bar."""
    if run_column is None and isinstance(runs, (Mapping, list, tuple, range)):
        return len(runs)
    return None
