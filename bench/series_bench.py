"""Speed of series aggregations against numpy (and pandas when installed), same run.

Each figure is the time of one `Expression.eval` (input decoding, window, kernel, result
conversion) divided by the time of a numpy or pandas function doing the same work on the
same arrays (decoding the scaled integers to doubles included). Below 1 means vorelm is
faster. Absolute times drift on shared machines; the ratios are what to compare.

Usage: python bench/series_bench.py            (after `pip install .[bench]`)
"""

import datetime as dt
import math
import time

import numpy as np

import vorelm

try:
    import pandas as pd
except ImportError:  # pandas is optional; its rows are skipped
    pd = None

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
DECIMALS = 6
DAY = 86_400


def per_call(fn, budget=0.2, rounds=5):
    """Best per-call CPU time over a few rounds of about `budget` seconds each."""
    fn()
    best = math.inf
    for _ in range(rounds):
        calls, start = 0, time.process_time()
        while True:
            fn()
            calls += 1
            elapsed = time.process_time() - start
            if elapsed >= budget / rounds:
                break
        best = min(best, elapsed / calls)
    return best


def walk(n, seed):
    rng = np.random.default_rng(seed)
    steps = rng.normal(0.0, 0.01, n)
    prices = 100.0 * np.exp(np.cumsum(steps))
    return np.round(prices * 10**DECIMALS).astype(np.int64)


def setup(points, step_seconds, seed=1):
    params = vorelm.Parameters(START)
    params.add_agents(["alice"])
    sealed = params.seal()
    probe = vorelm.Expression("last_value of alice.all.pnl between t=0 and t", sealed)
    (key,) = probe.expected_data(sealed)
    times = (int(START.timestamp()) + np.arange(points, dtype=np.int64) * step_seconds).astype(np.uint32)
    values = walk(points, seed)
    current = START + dt.timedelta(seconds=points * step_seconds)
    return sealed, key, times, values, current


def compare(label, text, baseline, points, step_seconds):
    sealed, key, times, values, current = setup(points, step_seconds)
    expr = vorelm.Expression(text, sealed)
    data = {key: (times, values, DECIMALS)}
    ours = per_call(lambda: expr.eval(sealed, data, None, current))
    theirs = per_call(lambda: baseline(times, values))
    got = expr.eval(sealed, data, None, current)
    want = baseline(times, values)
    print(f"{label:<38} {points:>9} {ours * 1e6:>10.1f} {theirs * 1e6:>10.1f} {ours / theirs:>7.2f}"
          f"   {float(got) if got is not None else None:.10g} vs {want:.10g}")


def decoded(values):
    return values / 10.0**DECIMALS


def numpy_daily_volatility(times, values):
    t = times.astype(np.int64)
    grid = np.arange(t[0], t[-1] + 1, DAY)
    daily = np.interp(grid, t, decoded(values))
    returns = daily[1:] / daily[:-1] - 1.0
    return float(np.std(returns, ddof=1) * math.sqrt(365))


def pandas_daily_volatility(times, values):
    series = pd.Series(decoded(values), index=pd.to_datetime(times.astype(np.int64), unit="s"))
    daily = series.resample("1D", origin="start").first()  # hourly data hits every grid instant
    return float(daily.pct_change().std() * math.sqrt(365))


def main():
    print(f"{'aggregation':<38} {'points':>9} {'vorelm us':>10} {'base us':>10} {'ratio':>7}   results")
    for points in (1_000, 100_000, 1_000_000):
        for name, fn in (("mean", np.mean), ("max", np.max), ("sum", np.sum)):
            compare(f"{name} vs numpy", f"{name} of alice.all.pnl between t=0 and t",
                    lambda t, v, fn=fn: float(fn(decoded(v))), points, 60)
    for points in (24 * 30, 24 * 365, 24 * 365 * 10):
        text = "volatility of alice.all.pnl between t=0 and t"
        compare("resample+volatility vs numpy", text, numpy_daily_volatility, points, 3600)
        if pd is not None:
            compare("resample+volatility vs pandas", text, pandas_daily_volatility, points, 3600)


if __name__ == "__main__":
    main()
