"""vorelm.Series: recording points, reading them back, and evaluating over them."""

import copy
import datetime
import decimal
import pickle
import sys

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
KEY = "alice.all.pnl"
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
UINT32_MAX = 2**32 - 1


def recorded(times, values, decimals=0):
    return vorelm.Series.from_arrays(np.array(times, dtype=np.uint32), np.array(values, dtype=np.int64), decimals)


def points(series):
    return series.times.tolist(), series.values.tolist()


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    return parameters.seal()


# ---- recording -------------------------------------------------------------------------------


def test_append_and_extend_record_in_order():
    series = vorelm.Series(2)
    series.append(T0, 150)
    series.append(np.uint32(T0 + 1), np.int64(-5))
    series.extend(np.array([T0 + 2, T0 + 3], dtype=np.uint32), np.array([7, 8], dtype=np.int64))
    series.extend([T0 + 4], (INT64_MAX,))
    series.extend(np.array([T0 + 5], dtype=np.int64), np.array([INT64_MIN], dtype=np.int64))
    series.extend(np.array([T0 + 6], dtype=np.uint64), np.array([3], dtype=np.int8))
    series.extend(np.array([T0 + 7], dtype=object), np.array([2**40], dtype=object))
    series.extend([], [])
    assert len(series) == 8
    assert series.decimals == 2
    assert points(series) == (
        [T0 + i for i in range(8)],
        [150, -5, 7, 8, INT64_MAX, INT64_MIN, 3, 2**40],
    )
    assert series.times.dtype == np.uint32 and series.values.dtype == np.int64


@pytest.mark.parametrize(
    "times, values, decimals",
    [
        ([], [], 0),
        ([0, UINT32_MAX], [INT64_MIN, INT64_MAX], 28),
        (range(T0, T0 + 50), range(50), 3),
    ],
)
def test_from_arrays_holds_what_it_was_given(times, values, decimals):
    series = vorelm.Series.from_arrays(list(times), list(values), decimals)
    assert points(series) == (list(times), list(values))
    assert series.decimals == decimals


@pytest.mark.parametrize(
    "time, value, error, message",
    [
        (T0 + 10, 1, ValueError, f"time {T0 + 10} does not increase: the series' last time is {T0 + 10}"),
        (T0 + 9, 1, ValueError, f"time {T0 + 9} does not increase: the series' last time is {T0 + 10}"),
        (-1, 1, ValueError, "time -1 is out of range: times are whole seconds since 1970-01-01T00:00:00Z, from 0 to 4294967295"),
        (2**32, 1, ValueError, "time 4294967296 is out of range: times are whole seconds since 1970-01-01T00:00:00Z, from 0 to 4294967295"),
        (T0 + 11, 2**63, ValueError, "value 9223372036854775808 is out of range: values are int64, from -9223372036854775808 to 9223372036854775807"),
        (T0 + 11, -(2**200), ValueError, f"value {-(2**200)} is out of range: values are int64, from -9223372036854775808 to 9223372036854775807"),
        (T0 + 11.0, 1, TypeError, f"time must be an integer, got float {float(T0 + 11)!r}"),
        (T0 + 11, "5", TypeError, "value must be an integer, got str '5'"),
        (T0 + 11, decimal.Decimal("1.5"), TypeError, "value must be an integer, got Decimal Decimal('1.5')"),
        (T0 + 11, np.float64(2), TypeError, f"value must be an integer, got float64 {np.float64(2)!r}"),
        (T0 + 11, np.zeros(100), TypeError, f"value must be an integer, got ndarray {repr(np.zeros(100))[:60]}..."),
    ],
)
def test_append_refusals_name_what_was_received_and_change_nothing(time, value, error, message):
    series = recorded([T0, T0 + 10], [1, 2])
    before = series.times, series.values
    with pytest.raises(error) as caught:
        series.append(time, value)
    assert str(caught.value) == message
    assert points(series) == ([T0, T0 + 10], [1, 2])
    assert [a.tolist() for a in before] == [[T0, T0 + 10], [1, 2]]


@pytest.mark.parametrize(
    "times, values, error, message",
    [
        ([T0 + 11, T0 + 12], [1], ValueError, "times and values differ in length: 2 times, 1 values"),
        ([T0 + 11, T0 + 11], [1, 2], ValueError, f"times[1] = {T0 + 11} does not increase: times[0] is {T0 + 11}"),
        ([T0 + 11, T0 + 13, T0 + 12], [1, 2, 3], ValueError, f"times[2] = {T0 + 12} does not increase: times[1] is {T0 + 13}"),
        ([T0 + 5, T0 + 20], [1, 2], ValueError, f"times[0] = {T0 + 5} does not increase: the series' last time is {T0 + 10}"),
        ([T0 + 11, 2**32], [1, 2], ValueError, "times[1] 4294967296 is out of range: times are whole seconds since 1970-01-01T00:00:00Z, from 0 to 4294967295"),
        (np.array([T0 + 11, -3]), [1, 2], ValueError, "times[1] -3 is out of range: times are whole seconds since 1970-01-01T00:00:00Z, from 0 to 4294967295"),
        ([T0 + 11], np.array([2**63], dtype=np.uint64), ValueError, "values[0] 9223372036854775808 is out of range: values are int64, from -9223372036854775808 to 9223372036854775807"),
        ([T0 + 11, T0 + 12], [1, 2.5], TypeError, "values[1] must be an integer, got float 2.5"),
        (np.array([1.0]), [1], TypeError, "times must hold integers, got an array of dtype float64"),
        ([T0 + 11], np.array([True]), TypeError, "values must hold integers, got an array of dtype bool"),
        (np.zeros((1, 1), dtype=np.uint32), [1], ValueError, "times must be one-dimensional, got an array of 2 dimensions"),
        (T0 + 11, [1], TypeError, "times must be a NumPy array or a sequence of integers, got int " + str(T0 + 11)),
        ([T0 + 11], None, TypeError, "values must be a NumPy array or a sequence of integers, got NoneType None"),
    ],
)
def test_extend_adds_all_points_or_none(times, values, error, message):
    series = recorded([T0, T0 + 10], [1, 2])
    with pytest.raises(error) as caught:
        series.extend(times, values)
    assert str(caught.value) == message
    assert points(series) == ([T0, T0 + 10], [1, 2])


@pytest.mark.parametrize(
    "call, fix",
    [
        (lambda s: s.append(T0 + 11.0, 1), "fix: time = int(time)"),
        (lambda s: s.append(T0 + 11, 2.5), "fix: value = round(value * 10**series.decimals)"),
        (lambda s: s.append(T0 + 10, 1), "a Series only grows forward"),
        (lambda s: s.extend([T0 + 5], [1]), "a Series only grows forward"),
        (lambda s: s.extend([T0 + 12, T0 + 11], [1, 2]), "fix: order = np.argsort(times, kind='stable')"),
        (lambda s: s.extend([T0 + 11], np.array([1.5])), "fix: values = np.round(values * 10**decimals).astype(np.int64)"),
        (lambda s: s.extend(np.array(["2024-01-02T00:00:00.5"], dtype="datetime64[ms]"), [1]),
         "fix: round to whole seconds first"),
        (lambda s: s.append(np.datetime64("2200-01-01"), 1), "note: a time far from today often means a wrong unit"),
    ],
)
def test_refusals_carry_the_line_that_fixes_them(call, fix):
    series = recorded([T0, T0 + 10], [1, 2])
    with pytest.raises((TypeError, ValueError)) as caught:
        call(series)
    assert any(note.startswith(fix) for note in getattr(caught.value, "__notes__", [])), caught.value
    assert fix not in str(caught.value)


@pytest.mark.parametrize(
    "decimals, error, message",
    [
        (29, ValueError, "decimals must be an integer from 0 to 28, got 29"),
        (-1, ValueError, "decimals must be an integer from 0 to 28, got -1"),
        (2**70, ValueError, f"decimals must be an integer from 0 to 28, got {2**70}"),
        (2.0, TypeError, "decimals must be an integer from 0 to 28, got float"),
    ],
)
def test_decimals_are_chosen_once_within_the_decimal_range(decimals, error, message):
    with pytest.raises(error) as caught:
        vorelm.Series(decimals)
    assert str(caught.value) == message
    with pytest.raises(error):
        vorelm.Series.from_arrays([1], [1], decimals)


def test_call_shapes():
    with pytest.raises(TypeError, match=r"Series\(\) missing 1 required positional argument: 'decimals'"):
        vorelm.Series()
    with pytest.raises(TypeError, match=r"^Series.append\(\) missing 1 required positional argument: 'value'$"):
        vorelm.Series(0).append(1)
    with pytest.raises(TypeError, match=r"^Series.append\(\) takes 3 positional arguments but 4 were given$"):
        vorelm.Series(0).append(1, 2, 3)
    with pytest.raises(TypeError):
        type("Sub", (vorelm.Series,), {})  # final: evaluation recognises the exact type


def test_refusals_and_views_leak_no_reference():
    offered = 2**70
    times = np.array([T0 + 11], dtype=np.uint32)
    series = recorded([T0, T0 + 10], [1, 2])
    before = sys.getrefcount(offered), sys.getrefcount(times), sys.getrefcount(series)
    for _ in range(20):
        with pytest.raises(ValueError):
            series.append(T0 + 11, offered)
        with pytest.raises(ValueError):
            series.extend(times, [offered])
        series.times, series.values, copy.copy(series), series.__reduce__()
    assert (sys.getrefcount(offered), sys.getrefcount(times), sys.getrefcount(series)) == before


# ---- reading back ------------------------------------------------------------------------------


def test_views_are_read_only_and_share_the_series_memory():
    series = recorded([T0, T0 + 1], [1, 2])
    times = series.times
    assert not times.flags.writeable and not series.values.flags.writeable
    with pytest.raises(ValueError):
        times.flags.writeable = True
    with pytest.raises(ValueError):
        series.values[0] = 5
    assert np.shares_memory(times, series.times)  # no copy: the same memory twice
    empty = vorelm.Series(1)
    assert empty.times.tolist() == [] and empty.values.dtype == np.int64 and not empty.times.flags.writeable


def test_views_keep_their_points_while_the_series_grows():
    series = vorelm.Series(0)
    taken = []
    for i in range(2000):
        series.append(T0 + i, i * 3)
        if i % 97 == 0:
            taken.append((i + 1, series.times, series.values))
    del series  # the views alone keep their memory alive
    for length, times, values in taken:
        assert times.tolist() == [T0 + i for i in range(length)]
        assert values.tolist() == [i * 3 for i in range(length)]


def test_memory_stays_within_twice_the_points():
    series = vorelm.Series(0)
    for i in range(100_000):
        series.append(i, i)
    point_bytes = len(series) * (4 + 8)
    assert point_bytes <= sys.getsizeof(series) - sys.getsizeof(vorelm.Series(0)) <= 2 * point_bytes


@pytest.mark.parametrize(
    "series, text",
    [
        (vorelm.Series(2), "Series(len=0, decimals=2)"),
        (
            recorded([T0, T0 + 60, T0 + 86400], [1, 2, 3], 6),
            "Series(len=3, first=2024-01-01T00:00:00Z, last=2024-01-02T00:00:00Z, decimals=6)",
        ),
    ],
)
def test_repr_gives_length_first_and_last_instant_and_decimals(series, text):
    assert repr(series) == text


@pytest.mark.parametrize(
    "duplicate",
    [copy.copy, copy.deepcopy, lambda s: pickle.loads(pickle.dumps(s)), lambda s: pickle.loads(pickle.dumps(s, 0))],
)
@pytest.mark.parametrize("series", [vorelm.Series(3), recorded([0, 7, UINT32_MAX], [INT64_MIN, 0, INT64_MAX], 28)])
def test_copies_hold_the_same_points_and_grow_apart(duplicate, series):
    twin = duplicate(series)
    assert type(twin) is vorelm.Series
    assert points(twin) == points(series) and twin.decimals == series.decimals
    if len(series) < 3:
        twin.append(1, 1)
        assert len(series) == 0 and len(twin) == 1


@pytest.mark.parametrize(
    "state, error, message",
    [
        (b"", TypeError, "Series state must be a tuple (times bytes, values bytes), got bytes"),
        ((b"\0" * 4, b"\0" * 4), ValueError, "Series state holds 4 bytes of times and 4 bytes of values, which are not 4 and 8 bytes for each of the same number of points"),
        ((b"\1\0\0\0\0\0\0\0", b"\0" * 16), ValueError, "times[1] = 0 does not increase: times[0] is 1"),
        ((b"", b"", 3600), TypeError, "Series state must be a tuple (times bytes, values bytes), got tuple"),
        ((b"", b"", -1, None), ValueError,
         "Series state's history and latest dropped time must be None or integers from 0 to 4294967295"),
        ((b"", b"", 3600, 2**32), ValueError,
         "Series state's history and latest dropped time must be None or integers from 0 to 4294967295"),
    ],
)
def test_damaged_states_are_refused(state, error, message):
    series = vorelm.Series(0)
    with pytest.raises(error) as caught:
        series.__setstate__(state)
    assert str(caught.value) == message
    assert len(series) == 0
    with pytest.raises(ValueError, match="only for a new, empty Series"):
        recorded([1], [1]).__setstate__((b"", b""))


# ---- evaluation --------------------------------------------------------------------------------


EXPRESSIONS = [
    KEY,
    f"sum of {KEY} between t=0 and t",
    f"mean of {KEY} between t=t-days(1) and t",
    f"max of {KEY} between t=t-days(3) and t=t-days(1)",
    f"return of {KEY} between t=0 and t",
    f"volatility of {KEY} between t=0 and t",
    f"max_drawdown of {KEY} between t=0 and t",
]


@pytest.mark.parametrize("text", EXPRESSIONS)
@pytest.mark.parametrize("decimals", [0, 5, 28])
def test_a_series_evaluates_as_the_tuple_of_its_arrays(sealed, text, decimals):
    times = np.array([T0 + i * 3600 for i in range(24 * 6)], dtype=np.uint32)
    values = (np.arange(len(times), dtype=np.int64) * 7919) % 1000 - 400
    expression = vorelm.Expression(text, sealed)
    now = START + datetime.timedelta(days=5, hours=7)
    by_tuple = expression.eval(sealed, {KEY: (times, values, decimals)}, None, now)
    by_series = expression.eval(sealed, {KEY: vorelm.Series.from_arrays(times, values, decimals)}, None, now)
    assert str(by_series) == str(by_tuple)


@pytest.mark.parametrize("text", [KEY, f"sum of {KEY} between t=0 and t", f"volatility of {KEY} between t=0 and t"])
def test_an_empty_series_fails_as_empty_arrays_do(sealed, text):
    expression = vorelm.Expression(text, sealed)
    with pytest.raises(vorelm.EmptyTimeseriesError, match=f"^Empty timeseries found from key {KEY}$"):
        expression.eval(sealed, {KEY: vorelm.Series(0)}, None, START)


def test_evaluation_reads_the_points_recorded_so_far(sealed):
    expression = vorelm.Expression(KEY, sealed)
    series = vorelm.Series(1)
    for i in range(5):
        series.append(T0 + i, i * 10)
        assert expression.eval(sealed, {KEY: series}, None, START) == decimal.Decimal(i)
