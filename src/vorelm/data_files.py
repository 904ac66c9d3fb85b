"""Data files of the command-line tool: sealed parameters as JSON, `eval` inputs as `.npz` (or as
tables: Parquet, Feather/Arrow IPC and CSV, read by `vorelm.data_tables`).

Data files for `eval` are NumPy `.npz` archives. Each field is stored under its key text
(the keys that `expected_data` returns) as three arrays:

    <key>/times      uint32 seconds since 1970-01-01T00:00:00Z, strictly increasing
    <key>/values     int64 integers, or a unicode array of integer texts for values beyond int64
    <key>/decimals   a 0-d integer array: values are scaled by 10 ** -decimals

A field that has a single instant value may instead be stored as one 0-d array under
`<key>` itself: an integer, or a unicode decimal text such as "1.50".
"""

from __future__ import annotations

import datetime
import decimal
import zipfile
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt

import vorelm


class InputError(Exception):
    """A file or argument the tool cannot use; reported with exit code 2."""


def load_sealed(path: Path) -> vorelm.SealedParameters:
    try:
        text = path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as exc:
        raise InputError(f"cannot read parameters file {path}: {exc}") from None
    try:
        return vorelm.SealedParameters.from_json(text)
    except (RuntimeError, ValueError, TypeError) as exc:
        raise InputError(f"invalid parameters file {path}: {exc}") from None


def _entry_from_arrays(key: str, arrays: dict[str, npt.NDArray[Any]]) -> Any:
    missing = [part for part in ("times", "values", "decimals") if part not in arrays]
    if missing:
        raise InputError(f"field {key!r}: missing array(s) {', '.join(f'{key}/{m}' for m in missing)}")
    times, values, decimals = arrays["times"], arrays["values"], arrays["decimals"]
    if times.ndim != 1 or values.ndim != 1:
        raise InputError(f"field {key!r}: times and values must be one-dimensional arrays")
    if times.dtype.kind not in "ui" or (times.size and (times.min() < 0 or times.max() > 0xFFFFFFFF)):
        raise InputError(f"field {key!r}: times must be integer seconds from 0 to 4294967295")
    if times.size > 1 and not bool(np.all(np.diff(times.astype(np.int64)) > 0)):
        # Cutting at an evaluation time relies on the order, so refuse it here rather than cut wrongly.
        raise InputError(f"field {key!r}: times must be strictly increasing")
    if decimals.ndim != 0 or decimals.dtype.kind not in "ui" or not 0 <= int(decimals) <= 0xFFFFFFFF:
        raise InputError(f"field {key!r}: decimals must be a single integer from 0 to 4294967295")
    if values.dtype.kind in "ui":
        if values.dtype.kind == "u" and values.size and int(values.max()) > np.iinfo(np.int64).max:
            values = np.array([int(v) for v in values], dtype=object)
        else:
            values = values.astype(np.int64)
    elif values.dtype.kind == "U":
        try:
            values = np.array([int(v) for v in values], dtype=object)
        except ValueError:
            raise InputError(f"field {key!r}: values hold a text that is not an integer") from None
    else:
        raise InputError(f"field {key!r}: values must be integers (int64, or texts of integers)")
    return (np.ascontiguousarray(times, dtype=np.uint32), values, int(decimals))


def _instant_from_array(key: str, array: npt.NDArray[Any]) -> Any:
    if array.ndim == 0 and array.dtype.kind in "ui":
        return int(array)
    if array.ndim == 0 and array.dtype.kind == "U":
        try:
            return decimal.Decimal(str(array))
        except decimal.InvalidOperation:
            raise InputError(f"field {key!r}: {str(array)!r} is not a decimal number") from None
    raise InputError(f"field {key!r}: a single value must be a 0-d integer or decimal-text array")


def load_data(path: Path, decimals: int | None = None) -> dict[str, Any]:
    """Reads a data file into the dictionary that `eval` takes: an `.npz` archive (layout in the
    module docstring), or a table by its extension (Parquet, Feather/Arrow IPC, CSV: see
    `vorelm.data_tables`), whose values `decimals` rounds to a fixed decimal count."""
    from vorelm.data_tables import is_table_file, load_table

    if is_table_file(path):
        return load_table(path, decimals)
    if decimals is not None:
        raise InputError("--decimals applies to table files (Parquet, Feather, CSV), not to .npz archives")
    try:
        archive = np.load(path, allow_pickle=False)
    except (OSError, ValueError, zipfile.BadZipFile, EOFError) as exc:
        raise InputError(f"cannot read data file {path}: {exc}") from None
    if not isinstance(archive, np.lib.npyio.NpzFile):
        raise InputError(f"data file {path} is a single array, expected an .npz archive")
    grouped: dict[str, dict[str, npt.NDArray[Any]]] = {}
    instants: dict[str, npt.NDArray[Any]] = {}
    with archive:
        for name in archive.files:
            try:
                array = archive[name]
            except (OSError, ValueError, zipfile.BadZipFile, EOFError) as exc:
                raise InputError(f"data file {path}: cannot read array {name!r}: {exc}") from None
            key, _, part = name.rpartition("/")
            if key and part in ("times", "values", "decimals"):
                grouped.setdefault(key, {})[part] = array
            else:
                instants[name] = array
    data: dict[str, Any] = {key: _entry_from_arrays(key, arrays) for key, arrays in grouped.items()}
    for key, array in instants.items():
        if key in data:
            raise InputError(f"field {key!r} is given both as a series and as a single value")
        data[key] = _instant_from_array(key, array)
    return data


def cut_at(data: dict[str, Any], moment: datetime.datetime) -> dict[str, Any]:
    """The data as it stood at `moment`: series keep only their points at or before it."""
    limit = int(moment.timestamp())
    cut: dict[str, Any] = {}
    for key, entry in data.items():
        if isinstance(entry, vorelm.Series):
            end = int(np.searchsorted(entry.times, limit, side="right"))
            cut[key] = vorelm.Series.from_arrays(entry.times[:end], entry.values[:end], entry.decimals)
        elif isinstance(entry, tuple):
            times, values, decimals = entry
            end = int(np.searchsorted(times, limit, side="right"))
            cut[key] = (times[:end], values[:end], decimals)
        else:
            cut[key] = entry
    return cut


def save_data(path: Path, data: dict[str, Any]) -> None:
    """Writes a dictionary of `eval` inputs in the `.npz` layout that `load_data` reads."""
    arrays: dict[str, npt.NDArray[Any]] = {}
    for key, entry in data.items():
        if isinstance(entry, vorelm.Series):
            entry = (entry.times, entry.values, entry.decimals)
        if isinstance(entry, tuple):
            times, values, decimals = entry
            arrays[f"{key}/times"] = np.asarray(times, dtype=np.uint32)
            arrays[f"{key}/values"] = (
                np.asarray([str(v) for v in values]) if values.dtype == object else values
            )
            arrays[f"{key}/decimals"] = np.array(decimals, dtype=np.uint32)
        elif isinstance(entry, int):
            arrays[key] = np.array(entry, dtype=np.int64)
        else:
            arrays[key] = np.array(str(entry))
    np.savez(path, **arrays)  # type: ignore[arg-type]
