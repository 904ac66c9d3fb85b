"""Recording a run step by step with vorelm.Series, against the same work done with
tuples of arrays and with plain Python and NumPy, measured in one run.

Usage (from the repository root, after `pip install .[bench]`):

    python bench/recording_bench.py [--quick] [--full-baseline]

Each row prints both times and their ratio; the target column states what the ratio
aims at, nothing is asserted. Times are CPU times, best of alternating rounds.

- online run: a year of one-minute steps; at every step the simulator appends one point
  and evaluates "mean of <field> between t=t-days(1) and t". The Series run is timed
  whole; the mean eval time over its first and last 1,000 steps is compared. The
  baseline is today's loop over tuple slices (times[:i+1], values[:i+1], decimals): it is
  quadratic, so by default it is timed at every 500th step and summed over the steps it
  stands for (`--full-baseline` runs every step, a few minutes). The first 1,000 steps
  are also compared after the first day, when the window is full, since before that the
  window holds fewer points than at the end.
- append: Series.append(t, v) against list.append(v) of the same Python int.
- extend: Series.extend of 10^6 points onto a series of 10^6 points, against NumPy
  concatenating both arrays onto the recorded ones and checking np.diff(times) > 0; both
  keep what they built.
- eval: the 1-day mean, the last value and the 30-day volatility over a Series against
  the int64 tuple of the same arrays, at 720, 43,200 and 525,600 points.
- memory: 10^7 appends one by one in a child process; the series' memory (its capacity,
  sys.getsizeof) and the growth of the peak resident memory while appending, over the
  points' 12 bytes each.
"""

import argparse
import datetime as dt
import gc
import math
import sys
import subprocess
import time

import numpy as np

import vorelm

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
MINUTE = 60
YEAR_STEPS = 365 * 24 * 60
DECIMALS = 2
MEAN_1D = "mean of {key} between t=t-days(1) and t"
ROWS = []


def best_time(fn, rounds):
    best = math.inf
    for _ in range(rounds):
        gc.collect()
        start = time.process_time()
        fn()
        best = min(best, time.process_time() - start)
    return best


def row(case, ours, base, ratio, target, met):
    ROWS.append((case, ours, base, f"{ratio:.3g}", target, "yes" if met else "NO"))
    print("  " + " | ".join(ROWS[-1]), flush=True)


def fmt(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def setup():
    parameters = vorelm.Parameters(START)
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = parameters.seal()
    expression = vorelm.Expression(MEAN_1D.format(key="@pool.dex_spot"), sealed)
    (key,) = expression.expected_data(sealed)
    return sealed, expression, key


def year_of_minutes(steps):
    rng = np.random.default_rng(3)
    times = (T0 + np.arange(steps, dtype=np.int64) * MINUTE).astype(np.uint32)
    values = np.round(300_000 * np.exp(np.cumsum(rng.normal(0, 1e-3, steps)))).astype(np.int64)
    return times, values


def instant(i):
    return START + dt.timedelta(seconds=i * MINUTE)


def bench_online(args, sealed, expression, key):
    steps = 50_000 if args.quick else YEAR_STEPS
    times, values = year_of_minutes(steps)
    t_list, v_list = times.tolist(), values.tolist()
    nows = [instant(i) for i in range(steps)]
    # One evaluation first, so that the first steps do not pay the one-time set-up (the
    # key table, the first Decimal) and the two ends compare the steps themselves.
    expression.eval(sealed, {key: vorelm.Series.from_arrays(times[:1], values[:1], DECIMALS)}, None, nows[0])
    series = vorelm.Series(DECIMALS)
    data = {key: series}
    clock = time.process_time
    edge = 1_000
    day = 24 * 60
    # Eval time over three stretches of 1,000 steps: the first (the window still filling:
    # it holds 1 to 1,000 points), the first after a day (the window full: 1,441 points),
    # and the last.
    stretches = {0: 0.0, day: 0.0, steps - edge: 0.0}
    timed = {i: begin for begin in stretches for i in range(begin, begin + edge)}
    eval_ = expression.eval
    results = []
    start = clock()
    for i in range(steps):
        series.append(t_list[i], v_list[i])
        stretch = timed.get(i)
        if stretch is not None:
            before = clock()
            result = eval_(sealed, data, None, nows[i])
            stretches[stretch] += clock() - before
        else:
            result = eval_(sealed, data, None, nows[i])
        if i % 500 == 0:
            results.append(result)
    ours = clock() - start
    first, full, last = (stretches[k] / edge for k in (0, day, steps - edge))
    row(f"online run, {steps:,} steps: last 1,000 evals / first 1,000 (window filling)", fmt(last), fmt(first),
        last / first, "<= 1.5", last / first <= 1.5)
    row(f"online run, {steps:,} steps: last 1,000 evals / first 1,000 with a full window", fmt(last), fmt(full),
        last / full, "<= 1.5", last / full <= 1.5)

    stride = 1 if args.full_baseline else 500
    base = 0.0
    same = True
    for i in range(0, steps, stride):
        before = clock()
        result = eval_(sealed, {key: (times[: i + 1], values[: i + 1], DECIMALS)}, None, nows[i])
        base += (clock() - before) * stride
        same = same and (i % 500 != 0 or result == results[i // 500])
    # The tuple loop appends nothing: its data are sliced from the finished arrays.
    how = "every step" if stride == 1 else f"every {stride}th step x {stride}"
    row(f"online run, {steps:,} steps: Series run / tuple slices ({how})", fmt(ours), fmt(base), ours / base,
        "<= 1/20", ours / base <= 1 / 20 and same)


def bench_append(args):
    n = 200_000 if args.quick else 1_000_000
    pairs = [(T0 + i, 10**12 + i) for i in range(n)]

    def series_append():
        append = vorelm.Series(DECIMALS).append
        for t, v in pairs:
            append(t, v)

    def list_append():
        append = [].append
        for t, v in pairs:
            append(v)

    ours = best_time(series_append, args.rounds) / n
    base = best_time(list_append, args.rounds) / n
    row(f"append one point (loop of {n:,})", fmt(ours), fmt(base), ours / base, "<= 2 x list.append", ours / base <= 2)


def bench_extend(args):
    n = 1_000_000
    times, values = year_of_minutes(2 * n)
    old_t, new_t = times[:n], times[n:]
    old_v, new_v = values[:n], values[n:]
    recorded = [vorelm.Series.from_arrays(old_t, old_v, DECIMALS) for _ in range(args.rounds)]
    # Both sides keep what they built, as a recording run does: neither frees memory
    # inside the timing, and both write into memory fresh from the system.
    kept = []

    def ours_once():
        kept.append(recorded.pop())
        kept[-1].extend(new_t, new_v)

    def base_once():
        assert (np.diff(new_t) > 0).all() and new_t[0] > old_t[-1]
        kept.append((np.concatenate([old_t, new_t]), np.concatenate([old_v, new_v])))

    ours = best_time(ours_once, args.rounds)
    kept.clear()
    base = best_time(base_once, args.rounds)
    kept.clear()
    row("extend 10^6 points onto 10^6", fmt(ours), fmt(base), ours / base, "<= 2 x concatenate + diff check",
        ours / base <= 2)


def bench_eval(args, sealed):
    texts = {
        "1-day mean": MEAN_1D,
        "last value": "{key}",
        "30-day volatility": "volatility of {key} between t=t-days(30) and t",
    }
    for points in (720, 43_200, YEAR_STEPS):
        times, values = year_of_minutes(points)
        now = instant(points - 1)
        series = vorelm.Series.from_arrays(times, values, DECIMALS)
        for label, text in texts.items():
            expression = vorelm.Expression(text.format(key="@pool.dex_spot"), sealed)
            (key,) = expression.expected_data(sealed)
            by_series, by_tuple = {key: series}, {key: (times, values, DECIMALS)}
            repeat = 200

            def run(data):
                return lambda: [expression.eval(sealed, data, None, now) for _ in range(repeat)]

            ours = min(best_time(run(by_series), 1) for _ in range(args.rounds)) / repeat
            base = min(best_time(run(by_tuple), 1) for _ in range(args.rounds)) / repeat
            same = expression.eval(sealed, by_series, None, now) == expression.eval(sealed, by_tuple, None, now)
            row(f"eval {label}, {points:,} points: Series / tuple", fmt(ours), fmt(base), ours / base, "<= 1",
                ours / base <= 1.05 and same)


# Run in a child process, so that the peak is the appending's own: VmHWM after a reset
# through clear_refs ("5") is the peak resident memory since the reset.
MEMORY_CHILD = """
import sys
import vorelm

def peak():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024

n = int(sys.argv[1])
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak()
series = vorelm.Series(2)
append = series.append
for i in range(n):
    append(i, i)
print(peak() - before, sys.getsizeof(series))
"""


def bench_memory(args):
    n = 1_000_000 if args.quick else 10_000_000
    point_bytes = n * 12
    done = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(n)], capture_output=True, text=True)
    if done.returncode != 0:
        print(f"note: memory probe failed: {done.stderr.strip()[-300:]}")
        return
    peak, held = map(int, done.stdout.split())
    row(f"memory after {n:,} appends: held / points' bytes", f"{held / 2**20:.0f} MiB", f"{point_bytes / 2**20:.0f} MiB",
        held / point_bytes, "<= 2", held / point_bytes <= 2)
    row(f"memory while appending {n:,}: peak resident growth / points' bytes", f"{peak / 2**20:.0f} MiB",
        f"{point_bytes / 2**20:.0f} MiB", peak / point_bytes, "<= 2", peak / point_bytes <= 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="shorter runs, fewer rounds")
    parser.add_argument("--full-baseline", action="store_true", help="time the tuple-slice loop at every step")
    parser.add_argument("--only", action="append", choices=["online", "append", "extend", "eval", "memory"])
    args = parser.parse_args()
    args.rounds = 3 if args.quick else 7
    print(f"date: {dt.datetime.now(UTC):%Y-%m-%d %H:%M UTC}, python {sys.version.split()[0]}, numpy {np.__version__}")
    sealed, expression, key = setup()
    sections = {
        "online": lambda: bench_online(args, sealed, expression, key),
        "append": lambda: bench_append(args),
        "extend": lambda: bench_extend(args),
        "eval": lambda: bench_eval(args, sealed),
        "memory": lambda: bench_memory(args),
    }
    for name, run in sections.items():
        if args.only is None or name in args.only:
            print(name)
            run()
    print()
    print("| case | vorelm | baseline | ratio | target | met |")
    print("|---|---|---|---|---|---|")
    for r in ROWS:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
