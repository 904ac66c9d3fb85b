"""Where a sweep's rows go: a Parquet or CSV file written as runs finish, or a table in memory.

A file is written beside its final name (`NAME.partial`) and moved into place when the sweep
ends, stops at a failure or is interrupted, so the file under the final name is always whole.
When the final file exists and resuming is on, its rows are copied first (those of failed
runs left out, so that those runs are tried again) and their runs are skipped.
"""

from __future__ import annotations

import csv
import datetime
import importlib
import io
import json
import os
from collections.abc import Iterator
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np

from vorelm.data_files import InputError
from vorelm.runs import sweep_pyarrow

RUN = "run"
TIME = "time"
ERROR = "error"
METADATA_KEY = b"vorelm.sweep"
# Rows gathered before a Parquet row group is written: large enough for efficient files,
# small enough to keep memory flat whatever the number of runs.
ROW_GROUP_ROWS = 65_536

UTC = datetime.timezone.utc


@dataclass
class RunRows:
    """What one run gives: its rows (the instants and one column per metric) or its error."""

    run: str
    seconds: np.ndarray  # uint32 seconds since 1970-01-01 UTC, one per row
    values: dict[str, Any] = field(default_factory=dict)  # metric name -> array or list, one per row
    error: str | None = None
    evaluation_seconds: float = 0.0  # spent evaluating (reading the run's data included)

    def __len__(self) -> int:
        return 1 if self.error is not None else len(self.seconds)


@dataclass(frozen=True)
class Layout:
    """The columns of a sweep's table: run, time, one per metric (its kind: "float", "decimal"
    or "bool"), error; and the text that tells one sweep's output from another's."""

    kinds: dict[str, str]
    fingerprint: str

    @property
    def names(self) -> list[str]:
        return [RUN, TIME, *self.kinds, ERROR]


def _partial(path: Path) -> Path:
    return path.with_name(path.name + ".partial")


class Sink:
    """Receives each run's rows in order; `close` makes what was written final."""

    done: set[str]

    def write(self, rows: RunRows) -> None:
        raise NotImplementedError

    def close(self) -> None:
        raise NotImplementedError


class MemorySink(Sink):
    """Keeps every row: the table that a sweep without an output file returns."""

    def __init__(self, layout: Layout) -> None:
        self.layout = layout
        self.done = set()
        self.parts: list[RunRows] = []

    def write(self, rows: RunRows) -> None:
        self.parts.append(rows)

    def close(self) -> None:
        pass

    def columns(self) -> dict[str, Any]:
        """Columns as NumPy arrays: run and error as objects, time as datetime64[s], float
        metrics as float64, exact ones as decimal.Decimal or None, conditions as True, False or None."""
        out: dict[str, list[Any]] = {name: [] for name in self.layout.names}
        for rows in self.parts:
            count = len(rows)
            out[RUN].append(np.full(count, rows.run, dtype=object))
            if rows.error is not None:
                out[TIME].append(np.array(["NaT"], dtype="datetime64[s]"))
                for name, kind in self.layout.kinds.items():
                    out[name].append(np.array([np.nan] if kind == "float" else [None], dtype=_dtype(kind)))
                out[ERROR].append(np.array([rows.error], dtype=object))
                continue
            out[TIME].append(rows.seconds.astype("datetime64[s]"))
            for name, kind in self.layout.kinds.items():
                out[name].append(np.asarray(rows.values[name], dtype=_dtype(kind)))
            out[ERROR].append(np.full(count, None, dtype=object))
        return {
            name: np.concatenate(parts) if parts else np.array([], dtype=_column_dtype(name, self.layout))
            for name, parts in out.items()
        }


def _dtype(kind: str) -> Any:
    return np.float64 if kind == "float" else object


def _column_dtype(name: str, layout: Layout) -> Any:
    if name == TIME:
        return "datetime64[s]"
    return _dtype(layout.kinds.get(name, "decimal"))


# ---- Parquet --------------------------------------------------------------------------------


def _pyarrow() -> Any:
    return sweep_pyarrow("writing Parquet (or write .csv)")


def arrow_schema(layout: Layout) -> Any:
    pa = _pyarrow()
    types = {"float": pa.float64(), "decimal": pa.string(), "bool": pa.bool_()}
    fields = [pa.field(RUN, pa.string()), pa.field(TIME, pa.timestamp("s", tz="UTC"))]
    fields += [pa.field(name, types[kind]) for name, kind in layout.kinds.items()]
    fields.append(pa.field(ERROR, pa.string()))
    return pa.schema(fields, metadata={METADATA_KEY: layout.fingerprint.encode()})


def _arrow_values(values: Any, kind: str, pa: Any) -> Any:
    if kind == "float":
        return pa.array(np.asarray(values, dtype=np.float64), pa.float64())
    if kind == "decimal":
        return pa.array([None if v is None else str(v) for v in values], pa.string())
    return pa.array(list(values), pa.bool_())


def _record_batch(rows: RunRows, schema: Any, layout: Layout) -> Any:
    pa = _pyarrow()
    count = len(rows)
    columns = [pa.repeat(pa.scalar(rows.run, pa.string()), count)]
    if rows.error is not None:
        columns.append(pa.nulls(1, schema.field(TIME).type))
        columns += [pa.nulls(1, schema.field(name).type) for name in layout.kinds]
        columns.append(pa.array([rows.error], pa.string()))
    else:
        columns.append(pa.array(rows.seconds.astype(np.int64), pa.int64()).cast(schema.field(TIME).type))
        columns += [_arrow_values(rows.values[name], kind, pa) for name, kind in layout.kinds.items()]
        columns.append(pa.nulls(count, pa.string()))
    return pa.RecordBatch.from_arrays(columns, schema=schema)


class ParquetSink(Sink):
    def __init__(self, path: Path, layout: Layout, resume: bool) -> None:
        pa = _pyarrow()
        pq = importlib.import_module("pyarrow.parquet")
        self.path, self.layout = Path(path), layout
        self.schema = arrow_schema(layout)
        self.done = set()
        self.pending: list[Any] = []
        self.pending_rows = 0
        existing = self._existing(pq) if resume and self.path.exists() else None
        # Dictionary encoding only where values repeat (a run's name, its error): tried on the
        # metric columns it costs ten times the rest of the writing and saves nothing.
        self.writer = pq.ParquetWriter(_partial(self.path), self.schema, use_dictionary=[RUN, ERROR])
        if existing is not None:
            self._copy_finished_runs(existing, pa)

    def _existing(self, pq: Any) -> Any:
        try:
            existing = pq.ParquetFile(self.path)
        except (OSError, ValueError) as exc:
            raise InputError(f"cannot resume from {self.path}: {exc}") from None
        metadata = existing.schema_arrow.metadata or {}
        if existing.schema_arrow.names != self.schema.names or (
            metadata.get(METADATA_KEY) != self.layout.fingerprint.encode()
        ):
            raise InputError(_other_sweep_message(self.path))
        return existing

    def _copy_finished_runs(self, existing: Any, pa: Any) -> None:
        for batch in existing.iter_batches():
            kept = batch.filter(pa.compute.is_null(batch.column(ERROR)))
            if kept.num_rows:
                self.writer.write_batch(kept.cast(self.schema))
                self.done.update(pa.compute.unique(kept.column(RUN)).to_pylist())

    def write(self, rows: RunRows) -> None:
        self.pending.append(_record_batch(rows, self.schema, self.layout))
        self.pending_rows += len(rows)
        if self.pending_rows >= ROW_GROUP_ROWS:
            self._flush()

    def _flush(self) -> None:
        # Taken off the list before writing: a Ctrl-C during the write must not leave them to
        # be written again by close(). Rows it keeps from the file belong to runs a resume redoes.
        pending, self.pending, self.pending_rows = self.pending, [], 0
        if pending:
            self.writer.write_table(_pyarrow().Table.from_batches(pending, self.schema))

    def close(self) -> None:
        self._flush()
        self.writer.close()
        os.replace(_partial(self.path), self.path)


def _other_sweep_message(path: Path) -> str:
    return (
        f"{path} exists and holds the results of another sweep (other metrics, instants or output): "
        "remove it, write elsewhere, or pass resume=False to overwrite it"
    )


# ---- CSV ------------------------------------------------------------------------------------


def _csv_cell(value: Any, kind: str) -> str:
    if value is None or (kind == "float" and np.isnan(value)):
        return ""
    if kind == "bool":
        return "true" if value else "false"
    if kind == "float":
        return repr(float(value))
    return str(value)


def _csv_lines(rows: RunRows, layout: Layout) -> Iterator[list[str]]:
    if rows.error is not None:
        yield [rows.run, "", *([""] * len(layout.kinds)), rows.error]
        return
    times = [datetime.datetime.fromtimestamp(int(s), UTC).isoformat() for s in rows.seconds]
    columns = [rows.values[name] for name in layout.kinds]
    kinds = list(layout.kinds.values())
    for i, moment in enumerate(times):
        yield [rows.run, moment, *(_csv_cell(c[i], k) for c, k in zip(columns, kinds)), ""]


class CsvSink(Sink):
    """A header line, then one line per row; the sweep's fingerprint is not stored, so a resumed
    CSV is only checked for its columns."""

    def __init__(self, path: Path, layout: Layout, resume: bool) -> None:
        self.path, self.layout = Path(path), layout
        self.done = set()
        kept = self._finished_lines() if resume and self.path.exists() else []
        self.file = open(_partial(self.path), "w", newline="", encoding="utf-8")
        self.writer = csv.writer(self.file, lineterminator="\n")
        self.writer.writerow(layout.names)
        for line in kept:
            self.writer.writerow(line)
            self.done.add(line[0])

    def _finished_lines(self) -> list[list[str]]:
        with open(self.path, newline="", encoding="utf-8") as existing:
            reader = csv.reader(existing)
            if next(reader, None) != self.layout.names:
                raise InputError(_other_sweep_message(self.path))
            return [line for line in reader if len(line) == len(self.layout.names) and line[-1] == ""]

    def write(self, rows: RunRows) -> None:
        # A run's lines in one write, so that a Ctrl-C leaves no run half written.
        text = io.StringIO()
        csv.writer(text, lineterminator="\n").writerows(_csv_lines(rows, self.layout))
        self.file.write(text.getvalue())

    def close(self) -> None:
        self.file.close()
        os.replace(_partial(self.path), self.path)


def open_sink(out: str | os.PathLike[str] | None, layout: Layout, resume: bool) -> Sink:
    if out is None:
        return MemorySink(layout)
    path = Path(out)
    if path.suffix == ".parquet":
        return ParquetSink(path, layout, resume)
    if path.suffix == ".csv":
        return CsvSink(path, layout, resume)
    raise InputError(f"output {path}: expected a .parquet or .csv file")


def read_table(path: str | os.PathLike[str]) -> dict[str, list[Any]]:
    """A sweep's Parquet or CSV output as columns of Python values (for comparing and tests)."""
    path = Path(path)
    if path.suffix == ".parquet":
        _pyarrow()
        table: dict[str, list[Any]] = importlib.import_module("pyarrow.parquet").read_table(path).to_pydict()
        return table
    with open(path, newline="", encoding="utf-8") as file:
        lines = list(csv.reader(file))
    header, body = lines[0], lines[1:]
    return {name: [line[i] for line in body] for i, name in enumerate(header)}
