"""vorelm against the libraries a user would otherwise pick, measured in one run.

Usage (from the repository root, after `pip install .[bench]`):

    python bench/bench_suite.py [--quick]

Every row times vorelm and a baseline on the same inputs in the same run and prints
ratio = vorelm time / baseline time beside both absolute times: below 1 means vorelm is
faster. Times are wall-clock, the best of several alternating rounds (timeit-style), so
load from other processes on a shared machine touches both sides alike. `--quick` uses
fewer rounds and drops the 10^7-point sizes. Peers that are not installed are skipped
with a note. The target column states what each ratio is aiming for; nothing is asserted.
Each row also checks that both sides computed the same value ("same?").
"""

import argparse
import datetime as dt
import decimal
import gc
import importlib.metadata
import json
import math
import os
import pickle
import platform
import subprocess
import sys
import threading
import time

import numpy as np

import vorelm

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86_400
DECIMALS = 6


def optional(name):
    try:
        return __import__(name)
    except Exception as error:  # any import failure means the peer is skipped
        print(f"note: {name} not available ({type(error).__name__}: {error}); its rows are skipped")
        return None


pd = optional("pandas")
celpy = optional("celpy")
simpleeval = optional("simpleeval")
asteval = optional("asteval")
cel = optional("cel")  # common-expression-language
empyrical = optional("empyrical")


# ---------------------------------------------------------------------------------------------
# Timing


def calibrate(fn, target):
    """Loop count that makes one round last about `target` seconds."""
    number = 1
    while True:
        start = time.perf_counter()
        for _ in range(number):
            fn()
        elapsed = time.perf_counter() - start
        if elapsed >= target or number >= 1 << 22:
            return max(1, int(number * target / max(elapsed, 1e-9)))
        number *= 4 if elapsed < target / 20 else 2


def best_pair(ours, base, rounds, target):
    """Best per-call time of each function, rounds alternating so load hits both alike."""
    n_ours, n_base = calibrate(ours, target), calibrate(base, target)
    best = [math.inf, math.inf]
    gc.disable()
    try:
        for _ in range(rounds):
            for slot, fn, number in ((0, ours, n_ours), (1, base, n_base)):
                start = time.perf_counter()
                for _ in range(number):
                    fn()
                best[slot] = min(best[slot], (time.perf_counter() - start) / number)
    finally:
        gc.enable()
    return best


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


ROWS = []


def row(section, case, baseline, ours_time, base_time, target, same):
    """Records one table row; `target` is the ratio not to exceed (None for memory rows)."""
    ratio = ours_time / base_time
    met = "-" if target is None else ("yes" if ratio <= target else "NO")
    ROWS.append((section, case, baseline, fmt_time(ours_time), fmt_time(base_time), f"{ratio:.3f}",
                 "-" if target is None else f"<= {target:g}", met, same))
    print("  " + " | ".join(ROWS[-1]), flush=True)


def row_seconds(section, case, baseline, ours_time, base_time, limit, same):
    """A row whose target is an absolute time for vorelm (`limit` seconds), the ratio shown beside it."""
    met = "yes" if ours_time <= limit else "NO"
    ROWS.append((section, case, baseline, fmt_time(ours_time), fmt_time(base_time), f"{ours_time / base_time:.3f}",
                 f"vorelm <= {fmt_time(limit)}", met, same))
    print("  " + " | ".join(ROWS[-1]), flush=True)


def agree(ours, theirs, rel=1e-9):
    if ours is None or theirs is None:
        return "yes" if ours is None and theirs is None else "NO"
    if isinstance(ours, bool) or isinstance(theirs, bool):
        return "yes" if bool(ours) == bool(theirs) else "NO"
    a, b = float(ours), float(theirs)
    if math.isnan(a) or math.isnan(b):
        return "yes" if math.isnan(a) and math.isnan(b) else "NO"
    return "yes" if math.isclose(a, b, rel_tol=rel, abs_tol=1e-12) else f"NO ({a:.10g} vs {b:.10g})"


def compare(section, case, baseline, ours, base, target, cfg, rel=1e-9, check=True):
    t_ours, t_base = best_pair(ours, base, cfg.rounds, cfg.target)
    row(section, case, baseline, t_ours, t_base, target, agree(ours(), base(), rel) if check else "-")


# ---------------------------------------------------------------------------------------------
# Parameters and inputs shared by the scalar rows


def make_parameters():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice", "bob"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters


# About 20 nodes: 11 operators over 12 leaves. Peers get the same arithmetic over plain
# variables (spot, pnl, liq); CEL needs double literals where a double meets a number.
METRIC = ("(@pool.dex_spot * 2 + alice.all.pnl / 3 - @pool.liquidity * 0.001) * 0.5"
          " + (alice.all.pnl - @pool.dex_spot) / (1 + @pool.liquidity) - 1.25")
METRIC_PY = "(spot * 2 + pnl / 3 - liq * 0.001) * 0.5 + (pnl - spot) / (1 + liq) - 1.25"
METRIC_CEL = "(spot * 2.0 + pnl / 3.0 - liq * 0.001) * 0.5 + (pnl - spot) / (1.0 + liq) - 1.25"

CONDITION = ("@pool.dex_spot > 1000 AND alice.all.pnl < 0 OR @pool.liquidity >= 5000"
             " AND NOT alice.all.pnl = 3")
CONDITION_PY = "spot > 1000 and pnl < 0 or liq >= 5000 and not pnl == 3"
CONDITION_CEL = "spot > 1000.0 && pnl < 0.0 || liq >= 5000.0 && !(pnl == 3.0)"

INPUTS = {"spot": 1850, "pnl": -42, "liq": 7_500_000}


def hand_metric(spot, pnl, liq):
    d = decimal.Decimal
    return (spot * 2 + pnl / 3 - liq * d("0.001")) * d("0.5") + (pnl - spot) / (1 + liq) - d("1.25")


def hand_condition(spot, pnl, liq):
    return spot > 1000 and pnl < 0 or liq >= 5000 and not pnl == 3


def keys_of(sealed):
    """The key texts vorelm expects for the three fields, found through expected_data."""
    out = {}
    for name, text in (("spot", "@pool.dex_spot"), ("pnl", "alice.all.pnl"), ("liq", "@pool.liquidity")):
        (key,) = vorelm.Expression(text, sealed).expected_data(sealed)
        out[name] = key
    return out


def peer_compilers():
    """(name, compile-metric, compile-condition) for each installed expression peer."""
    out = []
    if celpy is not None:
        def cel_compile(text):
            env = celpy.Environment()
            return env.program(env.compile(text))
        out.append(("cel-python", lambda: cel_compile(METRIC_CEL), lambda: cel_compile(CONDITION_CEL)))
    if simpleeval is not None:
        parser = simpleeval.SimpleEval()
        out.append(("simpleeval", lambda: parser.parse(METRIC_PY), lambda: parser.parse(CONDITION_PY)))
    if asteval is not None:
        interp = asteval.Interpreter(minimal=True)
        out.append(("asteval", lambda: interp.parse(METRIC_PY), lambda: interp.parse(CONDITION_PY)))
    if cel is not None and hasattr(cel, "compile"):
        out.append(("common-expression-language", lambda: cel.compile(METRIC_CEL),
                     lambda: cel.compile(CONDITION_CEL)))
    return out


def peer_evaluators(text_py, text_cel, inputs=INPUTS):
    """(name, evaluate) for each installed peer, compiled once, fed plain numbers."""
    out = []
    plain = {k: float(v) for k, v in inputs.items()}
    if simpleeval is not None:
        s = simpleeval.SimpleEval(names=plain)
        tree = s.parse(text_py)
        out.append(("simpleeval", lambda s=s, tree=tree: s.eval(text_py, previously_parsed=tree)))
    if asteval is not None:
        interp = asteval.Interpreter(minimal=True)
        interp.symtable.update(plain)
        tree = interp.parse(text_py)
        out.append(("asteval", lambda interp=interp, tree=tree: interp.run(tree)))
    if celpy is not None:
        env = celpy.Environment()
        program = env.program(env.compile(text_cel))
        activation = {k: celpy.celtypes.DoubleType(v) for k, v in plain.items()}
        out.append(("cel-python", lambda program=program: program.evaluate(activation)))
    if cel is not None:
        context = cel.Context(plain) if hasattr(cel, "Context") else plain
        if hasattr(cel, "compile"):
            program = cel.compile(text_cel)
            out.append(("common-expression-language", lambda program=program: program.execute(context)))
        else:
            out.append(("common-expression-language", lambda: cel.evaluate(text_cel, context)))
    return out


def bench_compile(cfg, sealed):
    print("compile")
    for kind, cls, text, index in (("metric", vorelm.Expression, METRIC, 1),
                                   ("condition", vorelm.Condition, CONDITION, 2)):
        for peer in peer_compilers():
            compare("compile", f"{kind} (~20 nodes)", peer[0], lambda: cls(text, sealed), peer[index],
                    0.1 if peer[0] == "cel-python" else None, cfg, check=False)


def bench_scalar(cfg, sealed):
    keys = keys_of(sealed)
    now = START + dt.timedelta(days=30)
    plain_data = {keys[k]: v for k, v in INPUTS.items()}
    dec = {k: decimal.Decimal(v) for k, v in INPUTS.items()}
    decimal_data = {keys[k]: decimal.Decimal(v) + decimal.Decimal("0.25") for k, v in INPUTS.items()}
    dec_quarter = {k: v + decimal.Decimal("0.25") for k, v in dec.items()}
    for section, cls, text, text_py, text_cel, hand, target in (
            ("scalar eval", vorelm.Expression, METRIC, METRIC_PY, METRIC_CEL, hand_metric, 0.2),
            ("condition eval", vorelm.Condition, CONDITION, CONDITION_PY, CONDITION_CEL, hand_condition, 0.2)):
        print(section)
        compiled = cls(text, sealed)
        ours = lambda: compiled.eval(sealed, plain_data, None, now)  # noqa: E731
        rel = 1e-6  # the float peers round differently from 96-bit decimals
        compare(section, "int inputs", "hand-written Decimal", ours, lambda: hand(**dec), 1.0, cfg, rel)
        compare(section, "Decimal inputs (x.25)", "hand-written Decimal",
                lambda: compiled.eval(sealed, decimal_data, None, now), lambda: hand(**dec_quarter), 1.0, cfg, rel)
        for name, fn in peer_evaluators(text_py, text_cel):
            compare(section, "int inputs", name, ours, fn, target, cfg, rel)


# ---------------------------------------------------------------------------------------------
# Series


def walk(n, seed):
    rng = np.random.default_rng(seed)
    prices = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.001, n)))
    return np.round(prices * 10**DECIMALS).astype(np.int64)


def series_key(sealed):
    (key,) = vorelm.Expression("last_value of alice.all.pnl between t=0 and t", sealed).expected_data(sealed)
    return key


def regular_series(points, step):
    times = (T0 + np.arange(points, dtype=np.int64) * step).astype(np.uint32)
    return times, walk(points, 1)


def window_numpy(kernel):
    def run(times, values, lo_time, hi_time):
        lo = np.searchsorted(times, lo_time, "left")
        hi = np.searchsorted(times, hi_time, "right")
        return kernel(values[lo:hi] / 10.0**DECIMALS)
    return run


def window_pandas(kernel):
    def run(times, values, lo_time, hi_time):
        s = pd.Series(values / 10.0**DECIMALS, index=pd.to_datetime(times, unit="s"))
        return kernel(s.loc[pd.Timestamp(lo_time, unit="s"):pd.Timestamp(hi_time, unit="s")])
    return run


WINDOW_KERNELS = (
    ("mean", lambda v: float(np.mean(v)), lambda s: float(s.mean(skipna=False))),
    ("max", lambda v: float(np.max(v)), lambda s: float(s.max())),
    ("return", lambda v: float((v[-1] - v[0]) / v[0]), lambda s: float(s.iloc[-1] / s.iloc[0] - 1.0)),
)


def bench_windows(cfg, sealed):
    print("window aggregation")
    key = series_key(sealed)
    step = 60
    for points in cfg.window_sizes:
        times, values = regular_series(points, step)
        data = {key: (times, values, DECIMALS)}
        span_days = points * step // DAY
        now = START + dt.timedelta(seconds=points * step)
        # The last half of the series, so both sides have to find the window.
        back = max(1, span_days // 2)
        lo_time, hi_time = int(now.timestamp()) - back * DAY, int(now.timestamp())
        for name, np_kernel, pd_kernel in WINDOW_KERNELS:
            expr = vorelm.Expression(f"{name} of alice.all.pnl between t=t-days({back}) and t", sealed)
            ours = lambda: expr.eval(sealed, data, None, now)  # noqa: E731
            target = 1.0 if points >= 100_000 else None
            base = window_numpy(np_kernel)
            compare("window", f"{name}, 10^{round(math.log10(points))} pts", "numpy", ours,
                    lambda: base(times, values, lo_time, hi_time), target, cfg)
            if pd is not None:
                base_pd = window_pandas(pd_kernel)
                compare("window", f"{name}, 10^{round(math.log10(points))} pts", "pandas", ours,
                        lambda: base_pd(times, values, lo_time, hi_time), target, cfg)


def irregular_minutes(seed=7):
    """A year of minute data with jittered gaps (20 s to 100 s, 60 s on average)."""
    rng = np.random.default_rng(seed)
    gaps = rng.integers(20, 101, size=365 * 24 * 60)
    times = T0 + np.concatenate(([0], np.cumsum(gaps)))
    times = times[times <= T0 + 365 * DAY]
    return times.astype(np.uint32), walk(len(times), 3)


def daily_numpy(times, values):
    """Daily grid anchored at the first instant, values interpolated linearly by seconds."""
    t = times.astype(np.int64)
    grid = np.arange(t[0], t[-1] + 1, DAY)
    return np.interp(grid, t, values / 10.0**DECIMALS)


def daily_pandas(times, values):
    s = pd.Series(values / 10.0**DECIMALS, index=pd.to_datetime(times, unit="s"))
    grid = pd.date_range(s.index[0], s.index[-1], freq="1D")
    return s.reindex(s.index.union(grid)).interpolate("time").loc[grid]


def volatility(daily):
    r = daily[1:] / daily[:-1] - 1.0
    return float(np.std(r, ddof=1) * math.sqrt(365))


def sharpe(daily):
    r = daily[1:] / daily[:-1] - 1.0
    years = (len(daily) - 1) / 365
    annual = float(np.prod(1.0 + r)) ** (1.0 / years) - 1.0
    return annual / volatility(daily)


def drawdown(daily):
    peak = np.maximum.accumulate(daily)
    return float(np.min((daily - peak) / peak))


DAILY = (("volatility", volatility), ("sharpe_ratio", sharpe), ("max_drawdown", drawdown))


def empyrical_same(name):
    """The empyrical function computing the same quantity from daily returns, if there is one."""
    if empyrical is None:
        return None
    if name == "volatility":
        return lambda r: float(empyrical.annual_volatility(r, annualization=365))
    if name == "max_drawdown":
        return lambda r: float(empyrical.max_drawdown(r))
    return None  # its Sharpe ratio is mean over deviation, not annualised return over volatility


def bench_daily(cfg, sealed):
    print("daily metrics")
    key = series_key(sealed)
    times, values = irregular_minutes()
    data = {key: (times, values, DECIMALS)}
    now = dt.datetime.fromtimestamp(int(times[-1]), UTC)
    for name, kernel in DAILY:
        expr = vorelm.Expression(f"{name} of alice.all.pnl between t=0 and t", sealed)
        ours = lambda: expr.eval(sealed, data, None, now)  # noqa: E731
        case = f"{name}, {len(times)} irregular pts"
        compare("daily", case, "numpy interp", ours, lambda: kernel(daily_numpy(times, values)), None, cfg)
        if pd is not None:
            compare("daily", case, "pandas resample+numpy", ours,
                    lambda: kernel(daily_pandas(times, values).to_numpy()), 1 / 3, cfg)
        same = empyrical_same(name)
        if same is not None:
            def via_empyrical():
                daily = daily_numpy(times, values)
                return same(daily[1:] / daily[:-1] - 1.0)
            compare("daily", case, "numpy interp+empyrical", ours, via_empyrical, 1 / 3, cfg)


# ---------------------------------------------------------------------------------------------
# The per-call floor: small trees, where the cost of a call is mostly not the arithmetic


SMALL = "@pool.dex_spot * 2 + alice.all.pnl / 3 - @pool.liquidity ** 2"
SMALL_PY = "spot * 2 + pnl / 3 - liq ** 2"
SMALL_CEL = "spot * 2.0 + pnl / 3.0 - liq * liq"  # no power operator: the square as a product

SMALL_INPUTS = {"spot": 1850, "pnl": -42, "liq": 75}  # simpleeval refuses powers of large numbers

EITHER = "@pool.dex_spot < 1000 OR alice.all.pnl < 0"  # both comparisons run
EITHER_PY = "spot < 1000 or pnl < 0"


def bench_floor(cfg, sealed):
    print("per-call floor")
    keys = keys_of(sealed)
    now = START + dt.timedelta(days=30)
    data = {keys[k]: v for k, v in INPUTS.items()}
    small_data = {keys[k]: v for k, v in SMALL_INPUTS.items()}
    small = vorelm.Expression(SMALL, sealed)
    rel = 1e-6
    for name, fn in peer_evaluators(SMALL_PY, SMALL_CEL, SMALL_INPUTS):
        if name in ("simpleeval", "common-expression-language"):
            compare("floor", "a*2+b/3-c**2, int inputs", name, lambda: small.eval(sealed, small_data, None, now), fn,
                    0.12, cfg, rel)
    one = vorelm.Expression("1", sealed)
    empty = {}
    compare("floor", "the literal 1", "decimal.Decimal('1')", lambda: one.eval(sealed, empty, None, now),
            lambda: decimal.Decimal("1"), 1.1, cfg)
    # Small integer results share one object; this one is built from its text at every call.
    fraction = vorelm.Expression("1234.5678", sealed)
    compare("floor", "the literal 1234.5678 (no shared result)", "decimal.Decimal('1234.5678')",
            lambda: fraction.eval(sealed, empty, None, now), lambda: decimal.Decimal("1234.5678"), None, cfg)
    either = vorelm.Condition(EITHER, sealed)
    code = compile(EITHER_PY, "<condition>", "eval")
    names = dict(INPUTS)
    compare("floor", "condition, OR of two comparisons", "Python eval of the same text",
            lambda: either.eval(sealed, data, None, now), lambda: eval(code, names), 0.35, cfg)


def bench_seven_days(cfg, sealed):
    """A 7-day mean: over an int64 tuple of 30 days of minutes, and over a Series of a year."""
    print("7-day mean")
    key = series_key(sealed)
    expr = vorelm.Expression("mean of alice.all.pnl between t=t-days(7) and t", sealed)
    for points, form, target in ((43_200, "int64 tuple", 0.4), (525_600, "Series", 0.08)):
        times, values = regular_series(points, 60)
        now = START + dt.timedelta(seconds=(points - 1) * 60)
        hi_time = int(now.timestamp())
        lo_time = hi_time - 7 * DAY
        if form == "Series":
            if pd is None:
                continue
            entry = vorelm.Series.from_arrays(times, values, decimals=DECIMALS)
            indexed = pd.Series(values / 10.0**DECIMALS, index=pd.to_datetime(times, unit="s"))
            lo, hi = pd.Timestamp(lo_time, unit="s"), pd.Timestamp(hi_time, unit="s")
            base, baseline = (lambda: float(indexed.loc[lo:hi].mean(skipna=False))), "pandas .loc + mean (prebuilt)"
        else:
            entry = (times, values, DECIMALS)
            kernel = window_numpy(lambda v: float(np.mean(v)))
            base, baseline = (lambda: kernel(times, values, lo_time, hi_time)), "numpy searchsorted + mean"
        data = {key: entry}
        compare("7-day mean", f"{form}, N = {points:,}", baseline, lambda: expr.eval(sealed, data, None, now), base,
                target, cfg)


def bench_online(cfg, sealed):
    """A simulation's step: one append, then a 1-day mean over the growing Series."""
    print("online step")
    key = series_key(sealed)
    expr = vorelm.Expression("mean of alice.all.pnl between t=t-days(1) and t", sealed)
    start_points, steps = 30 * 1440, 2_000
    times, values = regular_series(start_points + steps, 60)
    step_times = [int(t) for t in times[start_points:]]
    step_values = [int(v) for v in values[start_points:]]
    moments = [dt.datetime.fromtimestamp(t, UTC) for t in step_times]

    def run(evaluate):
        series = vorelm.Series.from_arrays(times[:start_points], values[:start_points], decimals=DECIMALS)
        data = {key: series}
        append = series.append
        # CPU time: the difference of two runs is small, and a loaded machine's waits
        # would swamp it in wall-clock time.
        start = time.process_time()
        if evaluate:
            for t, v, now in zip(step_times, step_values, moments):
                append(t, v)
                expr.eval(sealed, data, None, now)
        else:
            for t, v, now in zip(step_times, step_values, moments):
                append(t, v)
        return (time.process_time() - start) / steps

    both, alone = math.inf, math.inf
    for _ in range(cfg.rounds):
        both, alone = min(both, run(True)), min(alone, run(False))
    row_seconds("online", "1-day mean eval over a growing Series (append excluded)", "append alone",
                both - alone, alone, 1.5e-6, "-")

    def series_appends():
        series = vorelm.Series(DECIMALS)
        append = series.append
        for t, v in zip(step_times, step_values):
            append(t, v)

    def list_appends():
        target = []
        append = target.append
        for t, v in zip(step_times, step_values):
            append(v)

    t_ours, t_base = best_pair(series_appends, list_appends, cfg.rounds, cfg.target)
    row("online", "Series.append(t, v)", "list.append(v)", t_ours, t_base, 1.5, "-")


def bench_replay(cfg, sealed):
    """Replay at each minute of a year with float output, against pandas rolling on a prebuilt Series."""
    print("replay")
    if pd is None:
        return
    key = series_key(sealed)
    times, values = regular_series(365 * 1440, 60)
    data = {key: (times, values, DECIMALS)}
    indexed = pd.Series(values / 10.0**DECIMALS, index=pd.to_datetime(times, unit="s"))
    rounds = max(1, cfg.rounds // 2)
    day = "between t=t-days(1) and t"
    mean = vorelm.Expression(f"mean of alice.all.pnl {day}", sealed)
    spread = vorelm.Expression(f"(max of alice.all.pnl {day} - min of alice.all.pnl {day})"
                               f" / mean of alice.all.pnl {day}", sealed)

    def pandas_mean():
        return indexed.rolling("1D", closed="both").mean().to_numpy()

    def pandas_spread():
        rolling = indexed.rolling("1D", closed="both")
        return ((rolling.max() - rolling.min()) / rolling.mean()).to_numpy()

    for case, compiled, base, target in (("1-day mean", mean, pandas_mean, 0.5),
                                         ("1-day (max - min) / mean", spread, pandas_spread, 1.0)):
        ours = lambda: compiled.replay(sealed, data, None, times, output="float")  # noqa: E731
        got, want = ours(), base()
        same = "yes" if np.allclose(got, want, rtol=1e-9, equal_nan=True) else "NO"
        t_ours, t_base = best_pair(ours, base, rounds, 0)
        row("replay", f"{case}, float output, 525,600 minutes", "pandas rolling (prebuilt Series)", t_ours, t_base,
            target, same)


# ---------------------------------------------------------------------------------------------
# Pickling


def bench_pickle(cfg, sealed):
    print("pickling")
    try:
        expr = vorelm.Expression(METRIC, sealed)
        restored_sealed = pickle.loads(pickle.dumps(sealed))
        restored = pickle.loads(pickle.dumps(expr))
    except Exception as error:  # pickling still being finished elsewhere
        print(f"note: pickling unavailable ({type(error).__name__}: {error}); rows skipped")
        return
    same_expr = "yes" if str(restored) == str(expr) else "NO"
    same_sealed = "yes" if str(restored_sealed) == str(sealed) else "NO"
    blob = pickle.dumps(expr)
    t_ours, t_base = best_pair(lambda: pickle.loads(pickle.dumps(expr)), lambda: vorelm.Expression(METRIC, sealed),
                               cfg.rounds, cfg.target)
    row("pickle", f"Expression dumps+loads ({len(blob)} B)", "compile anew", t_ours, t_base, None, same_expr)
    t_ours, t_base = best_pair(lambda: pickle.loads(blob), lambda: vorelm.Expression(METRIC, sealed),
                               cfg.rounds, cfg.target)
    row("pickle", "Expression loads only", "compile anew", t_ours, t_base, 0.8, same_expr)
    blob = pickle.dumps(sealed)
    t_ours, t_base = best_pair(lambda: pickle.loads(pickle.dumps(sealed)), lambda: make_parameters().seal(),
                               cfg.rounds, cfg.target)
    row("pickle", f"SealedParameters dumps+loads ({len(blob)} B)", "build+seal anew", t_ours, t_base, None,
        same_sealed)


def bench_loading(cfg, sealed):
    """Large registries: every worker of a pool reads the parameters it is sent."""
    print("loading")
    agents = [f"agent{i}" for i in range(128_000)]
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(agents)
    big = parameters.seal()
    text, blob = big.to_json(), pickle.dumps(big)
    plain_blob = pickle.dumps(agents)
    rounds = max(1, cfg.rounds // 2)
    same = "yes" if vorelm.SealedParameters.from_json(text).to_json() == text else "NO"
    t_ours, t_base = best_pair(lambda: vorelm.SealedParameters.from_json(text), lambda: json.loads(text), rounds, 0)
    row_seconds("loading", f"128,000 agents from_json ({len(text) // 1000} kB)", "json.loads of the text",
                t_ours, t_base, 0.5, same)
    same = "yes" if pickle.loads(blob).to_json() == text else "NO"
    t_ours, t_base = best_pair(lambda: pickle.loads(blob), lambda: pickle.loads(plain_blob), rounds, 0)
    row_seconds("loading", f"128,000 agents pickle.loads ({len(blob) // 1000} kB)",
                "pickle.loads of the agent names", t_ours, t_base, 0.5, same)
    # Registration grows the registry one entry at a time; the baseline fills a dict alike.
    def register():
        pools = vorelm.Parameters(START)
        for i in range(20_000):
            pools.add_uniswap_v2_protocol(f"pool{i}", "ETH", "USDC")

    def fill_dict():
        pools = {}
        for i in range(20_000):
            pools[f"pool{i}"] = ("ETH", "USDC")

    t_ours, t_base = best_pair(register, fill_dict, rounds, 0)
    row("loading", "register 20,000 Uniswap V2 pools", "a dict entry per pool", t_ours, t_base, None, "-")
    # Token lists are looked up by symbol while they are read: linear, not quadratic, in their length.
    tokens = [f"TOKEN{i}" for i in range(32_000)]
    parameters = vorelm.Parameters(START)
    parameters.add_common(tokens)
    text = parameters.seal().to_json()
    same = "yes" if vorelm.SealedParameters.from_json(text).to_json() == text else "NO"
    t_ours, t_base = best_pair(lambda: vorelm.SealedParameters.from_json(text), lambda: json.loads(text), rounds, 0)
    row_seconds("loading", f"32,000 common tokens from_json ({len(text) // 1000} kB)", "json.loads of the text",
                t_ours, t_base, 0.5, same)


# ---------------------------------------------------------------------------------------------
# Threads: the interpreter lock is released while a long window is read and reduced


def bench_threads(cfg, sealed):
    print("threads")
    key = series_key(sealed)
    points = 1_000_000
    times, values = regular_series(points, 60)
    now = START + dt.timedelta(seconds=points * 60)
    forms = (("tuple", (times, values, DECIMALS)),
             ("Series", vorelm.Series.from_arrays(times, values, decimals=DECIMALS)))
    for name in ("mean", "volatility", "max_drawdown"):
        expr = vorelm.Expression(f"{name} of alice.all.pnl between t=0 and t", sealed)
        for form, entry in forms:
            data = {key: entry}

            def work(count, expr=expr, data=data):
                for _ in range(count):
                    expr.eval(sealed, data, None, now)

            def two_threads(count, work=work):
                other = threading.Thread(target=work, args=(count,))
                other.start()
                work(count)
                other.join()

            # Evaluations per thread so that one thread doing both shares lasts about 5 targets.
            per_thread = max(1, calibrate(lambda: work(2), 5 * cfg.target))
            best = {"one": math.inf, "two": math.inf}
            for _ in range(cfg.rounds):
                for side, fn in (("one", lambda: work(2 * per_thread)), ("two", lambda: two_threads(per_thread))):
                    start = time.perf_counter()
                    fn()
                    best[side] = min(best[side], (time.perf_counter() - start) / (2 * per_thread))
            # Throughput of two threads against one is the inverse ratio: at least 1.8x means at most 1/1.8.
            row("threads", f"{name}, 10^6 pts, {form}, 2 threads (time per eval)", "1 thread", best["two"],
                best["one"], round(1 / 1.8, 3), "-")
            print(f"  two threads: {best['one'] / best['two']:.2f}x the throughput of one", flush=True)


INTERRUPT_CHILD = r"""
import datetime as dt, os, signal, threading, time
import vorelm
start = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)
parameters = vorelm.Parameters(start)
parameters.add_custom_function("function f0(x) { return x + 1 }")
for i in range(1, 40):
    parameters.add_custom_function(f"function f{i}(x) {{ return f{i - 1}(x) + f{i - 1}(x) }}")
sealed = parameters.seal()
expr = vorelm.Expression("f39(0)", sealed)  # 2^39 calls: hours without an interruption
sent = []
def interrupt():
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(0.3, interrupt).start()
try:
    expr.eval(sealed, {}, None, start)
except KeyboardInterrupt:
    print(time.perf_counter() - sent[0])
"""


def bench_interrupt(cfg):
    print("interruption")
    latencies = []
    for _ in range(cfg.rounds):
        out = subprocess.run([sys.executable, "-c", INTERRUPT_CHILD], capture_output=True, text=True, timeout=60)
        if out.returncode == 0 and out.stdout.strip():
            latencies.append(float(out.stdout.split()[-1]))
    if not latencies:
        print("note: the interruption probe failed")
        return
    worst = max(latencies)
    ROWS.append(("interrupt", "Ctrl-C during a 2^39-call evaluation", "-", f"{fmt_time(worst)} worst",
                 "-", "-", "<= 100 ms", "yes" if worst <= 0.1 else "NO", "-"))
    print("  " + " | ".join(ROWS[-1]), flush=True)


# ---------------------------------------------------------------------------------------------
# Peak memory, each side in its own fresh process


MEMORY_CHILD = r"""
import datetime as dt, resource, sys
import numpy as np
side, points = sys.argv[1], int(sys.argv[2])
import bench_suite as b
times, values = b.regular_series(points, 60)
now = b.START + dt.timedelta(seconds=points * 60)
if side == "vorelm":
    sealed = b.make_parameters().seal()
    key = b.series_key(sealed)
    expr = b.vorelm.Expression("mean of alice.all.pnl between t=0 and t", sealed)
    data = {key: (times, values, b.DECIMALS)}
    run = lambda: expr.eval(sealed, data, None, now)
else:
    run = lambda: float(np.mean(values / 10.0**b.DECIMALS))
def peak():
    # VmHWM after a reset through clear_refs ("5") is the peak since the reset; building the
    # inputs had its own, higher peak that must not hide the evaluation's.
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = peak()
    run()
    print(peak() - before)
except OSError:
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    run()
    print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024)
"""


def bench_memory(cfg):
    print("peak memory")
    points = cfg.memory_points
    here = os.path.dirname(os.path.abspath(__file__))
    extra = {}
    for side in ("vorelm", "numpy"):
        # A fixed mmap threshold keeps glibc from serving large buffers out of heap pages that
        # building the inputs left resident, which would hide them from the peak.
        env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")
        for _attempt in range(2):  # one retry: a busy shared machine can kill a child
            # Run from this folder: it has bench_suite, and no source tree shadows the installed package.
            out = subprocess.run([sys.executable, "-c", MEMORY_CHILD, side, str(points)],
                                 capture_output=True, text=True, env=env, cwd=here)
            if out.returncode == 0:
                extra[side] = int(out.stdout.split()[-1])
                break
        else:
            print(f"note: memory probe for {side} failed (exit {out.returncode}): {out.stderr.strip()[-500:]}")
    input_bytes = points * (4 + 8)
    for side in extra:
        per_point = extra[side] / points / 8
        met = "-" if side == "numpy" else ("yes" if per_point <= 1.0 else "NO")
        ROWS.append(("memory", f"mean, 10^{round(math.log10(points))} pts: {side}",
                     f"input arrays {input_bytes / 2**20:.0f} MiB", f"{extra[side] / 2**20:.0f} MiB extra peak",
                     "-", f"{per_point:.2f} doubles/pt", "<= 1 double/pt" if side == "vorelm" else "-", met, "-"))
        print("  " + " | ".join(ROWS[-1]), flush=True)


# ---------------------------------------------------------------------------------------------


def machine():
    try:
        cpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines()[:10]
    except OSError:
        cpu = [platform.processor()]
    return [f"date: {dt.datetime.now(UTC):%Y-%m-%d %H:%M UTC}", f"python: {sys.version.split()[0]}",
            f"numpy: {np.__version__}" + (f", pandas: {pd.__version__}" if pd is not None else ""),
            f"vorelm: {version_of('vorelm')}", *cpu]


def version_of(name):
    try:
        return importlib.metadata.version(name)
    except importlib.metadata.PackageNotFoundError:
        return "not installed as a package"


def print_table():
    header = ("section", "case", "baseline", "vorelm", "baseline time", "ratio", "target", "met", "same?")
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for r in ROWS:
        print("| " + " | ".join(r) + " |")


SECTIONS = {
    "compile": bench_compile,
    "scalar": bench_scalar,
    "floor": bench_floor,
    "window": bench_windows,
    "seven_days": bench_seven_days,
    "daily": bench_daily,
    "online": bench_online,
    "replay": bench_replay,
    "pickle": bench_pickle,
    "loading": bench_loading,
    "memory": lambda cfg, sealed: bench_memory(cfg),
    "threads": bench_threads,
    "interrupt": lambda cfg, sealed: bench_interrupt(cfg),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds, no 10^7-point sizes")
    parser.add_argument("--only", action="append", choices=sorted(SECTIONS), metavar="SECTION",
                        help="run this section only (repeatable): " + ", ".join(SECTIONS))
    parser.add_argument("--json", metavar="PATH", help="also write the rows to PATH as JSON (for compare_builds.py)")
    args = parser.parse_args()
    cfg = argparse.Namespace(rounds=3 if args.quick else 7, target=0.02 if args.quick else 0.1,
                             window_sizes=(1_000, 100_000) if args.quick else (1_000, 100_000, 10_000_000),
                             memory_points=1_000_000 if args.quick else 10_000_000)
    for line in machine():
        print(line)
    print("ratio = vorelm time / baseline time (below 1: vorelm faster)\n")
    sealed = make_parameters().seal()
    for name, run in SECTIONS.items():
        if args.only is None or name in args.only:
            run(cfg, sealed)
    print_table()
    if args.json:
        with open(args.json, "w") as out:
            json.dump(ROWS, out)


if __name__ == "__main__":
    main()
