"""The parallel example gives the same table in worker processes and on Dask as in this process."""

import importlib
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
RUNS = 3


@pytest.fixture(scope="module")
def example():
    sys.path.insert(0, str(EXAMPLES))
    try:
        yield importlib.import_module("parallel_runs")
    finally:
        sys.path.remove(str(EXAMPLES))


def table(result):
    return {name: column.tolist() for name, column in result.columns.items()}


@pytest.fixture(scope="module")
def serial(example):
    return table(example.evaluate_runs(RUNS, "local"))


def test_serial_results_are_complete(serial):
    assert serial["run"] == [f"seed{seed}" for seed in range(RUNS)]
    assert serial["error"] == [None] * RUNS
    assert all(value is not None for value in serial["mean spot 7d"])
    assert all(isinstance(alert, bool) for alert in serial["alert"])


def test_process_pool_matches_serial(example, serial):
    assert table(example.evaluate_runs(RUNS, "processes")) == serial


def test_dask_local_cluster_matches_serial(example, serial):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        assert table(example.evaluate_runs(RUNS, client)) == serial
