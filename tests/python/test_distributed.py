"""The distributed example gives the same results in worker processes as in this process."""

import importlib
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
SEEDS = range(3)


@pytest.fixture(scope="module")
def example():
    # Imported by name, so that worker processes can find the functions it submits.
    sys.path.insert(0, str(EXAMPLES))
    try:
        yield importlib.import_module("parallel_runs")
    finally:
        sys.path.remove(str(EXAMPLES))


@pytest.fixture(scope="module")
def serial(example):
    return example.evaluate_runs(lambda function, *args: function(*args), lambda results: results, SEEDS)


def test_serial_results_are_complete(serial):
    assert [seed for seed, _, _ in serial] == list(SEEDS)
    for _, values, alert in serial:
        assert all(value is not None for value in values.values())
        assert isinstance(alert, bool)


def test_process_pool_matches_serial(example, serial):
    assert example.with_process_pool(SEEDS) == serial


def test_dask_local_cluster_matches_serial(example, serial):
    pytest.importorskip("dask.distributed")
    assert example.with_dask(SEEDS) == serial
