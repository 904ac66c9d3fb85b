"""Speed of reading runs where they live, against baselines measured in the same run.

A year of one-minute data (525,600 rows). Each figure is a ratio of times measured here
(best of several rounds), below 1 meaning vorelm is faster:

- "DataFrame replay vs pandas rolling": a framework-style pandas DataFrame (float spot
  column on an aware DatetimeIndex) given to replay of a 1-day mean with decimals=6 and
  float output, conversion of the column and of the index included, against pandas
  rolling("1D", closed="both").mean() on the same frame. The replay alone (the same data
  as a ready int64 tuple and uint32 instants) is shown beside it, to say where the time goes.
- "decimal128 column vs NumPy copy": reading an Arrow decimal128(38, 6) column of 10^6
  values into the int64 values vorelm reads, against np.copy of 10^6 int64. The column's
  cost is vorelm.table_entries on a table of a uint32 time column and that column, less the
  same call on the same table with an int64 column (which is read in place); the whole
  call is shown too.
- "datetime64 instants vs uint32": replay of the 1-day mean (float output) with its
  instants as datetime64[s] / datetime64[ns] / a DatetimeIndex, against the same replay
  with uint32 seconds.

Usage: python bench/table_input_bench.py [--rounds N]   (needs pandas and pyarrow)
"""

import argparse
import datetime as dt
import time

import numpy as np
import pandas as pd
import pyarrow as pa

import vorelm

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
MINUTES = 525_600
KEY = "pool.dex_spot"


def best_of(fn, rounds):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    rounds = parser.parse_args().rounds

    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = parameters.seal()
    mean = vorelm.Expression(f"mean of {KEY} between t=t-days(1) and t", sealed)

    rng = np.random.default_rng(7)
    seconds = (T0 + 60 * np.arange(1, MINUTES + 1)).astype(np.uint32)
    spot = 3000 * np.exp(np.cumsum(rng.normal(0, 2e-4, MINUTES)))
    index = pd.DatetimeIndex(pd.to_datetime(seconds, unit="s", utc=True), name="time")
    frame = pd.DataFrame({KEY: spot, "pool.liquidity": spot * 1e3, "label": "run"}, index=index)
    units = np.round(spot * 1e6).astype(np.int64)
    ready = {KEY: (seconds, units, 6)}

    rows = []

    def replay_frame():
        return mean.replay(sealed, frame, None, frame.index, decimals=6, output="float")

    def pandas_rolling():
        return frame[KEY].rolling("1D", closed="both").mean().to_numpy()

    def replay_ready():
        return mean.replay(sealed, ready, None, seconds, output="float")

    np.testing.assert_allclose(replay_frame(), pandas_rolling(), rtol=1e-9)
    t_frame, t_pandas, t_ready = (best_of(f, rounds) for f in (replay_frame, pandas_rolling, replay_ready))
    rows.append(("DataFrame replay vs pandas rolling (target <= 1.0)", t_frame, t_pandas))
    rows.append(("  of which: replay of the ready tuple vs pandas rolling", t_ready, t_pandas))

    count = 1_000_000
    values = rng.integers(-10**15, 10**15, count)
    # The same 128-bit integers read at scale 6: values are the units of 10^-6.
    whole = pa.array(values, type=pa.int64()).cast(pa.decimal128(38, 0))
    column = pa.Array.from_buffers(pa.decimal128(38, 6), count, whole.buffers())
    table = pa.table({"time": pa.array(np.arange(count, dtype=np.uint32)), KEY: column})
    times_only = pa.table({"time": pa.array(np.arange(count, dtype=np.uint32)), KEY: pa.array(np.zeros(count, np.int64))})
    got = vorelm.table_entries(table, [KEY])[KEY]
    assert got[2] == 6 and np.array_equal(got[1], values)
    t_decimal = best_of(lambda: vorelm.table_entries(table, [KEY]), rounds)
    t_times = best_of(lambda: vorelm.table_entries(times_only, [KEY]), rounds)
    int64s = np.arange(count, dtype=np.int64)
    t_copy = best_of(lambda: np.copy(int64s), rounds)
    # The column's own cost: the same table with an int64 column (read in place) costs the
    # import, the times and the checks; the difference is the decimal column.
    rows.append(("decimal128 column vs NumPy copy (target <= 2.0)", t_decimal - t_times, t_copy))
    rows.append(("  the whole table_entries call (times included) vs NumPy copy", t_decimal, t_copy))

    forms = [("datetime64[s]", seconds.astype("datetime64[s]")), ("datetime64[ns]", seconds.astype("datetime64[s]").astype("datetime64[ns]")),
             ("DatetimeIndex", index)]
    for name, instants in forms:
        assert np.array_equal(mean.replay(sealed, ready, None, instants, output="float"), replay_ready())
        t_form = best_of(lambda: mean.replay(sealed, ready, None, instants, output="float"), rounds)
        t_seconds = best_of(replay_ready, rounds)
        rows.append((f"instants as {name} vs uint32 seconds (target <= 1.05)", t_form, t_seconds))

    width = max(len(name) for name, _, _ in rows)
    print(f"{'figure':<{width}}  {'ratio':>7}  {'time':>10}  {'baseline':>10}")
    for name, measured, baseline in rows:
        print(f"{name:<{width}}  {measured / baseline:7.3f}  {measured * 1e3:8.2f}ms  {baseline * 1e3:8.2f}ms")


if __name__ == "__main__":
    main()
