"""Repeats the whole public life cycle of compiled objects and watches the process size.

Each iteration compiles an expression and a condition, evaluates both on instant values and
on a windowed aggregation over NumPy arrays, pickles and unpickles the expression and the
sealed parameters, reads the parameters back from their JSON form, records a Series point by
point and evaluates over it, and provokes a few errors (a text that does not parse, a missing
key, times that decrease, points a Series refuses). The resident set size
(VmRSS) is printed at evenly spaced checkpoints; once the first checkpoint has passed
(warm-up: allocator pools, interned strings, caches), it must not grow by more than
--max-growth-kib, or the script exits with status 1.

    python scripts/leak_check.py                               # 10**6 iterations
    python scripts/leak_check.py --iterations 20000 --checkpoints 5

Under valgrind (slow: keep the iteration count small) the interpreter's own allocator must be
bypassed so that every object is a malloc block of its own:

    PYTHONMALLOC=malloc valgrind --leak-check=full --show-leak-kinds=definite \\
        python scripts/leak_check.py --iterations 200 --checkpoints 2
"""

from __future__ import annotations

import argparse
import datetime
import decimal
import pickle
import sys
import time

import numpy as np

import vorelm

DAY = 86_400


def rss_kib() -> int:
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS line in /proc/self/status")


def build_sealed(start: datetime.datetime) -> vorelm.SealedParameters:
    parameters = vorelm.Parameters(start)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_agent_variables("alice", ["budget"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_custom_function("function clamp(x, lo) { if x < lo { r = lo } else { r = x }; return r }")
    return parameters.seal()


class Workload:
    """One iteration of the life cycle; every result is checked so that a wrong answer fails too."""

    def __init__(self) -> None:
        self.start = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
        self.now = self.start + datetime.timedelta(days=9)
        self.sealed = build_sealed(self.start)
        t0 = int(self.start.timestamp())
        self.times = np.array([t0 + d * DAY for d in range(10)], dtype=np.uint32)
        self.values = np.array([(3000 + 10 * d) * 100 for d in range(10)], dtype=np.int64)
        self.bad_times = self.times[::-1].copy()
        self.expression_text = "clamp(mean of @pool.dex_spot between t=t-days(7) and t, 0) + alice.variables.budget * 2"
        self.condition_text = "alice.all.pnl < 0 OR @pool.liquidity >= 1000 AND NOT alice.variables.budget = 3"

    def run(self) -> None:
        sealed = self.sealed
        expression = vorelm.Expression(self.expression_text, sealed)
        condition = vorelm.Condition(self.condition_text, sealed)
        data = {"pool.dex_spot": (self.times, self.values, 2), "alice.variables.budget": "1.5"}
        value = expression.eval(sealed, data, None, self.now)
        if value != decimal.Decimal(3058):  # the mean of days 2 to 9 is 3055, plus 1.5 * 2
            raise AssertionError(f"expression gave {value!r}")
        truth = condition.eval(sealed, {"alice.all.pnl": "12.5", "pool.liquidity": 999, "alice.variables.budget": 3}, None, self.now)
        if truth is not False:
            raise AssertionError(f"condition gave {truth!r}")
        expression.expected_data(sealed)
        condition.expected_time_range(sealed)

        again = pickle.loads(pickle.dumps(expression))
        sealed_again = pickle.loads(pickle.dumps(sealed))
        from_json = vorelm.SealedParameters.from_json(sealed.to_json())
        if again.eval(sealed_again, data, None, self.now) != value or again.eval(from_json, data, None, self.now) != value:
            raise AssertionError("round trips changed the value")

        recorded = vorelm.Series(2)
        for t, v in zip(self.times[:5].tolist(), self.values[:5].tolist()):
            recorded.append(t, v)
        early = recorded.times  # a view kept across growth
        recorded.extend(self.times[5:], self.values[5:].tolist())
        if expression.eval(sealed, {**data, "pool.dex_spot": recorded}, None, self.now) != value:
            raise AssertionError("a recorded series gave another value than its tuple")
        if len(early) != 5 or pickle.loads(pickle.dumps(recorded)).values.tolist() != self.values.tolist():
            raise AssertionError("a recorded series changed its points")
        expect_raise(ValueError, recorded.append, int(self.times[0]), 1)
        expect_raise(TypeError, recorded.extend, [int(self.times[-1]) + 1], [1.5])

        expect_raise(RuntimeError, vorelm.Expression, "1 + (2 *", sealed)
        expect_raise(RuntimeError, vorelm.Condition, "pool.nothing > 1", sealed)
        expect_raise(vorelm.MissingDataError, expression.eval, sealed, {"alice.variables.budget": 1}, None, self.now)
        bad = {"pool.dex_spot": (self.bad_times, self.values, 2), "alice.variables.budget": 1}
        expect_raise(RuntimeError, expression.eval, sealed, bad, None, self.now)


def expect_raise(kind: type[BaseException], call, *args) -> None:  # type: ignore[no-untyped-def]
    try:
        call(*args)
    except kind:
        return
    raise AssertionError(f"{call.__qualname__} did not raise {kind.__name__}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--iterations", type=int, default=1_000_000)
    parser.add_argument("--checkpoints", type=int, default=10, help="RSS readings after warm-up (at least 1)")
    parser.add_argument("--max-growth-kib", type=int, default=2048, help="allowed RSS growth after the first checkpoint")
    options = parser.parse_args()
    if options.iterations < 1 or options.checkpoints < 1:
        parser.error("--iterations and --checkpoints must be at least 1")

    workload = Workload()
    checkpoints = min(options.checkpoints, options.iterations)
    marks = {options.iterations * k // checkpoints for k in range(1, checkpoints + 1)}
    print(f"iterations {options.iterations}, checkpoints {checkpoints}, start RSS {rss_kib()} KiB", flush=True)
    began = time.perf_counter()
    baseline = None
    readings = []
    for i in range(1, options.iterations + 1):
        workload.run()
        if i in marks:
            rss = rss_kib()
            readings.append(rss)
            if baseline is None:
                baseline = rss
            print(f"iteration {i:>9}  RSS {rss:>8} KiB  growth {rss - baseline:>+7} KiB  "
                  f"{time.perf_counter() - began:8.1f} s", flush=True)
    growth = max(readings) - readings[0]
    verdict = "ok" if growth <= options.max_growth_kib else "LEAK"
    print(f"{verdict}: growth after warm-up {growth} KiB (bound {options.max_growth_kib} KiB)")
    return 0 if verdict == "ok" else 1


if __name__ == "__main__":
    sys.exit(main())
