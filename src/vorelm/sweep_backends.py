"""Where a sweep's runs are evaluated: in the calling process, in local worker processes
(`concurrent.futures`), or on a Dask cluster (`dask.distributed`, an optional extra).

Each backend receives the sweep's plan (sealed parameters and compiled objects) once, when it
starts: the processes through their initializer, a Dask cluster as data scattered to every
worker. Runs are then submitted one by one with only their own data.
"""

from __future__ import annotations

import concurrent.futures
import importlib
import multiprocessing
import os
import signal
from collections.abc import Iterable
from typing import Any

from vorelm.data_files import InputError

# The plan of the sweep that this worker process serves, set by its initializer.
_worker_plan: Any = None


def _start_worker(plan: Any) -> None:
    # Ctrl-C reaches the whole process group; the parent alone decides what stops, so that
    # a worker is never cut in the middle of a run and the pool stays whole.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    global _worker_plan
    _worker_plan = plan


def _run_in_worker(run: str, source: Any, parameters: Any) -> Any:
    return _worker_plan.evaluate(run, source, parameters)


def _run_with_plan(plan: Any, run: str, source: Any, parameters: Any) -> Any:
    return plan.evaluate(run, source, parameters)


class Backend:
    """Submits runs and hands back their futures; `workers` is the number of runs it can
    evaluate at once."""

    workers: int = 1

    def submit(self, run: str, source: Any, parameters: Any) -> Any:
        raise NotImplementedError

    def wait_first(self, futures: Iterable[Any]) -> set[Any]:
        done, _ = concurrent.futures.wait(list(futures), return_when=concurrent.futures.FIRST_COMPLETED)
        return done

    def worker_died(self, error: BaseException) -> bool:
        """Whether a future failed because the process evaluating it died."""
        return False

    def recover(self) -> None:
        """Makes the backend usable again after a worker died."""

    def close(self, cancel: bool) -> None:
        pass


class LocalBackend(Backend):
    """Evaluates each run in the calling process when it is submitted."""

    def __init__(self, plan: Any) -> None:
        self.plan = plan

    def submit(self, run: str, source: Any, parameters: Any) -> Any:
        future: concurrent.futures.Future[Any] = concurrent.futures.Future()
        future.set_result(self.plan.evaluate(run, source, parameters))
        return future


class ProcessBackend(Backend):
    def __init__(self, plan: Any, workers: int) -> None:
        self.plan, self.workers = plan, workers
        self.pool = self._new_pool()

    def _new_pool(self) -> concurrent.futures.ProcessPoolExecutor:
        # Workers start from a clean server process, not as forks of this one: forking a process
        # that runs other threads (pyarrow's and BLAS's pools, a Dask client, a progress monitor)
        # may copy a lock one of them holds. As with any start method but fork, a script that
        # sweeps on processes runs its sweep under `if __name__ == "__main__":`.
        methods = multiprocessing.get_all_start_methods()
        context = multiprocessing.get_context("forkserver" if "forkserver" in methods else "spawn")
        return concurrent.futures.ProcessPoolExecutor(
            self.workers, mp_context=context, initializer=_start_worker, initargs=(self.plan,)
        )

    def submit(self, run: str, source: Any, parameters: Any) -> Any:
        return self.pool.submit(_run_in_worker, run, source, parameters)

    def worker_died(self, error: BaseException) -> bool:
        return isinstance(error, concurrent.futures.process.BrokenProcessPool)

    def recover(self) -> None:
        self.pool.shutdown(wait=True, cancel_futures=True)
        self.pool = self._new_pool()

    def close(self, cancel: bool) -> None:
        # Stopping: the runs not started are dropped and those in flight end on their own (a
        # worker ended in the middle of its queue's traffic can leave the pool hung); their
        # processes are joined at the interpreter's exit.
        self.pool.shutdown(wait=not cancel, cancel_futures=cancel)


def _distributed() -> Any:
    try:
        return importlib.import_module("distributed")
    except ImportError:
        raise InputError("a Dask scheduler needs dask.distributed: pip install 'vorelm[distributed]'") from None


class DaskBackend(Backend):
    """Runs on the cluster of a `distributed.Client`, or of a client made for a scheduler address
    (closed again at the end). A worker that dies is the scheduler's to handle: it retries the
    run elsewhere up to its `allowed-failures`, then the run fails with `KilledWorker`."""

    def __init__(self, plan: Any, client_or_address: Any) -> None:
        distributed = _distributed()
        self.own_client = isinstance(client_or_address, str)
        self.client = distributed.Client(client_or_address) if self.own_client else client_or_address
        self.workers = max(1, sum(self.client.nthreads().values()))
        self.plan = self.client.scatter(plan, broadcast=True, hash=False)
        # The scattered data of each run in flight, held until its run is done: the
        # cluster forgets data that no client holds.
        self.data: dict[Any, Any] = {}

    def submit(self, run: str, source: Any, parameters: Any) -> Any:
        data = None
        if not isinstance(source, (str, os.PathLike)):
            # In-memory data goes as data, not inside the task's description; in a list,
            # since a scattered dict would name its items by the dict's keys.
            source = data = self.client.scatter([source], hash=False)[0]
        future = self.client.submit(_run_with_plan, self.plan, run, source, parameters, pure=False)
        self.data[future] = data
        return future

    def wait_first(self, futures: Iterable[Any]) -> set[Any]:
        done, _ = _distributed().wait(list(futures), return_when="FIRST_COMPLETED")
        for future in done:
            self.data.pop(future, None)
        return set(done)

    def close(self, cancel: bool) -> None:
        if cancel:
            self.client.cancel(self.plan)
        if self.own_client:
            self.client.close()


def _is_dask_client(backend: Any) -> bool:
    return type(backend).__name__ == "Client" and type(backend).__module__.startswith("distributed")


def make_backend(backend: Any, workers: int | None, plan: Any, runs_known: int | None) -> Backend:
    """`None` picks processes for more than a few runs, "local" the calling process,
    "processes" local worker processes, a `distributed.Client` or a scheduler address Dask."""
    cores = os.cpu_count() or 1
    if backend is None:
        few = runs_known is not None and runs_known < 4
        backend = "local" if few or cores == 1 or workers == 1 else "processes"
    if backend == "local":
        return LocalBackend(plan)
    if backend == "processes":
        return ProcessBackend(plan, workers or cores)
    if _is_dask_client(backend) or (isinstance(backend, str) and ("://" in backend or ":" in backend)):
        return DaskBackend(plan, backend)
    raise InputError(
        f"backend must be None, 'local', 'processes', a distributed.Client or a scheduler address, not {backend!r}"
    )

