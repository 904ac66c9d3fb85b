"""Peak memory of the command line over a long range, against the same command over one instant.

    python bench/cli_range_memory.py [--instants 9200000] [--form csv|table]

Runs `python -m vorelm eval examples/demo_params.json examples/demo_data.npz TEXT --from ... --to
... --every 1s` in a child process with its output sent to /dev/null, once over one instant (the
baseline: the interpreter, NumPy and the module) and once over the whole range, and prints the
peak resident set of each child (getrusage of the children, in MB), their difference and ratio,
and the wall time of the range. Rows are written as they are computed, so the range should cost
no more than a few chunks of 65,536 rows above the baseline, whatever its length.
"""

from __future__ import annotations

import argparse
import datetime
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PARAMS = ROOT / "examples" / "demo_params.json"
DATA = ROOT / "examples" / "demo_data.npz"
TEXT = "mean of @pool.dex_spot between t=t-days(1) and t"
START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)


def peak_of_child(instants: int, form: str) -> tuple[float, float]:
    """Peak RSS in MB and wall seconds of one child over `instants` one-second steps."""
    end = START + datetime.timedelta(seconds=instants - 1)
    argv = [sys.executable, "-m", "vorelm", "eval", str(PARAMS), str(DATA), TEXT, "--from", START.isoformat(),
            "--to", end.isoformat(), "--every", "1s", *(["--csv"] if form == "csv" else [])]
    began = time.perf_counter()
    with open(os.devnull, "w") as sink:
        child = subprocess.Popen(argv, stdout=sink, cwd="/")
        _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - began
    if status != 0:
        raise SystemExit(f"the command failed with status {status}: {' '.join(argv)}")
    return usage.ru_maxrss / 1024, elapsed  # Linux reports kilobytes


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--instants", type=int, default=9_200_000)
    parser.add_argument("--form", choices=["csv", "table"], default="csv")
    args = parser.parse_args()
    base, _ = peak_of_child(1, args.form)
    peak, seconds = peak_of_child(args.instants, args.form)
    print(f"load average {os.getloadavg()[0]:.1f}; {args.instants:,} instants as {args.form}")
    print(f"baseline (one instant) peak RSS {base:8.1f} MB")
    print(f"range                  peak RSS {peak:8.1f} MB  (+{peak - base:.1f} MB, {peak / base:.2f}x), "
          f"{seconds:.1f} s, {args.instants / seconds / 1e6:.2f} M instants/s")


if __name__ == "__main__":
    main()
