"""Every "fix: " line a note offers is run on the input that drew it: it must give input that is
accepted and means the same points. Replay's errors carry the same notes as eval's."""

import datetime
import decimal

import numpy as np
import pytest

import vorelm

try:
    import pandas
except ImportError:  # the pandas cases need it; the others do not
    pandas = None

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = 1_704_067_200
DAY = 86_400
NOW = datetime.datetime(2024, 1, 10, tzinfo=UTC)
KEY = "pool.dex_spot"
SERIES = f"mean of @{KEY} between t=0 and t"
LAST = f"@{KEY}"

TIMES = np.array([T0 + d * DAY for d in range(4)], dtype=np.uint32)
PRICES = np.array([1.5, 2.25, 3.0, 4.75])
# What each case means: these prices at these times.
GOOD = (TIMES, np.array([1_500_000, 2_250_000, 3_000_000, 4_750_000], dtype=np.int64), 6)
GOOD_INTEGERS = (TIMES, np.array([100, 200, 300, 400], dtype=np.int64), 2)


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def strided(array):
    doubled = np.repeat(array, 2)
    return doubled[::2]


def pandas_cases():
    if pandas is None:
        return []
    index = pandas.to_datetime(TIMES.astype(np.int64), unit="s")
    aware = index.tz_localize("UTC").tz_convert("Europe/Paris")
    microseconds = pandas.DatetimeIndex(TIMES.astype("datetime64[s]").astype("datetime64[us]"))
    return [
        ("aware DatetimeIndex as times", (aware, GOOD_INTEGERS[1], 2), GOOD_INTEGERS),
        ("naive microsecond DatetimeIndex as times", (microseconds, GOOD_INTEGERS[1], 2), GOOD_INTEGERS),
    ]


# (case, the entry given, an entry that means what was meant)
EVAL_CASES = [
    ("int64 times", (TIMES.astype(np.int64), GOOD_INTEGERS[1], 2), GOOD_INTEGERS),
    ("big-endian times", (TIMES.astype(">u4"), GOOD_INTEGERS[1], 2), GOOD_INTEGERS),
    ("datetime64 times", (TIMES.astype("datetime64[s]").astype("datetime64[ms]"), GOOD_INTEGERS[1], 2), GOOD_INTEGERS),
    ("float prices", (TIMES, PRICES, 0), GOOD),
    ("int32 values and a float count", (TIMES, GOOD_INTEGERS[1].astype(np.int32), 2.0), GOOD_INTEGERS),
    ("a list of three", [TIMES, GOOD_INTEGERS[1], 2], GOOD_INTEGERS),
    ("strided values", (TIMES, strided(GOOD_INTEGERS[1]), 2), GOOD_INTEGERS),
    ("strided times", (strided(TIMES), GOOD_INTEGERS[1], 2), GOOD_INTEGERS),
    ("unsorted times", (TIMES[[0, 2, 1, 3]], GOOD_INTEGERS[1][[0, 2, 1, 3]], 2), GOOD_INTEGERS),
    ("object values holding floats", (TIMES, np.array(list(PRICES), dtype=object), 0), GOOD),
    ("object values holding Decimals", (TIMES, np.array([decimal.Decimal(str(p)) for p in PRICES], dtype=object), 0),
     GOOD),
    ("object values holding texts", (TIMES, np.array(["100", "200", "300", "400"], dtype=object), 2), GOOD_INTEGERS),
    *pandas_cases(),
]


def refused(call):
    with pytest.raises(Exception) as caught:
        call()
    return caught.value


def fixes_of(error):
    notes = getattr(error, "__notes__", [])
    return [note.removeprefix("fix: ") for note in notes if note.startswith("fix: ")]


def apply_fixes(entry, fixes):
    names = {"np": np, "pd": pandas, "datetime": datetime, "entry": entry}
    if isinstance(entry, tuple) and len(entry) == 3:
        names.update(times=entry[0], values=entry[1], decimals=entry[2])
    for fix in fixes:
        exec(fix, names)  # noqa: S102 - the line the note offers, run as a user would
    if names["entry"] is not entry or "times" not in names:
        return names["entry"]
    return names["times"], names["values"], names["decimals"]


@pytest.mark.parametrize("case, entry, meant", EVAL_CASES, ids=[case for case, _, _ in EVAL_CASES])
def test_each_fix_a_data_error_offers_gives_the_points_that_were_meant(sealed, case, entry, meant):
    expression = vorelm.Expression(SERIES, sealed)
    error = refused(lambda: expression.eval(sealed, {KEY: entry}, None, NOW))
    fixes = fixes_of(error)
    assert fixes, f"{case}: no fix offered for {error!r} {getattr(error, '__notes__', [])}"
    fixed = apply_fixes(entry, fixes)
    expected = expression.eval(sealed, {KEY: meant}, None, NOW)
    assert expression.eval(sealed, {KEY: fixed}, None, NOW) == expected


@pytest.mark.parametrize("text", [SERIES, LAST])
@pytest.mark.parametrize("case, entry, meant", EVAL_CASES, ids=[case for case, _, _ in EVAL_CASES])
def test_replay_refuses_with_the_notes_of_eval(sealed, text, case, entry, meant):
    expression = vorelm.Expression(text, sealed)
    try:
        value = expression.eval(sealed, {KEY: entry}, None, NOW)
    except Exception as error:
        by_eval = error
    else:  # an instant read takes the last value, whatever the order or the layout of the times
        try:
            assert expression.replay(sealed, {KEY: entry}, None, [NOW]) == [value]
        except (vorelm.InvalidDatatypeError, RuntimeError) as error:
            # replay cuts the series at each instant, so it reads the times that eval skips
            assert fixes_of(error), error
        return
    by_replay = refused(lambda: expression.replay(sealed, {KEY: entry}, None, [NOW]))
    assert (type(by_replay), str(by_replay)) == (type(by_eval), str(by_eval))
    assert by_replay.__notes__ == [*by_eval.__notes__, "while replaying at instant 2024-01-10T00:00:00Z (index 0)"]


@pytest.mark.parametrize("times", [np.array([0, 0, 1, 1], dtype=np.uint32), np.array([5, 9, 3, 4], dtype=np.uint32),
                                   np.array([4_200_000_000, 4_150_000_000, 0, 1], dtype=np.uint32)])
def test_times_in_another_unit_are_named_so_and_not_sorted_away(sealed, times):
    expression = vorelm.Expression(SERIES, sealed)
    error = refused(lambda: expression.eval(sealed, {KEY: (times, GOOD_INTEGERS[1], 2)}, None, NOW))
    notes = "\n".join(error.__notes__)
    assert "times are whole seconds since 1970-01-01 UTC, and times like these usually come from another unit" in notes
    assert "np.argsort" not in notes  # sorting and dropping repeats would leave a few points of the wrong unit
    by_series = refused(lambda: vorelm.Series.from_arrays(times, GOOD_INTEGERS[1], 2))
    assert "usually come from another unit" in "\n".join(by_series.__notes__)


def recorded():
    return vorelm.Series.from_arrays(TIMES[:2], GOOD_INTEGERS[1][:2], 2)


# (case, the call on a Series named series, its arguments, how many points it adds)
SERIES_CASES = [
    ("append a float time", "series.append(time, value)", {"time": float(TIMES[2]), "value": 300}, 1),
    ("append an aware datetime", "series.append(time, value)",
     {"time": datetime.datetime.fromtimestamp(int(TIMES[2]), UTC).astimezone(datetime.timezone(datetime.timedelta(hours=2))),
      "value": 300}, 1),
    ("append a naive datetime", "series.append(time, value)",
     {"time": datetime.datetime.fromtimestamp(int(TIMES[2]), UTC).replace(tzinfo=None), "value": 300}, 1),
    ("append a float value", "series.append(time, value)", {"time": int(TIMES[2]), "value": 3.0}, 1),
    ("extend unsorted", "series.extend(times, values)", {"times": TIMES[[3, 2]], "values": GOOD_INTEGERS[1][[3, 2]]}, 2),
    ("extend float values", "series.extend(times, values)", {"times": TIMES[2:], "values": np.array([3.0, 4.0])}, 2),
]


@pytest.mark.parametrize("case, call, arguments, added", SERIES_CASES, ids=[case for case, *_ in SERIES_CASES])
def test_each_fix_a_series_offers_gives_the_points_that_were_meant(case, call, arguments, added):
    series = recorded()
    names = {"np": np, "datetime": datetime, "series": series, "decimals": series.decimals, **arguments}
    error = refused(lambda: exec(call, dict(names)))
    fixes = fixes_of(error)
    assert fixes, f"{case}: no fix offered for {error!r} {getattr(error, '__notes__', [])}"
    for fix in fixes:
        exec(fix, names)  # noqa: S102
    exec(call, names)  # noqa: S102
    assert list(series.times) == list(TIMES[: 2 + added])
    assert list(series.values) == list(GOOD_INTEGERS[1][: 2 + added])
