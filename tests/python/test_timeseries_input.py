import datetime
import decimal
import sys

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
NOW = START + datetime.timedelta(seconds=5)
KEY = "alice.all.pnl"

SCALAR_EXPECTATION = (
    "Cannot extract scalar or timeseries on key alice.all.pnl\nexpect a Decimal or "
    "(numpy.array of uint32, numpy.array of int64, uint32) or (numpy.array of uint32, numpy.array of BigInt, uint32)"
)
SERIES_EXPECTATION = (
    "Cannot extract timeseries on key alice.all.pnl\n"
    "expect (numpy.array of uint32, numpy.array of int64, uint32) or "
    "(numpy.array of uint32, numpy.array of BigInt, uint32)\n"
)
UINT32_ARRAY = "1-dimensional ndarray of uint32"
INT64_ARRAY = "1-dimensional ndarray of int64"
OBJECT_ARRAY = "1-dimensional ndarray of object"


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    return parameters.seal()


@pytest.fixture(scope="module")
def instant(sealed):
    expression = vorelm.Expression(KEY, sealed)
    return lambda entry: expression.eval(sealed, {KEY: entry}, None, NOW)


@pytest.fixture(scope="module")
def series(sealed):
    """Aggregates the entry over the window from the start date to NOW (T0 .. T0 + 5)."""

    def run(entry, function="sum"):
        expression = vorelm.Expression(f"{function} of {KEY} between t=0 and t", sealed)
        return expression.eval(sealed, {KEY: entry}, None, NOW)

    return run


def times(*offsets):
    return np.array([T0 + o for o in offsets], dtype=np.uint32)


def int64s(*values):
    return np.array(values, dtype=np.int64)


def objects(*values):
    array = np.empty(len(values), dtype=object)
    array[:] = list(values)
    return array


def assert_decimal(result, text):
    """Same digits, sign and scale as the decimal written `text`."""
    assert isinstance(result, decimal.Decimal)
    assert result.as_tuple() == decimal.Decimal(text).as_tuple()


def unaligned_int64s(*values):
    raw = b"\0" + np.array(values, dtype=np.int64).tobytes()
    return np.frombuffer(raw, dtype=np.int64, offset=1)


@pytest.mark.parametrize(
    "entry, text",
    [
        (5, "5"),
        (-3, "-3"),
        (True, "1"),
        (np.int64(7), "7"),
        (0.1, "0.1"),
        (2.5e-2, "0.025"),
        (decimal.Decimal("1E+2"), "100"),
        (decimal.Decimal("1.50"), "1.50"),
        ("-2.5e-2", "-0.025"),
        (2**70, str(2**70)),  # beyond int64: read through its text
        (2**96 - 1, str(2**96 - 1)),
        ((times(1, 2, 3), int64s(10, 20, 35), 1), "3.5"),
        ((times(1, 2, 3), int64s(10, 20, 35), 28), "0.0000000000000000000000000035"),
        ((times(1), int64s(-(2**63)), 0), str(-(2**63))),
        ((times(1, 2), unaligned_int64s(4, 9), 0), "9"),
        ((times(1, 2), np.array([1, 2], dtype=np.longlong), 0), "2"),
        ((times(1), objects(2**96 - 1), 0), str(2**96 - 1)),
        ((times(1), objects(-(2**96 - 1)), 2), "-792281625142643375935439503.35"),
        ((times(1), objects(np.int64(4)), 0), "4"),
        ((times(1, 2, 3), objects(3, 2, 1)[::-1], 0), "3"),  # reversed view: any layout for one value
        ((times(1, 2), objects("only the last is read", 8), 0), "8"),
    ],
)
def test_instant_values(instant, entry, text):
    assert_decimal(instant(entry), text)


@pytest.mark.parametrize(
    "entry",
    [
        (times(1, 2, 3), int64s(10, 20, 35), 29),
        (times(1), objects(2**96), 0),
        (times(1), objects(-(2**96)), 0),
        (times(1), objects(2**200), 0),
        (times(1), objects(5), 29),
        # a single number the decimals cannot hold reads as it does inside a series
        2**96,
        1e-30,
        float("nan"),
        float("inf"),
        "nan",
    ],
)
def test_instant_values_outside_the_limits_are_missing(instant, entry):
    assert instant(entry) is None


@pytest.mark.parametrize(
    "entry, error, message",
    [
        (None, vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ("1_000", vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ([1, 2], vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ((times(1), int64s(1)), vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ((times(1).astype(np.int64), int64s(1), 0), vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ((times(1), int64s(1).astype(">i8"), 0), vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ((times(1), int64s(1), -1), vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ((times(1), int64s(1), 2**32), vorelm.InvalidDatatypeError, SCALAR_EXPECTATION),
        ((times(1, 2, 3), int64s(1, 2), 0), vorelm.MismatchDataSizeError,
         "Mismatch times and values array size from key alice.all.pnl"),
        ((times(), int64s(), 0), vorelm.EmptyTimeseriesError, "Empty timeseries found from key alice.all.pnl"),
        ((times(), objects(), 0), vorelm.EmptyTimeseriesError, "Empty timeseries found from key alice.all.pnl"),
        (
            (times(1, 2, 3), int64s(3, 2, 1)[::-1], 0),
            vorelm.InvalidDatatypeError,
            "While extracting single value (int64 + decimal count) from key 'alice.all.pnl': not contiguous slice",
        ),
        (
            (times(1, 2), objects(1, "x"), 0),
            vorelm.InvalidDatatypeError,
            "While extracting single value (BigInt + decimal count) from key 'alice.all.pnl': "
            "cannot PyObject convert to BigInt: TypeError: 'str' object cannot be interpreted as an integer",
        ),
        (
            (times(1), objects(1.5), 0),
            vorelm.InvalidDatatypeError,
            "While extracting single value (BigInt + decimal count) from key 'alice.all.pnl': "
            "cannot PyObject convert to BigInt: TypeError: 'float' object cannot be interpreted as an integer",
        ),
    ],
)
def test_instant_value_errors(instant, entry, error, message):
    with pytest.raises(error) as caught:
        instant(entry)
    assert type(caught.value) is error
    assert caught.value.args == (message,)
    assert caught.value.__context__ is None and caught.value.__cause__ is None


def test_missing_key_for_both_uses(sealed):
    for text in (KEY, f"sum of {KEY} between t=0 and t"):
        with pytest.raises(vorelm.MissingDataError) as caught:
            vorelm.Expression(text, sealed).eval(sealed, {"alice.all.pn": 1}, None, NOW)
        assert caught.value.args == ("Undefined key 'alice.all.pnl'",)


def test_entries_are_read_only_when_the_tree_needs_them(sealed):
    # An entry that is never read may be anything; keys are compared by equality, not identity.
    data = {"".join(["alice", ".all", ".pnl"]): 4, "bob.all.pnl": object()}
    assert vorelm.Expression(f"{KEY} * 2", sealed).eval(sealed, data, None, NOW) == 8


@pytest.mark.parametrize(
    "entry, function, text",
    [
        ((times(1, 2, 3), int64s(10, 20, 35), 1), "sum", "6.5"),
        ((times(1, 2, 3), objects(10, 20, 35), 1), "sum", "6.5"),
        ((times(1, 2, 3), int64s(10, 20, 35), 1), "min", "1"),
        ((times(1, 2, 3), unaligned_int64s(10, 20, 35), 1), "max", "3.5"),
        ((times(1, 2), int64s(123456789, -5), 2), "min", "-0.05"),
        ((times(1, 2), int64s(123456789, -5), 2), "max", "1234567.89"),
        ((times(1, 2), objects(2**95, 1), 0), "max", str(2**95)),
        ((times(1, 2), objects(2**96, 7), 0), "max", "7"),  # the unrepresentable point is NaN, skipped by max
        ((times(1, 2), objects(np.int64(3), True), 0), "sum", "4"),
        ((times(1, 2), int64s(5, 6), 28), "max", "0.0000000000000000000000000006"),
        # points outside the window are left out: T0 - 100 and T0 + 10 fall outside T0 .. T0 + 5
        ((times(-100, 0, 2, 5, 10), int64s(1000, 1, 2, 4, 1000), 0), "sum", "7"),
        ((times(-100, 0, 2, 5, 10), objects(1000, 1, 2, 4, 2**200), 0), "sum", "7"),
        ((times(-100, 10), int64s(1, 2), 0), "sum", "-0"),
    ],
)
def test_series_values(series, entry, function, text):
    assert_decimal(series(entry, function), text)


@pytest.mark.parametrize(
    "entry",
    [
        (times(1, 2, 3), int64s(10, 20, 35), 29),
        (times(1, 2), objects(2**96, 1), 0),
        (times(1, 2), objects(-(2**200), 1), 0),
    ],
)
def test_series_values_outside_the_limits_are_nan(series, entry):
    assert series(entry, "sum") is None


def conversion(given, expected):
    return f"TypeError: '{given}' object cannot be converted to '{expected}'"


@pytest.mark.parametrize(
    "entry, int64_failure, object_failure",
    [
        (5, conversion("int", "tuple"), conversion("int", "tuple")),
        ([times(1), int64s(1), 0], conversion("list", "tuple"), conversion("list", "tuple")),
        (
            (times(1), int64s(1)),
            "ValueError: expected tuple of length 3, but got tuple of length 2",
            "ValueError: expected tuple of length 3, but got tuple of length 2",
        ),
        (
            (times(1).astype(np.int64), int64s(1), 0),
            conversion("ndarray", UINT32_ARRAY),
            conversion("ndarray", UINT32_ARRAY),
        ),
        ((list(times(1)), int64s(1), 0), conversion("list", UINT32_ARRAY), conversion("list", UINT32_ARRAY)),
        (
            (times(1, 2).reshape(1, 2), int64s(1, 2), 0),
            conversion("ndarray", UINT32_ARRAY),
            conversion("ndarray", UINT32_ARRAY),
        ),
        (
            (times(1), np.array([1.0]), 0),
            conversion("ndarray", INT64_ARRAY),
            conversion("ndarray", OBJECT_ARRAY),
        ),
        (
            (times(1), int64s(1), -1),
            "OverflowError: decimal count must be an integer from 0 to 4294967295",
            "OverflowError: decimal count must be an integer from 0 to 4294967295",
        ),
        (
            (times(1), int64s(1), 1.0),
            "TypeError: 'float' object cannot be interpreted as an integer",
            "TypeError: 'float' object cannot be interpreted as an integer",
        ),
    ],
)
def test_series_of_no_accepted_shape_lists_both_failures(series, entry, int64_failure, object_failure):
    with pytest.raises(vorelm.InvalidDatatypeError) as caught:
        series(entry)
    assert caught.value.args == (SERIES_EXPECTATION + "\n" + int64_failure + "\n\n" + object_failure,)


@pytest.mark.parametrize(
    "entry, error, message",
    [
        ((times(1, 2, 3), int64s(1, 2), 0), vorelm.MismatchDataSizeError,
         "Mismatch times and values array size from key alice.all.pnl"),
        ((times(), objects(), 0), vorelm.EmptyTimeseriesError, "Empty timeseries found from key alice.all.pnl"),
        (
            (times(1, 2, 3), int64s(3, 2, 1)[::-1], 0),
            vorelm.InvalidDatatypeError,
            "While extracting timeseries (u32 times, i64 values, decimal count) from key 'alice.all.pnl': "
            "not contiguous slice",
        ),
        (
            (times(1, 2, 3), int64s(1, 0, 2, 0, 3, 0)[::2], 0),
            vorelm.InvalidDatatypeError,
            "While extracting timeseries (u32 times, i64 values, decimal count) from key 'alice.all.pnl': "
            "not contiguous slice",
        ),
        (
            (times(1, 2, 3), objects(3, 2, 1)[::-1], 0),
            vorelm.InvalidDatatypeError,
            "While extracting timeseries (u32 times, BigInt values, decimal count) from key 'alice.all.pnl': "
            "not contiguous slice",
        ),
        (
            # the first failing element is reported, even outside the window
            (times(-100, 1, 2), objects("a", 1, None), 0),
            vorelm.InvalidDatatypeError,
            "While extracting timeseries (u32 times, BigInt values, decimal count) from key 'alice.all.pnl': "
            "cannot PyObject convert to BigInt: TypeError: 'str' object cannot be interpreted as an integer",
        ),
        ((times(3, 2, 1)[::-1], int64s(1, 2, 3), 0), RuntimeError, "The given array is not contiguous"),
        (
            (times(3, 2, 1), int64s(1, 2, 3), 0),
            RuntimeError,
            "While building timeseries for key 'alice.all.pnl'\n\nCaused by:\n"
            "    Timestamps should be in increasing order",
        ),
        (
            # a disorder outside the window still fails
            (times(1, 2, 100, 50), int64s(1, 2, 3, 4), 0),
            RuntimeError,
            "While building timeseries for key 'alice.all.pnl'\n\nCaused by:\n"
            "    Timestamps should be in increasing order",
        ),
    ],
)
@pytest.mark.parametrize("function", ["sum", "volatility"])  # a plain and a resampled read
def test_series_errors(series, entry, error, message, function):
    with pytest.raises(error) as caught:
        series(entry, function)
    assert type(caught.value) is error
    assert caught.value.args == (message,)


def test_read_only_arrays_are_accepted(series, instant):
    t, v = times(1, 2), int64s(3, 4)
    t.flags.writeable = False
    v.flags.writeable = False
    assert series((t, v, 0)) == 7
    assert instant((t, v, 0)) == 4


def test_decoding_failures_leak_no_reference(series, instant):
    values = objects(1, "x")
    entry = (times(1, 2), values, 0)
    before = sys.getrefcount(values), sys.getrefcount(entry)
    for _ in range(20):
        with pytest.raises(vorelm.InvalidDatatypeError):
            series(entry)
        with pytest.raises(vorelm.InvalidDatatypeError):
            instant(entry)
    assert (sys.getrefcount(values), sys.getrefcount(entry)) == before


def test_arrays_changed_during_decoding_are_refused(series):
    values = objects(1, 2, 3)

    class Shrinking:
        def __index__(self):
            values.resize(1, refcheck=False)
            return 1

    values[0] = Shrinking()
    with pytest.raises(RuntimeError) as caught:
        series((times(1, 2, 3), values, 0))
    assert str(caught.value) == "The arrays of key 'alice.all.pnl' were changed while they were read"


class Raising:
    """An integer-like whose __index__ raises `exception`, counting its calls."""

    def __init__(self, exception):
        self.exception = exception
        self.calls = 0

    def __index__(self):
        self.calls += 1
        raise self.exception


@pytest.mark.parametrize("exception", [KeyboardInterrupt, SystemExit, MemoryError])
@pytest.mark.parametrize("place", ["element", "decimal count"])
@pytest.mark.parametrize("read", ["instant", "series"])
def test_interruptions_in_conversions_pass_through(instant, series, exception, place, read):
    """Only ordinary exceptions make a conversion fail; the others reach the caller as they
    are, and the decimal count is converted once per read."""
    raising = Raising(exception("from __index__"))
    if place == "element":
        entry = (times(1, 2), objects(1, raising), 0)
    else:
        entry = (times(1, 2), int64s(1, 2), raising)
    with pytest.raises(exception) as caught:
        (instant if read == "instant" else series)(entry)
    assert caught.value is raising.exception
    assert raising.calls == 1


@pytest.mark.parametrize("place", ["element", "decimal count"])
@pytest.mark.parametrize("read", ["instant", "series"])
def test_ordinary_exceptions_in_conversions_are_datatype_errors(instant, series, place, read):
    raising = Raising(ValueError("bad"))
    if place == "element":
        entry = (times(1, 2), objects(1, raising), 0)
    else:
        entry = (times(1, 2), int64s(1, 2), raising)
    with pytest.raises(vorelm.InvalidDatatypeError) as caught:
        (instant if read == "instant" else series)(entry)
    assert raising.calls == 1
    # An instant value whose tuple does not convert lists only the shapes it accepts.
    assert ("ValueError: bad" in str(caught.value)) == (read == "series" or place == "element")


@pytest.mark.parametrize("exception", [KeyboardInterrupt, MemoryError])
def test_interruptions_in_bare_numbers_pass_through(instant, exception):
    raising = Raising(exception())
    with pytest.raises(exception):
        instant(raising)


SERIES_FUNCTIONS = ["min", "max", "sum", "mean", "return", "last_value", "abs_return",
                    "volatility", "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio"]


@pytest.mark.parametrize("decimals", [0, 2, 6, 18, 28, 29])
def test_int64_arrays_read_in_place_give_the_general_results(sealed, decimals):
    """Aligned int64 arrays with increasing times are read in place; object arrays and
    unaligned int64 arrays take the general decoding. Every function must agree on them."""
    rng = np.random.default_rng(decimals)
    count = 3000
    offsets = np.cumsum(rng.integers(1, 1800, size=count))  # about 10 days of irregular points
    t = (T0 + offsets).astype(np.uint32)
    walk = 10**12 + np.cumsum(rng.integers(-10**9, 10**9, size=count))
    walk[::97] *= 5000  # some magnitudes past 2^50, where the conversion takes its long steps
    walk[::89] *= -1
    v = walk.astype(np.int64)
    now = START + datetime.timedelta(seconds=int(offsets[-1]))
    entries = {
        "in place": (t, v, decimals),
        "objects": (t, objects(*(int(x) for x in v)), decimals),
        "unaligned": (t, unaligned_int64s(*v), decimals),
    }
    windows = ["t=0 and t", "t=0.005 and t=t-hours(20)", "t=t-weeks(30) and t=t-weeks(20)"]
    for function in SERIES_FUNCTIONS:
        for window in windows:
            expression = vorelm.Expression(f"{function} of {KEY} between {window}", sealed)
            results = {name: expression.eval(sealed, {KEY: entry}, None, now) for name, entry in entries.items()}
            assert results["in place"] == results["objects"] == results["unaligned"], (function, window)
            # The sign flips make compounded growth meaningless, hence NaN ratios; the rest has values.
            if decimals <= 28 and window != windows[2] and not function.endswith("_ratio"):
                assert results["in place"] is not None, (function, window)
