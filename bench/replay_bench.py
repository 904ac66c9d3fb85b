"""Speed of replay against the loop of eval it replaces and against pandas / numpy, same run.

A year of one-minute data (525,600 points) and one instant per minute. Each figure is a
ratio of times measured in this run:

- "vs eval loop": the per-instant time of replay divided by that of calling eval at each
  instant over the arrays cut to that instant (the cut by searchsorted and views, the
  cheapest a caller can do). The loop is timed over a sample of instants spread over the
  year (its cost grows with the cut) and its mean per instant is used.
- "vs pandas": replay with output="float" divided by the pandas rolling equivalent on the
  same data (decoding the scaled integers included).
- "vs numpy": replay with output="float" divided by float64 arithmetic on the as-of values
  (searchsorted, then the arithmetic).
- "making the Decimals alone": decimal.Decimal(str) called from C (map) on the texts of
  the default output's results, against the same eval loop: the most that any default
  output whose results all differ can reach, since it has to make those objects.

Below 1 means replay is faster. Usage: python bench/replay_bench.py [--sample N]
"""

import argparse
import datetime as dt
import decimal
import time

import numpy as np

import vorelm

try:
    import pandas as pd
except ImportError:  # pandas is optional; its rows are skipped
    pd = None

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
MINUTES = 525_600
DECIMALS = 6


def best_of(fn, rounds=3):
    best = float("inf")
    result = None
    for _ in range(rounds):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def make_data():
    rng = np.random.default_rng(11)
    times = (T0 + 60 * np.arange(MINUTES)).astype(np.uint32)

    def walk(level):
        steps = rng.normal(0, 2e-4, MINUTES)
        return np.round(level * np.exp(np.cumsum(steps)) * 10**DECIMALS).astype(np.int64)

    return times, {
        "pool.dex_spot": (times, walk(3000.0), DECIMALS),
        "pool.liquidity": (times, walk(1e6), DECIMALS),
        "pool.total_value_locked": (times, walk(5e7), DECIMALS),
    }


def loop_per_instant(compiled, sealed, data, instants, sample):
    """Mean per-instant time of eval over as-of cuts, on `sample` instants spread evenly."""
    picks = instants[np.linspace(0, len(instants) - 1, sample).astype(int)]
    moments = [START + dt.timedelta(seconds=int(s) - T0) for s in picks]
    times = next(entry[0] for entry in data.values())
    cuts = []
    for s in picks:
        n = int(np.searchsorted(times, s, side="right"))
        cuts.append({k: (v[0][:n], v[1][:n], v[2]) for k, v in data.items()})
    start = time.perf_counter()
    for cut, moment in zip(cuts, moments):
        compiled.eval(sealed, cut, None, moment)
    return (time.perf_counter() - start) / sample


def as_float(entry):
    return entry[1] / 10.0**entry[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sample", type=int, default=400, help="instants timed for the eval loop")
    args = parser.parse_args()

    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = parameters.seal()
    times, data = make_data()
    instants = times  # one instant per minute, as uint32 seconds
    n = len(instants)
    rows = []

    def replay_case(name, text, baseline_name=None, baseline=None, condition=False, decimals_alone=False):
        compiled = (vorelm.Condition if condition else vorelm.Expression)(text, sealed)
        exact, results = best_of(lambda: compiled.replay(sealed, data, None, instants), rounds=1)
        loop = loop_per_instant(compiled, sealed, data, instants, args.sample)
        rows.append((name, "default output vs eval loop", f"{exact / n * 1e6:.3f} µs", f"{loop * 1e6:.1f} µs",
                     f"{loop / (exact / n):.0f}x faster"))
        if decimals_alone:
            texts = [str(value) for value in results]
            making, _ = best_of(lambda: list(map(decimal.Decimal, texts)))
            rows.append((name, "making the Decimals alone vs eval loop", f"{making / n * 1e6:.3f} µs",
                         f"{loop * 1e6:.1f} µs", f"{loop / (making / n):.0f}x faster"))
            del texts
        del results
        if baseline is None:
            return
        if condition:
            fast = exact
        else:
            fast, _ = best_of(lambda: compiled.replay(sealed, data, None, instants, output="float"))
        base, _ = best_of(baseline)
        rows.append((name, f"{'default' if condition else 'float'} output vs {baseline_name}", f"{fast * 1e3:.1f} ms",
                     f"{base * 1e3:.1f} ms", f"{fast / base:.2f}x"))

    spot = data["pool.dex_spot"]
    series = pd.Series(as_float(spot), index=pd.to_datetime(spot[0], unit="s")) if pd is not None else None

    def pandas_mean():
        s = pd.Series(as_float(spot), index=pd.to_datetime(spot[0], unit="s"))
        return s.rolling("1D", closed="both").mean().to_numpy()

    replay_case("1-day mean", "mean of pool.dex_spot between t=t-days(1) and t", "pandas rolling mean",
                pandas_mean if pd is not None else None)

    def numpy_arithmetic():
        index = np.searchsorted(times, instants, side="right") - 1
        liquidity = as_float(data["pool.liquidity"])[index]
        tvl = as_float(data["pool.total_value_locked"])[index]
        price = as_float(spot)[index]
        return liquidity * 2 + tvl / 3 - price**2

    replay_case("arithmetic", "pool.liquidity * 2 + pool.total_value_locked / 3 - pool.dex_spot ** 2",
                "numpy float64", numpy_arithmetic, decimals_alone=True)

    if pd is not None:
        def pandas_max():
            s = pd.Series(as_float(spot), index=pd.to_datetime(spot[0], unit="s"))
            return s.rolling("1D", closed="both").max().to_numpy()

        def pandas_return():
            s = pd.Series(as_float(spot), index=pd.to_datetime(spot[0], unit="s"))
            rolling = s.rolling("1D", closed="both")
            return (rolling.apply(lambda w: w[-1], raw=True) / rolling.apply(lambda w: w[0], raw=True) - 1).to_numpy()

        def pandas_condition():
            s = pd.Series(as_float(spot), index=pd.to_datetime(spot[0], unit="s"))
            return (s.rolling("7D", closed="both").mean() > s).to_numpy()

        replay_case("1-day max", "max of pool.dex_spot between t=t-days(1) and t", "pandas rolling max", pandas_max)
        replay_case("1-day return", "return of pool.dex_spot between t=t-days(1) and t",
                    "pandas rolling first/last", pandas_return)
        replay_case("7-day mean > spot", "mean of pool.dex_spot between t=t-days(7) and t > pool.dex_spot",
                    "pandas rolling mean > spot", pandas_condition, condition=True)
    del series

    widths = [max(len(str(row[i])) for row in rows) for i in range(5)]
    header = ("case", "comparison", "replay", "baseline", "ratio")
    widths = [max(w, len(h)) for w, h in zip(widths, header)]
    print(f"{n} instants over a year of one-minute data; numpy {np.__version__}"
          + (f", pandas {pd.__version__}" if pd is not None else ", pandas not installed"))
    for row in (header, *rows):
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)))


if __name__ == "__main__":
    main()
