"""Sweeps: a set of named metrics and conditions evaluated over many runs of a simulation,
one table row per run (and per instant when replayed), streamed to a file as runs finish.

    result = vorelm.sweep(sealed, {"mean": "mean of @pool.dex_spot between t=t-days(7) and t"},
                          "runs/", at="steps", output="float", out="results.parquet")

Runs are evaluated in the calling process, in local worker processes, or on a Dask cluster;
the same inputs give the same table on each. See the guide's section "Sweeps".
"""

from __future__ import annotations

import datetime
import hashlib
import importlib
import os
import time
from collections.abc import Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Any, Literal

import numpy as np

import vorelm
from vorelm.data_files import InputError
from vorelm.metric_set import MetricSet
from vorelm.runs import load_run, run_count, run_sources
from vorelm.sweep_backends import Backend, make_backend
from vorelm.sweep_output import ERROR, Layout, MemorySink, RunRows, Sink, open_sink

Compiled = vorelm.Expression | vorelm.Condition
At = Literal["last", "steps"] | datetime.timedelta | Sequence[datetime.datetime]
Output = Literal["decimal", "float"]
UTC = datetime.timezone.utc


class SweepError(Exception):
    """The sweep stopped at a failed run (on_error="stop"); `result` holds what was written."""

    def __init__(self, message: str, result: SweepResult) -> None:
        super().__init__(message)
        self.result = result


# ---- what each worker evaluates ------------------------------------------------------------


def _error_text(exc: BaseException) -> str:
    return "\n".join([f"{type(exc).__name__}: {exc}", *getattr(exc, "__notes__", ())])


def _all_times(data: Mapping[str, Any]) -> list[np.ndarray]:
    times = []
    for entry in data.values():
        if isinstance(entry, vorelm.Series):
            times.append(entry.times)
        elif isinstance(entry, tuple) and len(entry) == 3:
            times.append(np.asarray(entry[0]))
    return [t for t in times if len(t)]


def _instants(at: Any, data: Mapping[str, Any]) -> np.ndarray:
    """The uint32 seconds a run is evaluated at."""
    if isinstance(at, np.ndarray):
        return at
    times = _all_times(data)
    if not times:
        raise InputError("the run has no series to take its instants from: give the instants with at=")
    if at == "last":
        return np.array([max(int(t[-1]) for t in times)], dtype=np.uint32)
    if at == "steps":
        # Fields recorded at every step share their times: the union is then any one of them.
        if all(len(t) == len(times[0]) and np.array_equal(t, times[0]) for t in times[1:]):
            return np.asarray(times[0], dtype=np.uint32)
        return np.unique(np.concatenate(times)).astype(np.uint32)
    step = int(at.total_seconds())
    first, last = min(int(t[0]) for t in times), max(int(t[-1]) for t in times)
    return np.arange(first, last + 1, step, dtype=np.int64).astype(np.uint32)


def _column(compiled: Compiled, values: Any) -> Any:
    if isinstance(compiled, vorelm.Condition):
        mask = np.ma.getmaskarray(values)
        return np.array([None if m else bool(v) for v, m in zip(np.ma.getdata(values), mask)], dtype=object)
    return values


@dataclass
class Plan:
    """What every worker needs, shipped to each once: the metrics compiled against the
    sweep's parameters (or as given, when each run has its own), the instants and the
    form of the output."""

    parameters: vorelm.SealedParameters | None
    metrics: MetricSet | dict[str, Compiled | str]
    at: Any
    output: Output
    _compiled: dict[bytes, MetricSet] = field(default_factory=dict, repr=False)

    def __getstate__(self) -> dict[str, Any]:
        return {**self.__dict__, "_compiled": {}}

    def metric_set(self, parameters: vorelm.SealedParameters | None) -> MetricSet:
        """The metrics for a run: the sweep's, or compiled once per distinct parameters."""
        if parameters is None:
            assert isinstance(self.metrics, MetricSet)
            return self.metrics
        state = parameters.__getstate__()
        if state not in self._compiled:
            self._compiled[state] = MetricSet(self.metrics, parameters)
        return self._compiled[state]

    def evaluate(self, run: str, source: Any, parameters: vorelm.SealedParameters | None) -> RunRows:
        started = time.perf_counter()
        try:
            data = load_run(source)
            sealed = parameters if parameters is not None else self.parameters
            assert sealed is not None
            metrics = self.metric_set(parameters)
            instants = _instants(self.at, data)
            results = metrics.replay(sealed, data, None, instants, before_data="missing", output=self.output)
            values = {name: _column(metrics[name], result) for name, result in results.items()}
            return RunRows(run, instants, values, evaluation_seconds=time.perf_counter() - started)
        except Exception as exc:  # a bad run is recorded, and the sweep goes on
            return _failed(run, _error_text(exc))


def _kinds(metrics: MetricSet, output: str) -> dict[str, str]:
    return {name: "bool" if isinstance(m, vorelm.Condition) else output for name, m in metrics.items()}


def _fingerprint(plan: Plan) -> str:
    digest = hashlib.sha256()
    for name, metric in plan.metrics.items():
        digest.update(name.encode() + b"\0")
        digest.update(metric.encode() if isinstance(metric, str) else metric.__getstate__())
    at = plan.at.tobytes() if isinstance(plan.at, np.ndarray) else str(plan.at).encode()
    digest.update(b"\0" + at + b"\0" + plan.output.encode())
    if plan.parameters is not None:
        digest.update(plan.parameters.__getstate__())
    return digest.hexdigest()


def _normalise_at(at: Any) -> Any:
    if isinstance(at, str):
        if at in ("last", "steps"):
            return at
    elif isinstance(at, datetime.timedelta):
        if at.total_seconds() < 1 or at.total_seconds() % 1:
            raise InputError(f"at: a step must be a whole number of seconds, not {at}")
        return at
    elif isinstance(at, Sequence) or isinstance(at, np.ndarray):
        seconds = []
        for moment in at:
            if not isinstance(moment, datetime.datetime) or moment.tzinfo is None:
                raise InputError("at: instants must be aware datetimes")
            value = int(moment.timestamp())
            if not 0 <= value <= 0xFFFFFFFF:
                raise InputError("at: instants must lie from 1970-01-01 to 2106-02-07 (uint32 seconds)")
            seconds.append(value)
        return np.array(seconds, dtype=np.uint32)
    raise InputError(f"at must be 'last', 'steps', a timedelta or a sequence of datetimes, not {at!r}")


# ---- running ---------------------------------------------------------------------------------


@dataclass
class SweepResult:
    """How a sweep went, and its table when it was not written to a file."""

    columns: dict[str, np.ndarray] | None
    path: str | None
    done: int = 0
    failed: dict[str, str] = field(default_factory=dict)
    skipped: int = 0
    seconds: float = 0.0
    interrupted: bool = False
    # Time the runs took to evaluate, added up (each run's reading and evaluation, where it ran).
    evaluation_seconds: float = 0.0

    def __str__(self) -> str:
        text = f"{self.done} runs done, {len(self.failed)} failed, {self.skipped} already written ({self.seconds:.1f} s)"
        if self.path is not None:
            text += f"; results in {self.path}"
        return text + (" (interrupted)" if self.interrupted else "")

    def to_pandas(self) -> Any:
        """The table as a pandas DataFrame (needs pandas), read back from the output file when there is one."""
        pandas = importlib.import_module("pandas")
        if self.columns is None:
            return pandas.read_parquet(self.path) if str(self.path).endswith(".parquet") else pandas.read_csv(self.path)
        return pandas.DataFrame(self.columns)


def _stream(backend: Backend, items: Iterator[tuple[str, Any, Any]]) -> Iterator[RunRows]:
    """Each run's rows in the order of `items`, at most a few runs per worker in flight. A run
    whose worker process died is tried once more alone, then recorded as failed."""
    window = max(2 * backend.workers, 2)
    in_flight: dict[Any, tuple[int, tuple[str, Any, Any]]] = {}
    finished: dict[int, RunRows] = {}
    suspects: list[tuple[int, tuple[str, Any, Any]]] = []
    submitted = yielded = 0
    exhausted = broken = False
    while True:
        while not suspects and not exhausted and submitted - yielded < window:
            item = next(items, None)
            if item is None:
                exhausted = True
                break
            in_flight[backend.submit(*item)] = (submitted, item)
            submitted += 1
        if suspects and not in_flight:
            index, item = suspects.pop(0)
            finished[index] = _run_alone(backend, item)
        elif in_flight:
            for future in backend.wait_first(in_flight):
                index, item = in_flight.pop(future)
                error = future.exception()
                if error is not None and backend.worker_died(error):
                    suspects.append((index, item))
                    broken = True
                else:
                    finished[index] = _failed(item[0], _error_text(error)) if error else future.result()
        while yielded in finished:
            yield finished.pop(yielded)
            yielded += 1
        if exhausted and not in_flight and not suspects and not finished:
            return
        if broken and not in_flight:
            backend.recover()
            broken = False


def _run_alone(backend: Backend, item: tuple[str, Any, Any]) -> RunRows:
    future = backend.submit(*item)
    error = next(iter(backend.wait_first([future]))).exception()
    if error is None:
        rows: RunRows = future.result()
        return rows
    if backend.worker_died(error):
        backend.recover()
        error_text = f"the worker process evaluating this run died twice: {_error_text(error)}"
    else:
        error_text = _error_text(error)
    return _failed(item[0], error_text)


def _failed(run: str, error: str) -> RunRows:
    return RunRows(run, np.zeros(0, np.uint32), error=error)


def _progress_bar(progress: bool | None, total: int | None) -> Any:
    import sys

    if progress is False or (progress is None and not sys.stderr.isatty()):
        return None
    try:
        tqdm = importlib.import_module("tqdm.auto").tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="run", desc="sweep")


def sweep(
    parameters: vorelm.SealedParameters | Mapping[str, vorelm.SealedParameters],
    metrics: Mapping[str, str | Compiled],
    runs: Any,
    *,
    at: At = "last",
    output: Output = "decimal",
    out: str | os.PathLike[str] | None = None,
    backend: Any = None,
    workers: int | None = None,
    on_error: Literal["record", "stop"] = "record",
    resume: bool = True,
    progress: bool | None = None,
    run_column: str | None = None,
) -> SweepResult:
    """Evaluates every metric over every run; one row per run and instant, one column per metric.

    parameters: sealed parameters for every run, or a mapping from run name to each run's own.
    metrics: names to texts (an expression, or else a condition) or compiled objects.
    runs: a folder of .npz/.parquet files, a mapping of run names to sources, an iterable of
        sources (dicts of inputs, file paths, tables), or one table with `run_column`.
    at: "last" (each run's last instant), "steps" (every instant any of its series has), a
        timedelta (from its first instant to its last, every step), or a list of instants.
    output: "decimal" (exact: decimal.Decimal, text in files) or "float".
    out: a .parquet or .csv file written as runs finish; without it the table is kept in memory.
    backend: None (processes for more than a few runs), "local", "processes", a
        distributed.Client or a Dask scheduler address.
    on_error: "record" a failed run with its error text and go on, or "stop" at the first.
    resume: when `out` exists, keep its finished runs and skip them.
    progress: a progress bar (tqdm); by default when standard error is a terminal.
    """
    started = time.monotonic()
    per_run = isinstance(parameters, Mapping)
    sample = next(iter(parameters.values()), None) if isinstance(parameters, Mapping) else parameters
    if output not in ("decimal", "float"):
        raise InputError(f"output must be 'decimal' or 'float', not {output!r}")
    if on_error not in ("record", "stop"):
        raise InputError(f"on_error must be 'record' or 'stop', not {on_error!r}")
    if not metrics:
        raise InputError("a sweep needs at least one metric")
    if sample is None:
        raise InputError("a sweep needs sealed parameters")
    # Compiled here even when each run has its own parameters: a text that does not compile
    # stops the sweep before it starts, and the kinds of the columns are known.
    compiled = MetricSet(metrics, sample)
    plan = Plan(None if per_run else sample, dict(metrics) if per_run else compiled, _normalise_at(at), output)
    sink = open_sink(out, Layout(_kinds(compiled, output), _fingerprint(plan)), resume)
    result = SweepResult(None, None if out is None else os.fspath(out))
    total = run_count(runs, run_column)
    bar = _progress_bar(progress, total)

    def items() -> Iterator[tuple[str, Any, Any]]:
        for run, source in run_sources(runs, run_column):
            if run in sink.done:
                result.skipped += 1
                if bar is not None:
                    bar.update(1)
                continue
            own = None
            if isinstance(parameters, Mapping):
                if run not in parameters:
                    raise InputError(f"no sealed parameters are given for run {run!r}")
                own = parameters[run]
            yield run, source, own

    runner = make_backend(backend, workers, plan, total)
    stopped_at: RunRows | None = None
    try:
        stopped_at = _write_all(_stream(runner, items()), sink, result, bar, on_error)
    except BaseException:
        result.interrupted = True
        runner.close(cancel=True)
        raise
    else:
        runner.close(cancel=stopped_at is not None)
    finally:
        sink.close()
        if bar is not None:
            bar.close()
        result.seconds = time.monotonic() - started
        if isinstance(sink, MemorySink):
            result.columns = sink.columns()
    if stopped_at is not None:
        raise SweepError(f"run {stopped_at.run!r} failed: {stopped_at.error}", result)
    return result


def _write_all(stream: Iterator[RunRows], sink: Sink, result: SweepResult, bar: Any, on_error: str) -> RunRows | None:
    for rows in stream:
        sink.write(rows)
        result.evaluation_seconds += rows.evaluation_seconds
        if rows.error is None:
            result.done += 1
        else:
            result.failed[rows.run] = rows.error
        if bar is not None:
            bar.update(1)
            if result.failed:
                bar.set_postfix(failed=len(result.failed))
        if rows.error is not None and on_error == "stop":
            return rows
    return None


__all__ = ["sweep", "SweepResult", "SweepError", "ERROR"]
