"""Exact columnar output of replay against the Decimal-list output, same run.

A year of one-minute steps (525,600 instants) of `a * 2 + b / 3` over two int64 fields at 6
decimals, replayed with `output="arrow"` (a `vorelm.Column` of decimal128, read by pyarrow with
no copy) and with the default output (a list of `decimal.Decimal`). Both times are the whole
call; the Arrow row also includes `pyarrow.array(column)` when pyarrow is installed. The values
are compared element for element (the Column through pyarrow; without pyarrow the comparison is
skipped and said so).

Usage: python bench/replay_output_bench.py [--rounds N]
"""

import argparse
import datetime as dt
import math
import time

import numpy as np

import vorelm

try:
    import pyarrow as pa
except ImportError:  # optional: the figure is measured without the import step
    pa = None

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
MINUTES = 525_600


def best_of(fn, rounds):
    best = math.inf
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    rounds = parser.parse_args().rounds

    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = parameters.seal()
    rng = np.random.default_rng(7)
    times = (int(START.timestamp()) + 60 * np.arange(MINUTES)).astype(np.uint32)
    data = {
        "pool.dex_spot": (times, rng.integers(10**6, 10**10, MINUTES).astype(np.int64), 6),
        "pool.liquidity": (times, rng.integers(10**6, 10**12, MINUTES).astype(np.int64), 6),
    }
    expression = vorelm.Expression("pool.dex_spot * 2 + pool.liquidity / 3", sealed)

    def decimals():
        return expression.replay(sealed, data, None, times)

    def column():
        result = expression.replay(sealed, data, None, times, output="arrow")
        return pa.array(result) if pa is not None else result

    listed = decimals()
    exported = column()
    if pa is not None:
        assert exported.to_pylist() == listed, "the Column differs from the Decimal list"
        checked = f"equal element for element ({len(listed)} values, {exported.type})"
    else:
        checked = "not compared: pyarrow is not installed"

    # Alternate the two so that load on a shared machine falls on both alike.
    t_list, t_column = math.inf, math.inf
    for _ in range(rounds):
        t_list = min(t_list, best_of(decimals, 1))
        t_column = min(t_column, best_of(column, 1))
    print(f"replay of a * 2 + b / 3 over {MINUTES:,} instants, best of {rounds}")
    print(f"  Decimal list          {t_list * 1e3:9.1f} ms")
    print(f"  Arrow column{' + pyarrow' if pa is not None else '          '} {t_column * 1e3:9.1f} ms")
    print(f"  ratio (list / column) {t_list / t_column:9.1f}x   values {checked}")


if __name__ == "__main__":
    main()
