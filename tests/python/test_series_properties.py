"""Generated recordings: a vorelm.Series against the int64 tuple of the same arrays, and
against a plain list model of what was appended."""

import datetime
import pickle

import numpy as np
import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import vorelm  # noqa: E402

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86400
KEY = "alice.all.pnl"
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
UINT32_MAX = 2**32 - 1
SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])

FUNCTIONS = [
    "min", "max", "sum", "mean", "return", "last_value", "abs_return",
    "ewma", "volatility", "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio",
]
WINDOWS = [
    "t=0 and t",
    "t=t-days(1) and t",
    "t=t-hours(30) and t=t-hours(2)",
    "t=t-weeks(2) and last_update",
    "t=t-days(3) and t=t-days(5)",  # reversed: nothing inside
]

# Times near the start date, with the ends of the uint32 range now and then.
times_strategy = st.one_of(
    st.integers(T0 - 3 * DAY, T0 + 12 * DAY), st.integers(T0, T0 + 2 * DAY), st.sampled_from([0, 1, UINT32_MAX])
)
values_strategy = st.one_of(
    st.integers(-(10**6), 10**6), st.sampled_from([INT64_MIN, INT64_MAX, 0, -1]), st.integers(INT64_MIN, INT64_MAX)
)


@st.composite
def recordings(draw):
    times = sorted(draw(st.sets(times_strategy, max_size=40)))
    values = draw(st.lists(values_strategy, min_size=len(times), max_size=len(times)))
    decimals = draw(st.integers(0, 28))
    return np.array(times, dtype=np.uint32), np.array(values, dtype=np.int64), decimals


@st.composite
def expressions(draw):
    function = draw(st.sampled_from(FUNCTIONS))
    window = draw(st.sampled_from(WINDOWS))
    aggregation = f"{function} of {KEY} between {window}"
    return draw(st.sampled_from([KEY, aggregation, f"{KEY} * 2 + {aggregation}"]))


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    return parameters.seal()


def outcome(sealed, text, entry, now):
    """The result's text, or the exception's type and text."""
    try:
        return str(vorelm.Expression(text, sealed).eval(sealed, {KEY: entry}, now - datetime.timedelta(hours=5), now))
    except Exception as error:  # noqa: BLE001 - the exception itself is what is compared
        return type(error), str(error)


@SETTINGS
@given(
    recording=recordings(),
    text=expressions(),
    now=st.integers(-3 * DAY, 13 * DAY).map(lambda s: START + datetime.timedelta(seconds=s)),
)
def test_a_series_and_its_tuple_give_the_same_results_and_errors(sealed, recording, text, now):
    times, values, decimals = recording
    series = vorelm.Series.from_arrays(times, values, decimals)
    expected = outcome(sealed, text, (times, values, decimals), now)
    assert outcome(sealed, text, series, now) == expected
    assert outcome(sealed, text, pickle.loads(pickle.dumps(series)), now) == expected


# One operation offered to a series: append, or extend with arrays or lists. Times are
# drawn close to each other so that repeated and decreasing times are common, with values
# now and then outside the int64 range.
operations = st.one_of(
    st.tuples(st.just("append"), st.integers(T0 - 5, T0 + 60), st.integers(INT64_MIN - 1, INT64_MAX + 1)),
    st.tuples(
        st.just("extend"),
        st.lists(st.integers(T0 - 5, T0 + 60), max_size=6),
        st.lists(st.one_of(values_strategy, st.sampled_from([INT64_MAX + 1, 2**70])), max_size=6),
        st.booleans(),
    ),
)


def apply(series, operation):
    """Offers the operation to the series; returns the points it offered."""
    if operation[0] == "append":
        _, time, value = operation
        series.append(time, value)
        return [time], [value]
    _, times, values, as_arrays = operation
    if as_arrays:
        series.extend(np.array(times, dtype=np.int64), np.array(values, dtype=object))
    else:
        series.extend(times, values)
    return times, values


def acceptable(operation, last_time):
    times, values = ([operation[1]], [operation[2]]) if operation[0] == "append" else operation[1:3]
    sequence = ([] if last_time is None else [last_time]) + list(times)
    return (
        len(times) == len(values)
        and all(INT64_MIN <= v <= INT64_MAX for v in values)
        and all(a < b for a, b in zip(sequence, sequence[1:]))
    )


@SETTINGS
@given(decimals=st.integers(0, 28), steps=st.lists(operations, max_size=25))
def test_appends_are_all_or_nothing_and_views_never_change(decimals, steps):
    series = vorelm.Series(decimals)
    model_times, model_values = [], []
    views = []
    for operation in steps:
        valid = acceptable(operation, model_times[-1] if model_times else None)
        try:
            times, values = apply(series, operation)
        except ValueError:
            assert not valid
        else:
            assert valid
            model_times += times
            model_values += values
        assert series.times.tolist() == model_times
        assert series.values.tolist() == model_values
        views.append((series.times, series.values, list(model_times), list(model_values)))
    for times, values, expected_times, expected_values in views:
        assert times.tolist() == expected_times and values.tolist() == expected_values
    assert len(series) == len(model_times) and series.decimals == decimals
