"""Replay against the loop it replaces: eval at each instant over the entries cut to that instant."""

import datetime
import decimal
import math

import numpy as np
import pytest

import vorelm

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
HOUR = 3600
DAY = 86400
SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
FLOAT_BOUND = 1e-12


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_agent_variables("alice", ["risk"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_custom_function("function double(x) { return x * 2 }")
    parameters.add_custom_function("function clamp(x, hi) { if x > hi { return hi } else { return x } }")
    parameters.add_custom_function("function spread(x) { if x > 0 { y = x - 1 } else { z = 0 }; return y }")
    return parameters.seal()


def at(seconds):
    return START + datetime.timedelta(seconds=seconds)


def cut(data, instant):
    """The entries as of `instant`: every tuple keeps its points at or before it."""
    limit = instant.timestamp()
    out = {}
    for key, entry in data.items():
        if isinstance(entry, vorelm.Series):  # eval reads a Series as the tuple of its arrays
            entry = (entry.times, entry.values, entry.decimals)
        if isinstance(entry, tuple):
            keep = entry[0] <= limit
            out[key] = (entry[0][keep], entry[1][keep], entry[2])
        else:
            out[key] = entry
    return out


def loop(compiled, sealed, data, last_update, instants, before_data="raise"):
    """What replay must give: the results, or the first failing index and its exception.

    With before_data="missing", an instant whose cut leaves an entry without points gives
    MISSING (every generated entry has points, so only a cut can be empty)."""
    results = []
    for i, instant in enumerate(instants):
        when = last_update[i] if isinstance(last_update, list) else last_update
        try:
            results.append(compiled.eval(sealed, cut(data, instant), when, instant))
        except vorelm.EmptyTimeseriesError as caught:
            if before_data != "missing":
                return results, (i, type(caught), str(caught))
            results.append(MISSING)
        except Exception as caught:  # the same exception must come out of replay
            return results, (i, type(caught), str(caught))
    return results, None


MISSING = object()


def replayed(compiled, sealed, data, last_update, instants, **options):
    try:
        return compiled.replay(sealed, data, last_update, instants, **options), None
    except Exception as caught:
        # The error's own notes (what was received, the fix) come first, the instant last.
        notes = getattr(caught, "__notes__", [])
        assert notes, notes
        index = int(notes[-1].rsplit("(index ", 1)[1].rstrip(")"))
        assert notes[-1].startswith(f"while replaying at instant {instants[index]:%Y-%m-%dT%H:%M:%S}")
        return None, (index, type(caught), str(caught))


# ---- generated texts and data -----------------------------------------------------------------

WINDOWS = [
    "t=t-hours(5) and t",
    "t=t-days(2) and t",
    "t=t-days(6) and t=t-days(1)",
    "last_update and t",
    "t=0.01 and t",
    "t=t-hours(3) and t=t-hours(4)",
]
PLAIN = ["min", "max", "sum", "mean", "return", "last_value", "abs_return"]
DAILY = ["volatility", "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio"]
SERIES = ["pool.dex_spot", "alice.all.pnl", "pool.liquidity"]
INSTANT_ATOMS = ["pool.dex_spot", "alice.all.pnl", "pool.liquidity", "alice.variables.risk", "current_time * 365",
                 "last_update * 365"]


def aggregation(functions):
    return st.builds(lambda f, s, w: f"{f} of {s} between {w}", st.sampled_from(functions), st.sampled_from(SERIES),
                     st.sampled_from(WINDOWS))


def numeric(depth=2):
    leaf = st.one_of(
        st.sampled_from(INSTANT_ATOMS),
        aggregation(PLAIN + DAILY),
        st.integers(-3, 40).map(str),
        st.just('alice.all.wallet_holdings:{"USDC"}'),  # absent from some data
    )
    if depth == 0:
        return leaf
    inner = numeric(depth - 1)
    return st.one_of(
        leaf,
        st.builds(lambda a, op, b: f"({a} {op} {b})", inner, st.sampled_from(["+", "-", "*", "/"]), inner),
        st.builds(lambda f, a: f"{f}({a})", st.sampled_from(["abs", "sqrt", "double", "spread"]), inner),
        st.builds(lambda f, a, b: f"{f}({a}, {b})", st.sampled_from(["min", "max", "clamp"]), inner, inner),
    )


def condition():
    comparison = st.builds(lambda a, op, b: f"{a} {op} {b}", numeric(1), st.sampled_from(["<", "<=", ">", "="]),
                           numeric(1))
    return st.one_of(
        comparison,
        st.builds(lambda a, op, b: f"({a}) {op} ({b})", comparison, st.sampled_from(["AND", "OR"]), comparison),
        comparison.map(lambda a: f"NOT ({a})"),
    )


@st.composite
def recorded(draw, positive=False, object_form=False):
    """A tuple entry: times strictly increasing over about three weeks from a random start."""
    first = draw(st.integers(-DAY, 3 * DAY))
    gaps = draw(st.lists(st.integers(1, 9 * HOUR), min_size=0, max_size=60))
    times = np.array(T0 + first + np.cumsum([0] + gaps), dtype=np.uint32)
    low = 1 if positive else -500
    values = draw(st.lists(st.integers(low, 5000), min_size=len(times), max_size=len(times)))
    if draw(st.integers(0, 9)) == 0 and not positive:
        values[draw(st.integers(0, len(values) - 1))] = 0
    decimals = draw(st.integers(0, 3))
    if object_form:
        return times, np.array(values, dtype=object), decimals
    return times, np.array(values, dtype=np.int64), decimals


@st.composite
def data_sets(draw, positive=False):
    spot = draw(recorded(positive))
    if draw(st.booleans()):
        spot = vorelm.Series.from_arrays(*spot)
    data = {
        "pool.dex_spot": spot,
        "alice.all.pnl": draw(recorded(positive, object_form=True)),
        "pool.liquidity": draw(st.one_of(recorded(positive), st.just("12.50"), st.just(7))),
        "alice.variables.risk": 4,
    }
    if draw(st.booleans()):
        data['alice.all.wallet_holdings:{"USDC"}'] = draw(recorded(positive))
    return data


@st.composite
def replay_times(draw):
    seconds = draw(st.lists(st.integers(-2 * DAY, 25 * DAY), min_size=1, max_size=40))
    if draw(st.booleans()):
        seconds.sort()
    instants = [at(s) + datetime.timedelta(microseconds=draw(st.sampled_from([0, 0, 500_000]))) for s in seconds]
    kind = draw(st.sampled_from(["none", "one", "each"]))
    if kind == "none":
        return instants, None
    if kind == "one":
        return instants, at(draw(st.integers(0, 10 * DAY)))
    return instants, [draw(st.one_of(st.none(), st.builds(at, st.integers(0, 20 * DAY)))) for _ in instants]


# ---- properties ------------------------------------------------------------------------------------


BEFORE_DATA = st.sampled_from(["raise", "missing"])


def assert_replay_equals_the_loop(compiled, sealed, data, last_update, instants, before_data):
    """The same failure at the same instant, or the same Decimals; returns them (None on failure)."""
    want, want_failure = loop(compiled, sealed, data, last_update, instants, before_data)
    got, got_failure = replayed(compiled, sealed, data, last_update, instants, before_data=before_data)
    assert got_failure == want_failure
    if got is None:
        return None
    want = [None if v is MISSING else v for v in want]
    assert [None if v is None else str(v) for v in got] == [None if v is None else str(v) for v in want]
    return want


def nested(text, levels):
    """`text` under `levels` additions of zero: past some depth replay leaves the columns
    for the per-instant evaluator, so both ways are held to the same loop."""
    return "(0 + " * levels + text + ")" * levels


LEVELS = st.sampled_from([0, 0, 70])


@SETTINGS
@given(text=numeric(), data=data_sets(), times=replay_times(), before_data=BEFORE_DATA, levels=LEVELS)
def test_expression_replay_equals_the_loop(sealed, text, data, times, before_data, levels):
    instants, last_update = times
    assert_replay_equals_the_loop(vorelm.Expression(nested(text, levels), sealed), sealed, data, last_update, instants,
                                  before_data)


@SETTINGS
@given(text=condition(), data=data_sets(), times=replay_times(), before_data=BEFORE_DATA, levels=LEVELS)
def test_condition_replay_equals_the_loop(sealed, text, data, times, before_data, levels):
    instants, last_update = times
    compiled = vorelm.Condition(f"{nested('1', levels)} = 1 AND ({text})", sealed)
    want, want_failure = loop(compiled, sealed, data, last_update, instants, before_data)
    got, got_failure = replayed(compiled, sealed, data, last_update, instants, before_data=before_data)
    assert got_failure == want_failure
    if got is not None:
        assert got.dtype == np.bool_
        if before_data == "missing":
            assert got.mask.tolist() == [v is MISSING for v in want]
            want = [False if v is MISSING else v for v in want]
            got = got.data
        assert got.tolist() == want


def close(got, want):
    """Float output against the loop's Decimal: NaN exactly for None, else within the bound."""
    if want is None:
        return math.isnan(got)
    want = float(want)
    return not math.isnan(got) and abs(got - want) <= FLOAT_BOUND * abs(want)


# Sums and means slide in float output: over positive data no later arithmetic cancels,
# so the bound holds for whole expressions.
@SETTINGS
@given(
    text=st.one_of(
        aggregation(PLAIN + DAILY),
        st.builds(lambda a, op, b: f"({a}) {op} ({b})", aggregation(["sum", "mean", "max"]), st.sampled_from("+*"),
                  aggregation(["mean", "min", "volatility"])),
        st.builds(lambda a, op, b: f"{a} {op} {b} * 3", st.sampled_from(SERIES), st.sampled_from("+*"),
                  st.sampled_from(SERIES + ["alice.variables.risk"])),
    ),
    data=data_sets(positive=True),
    times=replay_times(),
    levels=LEVELS,
)
def test_float_output_is_within_the_bound(sealed, text, data, times, levels):
    instants, last_update = times
    instants.sort()
    compiled = vorelm.Expression(nested(text, levels), sealed)
    want, failure = loop(compiled, sealed, data, last_update, instants, "missing")
    got, got_failure = replayed(compiled, sealed, data, last_update, instants, output="float", before_data="missing")
    assert got_failure == failure
    if got is not None:
        assert got.dtype == np.float64
        want = [None if v is MISSING else v for v in want]
        assert all(close(g, w) for g, w in zip(got.tolist(), want)), list(zip(got.tolist(), want))


def test_sliding_sums_stay_within_the_bound_over_a_long_run(sealed):
    rng = np.random.default_rng(7)
    times = np.arange(T0, T0 + 20 * DAY, 60, dtype=np.uint32)
    values = rng.integers(1, 10**12, size=times.size).astype(np.int64)
    data = {"pool.dex_spot": (times, values, 6)}
    instants = times[::7] + 30
    compiled = vorelm.Expression("mean of pool.dex_spot between t=t-days(1) and t", sealed)
    exact = np.array([float(v) for v in compiled.replay(sealed, data, None, instants)])
    slid = compiled.replay(sealed, data, None, instants, output="float")
    assert np.max(np.abs(slid - exact) / exact) <= FLOAT_BOUND


# With float output, arithmetic over aggregations runs in float64: NaN exactly where the
# exact output has None (a division by zero, a result past 96 bits), else within the bound.
@pytest.mark.parametrize("text", [
    "(max of pool.dex_spot {w} - min of pool.dex_spot {w}) / mean of pool.dex_spot {w}",
    "max of pool.dex_spot {w} / (min of pool.dex_spot {w} - min of pool.dex_spot {w})",
    "(max of pool.dex_spot {w}) * 100000000000000000000000",
    "(sum of pool.dex_spot {w} - 1.5) * 2 + mean of pool.dex_spot {w} / 3",
])
def test_float_arithmetic_over_aggregations(sealed, text):
    rng = np.random.default_rng(5)
    times = np.arange(T0, T0 + 3 * DAY, 60, dtype=np.uint32)
    data = {"pool.dex_spot": (times, rng.integers(10**6, 10**9, size=times.size).astype(np.int64), 2)}
    instants = times[::13]
    compiled = vorelm.Expression(text.format(w="between t=t-hours(5) and t"), sealed)
    exact = compiled.replay(sealed, data, None, instants)
    floats = compiled.replay(sealed, data, None, instants, output="float")
    assert any(v is None for v in exact) == text.startswith(("max of", "(max of pool.dex_spot {w}) *"))
    assert all(close(g, w) for g, w in zip(floats.tolist(), exact))


# Long enough that the instants fall into several chunks of the column evaluation, from
# before the data starts; the instants step back once, so windows also move backwards.
LONG_TEXTS = [
    "mean of pool.dex_spot between t=t-hours(5) and t",
    "sum of pool.dex_spot between t=t-days(1) and t=t-hours(2) / 7",
    "max of pool.dex_spot between t=t-days(2) and t - min of alice.all.pnl between t=t-hours(9) and t",
    "return of pool.dex_spot between t=0.001 and t + last_value of pool.dex_spot between last_update and t",
    "pool.liquidity * 2 + alice.all.pnl / 3 - pool.dex_spot ** 2",
    "abs_return of pool.dex_spot between t=t-hours(3) and t * volatility of pool.dex_spot between t=t-days(4) and t",
    "double(mean of pool.dex_spot between t=t-days(1) and t) + current_time",
]
LONG_CONDITIONS = [
    "mean of pool.dex_spot between t=t-days(2) and t > pool.dex_spot",
    "(pool.dex_spot >= 100 OR alice.all.pnl < 0) AND NOT (max of pool.dex_spot between t=t-hours(6) and t = pool.dex_spot)",
]


@pytest.fixture(scope="module")
def long_run():
    rng = np.random.default_rng(3)
    spot_times = T0 + np.cumsum(rng.integers(600, 3600, 400)).astype(np.uint32)
    pnl_times = T0 + 2 * HOUR + np.cumsum(rng.integers(60, 7200, 300)).astype(np.uint32)
    data = {
        "pool.dex_spot": (spot_times, rng.integers(50, 400, spot_times.size).astype(np.int64), 1),
        "alice.all.pnl": (pnl_times, rng.integers(-900, 900, pnl_times.size).astype(object), 2),
        "pool.liquidity": "12.5",
    }
    instants = [at(s) for s in range(-HOUR, 9 * DAY, 11 * 60)]
    instants = instants[:700] + instants[650:]
    return data, instants, at(DAY)


@pytest.mark.parametrize("text", LONG_TEXTS)
@pytest.mark.parametrize("before_data", ["raise", "missing"])
def test_long_replays_equal_the_loop(sealed, long_run, text, before_data):
    data, instants, last_update = long_run
    compiled = vorelm.Expression(text, sealed)
    want = assert_replay_equals_the_loop(compiled, sealed, data, last_update, instants, before_data)
    if want is not None:
        floats, _ = replayed(compiled, sealed, data, last_update, instants, before_data=before_data, output="float")
        assert all(close(g, w) for g, w in zip(floats.tolist(), want))


@pytest.mark.parametrize("text", LONG_CONDITIONS)
def test_long_condition_replays_equal_the_loop(sealed, long_run, text):
    data, instants, last_update = long_run
    compiled = vorelm.Condition(text, sealed)
    want, _ = loop(compiled, sealed, data, last_update, instants, "missing")
    got = compiled.replay(sealed, data, last_update, instants, before_data="missing")
    assert got.mask.tolist() == [v is MISSING for v in want]
    assert got.data.tolist() == [False if v is MISSING else v for v in want]


# Comparisons with a sum or mean are settled by cheap bounds where they can be and by the
# ordered sums where the two sides are close: values that repeat make means that equal
# the spot exactly, and tenths that binary cannot hold make near misses.
TIED_CONDITIONS = [
    "mean of pool.dex_spot between t=t-hours(4) and t = pool.dex_spot",
    "mean of pool.dex_spot between t=t-hours(4) and t >= pool.dex_spot",
    "pool.dex_spot > mean of pool.dex_spot between t=t-hours(4) and t",
    "sum of pool.dex_spot between t=t-hours(2) and t < 3 * pool.dex_spot",
    "NOT (mean of alice.all.pnl between t=t-days(1) and t <= alice.all.pnl)",
]


@pytest.mark.parametrize("text", TIED_CONDITIONS)
@pytest.mark.parametrize("decimals", [0, 1])
def test_comparisons_with_sums_settle_ties_exactly(sealed, text, decimals):
    rng = np.random.default_rng(decimals)
    spot_times = np.arange(T0, T0 + 8 * DAY, 1800, dtype=np.uint32)
    spot = np.repeat(rng.choice([1, 3, 7], spot_times.size // 8 + 1), 8)[: spot_times.size].astype(np.int64)
    pnl = np.where(rng.random(spot_times.size) < 0.05, -2, 1).astype(object)
    data = {"pool.dex_spot": (spot_times, spot, decimals), "alice.all.pnl": (spot_times, pnl, decimals)}
    instants = [at(s) for s in range(0, 8 * DAY, 600)]
    compiled = vorelm.Condition(text, sealed)
    want, _ = loop(compiled, sealed, data, None, instants, "missing")
    got = compiled.replay(sealed, data, None, instants, before_data="missing")
    assert got.data.tolist() == [False if v is MISSING else v for v in want]
    assert 0 < sum(got.data.tolist()) < len(instants)


def test_a_failure_in_a_later_chunk_stops_the_replay_there(sealed, long_run):
    data, instants, last_update = long_run
    values = data["alice.all.pnl"][1].copy()
    values[200] = "x"
    data = dict(data, **{"alice.all.pnl": (data["alice.all.pnl"][0], values, 2)})
    compiled = vorelm.Expression("pool.dex_spot + alice.all.pnl", sealed)
    want = loop(compiled, sealed, data, last_update, instants, "missing")[1]
    got = replayed(compiled, sealed, data, last_update, instants, before_data="missing")[1]
    assert got == want and got[0] > 512 and got[1] is vorelm.InvalidDatatypeError


# ---- arguments -------------------------------------------------------------------------------------

SPOT = (np.array([T0 + HOUR, T0 + 2 * HOUR, T0 + 3 * HOUR], dtype=np.uint32), np.array([10, 20, 35], dtype=np.int64), 1)


@pytest.mark.parametrize(
    "instants",
    [
        [at(HOUR), at(2 * HOUR + 1), at(5 * HOUR)],
        np.array(["2024-01-01T01:00", "2024-01-01T02:00:01", "2024-01-01T05:00"], dtype="datetime64[s]"),
        np.array(["2024-01-01T01:00", "2024-01-01T02:00:01", "2024-01-01T05:00"], dtype="datetime64[ns]"),
        np.array([T0 + HOUR, T0 + 2 * HOUR + 1, T0 + 5 * HOUR], dtype=np.uint32),
        (at(HOUR), at(2 * HOUR + 1), at(5 * HOUR)),
    ],
)
def test_instant_forms(sealed, instants):
    compiled = vorelm.Expression("pool.dex_spot + last_update * 0", sealed)
    assert compiled.replay(sealed, {"pool.dex_spot": SPOT}, None, instants) == [
        decimal.Decimal("1.0"), decimal.Decimal("2.0"), decimal.Decimal("3.5")]


@pytest.mark.parametrize(
    "last_update, want",
    [
        (None, ["0", "0"]),
        (at(DAY), ["24", "24"]),
        ([at(DAY), None], ["24", "0"]),
        (np.array(["2024-01-02", "NaT"], dtype="datetime64[s]"), ["24", "0"]),
        (np.array([T0 + DAY, T0 + 2 * DAY], dtype=np.uint32), ["24", "48"]),
    ],
)
def test_last_update_forms(sealed, last_update, want):
    compiled = vorelm.Expression("last_update * 365 * 24", sealed)
    got = compiled.replay(sealed, {}, last_update, [at(0), at(HOUR)])
    assert [str(round(v)) for v in got] == want


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c, s: c.replay(s, {}, None, "2024"), TypeError,
         "argument 'instants': 'str' object cannot be converted to "
         "'Sequence of datetime, or 1-dimensional array of datetime64, timestamps or integer seconds'"),
        (lambda c, s: c.replay(s, {}, None, np.zeros(2, dtype=np.float64)), TypeError,
         "argument 'instants': instants must hold instants (datetime64, timestamps or integer seconds), got dtype "
         "float64"),
        (lambda c, s: c.replay(s, {}, None, [datetime.datetime(2024, 1, 1)]), TypeError,
         "argument 'instants': instants[0]: expected a datetime with non-None tzinfo"),
        (lambda c, s: c.replay(s, {}, None, np.array(["NaT"], dtype="datetime64[s]")), ValueError,
         "instants[0] is NaT (datetime64[s]): NaT is not an instant"),
        (lambda c, s: c.replay(s, {}, [None], [at(0), at(1)]), ValueError,
         "last_update_time has 1 values for 2 instants"),
        (lambda c, s: c.replay(s, {}, None, [], "raise"), TypeError,
         "Expression.replay() takes 5 positional arguments but 6 were given"),
        (lambda c, s: c.replay(s, {}, None, [], before_data="skip"), ValueError,
         "before_data must be one of 'raise', 'missing'"),
        (lambda c, s: c.replay(s, {}, None, [], output="double"), ValueError,
         "output must be one of 'decimal', 'float', 'arrow', 'pandas', 'pandas-decimal'"),
    ],
)
def test_argument_errors(sealed, call, error, message):
    with pytest.raises(error) as caught:
        call(vorelm.Expression("1", sealed), sealed)
    assert str(caught.value) == message


def test_signatures():
    assert vorelm.Expression.replay.__text_signature__ == (
        "($self, parameters, timeseries, last_update_time, instants, *, before_data='raise', output='decimal', "
        "decimals=None)")
    assert vorelm.Condition.replay.__text_signature__ == (
        "($self, parameters, timeseries, last_update_time, instants, *, before_data='raise', output='numpy', "
        "decimals=None)")


def test_no_instants(sealed):
    assert vorelm.Expression("1", sealed).replay(sealed, {}, None, []) == []
    assert vorelm.Condition("true", sealed).replay(sealed, {}, None, []).shape == (0,)


# ---- before the data starts, and errors ------------------------------------------------------------

def test_before_data_gives_none_or_a_mask(sealed):
    data = {"pool.dex_spot": SPOT}
    instants = [at(0), at(HOUR), at(3 * HOUR)]
    expression = vorelm.Expression("mean of pool.dex_spot between t=t-hours(1) and t", sealed)
    assert expression.replay(sealed, data, None, instants, before_data="missing") == [
        None, decimal.Decimal("1"), decimal.Decimal("2.75")]
    floats = expression.replay(sealed, data, None, instants, before_data="missing", output="float")
    assert np.isnan(floats[0]) and floats[1:].tolist() == [1.0, 2.75]
    condition = vorelm.Condition("pool.dex_spot > 1", sealed)
    masked = condition.replay(sealed, data, None, instants, before_data="missing")
    assert isinstance(masked, np.ma.MaskedArray)
    assert masked.mask.tolist() == [True, False, False] and masked.data.tolist() == [False, False, True]


@pytest.mark.parametrize("before_data", ["raise", "missing"])
def test_other_errors_still_raise_at_their_instant(sealed, before_data):
    data = {"pool.dex_spot": SPOT, "pool.liquidity": 1}
    compiled = vorelm.Expression("spread(pool.liquidity - (current_time * 365 * 24 - 1.5))", sealed)
    with pytest.raises(RuntimeError) as caught:
        compiled.replay(sealed, data, None, [at(0), at(HOUR), at(3 * HOUR), at(4 * HOUR)], before_data=before_data)
    assert str(caught.value) == "Undefined local variable 'y'"
    assert caught.value.__notes__ == ["while replaying at instant 2024-01-01T03:00:00Z (index 2)"]


def test_object_element_that_is_no_integer_fails_only_the_cuts_holding_it(sealed):
    times = np.array([T0, T0 + HOUR, T0 + 2 * HOUR], dtype=np.uint32)
    values = np.array([1, "x", 3], dtype=object)
    data = {"alice.all.pnl": (times, values, 0)}
    instant = vorelm.Expression("alice.all.pnl", sealed)
    assert instant.replay(sealed, data, None, [at(0), at(2 * HOUR)]) == [1, 3]
    for compiled, index in ((instant, 1), (vorelm.Expression("sum of alice.all.pnl between t=0 and t", sealed), 1)):
        want = loop(compiled, sealed, data, None, [at(0), at(HOUR), at(2 * HOUR)])[1]
        got = replayed(compiled, sealed, data, None, [at(0), at(HOUR), at(2 * HOUR)])[1]
        assert got == want and got[0] == index and got[1] is vorelm.InvalidDatatypeError


@pytest.mark.parametrize(
    "entry, error, message",
    [
        ((np.array([T0, T0], dtype=np.uint32), np.array([1, 2], dtype=np.int64), 0), RuntimeError,
         "While building timeseries for key 'pool.dex_spot'\n\nCaused by:\n    Timestamps should be in increasing order"),
        ((np.array([T0], dtype=np.uint32), np.array([1, 2], dtype=np.int64), 0), vorelm.MismatchDataSizeError,
         "Mismatch times and values array size from key pool.dex_spot"),
        ([1, 2, 3], vorelm.InvalidDatatypeError, None),
    ],
)
def test_entries_that_fail_as_a_whole_fail_at_their_first_read(sealed, entry, error, message):
    compiled = vorelm.Expression("1 + max of pool.dex_spot between t=0 and t", sealed)
    with pytest.raises(error) as caught:
        compiled.replay(sealed, {"pool.dex_spot": entry}, None, [at(0), at(DAY)])
    if message is not None:
        assert str(caught.value) == message
    assert caught.value.__notes__[-1] == "while replaying at instant 2024-01-01T00:00:00Z (index 0)"
