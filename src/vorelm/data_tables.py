"""Tables as data files of the command-line tool: Parquet, Feather/Arrow IPC and CSV.

A table holds the fields in one of two shapes:

- wide: a time column and one column per field key (a null or empty cell: no point there);
- long: exactly the columns `time`, `key` and `value`, one row per point.

The time column is named `time` (or `timestamp`); its cells are timestamps (any unit, UTC or
naive, read as UTC), dates, or integer seconds since 1970-01-01T00:00:00Z; in CSV, RFC 3339 texts
or integer seconds. Cells are values (not scaled integers), read exactly: decimal
(`decimal128`/`decimal256`) and integer columns as they are, CSV cells as decimal texts; a field's
decimal count is the most fractional digits among its values. `--decimals N` sets the count
instead, every value rounded half to even at N digits; float columns are read only then (each
float's exact value rounded so), and NaN and infinities are refused.

CSV needs nothing beyond the standard library; Parquet and Feather need pyarrow
(`pip install 'vorelm[arrow]'`).
"""

from __future__ import annotations

import csv
import datetime
import decimal
import importlib
from pathlib import Path
from typing import Any, Iterable

import numpy as np

from vorelm.data_files import InputError

TABLE_SUFFIXES = {".parquet": "Parquet", ".pq": "Parquet", ".feather": "Feather", ".arrow": "Arrow IPC",
                  ".ipc": "Arrow IPC", ".csv": "CSV"}
TIME_COLUMNS = ("time", "timestamp")
LONG_COLUMNS = {"time", "key", "value"}
UINT32_MAX = 0xFFFFFFFF
MAX_DECIMALS = 28


def is_table_file(path: Path) -> bool:
    return path.suffix.lower() in TABLE_SUFFIXES


def load_table(path: Path, decimals: int | None = None) -> dict[str, Any]:
    """Reads a table file into the dictionary that `eval` takes: one (times, values, decimals)
    tuple per field."""
    suffix = path.suffix.lower()
    if suffix == ".csv":
        points, long = _csv_points(path)
        return _points_to_entries(points, decimals, long)
    pa = _pyarrow(TABLE_SUFFIXES[suffix])
    try:
        if suffix in (".parquet", ".pq"):
            table = importlib.import_module("pyarrow.parquet").read_table(path)
        else:
            table = importlib.import_module("pyarrow.feather").read_table(path)
    except (OSError, pa.ArrowException, ValueError) as exc:
        raise InputError(f"cannot read data file {path}: {exc}") from None
    points, long = _arrow_points(table, pa, decimals)
    return _points_to_entries(points, decimals, long)


def _pyarrow(format_name: str) -> Any:
    try:
        return importlib.import_module("pyarrow")
    except ImportError:
        raise InputError(
            f"reading {format_name} files needs pyarrow: pip install 'vorelm[arrow]' (or: pip install pyarrow)"
        ) from None


# ---- points: (key, seconds, exact value) ------------------------------------------------------


def _points_to_entries(points: dict[str, list[tuple[int, decimal.Decimal | int]]], decimals: int | None,
                       shared_scale: bool = False) -> dict[str, Any]:
    """With `shared_scale` (the long shape: one value column for every field) the column's scale
    says nothing of a field, so each field takes the digits its values need."""
    data: dict[str, Any] = {}
    for key, rows in points.items():
        if shared_scale and decimals is None:
            rows = [(t, v.normalize() if isinstance(v, decimal.Decimal) else v) for t, v in rows]
        rows.sort(key=lambda row: row[0])
        times = [t for t, _ in rows]
        for previous, current in zip(times, times[1:]):
            if previous == current:
                raise InputError(f"field {key!r}: two points at {_text_of(current)}")
        count = decimals if decimals is not None else max((_fraction_digits(v) for _, v in rows), default=0)
        if count > MAX_DECIMALS:
            raise InputError(f"field {key!r}: {count} decimals, at most {MAX_DECIMALS}")
        scaled = [_scaled(key, v, count) for _, v in rows]
        if all(-(2**63) <= v < 2**63 for v in scaled):
            values = np.array(scaled, dtype=np.int64)
        else:
            values = np.array(scaled, dtype=object)
        data[key] = (np.array(times, dtype=np.uint32), values, count)
    return data


def _fraction_digits(value: decimal.Decimal | int) -> int:
    if isinstance(value, int):
        return 0
    exponent = value.as_tuple().exponent
    return max(0, -exponent) if isinstance(exponent, int) else 0


def _scaled(key: str, value: decimal.Decimal | int, count: int) -> int:
    if isinstance(value, int):
        scaled_integer: int = value * 10**count
        return scaled_integer
    scaled = value.scaleb(count).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_EVEN,
                                           context=decimal.Context(prec=80))
    return int(scaled)


def _text_of(seconds: int) -> str:
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).isoformat()


def _seconds(key: str, moment: datetime.datetime | int) -> int:
    if isinstance(moment, datetime.datetime):
        if moment.tzinfo is None:
            moment = moment.replace(tzinfo=datetime.timezone.utc)
        if moment.microsecond:
            raise InputError(f"field {key!r}: time {moment.isoformat()} is not a whole second")
        seconds = int(moment.timestamp())
    else:
        seconds = int(moment)
    if not 0 <= seconds <= UINT32_MAX:
        raise InputError(f"field {key!r}: time {moment} is outside 1970-01-01 to 2106-02-07 (uint32 seconds)")
    return seconds


def _add(points: dict[str, list[tuple[int, decimal.Decimal | int]]], key: str, moment: Any, value: Any) -> None:
    if value is None or moment is None:
        return
    points.setdefault(key, []).append((_seconds(key, moment), value))


# ---- CSV ---------------------------------------------------------------------------------------


def _csv_points(path: Path) -> tuple[dict[str, list[tuple[int, decimal.Decimal | int]]], bool]:
    """The points by key, and whether the table has the long shape."""
    try:
        with path.open(newline="", encoding="utf-8") as handle:
            rows = list(csv.reader(handle))
    except (OSError, UnicodeDecodeError, csv.Error) as exc:
        raise InputError(f"cannot read data file {path}: {exc}") from None
    if not rows:
        raise InputError(f"data file {path} is empty")
    header, body = [name.strip() for name in rows[0]], rows[1:]
    points: dict[str, list[tuple[int, decimal.Decimal | int]]] = {}
    if set(header) == LONG_COLUMNS:
        at = {name: header.index(name) for name in LONG_COLUMNS}
        for line, row in enumerate(body, start=2):
            cells = _cells(path, line, row, len(header))
            key = cells[at["key"]]
            _add(points, key, _csv_time(path, line, cells[at["time"]]), _csv_value(path, line, key, cells[at["value"]]))
        return points, True
    time_index = _time_column(path, header)
    for line, row in enumerate(body, start=2):
        cells = _cells(path, line, row, len(header))
        moment = _csv_time(path, line, cells[time_index])
        for index, key in enumerate(header):
            if index != time_index:
                _add(points, key, moment, _csv_value(path, line, key, cells[index]))
    return points, False


def _cells(path: Path, line: int, row: list[str], width: int) -> list[str]:
    if len(row) != width:
        raise InputError(f"{path}, line {line}: {len(row)} cells where the header has {width}")
    return [cell.strip() for cell in row]


def _time_column(path: Path, header: list[str]) -> int:
    for name in TIME_COLUMNS:
        if name in header:
            return header.index(name)
    raise InputError(
        f"data file {path}: no time column; name it 'time' (with one column per field key), "
        f"or give the columns time, key, value"
    )


def _csv_time(path: Path, line: int, text: str) -> datetime.datetime | int | None:
    if text == "":
        return None
    if text.isdigit():
        return int(text)
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        raise InputError(f"{path}, line {line}: time {text!r} is neither an RFC 3339 time nor integer seconds") from None


def _csv_value(path: Path, line: int, key: str, text: str) -> decimal.Decimal | None:
    if text == "":
        return None
    try:
        value = decimal.Decimal(text)
    except decimal.InvalidOperation:
        raise InputError(f"{path}, line {line}: field {key!r}: {text!r} is not a decimal number") from None
    if not value.is_finite():
        raise InputError(f"{path}, line {line}: field {key!r}: {text!r} is not a finite number")
    return value


# ---- Arrow tables ----------------------------------------------------------------------------------


def _arrow_points(table: Any, pa: Any, decimals: int | None) -> tuple[dict[str, list[tuple[int, decimal.Decimal | int]]], bool]:
    """The points by key, and whether the table has the long shape."""
    names = list(table.column_names)
    points: dict[str, list[tuple[int, decimal.Decimal | int]]] = {}
    if set(names) == LONG_COLUMNS:
        times = _arrow_times(table.column("time"), pa)
        keys = table.column("key").to_pylist()
        values = _arrow_values("value", table.column("value"), pa, decimals)
        for moment, key, value in zip(times, keys, values):
            _add(points, str(key), moment, value)
        return points, True
    time_name = next((name for name in TIME_COLUMNS if name in names), None)
    if time_name is None:
        raise InputError("the table has no time column; name it 'time' (with one column per field key), "
                         "or give the columns time, key, value")
    times = _arrow_times(table.column(time_name), pa)
    for name in names:
        if name == time_name:
            continue
        for moment, value in zip(times, _arrow_values(name, table.column(name), pa, decimals)):
            _add(points, name, moment, value)
    return points, False


def _arrow_times(column: Any, pa: Any) -> list[Any]:
    kind = column.type
    if pa.types.is_timestamp(kind) or pa.types.is_date(kind):
        if pa.types.is_timestamp(kind) and kind.tz not in (None, "UTC", "utc", "Etc/UTC", "+00:00"):
            raise InputError(f"the time column is in time zone {kind.tz}; convert it to UTC first")
        seconds = column.cast(pa.timestamp("s")) if pa.types.is_date(kind) else column
        return [None if m is None else _naive_utc(m) for m in seconds.to_pylist()]
    if pa.types.is_integer(kind):
        seconds_list: list[Any] = column.to_pylist()
        return seconds_list
    raise InputError(f"the time column holds {kind}; expected timestamps, dates or integer seconds")


def _naive_utc(moment: Any) -> datetime.datetime | int:
    if isinstance(moment, datetime.datetime):
        return moment
    return int(moment)


def _arrow_values(name: str, column: Any, pa: Any, decimals: int | None) -> list[decimal.Decimal | int | None]:
    kind = column.type
    if pa.types.is_decimal(kind) or pa.types.is_integer(kind):
        exact: list[decimal.Decimal | int | None] = column.to_pylist()
        return exact
    if not pa.types.is_floating(kind):
        raise InputError(f"column {name!r} holds {kind}; expected decimals, integers, or floats with --decimals")
    if decimals is None:
        raise InputError(f"column {name!r} holds floats: give --decimals N to read them, each rounded half to "
                         "even at N decimals")
    values = column.to_pylist()
    for value in values:
        if value is not None and not np.isfinite(value):
            raise InputError(f"column {name!r} holds {value}; a value must be a finite number (or null for no point)")
    # The float's exact binary value, rounded once at the decimal count.
    return [None if value is None else decimal.Decimal(value) for value in values]
