"""Sweeps and metric sets: ratios measured in one run.

- "processes" and "dask": 64 runs (.npz files) x 43,200 one-minute steps x 8 metrics
  replayed at every step with output="float", written to Parquet: the time of the sweep in
  the calling process alone divided by the time on 2 local worker processes, and on a Dask
  LocalCluster of 2 single-threaded worker processes (higher is better; 2 is the most 2
  cores give).
- "overhead per run": for each backend, (wall time x workers - the runs' own evaluation
  time, reading their files included) / that evaluation time: shipping, scheduling,
  gathering and writing, as a share of the work.
- "memory": peak resident memory of the process running a sweep of 1,000 runs divided by
  that of a 10-run sweep (each in a fresh interpreter, runs generated lazily, 2 worker
  processes, rows streamed to Parquet).
- "set of 8": the 8 metrics evaluated together by a MetricSet divided by the 8 separate
  calls, at one instant (eval) and over every instant (replay with output="float").

Usage: python bench/sweep_bench.py [--only scaling|memory|set] [--runs N]
"""

import argparse
import datetime as dt
import os
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path

import numpy as np

import vorelm
from vorelm.data_files import save_data

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
STEPS = 43_200

# Eight metrics over the same fields, as a dashboard of one pool would have them.
METRICS = {
    "spot": "@pool.dex_spot",
    "mean_1d": "mean of @pool.dex_spot between t=t-days(1) and t",
    "max_1d": "max of @pool.dex_spot between t=t-days(1) and t",
    "min_1d": "min of @pool.dex_spot between t=t-days(1) and t",
    "gap_1d": "@pool.dex_spot - mean of @pool.dex_spot between t=t-days(1) and t",
    "range_1d": "max of @pool.dex_spot between t=t-days(1) and t - min of @pool.dex_spot between t=t-days(1) and t",
    "vs_mean_7d": "@pool.dex_spot / mean of @pool.dex_spot between t=t-days(7) and t - 1",
    "value": 'alice.all.wallet_holdings:{"ETH"} * @pool.dex_spot',
}


def sealed_parameters():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def make_run(seed, steps=STEPS):
    rng = np.random.default_rng(seed)
    times = (T0 + 60 * np.arange(steps)).astype(np.uint32)
    spot = np.round(3000 * np.exp(np.cumsum(rng.normal(0, 2e-4, steps))) * 1e6).astype(np.int64)
    return {"pool.dex_spot": (times, spot, 6), 'alice.all.wallet_holdings:{token="ETH"}': int(rng.integers(1, 20))}


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def scaling(runs):
    from distributed import Client, LocalCluster

    sealed = sealed_parameters()
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        (folder / "runs").mkdir()
        for seed in range(runs):
            save_data(folder / "runs" / f"run{seed:03}.npz", make_run(seed))

        def sweep(backend, name, workers=None):
            return timed(lambda: vorelm.sweep(sealed, METRICS, folder / "runs", at="steps", output="float",
                                              out=folder / f"{name}.parquet", backend=backend, workers=workers,
                                              progress=False))

        local_s, local = sweep("local", "local")
        processes_s, processes = sweep("processes", "processes", 2)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            client.run(lambda: __import__("vorelm"))  # workers import the module before the clock starts
            dask_s, dask = sweep(client, "dask")
        same = all(
            Path(folder / f"{n}.parquet").read_bytes() == Path(folder / "local.parquet").read_bytes()
            for n in ("processes", "dask")
        )
    print(f"{runs} runs x {STEPS} steps x {len(METRICS)} metrics, replayed with float output, to Parquet")
    print(f"  calling process alone  {local_s:7.2f} s")
    print(f"  2 worker processes     {processes_s:7.2f} s   speed-up {local_s / processes_s:.2f}x (target >= 1.8)")
    print(f"  Dask LocalCluster 2x1  {dask_s:7.2f} s   speed-up {local_s / dask_s:.2f}x (target >= 1.6)")
    print(f"  identical files on the three backends: {same}")
    for name, wall, workers, result in (("local", local_s, 1, local), ("processes", processes_s, 2, processes),
                                        ("dask", dask_s, 2, dask)):
        work = result.evaluation_seconds
        print(f"  overhead per run, {name:9}  {(wall * workers - work) / work:6.1%} of its evaluation time "
              f"({work / runs * 1000:.0f} ms per run; target <= 5%)")


MEMORY_SCRIPT = textwrap.dedent("""
    import resource, sys
    sys.path.insert(0, sys.argv[3])
    from sweep_bench import METRICS, make_run, sealed_parameters
    import vorelm

    count = int(sys.argv[1])
    runs = ((f"run{i:04}", make_run(i, 1440)) for i in range(count))
    result = vorelm.sweep(sealed_parameters(), METRICS, runs, at="steps",
                          output="float", out=sys.argv[2], backend="processes", workers=2, progress=False)
    assert result.done == count, result
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
""")


def memory():
    peaks = {}
    with tempfile.TemporaryDirectory() as folder:
        for count in (10, 1000):
            out = Path(folder) / f"{count}.parquet"
            done = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, str(count), str(out),
                                   str(Path(__file__).parent)], capture_output=True, text=True, check=True)
            peaks[count] = int(done.stdout.split()[-1])
    print("peak memory of the sweeping process, runs of 1,440 steps x 8 metrics, 2 workers:")
    print(f"  10 runs {peaks[10] / 1024:.0f} MiB, 1,000 runs {peaks[1000] / 1024:.0f} MiB: "
          f"{peaks[1000] / peaks[10]:.2f}x (target <= 1.2)")


def metric_set():
    sealed = sealed_parameters()
    metric_set = vorelm.MetricSet(METRICS, sealed)
    data = make_run(1)
    instants = data["pool.dex_spot"][0]
    now = dt.datetime.fromtimestamp(int(instants[-1]), UTC)
    members = list(metric_set.values())

    def separate_eval():
        for member in members:
            member.eval(sealed, data, None, now)

    def separate_replay():
        for member in members:
            member.replay(sealed, data, None, instants, output="float")

    rounds = 200
    # Alternating rounds, the best of each: load from other processes hits both sides alike.
    step_separate = step_together = replay_separate = replay_together = float("inf")
    for _ in range(15):
        step_separate = min(step_separate, timed(lambda: [separate_eval() for _ in range(rounds)])[0] / rounds)
        step_together = min(step_together, timed(
            lambda: [metric_set.eval(sealed, data, None, now) for _ in range(rounds)])[0] / rounds)
        replay_separate = min(replay_separate, timed(separate_replay)[0])
        replay_together = min(replay_together, timed(
            lambda: metric_set.replay(sealed, data, None, instants, output="float"))[0])
    print(f"a set of {len(METRICS)} metrics over a series of {STEPS} points, together / separate calls:")
    print(f"  eval at one instant  {step_together * 1e6:8.1f} us / {step_separate * 1e6:8.1f} us = "
          f"{step_together / step_separate:.2f} (target <= 0.5)")
    print(f"  replay, float        {replay_together * 1e3:8.1f} ms / {replay_separate * 1e3:8.1f} ms = "
          f"{replay_together / replay_separate:.2f} (target <= 0.5)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", choices=["scaling", "memory", "set"])
    parser.add_argument("--runs", type=int, default=64)
    args = parser.parse_args()
    print(f"load average at start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    if args.only in (None, "set"):
        metric_set()
    if args.only in (None, "scaling"):
        scaling(args.runs)
    if args.only in (None, "memory"):
        memory()
    print(f"load average at end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
