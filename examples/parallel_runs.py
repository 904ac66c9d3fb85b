"""Evaluate a set of named metrics and a condition over many simulation runs, in parallel.

`vorelm.sweep` compiles the texts once, ships the compiled objects to each worker once, and
gathers one table (a row per run, a column per metric). The same call runs in this process, on
every local core, or on a Dask cluster:

    python examples/parallel_runs.py                       # local worker processes
    python examples/parallel_runs.py --dask                # a local Dask cluster
    python examples/parallel_runs.py --dask tcp://scheduler:8786   # an existing Dask cluster
    python examples/parallel_runs.py --out results.parquet # streamed to a file (resumes when run again)
"""

from __future__ import annotations

import argparse
import datetime
from typing import Any

import numpy as np

import vorelm

START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
HOURS = 24 * 30

METRICS = {
    "last spot": "@pool.dex_spot",
    "mean spot 7d": "mean of @pool.dex_spot between t=t-days(7) and t",
    "max spot": "max of @pool.dex_spot between t=t-days(30) and t",
    "alice value": 'alice.all.wallet_holdings:{"ETH"} * @pool.dex_spot',
    "alert": "@pool.dex_spot < 0.9 * mean of @pool.dex_spot between t=t-days(7) and t",
}


def build_parameters() -> vorelm.SealedParameters:
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def simulate(seed: int) -> dict[str, Any]:
    """One synthetic run: an hourly spot price (2 decimals) and alice's ETH holdings."""
    rng = np.random.default_rng(seed)
    t0 = int(START.timestamp())
    times = np.arange(t0, t0 + HOURS * 3600, 3600, dtype=np.uint32)
    spot = 3000 * np.exp(np.cumsum(rng.normal(0, 0.01, HOURS)))
    return {
        "pool.dex_spot": (times, np.round(spot * 100).astype(np.int64), 2),
        'alice.all.wallet_holdings:{token="ETH"}': int(rng.integers(1, 20)),
    }


def runs(count: int) -> Any:
    """(name, data) pairs made as the sweep asks for them: only the runs in flight are in memory."""
    return ((f"seed{seed}", simulate(seed)) for seed in range(count))


def evaluate_runs(count: int, backend: Any = "processes", out: str | None = None) -> vorelm.SweepResult:
    return vorelm.sweep(build_parameters(), METRICS, runs(count), backend=backend, workers=2, out=out)


DASK_HINT = "--dask needs dask.distributed: pip install 'vorelm[distributed]'"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=8, help="number of simulated runs")
    parser.add_argument("--dask", nargs="?", const="local", default=None, metavar="ADDRESS",
                        help="use Dask: a local cluster, or the scheduler at ADDRESS")
    parser.add_argument("--out", help="write the table to this .parquet or .csv file as runs finish")
    args = parser.parse_args()
    if args.dask is not None:
        try:
            from dask.distributed import Client, LocalCluster
        except ImportError:
            raise SystemExit(DASK_HINT) from None
    if args.dask == "local":
        with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            result = evaluate_runs(args.runs, client, args.out)
    else:
        result = evaluate_runs(args.runs, args.dask or "processes", args.out)
    if result.columns is not None:
        names = list(METRICS)
        print("run     " + "  ".join(f"{name:>13}" for name in names))
        for i, run in enumerate(result.columns["run"]):
            cells = [result.columns[name][i] for name in names]
            shown = ["-" if c is None else ("yes" if c is True else "no" if c is False else f"{c:.2f}") for c in cells]
            print(f"{run:<7} " + "  ".join(f"{cell:>13}" for cell in shown))
    print(result)


if __name__ == "__main__":
    main()
