"""Series copies share their points and append on their own; a bounded history drops old points and
refuses the evaluations that would have read them."""

import copy
import datetime
import pickle
import random
import sys
import threading

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
HOUR = 3600
KEY = "pool.dex_spot"


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def points(series):
    return list(zip(series.times.tolist(), series.values.tolist()))


def grown(count, start=0):
    series = vorelm.Series(0)
    for i in range(start, start + count):
        series.append(T0 + i, i)
    return series


# ---- copies ------------------------------------------------------------------------------------


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
def test_a_copy_shares_the_recorded_memory(duplicate):
    series = grown(1000)
    twin = duplicate(series)
    assert np.shares_memory(twin.times, series.times) and np.shares_memory(twin.values, series.values)
    assert points(twin) == points(series)


@pytest.mark.parametrize("recorded", [0, 1, 15, 16, 17, 1000])  # empty, and on both sides of a growth
@pytest.mark.parametrize("first", ["original", "copy"])
def test_original_and_copy_append_apart(recorded, first):
    series = grown(recorded)
    twin = copy.deepcopy(series)
    prefix = points(series)
    views = series.times, series.values
    order = [series, twin] if first == "original" else [twin, series]
    for step in range(40):
        for k, which in enumerate(order):
            which.append(T0 + recorded + step, 10_000 * (k + 1) + step)
    for k, which in enumerate(order):
        assert points(which) == prefix + [(T0 + recorded + s, 10_000 * (k + 1) + s) for s in range(40)]
    assert list(zip(views[0].tolist(), views[1].tolist())) == prefix  # arrays taken earlier never change


def model_check(seed, operations=3000):
    """Random copies and appends across a family of series sharing memory, against plain lists."""
    rng = random.Random(seed)
    family = [(vorelm.Series(0), [])]
    for _ in range(operations):
        index = rng.randrange(len(family))
        series, expected = family[index]
        if rng.random() < 0.2:
            family.append((copy.copy(series), list(expected)))
        else:
            count = rng.choice([1, 1, 1, 3, 40])
            start = expected[-1][0] + 1 if expected else T0
            new = [(start + i, rng.randrange(-(2**62), 2**62)) for i in range(count)]
            if count == 1:
                series.append(*new[0])
            else:
                series.extend([t for t, _ in new], [v for _, v in new])
            expected.extend(new)
        if len(family) > 60:
            family.pop(rng.randrange(len(family)))
    for series, expected in family:
        assert points(series) == expected


@pytest.mark.parametrize("seed", range(4))
def test_copies_and_appends_in_any_order_keep_every_series_whole(seed):
    model_check(seed)


def run_threads(target, arguments):
    """Runs target(argument) in a thread per argument, switching threads as often as the
    interpreter allows; returns the exceptions raised, with their argument."""
    failures = []

    def run(argument):
        try:
            target(argument)
        except BaseException as failure:  # reported by the caller, with its argument
            failures.append((argument, failure))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=run, args=(argument,)) for argument in arguments]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    return failures


def test_threads_copying_and_appending_keep_every_series_whole():
    assert run_threads(lambda seed: model_check(seed, 2000), range(100, 106)) == []


def test_threads_appending_to_copies_of_one_series():
    base = grown(5000)
    copies = [copy.deepcopy(base) for _ in range(8)]

    def run(k):
        for i in range(3000):
            copies[k].append(T0 + 5000 + i, k * 100_000 + i)

    assert run_threads(run, range(8)) == []
    prefix = points(base)
    assert len(base) == 5000
    for k, series in enumerate(copies):
        assert points(series) == prefix + [(T0 + 5000 + i, k * 100_000 + i) for i in range(3000)]


def test_caller_code_run_by_append_may_take_the_shared_room():
    series = grown(16)  # a full first block: both the sibling and the series need new room
    sibling = copy.copy(series)

    class Sneaky:
        def __index__(self):
            sibling.append(T0 + 100, -1)  # claims the room after the shared points first
            return T0 + 50

    series.append(Sneaky(), 7)
    assert points(series) == [(T0 + i, i) for i in range(16)] + [(T0 + 50, 7)]
    assert points(sibling) == [(T0 + i, i) for i in range(16)] + [(T0 + 100, -1)]


def test_copies_of_a_large_recording_take_no_memory_of_their_own():
    series = grown(200_000)
    import tracemalloc

    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        kept = [copy.deepcopy(series) for _ in range(1000)]
        grown_by = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert len(kept) == 1000 and grown_by < 1000 * 200  # well under the 2.4 MB each copy of the points would take


# ---- bounded history ---------------------------------------------------------------------------


def hourly(history, count=48, **options):
    series = vorelm.Series(0, history=history, **options)
    for i in range(count):
        series.append(T0 + i * HOUR, i)
    return series


def test_a_bounded_series_keeps_its_history_before_the_last_point():
    series = hourly(datetime.timedelta(hours=5))
    assert series.times.tolist() == [T0 + i * HOUR for i in range(42, 48)]
    assert repr(series).endswith("decimals=0, history=18000s)")
    fraction = hourly(datetime.timedelta(hours=5, microseconds=1))  # a fraction keeps one more second
    assert len(fraction) == 6


@pytest.mark.parametrize(
    "text, hours_after_last, error",
    [
        (KEY, 0, None),
        (f"mean of {KEY} between t=t-hours(5) and t", 0, None),
        (f"mean of {KEY} between t=t-hours(5) and t", 3, None),
        (f"mean of {KEY} between t=t-hours(6) and t", 0, "reads from 2024-01-02T17:00:00Z"),
        (f"sum of {KEY} between t=t-hours(7) and t=t-hours(5)", 0, "reads from 2024-01-02T16:00:00Z"),
        (f"mean of {KEY} between t=0 and t", 0, "reads from 2024-01-01T00:00:00Z"),
        (f"volatility of {KEY} between t=t-days(1) and t", 0, "reads the whole series"),
    ],
)
def test_evaluations_that_need_dropped_points_fail(sealed, text, hours_after_last, error):
    bounded = hourly(datetime.timedelta(hours=5))
    whole = hourly(None)
    expression = vorelm.Expression(text, sealed)
    now = START + datetime.timedelta(hours=47 + hours_after_last)
    if error is None:
        assert expression.eval(sealed, {KEY: bounded}, None, now) == expression.eval(sealed, {KEY: whole}, None, now)
        return
    with pytest.raises(vorelm.MissingDataError) as caught:
        expression.eval(sealed, {KEY: bounded}, None, now)
    message = str(caught.value)
    assert message.startswith(f"'{KEY}': the series keeps a bounded history and has dropped its points up to "
                              "2024-01-02T17:00:00Z, but ")
    assert error in message and message.endswith("keep a longer history (Series(..., history=...))")


@pytest.mark.parametrize(
    "text, first_hour, fails",
    [
        (f"mean of {KEY} between t=t-hours(5) and t", 47, False),  # the first window starts at hour 42
        (f"mean of {KEY} between t=t-hours(5) and t", 46, True),
        (KEY, 42, False),
        (KEY, 40, True),  # the value in force then was dropped
        (f"max_drawdown of {KEY} between t=t-days(2) and t", 46, True),
    ],
)
def test_replays_that_need_dropped_points_fail(sealed, text, first_hour, fails):
    bounded = hourly(datetime.timedelta(hours=5))
    instants = np.arange(T0 + first_hour * HOUR, T0 + 50 * HOUR, HOUR // 2, dtype=np.uint32)
    expression = vorelm.Expression(text, sealed)
    if fails:
        with pytest.raises(vorelm.MissingDataError, match="the series keeps a bounded history"):
            expression.replay(sealed, {KEY: bounded}, None, instants)
    else:
        assert expression.replay(sealed, {KEY: bounded}, None, instants) == expression.replay(
            sealed, {KEY: hourly(None)}, None, instants
        )


def test_history_from_the_objects_a_series_serves(sealed):
    metric = vorelm.Expression(f"mean of {KEY} between t=t-days(1) and t", sealed)
    condition = vorelm.Condition(f"max of {KEY} between t=t-hours(30) and t > {KEY}", sealed)
    other = vorelm.Expression("1 + 1", sealed)
    series = vorelm.Series(0, history=[metric, condition, other], key=KEY, parameters=sealed)
    assert repr(series).endswith("history=108000s)")
    assert repr(vorelm.Series(0, history=metric, key=KEY, parameters=sealed)).endswith("history=86400s)")
    assert repr(vorelm.Series(0, history=[other], key=KEY, parameters=sealed)).endswith("history=0s)")
    unbounded = vorelm.Expression(f"mean of {KEY} between t=0 and t", sealed)
    assert "history" not in repr(vorelm.Series(0, history=(metric, unbounded), key=KEY, parameters=sealed))


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"history": datetime.timedelta(seconds=-1)}, ValueError, "history must not be negative"),
        ({"history": 5}, TypeError, "history must be None, a datetime.timedelta, or the Expression and Condition "
                                   "objects the series serves, got int"),
        ({"history": ["x"], "key": KEY}, TypeError, "history must be None, a datetime.timedelta, or the "
                                                    "Expression and Condition objects the series serves, got str"),
        ({"history": []}, TypeError, "a history taken from Expression and Condition objects needs key= (the field's "
                                     "key text) and parameters= (their SealedParameters)"),
    ],
)
def test_bad_histories_are_refused(sealed, options, error, message):
    if options.get("key"):
        options["parameters"] = sealed
    with pytest.raises(error) as caught:
        vorelm.Series(0, **options)
    assert str(caught.value) == message


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, lambda s: pickle.loads(pickle.dumps(s))])
def test_copies_keep_the_history_and_what_it_dropped(sealed, duplicate):
    twin = duplicate(hourly(datetime.timedelta(hours=5)))
    twin.append(T0 + 48 * HOUR, 48)
    assert twin.times.tolist() == [T0 + i * HOUR for i in range(43, 49)]
    with pytest.raises(vorelm.MissingDataError, match="dropped its points up to 2024-01-02T18:00:00Z"):
        vorelm.Expression(f"mean of {KEY} between t=t-days(1) and t", sealed).eval(
            sealed, {KEY: twin}, None, START + datetime.timedelta(hours=48)
        )


def test_a_bounded_series_reuses_its_memory():
    series = vorelm.Series(0, history=datetime.timedelta(seconds=100))
    for i in range(100_000):
        series.append(i, i)
    assert len(series) == 101 and sys.getsizeof(series) - sys.getsizeof(vorelm.Series(0)) < 100 * 1000


# ---- look-back -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, expected",
    [
        ("1 + 2", {}),
        (KEY, {KEY: datetime.timedelta(0)}),
        (f"mean of {KEY} between t=t-days(1) and t + {KEY}", {KEY: datetime.timedelta(days=1)}),
        (f"mean of {KEY} between t=t-hours(3) and t - max of {KEY} between t=t-weeks(2) and t=t-days(1)",
         {KEY: datetime.timedelta(weeks=2)}),
        (f"mean of {KEY} between last_update and t", {KEY: None}),
        (f"mean of {KEY} between t=0.5 and t", {KEY: None}),
        (f"volatility of {KEY} between t=t-days(1) and t", {KEY: None}),
        (f"mean of {KEY} between t=t-minutes(30) and t * pool.liquidity",
         {KEY: datetime.timedelta(minutes=30), "pool.liquidity": datetime.timedelta(0)}),
    ],
)
def test_lookback_per_field(sealed, text, expected):
    assert vorelm.Expression(text, sealed).lookback(sealed) == expected
    assert vorelm.Condition(f"{text} > 0", sealed).lookback(sealed) == expected
