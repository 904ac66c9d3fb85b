"""The cost of showing a Series in a notebook: `Series._repr_html_()` (the summary table and the
SVG sparkline) against one NumPy pass over the same values (`values.min()`), at three lengths.

    python bench/display_bench.py

The target is a million-point series shown in under 10 ms; the baseline ratio says how many
passes over the data the display costs, which does not drift with the machine's load the way a
time does. Each figure is the fastest of 15 rounds.
"""

from __future__ import annotations

import time

import numpy as np

import vorelm


def fastest(call, rounds: int = 15) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    print(f"{'points':>10}  {'_repr_html_ ms':>14}  {'values.min() ms':>15}  {'ratio':>6}  {'HTML bytes':>10}")
    for length in (1_000, 100_000, 1_000_000):
        series = vorelm.Series.from_arrays(
            np.arange(1_704_067_200, 1_704_067_200 + 60 * length, 60, dtype=np.uint32),
            np.round(np.sin(np.arange(length) / 500.0) * 1e6).astype(np.int64), 2,
        )
        values = series.values
        shown = fastest(series._repr_html_)
        baseline = fastest(values.min)
        print(f"{length:>10,}  {shown * 1e3:>14.2f}  {baseline * 1e3:>15.3f}  {shown / baseline:>6.1f}"
              f"  {len(series._repr_html_()):>10,}")


if __name__ == "__main__":
    main()
