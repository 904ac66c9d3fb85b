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
import os
import zipfile
from pathlib import Path
from typing import Any, Iterable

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
        sealed = vorelm.SealedParameters.from_json(text)
        # `{}` and `[]` read as parameters that were never sealed, which no text compiles against.
        vorelm.Expression("0", sealed)
    except ValueError as exc:
        raise InputError(f"invalid parameters file {path}: {exc}: it holds no parameters; "
                         "write it with SealedParameters.to_json()") from None
    except (RuntimeError, TypeError) as exc:
        raise InputError(f"invalid parameters file {path}: {exc}") from None
    return sealed


def _entry_from_arrays(key: str, arrays: dict[str, npt.NDArray[Any]]) -> Any:
    missing = [part for part in ("times", "values", "decimals") if part not in arrays]
    if missing:
        raise InputError(f"field {key!r}: missing array(s) {', '.join(f'{key}/{m}' for m in missing)}")
    times, values, decimals = arrays["times"], arrays["values"], arrays["decimals"]
    if times.ndim != 1 or values.ndim != 1:
        raise InputError(f"field {key!r}: times and values must be one-dimensional arrays")
    if times.shape != values.shape:
        raise InputError(f"field {key!r}: {times.size} times and {values.size} values; give one value per time")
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


# Deflate cannot expand data more than about 1032 to 1: an entry that declares more than this
# many bytes per stored byte lies about its size.
_MAX_DEFLATE_RATIO = 1100
_PARTS = ("times", "values", "decimals")


class _Archive:
    """An `.npz` archive whose arrays are read one at a time, on demand. Every array's header is
    checked against the size the archive declares for it before its bytes are read, so a small
    file cannot make the reader allocate more than the file can hold."""

    def __init__(self, path: Path) -> None:
        self.path = path
        try:
            self.zip = zipfile.ZipFile(path)
        except (OSError, zipfile.BadZipFile, EOFError, ValueError) as exc:
            raise InputError(f"cannot read data file {path}: {_reason(exc)}; "
                             "give an .npz archive written by numpy.savez") from None
        self.members = {
            info.filename.removesuffix(".npy"): info for info in self.zip.infolist() if not info.is_dir()
        }

    def close(self) -> None:
        self.zip.close()

    def header(self, name: str) -> tuple[tuple[int, ...], np.dtype[Any], bool, int]:
        """Shape, dtype, Fortran order and the offset of the data of array `name`."""
        info = self.members[name]
        with self._open(info) as stream:
            try:
                version = np.lib.format.read_magic(stream)
                if version == (1, 0):
                    shape, fortran, dtype = np.lib.format.read_array_header_1_0(stream)
                elif version == (2, 0):
                    shape, fortran, dtype = np.lib.format.read_array_header_2_0(stream)
                else:
                    raise ValueError(f"unsupported .npy format version {version[0]}.{version[1]}")
            except (ValueError, EOFError, OSError, zipfile.BadZipFile) as exc:
                raise self._error(name, _reason(exc)) from None
            offset = stream.tell()
        if dtype.hasobject:
            raise self._error(name, "holds Python objects, which are not read from data files; "
                                    "store integers, or texts of integers")
        size = int(np.prod(shape, dtype=object)) * dtype.itemsize
        if offset + size != info.file_size:
            raise self._error(name, f"its header declares {size} bytes of data, the archive "
                                    f"holds {info.file_size - offset}; write the file again with numpy.savez")
        return shape, dtype, fortran, offset

    def read(self, name: str) -> npt.NDArray[Any]:
        shape, dtype, fortran, offset = self.header(name)
        info = self.members[name]
        with self._open(info) as stream:
            try:
                stream.seek(offset)
                size = info.file_size - offset
                raw = stream.read(size)
            except (OSError, zipfile.BadZipFile, EOFError, ValueError) as exc:
                raise self._error(name, _reason(exc)) from None
        if len(raw) != size:
            raise self._error(name, "the archive ends inside it")
        return np.frombuffer(raw, dtype=dtype).reshape(shape, order="F" if fortran else "C")

    def _open(self, info: zipfile.ZipInfo) -> Any:
        stored = info.compress_type == zipfile.ZIP_STORED
        limit = info.compress_size if stored else info.compress_size * _MAX_DEFLATE_RATIO + 1024
        if info.file_size > limit:
            raise self._error(info.filename.removesuffix(".npy"),
                              f"the archive declares {info.file_size} bytes for {info.compress_size} "
                              "stored bytes, which no compression gives; the file is damaged")
        try:
            return self.zip.open(info)
        except (OSError, zipfile.BadZipFile, NotImplementedError, RuntimeError, ValueError) as exc:
            raise self._error(info.filename, _reason(exc)) from None

    def _error(self, name: str, reason: str) -> InputError:
        return InputError(f"data file {self.path}: cannot read array {name!r}: {reason}")


def _reason(exc: BaseException) -> str:
    if isinstance(exc, OSError) and exc.strerror:
        return exc.strerror
    return str(exc) or type(exc).__name__


def load_data(path: Path, decimals: int | None = None, *, keys: Iterable[str] | None = None) -> dict[str, Any]:
    """Reads a data file into the dictionary that `eval` takes: an `.npz` archive (layout in the
    module docstring), or a table by its extension (Parquet, Feather/Arrow IPC, CSV: see
    `vorelm.data_tables`), whose values `decimals` rounds to a fixed decimal count. Only the
    fields named in `keys` (all of them when None) are kept; an archive reads no other array."""
    from vorelm.data_tables import is_table_file, load_table

    if is_table_file(path):
        table = load_table(path, decimals)
        return table if keys is None else {key: table[key] for key in keys if key in table}
    if decimals is not None:
        raise InputError("--decimals applies to table files (Parquet, Feather, CSV), not to .npz archives")
    archive = _Archive(path)
    try:
        grouped: dict[str, dict[str, str]] = {}
        instants: dict[str, str] = {}
        for name in archive.members:
            key, _, part = name.rpartition("/")
            if key and part in _PARTS:
                grouped.setdefault(key, {})[part] = name
            else:
                instants[name] = name
        wanted = set(grouped) | set(instants) if keys is None else set(keys)
        data: dict[str, Any] = {}
        for key in sorted(wanted):
            if key in grouped and key in instants:
                raise InputError(f"data file {path}: field {key!r} is given both as a series and as a single value")
            if key in grouped:
                data[key] = _read_series(archive, key, grouped[key])
            elif key in instants:
                data[key] = _instant_from_array(key, archive.read(instants[key]))
        return data
    finally:
        archive.close()


def _read_series(archive: _Archive, key: str, names: dict[str, str]) -> Any:
    missing = [part for part in _PARTS if part not in names]
    if missing:
        raise InputError(f"field {key!r}: missing array(s) {', '.join(f'{key}/{m}' for m in missing)}")
    # Lengths are compared from the headers, before either array is read.
    times_shape = archive.header(names["times"])[0]
    values_shape = archive.header(names["values"])[0]
    if len(times_shape) == 1 and len(values_shape) == 1 and times_shape != values_shape:
        raise InputError(f"field {key!r}: {key}/times holds {times_shape[0]} times and {key}/values "
                         f"{values_shape[0]} values; give one value per time")
    arrays = {part: archive.read(name) for part, name in names.items()}
    return _entry_from_arrays(key, arrays)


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


def output_problem(path: Path, option: str, exc: OSError | None = None) -> str:
    """The one line that says why the output FILE of `option` cannot be written and what to give
    instead; `exc` is the error met while writing it, if any."""
    if path.is_dir():
        return f"{option} {path}: is a folder; give a file name, e.g. {path / 'chart.png'}"
    folder = path.parent
    if not folder.is_dir():
        return f"{option} {path}: the folder {folder} does not exist; create it or choose another"
    if exc is None:
        return f"{option} {path}: cannot be written there; choose another file"
    return f"{option} {path}: cannot write: {exc.strerror or exc}; choose another file"


def check_output(path: Path, option: str) -> None:
    """Refuses an output FILE that plainly cannot be written, before any work is done."""
    writable = os.access(path, os.W_OK) if path.exists() else os.access(path.parent, os.W_OK)
    if path.is_dir() or not path.parent.is_dir() or not writable:
        raise InputError(output_problem(path, option))
