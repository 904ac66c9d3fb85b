"""Evaluate a set of compiled metrics over many simulation runs in parallel.

Sealed parameters and compiled expressions and conditions pickle, so they travel to worker
processes as they are: compile once in the parent, evaluate everywhere. The same `evaluate_runs`
function runs on a local process pool or on a Dask cluster:

    python examples/parallel_runs.py                 # concurrent.futures.ProcessPoolExecutor
    python examples/parallel_runs.py --dask          # dask.distributed on a local cluster
    python examples/parallel_runs.py --dask tcp://scheduler:8786   # an existing Dask cluster
"""

from __future__ import annotations

import argparse
import concurrent.futures
import datetime
import decimal
from collections.abc import Callable, Iterable, Sequence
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
}
ALERT = "@pool.dex_spot < 0.9 * mean of @pool.dex_spot between t=t-days(7) and t"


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


def evaluate_run(
    sealed: vorelm.SealedParameters,
    metrics: dict[str, vorelm.Expression],
    alert: vorelm.Condition,
    seed: int,
) -> tuple[int, dict[str, decimal.Decimal | None], bool]:
    data = simulate(seed)
    now = START + datetime.timedelta(hours=HOURS - 1)
    values = {name: expression.eval(sealed, data, None, now) for name, expression in metrics.items()}
    return seed, values, alert.eval(sealed, data, None, now)


Submit = Callable[..., Any]


def evaluate_runs(submit: Submit, gather: Callable[[list[Any]], list[Any]], seeds: Iterable[int]) -> list[Any]:
    """Compiles once, then evaluates one run per seed through `submit(function, *args)`."""
    sealed = build_parameters()
    metrics = {name: vorelm.Expression(text, sealed) for name, text in METRICS.items()}
    alert = vorelm.Condition(ALERT, sealed)
    futures = [submit(evaluate_run, sealed, metrics, alert, seed) for seed in seeds]
    return sorted(gather(futures), key=lambda result: result[0])


def with_process_pool(seeds: Sequence[int], workers: int = 2) -> list[Any]:
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        return evaluate_runs(pool.submit, lambda futures: [f.result() for f in futures], seeds)


DASK_HINT = "--dask needs dask.distributed: pip install 'vorelm[distributed]'"


def with_dask(seeds: Sequence[int], address: str | None = None, workers: int = 2) -> list[Any]:
    try:
        from dask.distributed import Client, LocalCluster
    except ImportError:
        raise SystemExit(DASK_HINT) from None

    if address is None:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            return evaluate_runs(client.submit, client.gather, seeds)
    with Client(address) as client:
        return evaluate_runs(client.submit, client.gather, seeds)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=8, help="number of simulated runs")
    parser.add_argument("--dask", nargs="?", const="local", default=None, metavar="ADDRESS",
                        help="use Dask: a local cluster, or the scheduler at ADDRESS")
    args = parser.parse_args()
    seeds = range(args.runs)
    if args.dask is None:
        results = with_process_pool(seeds)
    else:
        results = with_dask(seeds, None if args.dask == "local" else args.dask)
    names = list(METRICS)
    print("run  " + "  ".join(f"{name:>14}" for name in names) + "  alert")
    for seed, values, alert in results:
        cells = "  ".join(f"{'-' if values[n] is None else f'{values[n]:.2f}':>14}" for n in names)
        print(f"{seed:>3}  {cells}  {'yes' if alert else 'no'}")


if __name__ == "__main__":
    main()
