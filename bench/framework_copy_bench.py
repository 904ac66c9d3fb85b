"""A simulation framework's loop with Series in its state: memory and time of the per-step copies.

Frameworks copy their state at every step and keep every step's copy. This runs 43,200
one-minute steps (a month) with a state dict holding two `vorelm.Series` (a spot price and a
liquidity, both with a bounded history fitted to the texts they serve, and unbounded in a second
run) beside a few plain values; each step deep-copies the state with `copy.deepcopy` (what such
frameworks do by default), keeps the copy, appends a point to each series of the new state, and
evaluates a condition and a 1-day mean on it.

It prints, per step: the memory that stays allocated (traced by tracemalloc, and the growth of
the process's resident memory), and the time of `copy.deepcopy(state)`; each against the same
loop whose state holds two floats in place of the two series (the framework's own cost), measured
in the same run. The difference is what the series add.

Usage: python bench/framework_copy_bench.py [--steps N]
"""

import argparse
import copy
import datetime as dt
import gc
import math
import time
import tracemalloc

import numpy as np

import vorelm

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
SPOT, LIQUIDITY = "pool.dex_spot", "pool.liquidity"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def compiled():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = parameters.seal()
    metric = vorelm.Expression(f"mean of {SPOT} between t=t-days(1) and t", sealed)
    condition = vorelm.Condition(f"{LIQUIDITY} < 500000 OR {SPOT} > 2 * {metric_text()}", sealed)
    return sealed, metric, condition


def metric_text():
    return f"mean of {SPOT} between t=t-days(1) and t"


def initial_state(kind, sealed, metric, condition):
    state = {"timestep": 0, "price_float": 1000.0, "agents": 3, "note": "run"}
    if kind == "floats":
        state.update(spot=1000.0, liquidity=10**6)
        return state
    options = {}
    if kind == "bounded":
        options = {"history": [metric, condition], "parameters": sealed}
    state["spot"] = vorelm.Series(6, **({**options, "key": SPOT} if options else {}))
    state["liquidity"] = vorelm.Series(0, **({**options, "key": LIQUIDITY} if options else {}))
    return state


def run(kind, steps, sealed, metric, condition, traced_memory=True):
    """Returns (bytes kept per step traced, resident bytes per step, seconds per deepcopy, checksum,
    the kept states). Tracing slows every allocation, so the copies are timed in a run without it."""
    rng = np.random.default_rng(3)
    prices = (10**9 + np.cumsum(rng.integers(-10**6, 10**6, steps))).tolist()
    liquidity = rng.integers(10**5, 10**7, steps).tolist()
    history = [initial_state(kind, sealed, metric, condition)]
    gc.collect()
    if traced_memory:
        tracemalloc.start()
    traced_before = tracemalloc.get_traced_memory()[0]
    resident_before = resident_bytes()
    copying = 0.0
    holds = 0
    for step in range(steps):
        started = time.perf_counter()
        state = copy.deepcopy(history[-1])
        copying += time.perf_counter() - started
        history.append(state)
        state["timestep"] = step + 1
        now = T0 + 60 * step
        if kind == "floats":
            state["spot"], state["liquidity"] = prices[step] / 1e6, liquidity[step]
            continue
        state["spot"].append(now, prices[step])
        state["liquidity"].append(now, liquidity[step])
        at = START + dt.timedelta(seconds=60 * step)
        data = {SPOT: state["spot"], LIQUIDITY: state["liquidity"]}
        metric.eval(sealed, data, None, at)
        holds += condition.eval(sealed, data, None, at)
    traced = tracemalloc.get_traced_memory()[0] - traced_before
    if traced_memory:
        tracemalloc.stop()
    resident = resident_bytes() - resident_before
    return traced / steps, resident / steps, copying / steps, holds, history


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=int, default=43_200)
    steps = parser.parse_args().steps
    sealed, metric, condition = compiled()
    print(f"{steps:,} steps, every state deep-copied and kept")
    print(f"{'state':<34} {'traced B/step':>14} {'resident B/step':>16} {'deepcopy us/step':>17}")
    figures = {}
    for kind in ("floats", "bounded", "unbounded"):
        traced, resident, _, holds, history = run(kind, steps, sealed, metric, condition)
        del history
        gc.collect()
        *_, copying, _, history = run(kind, steps, sealed, metric, condition, traced_memory=False)
        figures[kind] = (traced, copying)
        label = {"floats": "two floats (baseline)", "bounded": "two Series, bounded history",
                 "unbounded": "two Series, every point kept"}[kind]
        print(f"{label:<34} {traced:>14.0f} {resident:>16.0f} {copying * 1e6:>17.2f}")
        if kind != "floats":
            last = history[-1]
            print(f"{'':<34} last state: {len(last['spot'])} spot points, condition held {holds} times")
        del history
        gc.collect()
    base_traced, base_copy = figures["floats"]
    for kind in ("bounded", "unbounded"):
        traced, copying = figures[kind]
        print(f"{kind:<10} series add {traced - base_traced:6.0f} B per kept copy and "
              f"{(copying - base_copy) * 1e6:5.2f} us per step of copying "
              f"({copying / base_copy:.2f}x the baseline's deepcopy)")
    # The copy of one recorded series alone, against the copy of a one-element list.
    series = vorelm.Series(0)
    series.extend(T0 + np.arange(steps), np.arange(steps))
    one = [1.0]
    # CPU time, the best of alternating rounds: what other processes on a shared machine take is
    # not counted.
    rounds, per_series, per_list = 50_000, math.inf, math.inf
    for _ in range(5):
        started = time.process_time()
        for _ in range(rounds):
            copy.deepcopy(series)
        per_series = min(per_series, (time.process_time() - started) / rounds)
        started = time.process_time()
        for _ in range(rounds):
            copy.deepcopy(one)
        per_list = min(per_list, (time.process_time() - started) / rounds)
    print(f"copy.deepcopy of a Series of {steps:,} points: {per_series * 1e6:.2f} us CPU (two a step: "
          f"{2 * per_series * 1e6:.2f} us); of [1.0]: {per_list * 1e6:.2f} us ({per_series / per_list:.2f}x)")


if __name__ == "__main__":
    main()
