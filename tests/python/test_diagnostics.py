"""Help for the user: exception notes, repr, and the explanation of a None result.

Every case pins the documented message unchanged and checks that the notes (never part of str(e))
name what was received and the fix.
"""

import datetime
import pickle

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86400
NOW = START + datetime.timedelta(days=10)
KEY = "pool.dex_spot"


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice", "bob"])
    parameters.add_common(["ETH", "USDC", "WBTC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_custom_function("function ratio(a, b) { return a / b }")
    parameters.add_custom_function("function scaled(x) {\n  y = ratio(x, x - x);\n  return y * 2\n}")
    return parameters.seal()


def notes_of(excinfo):
    return "\n".join(getattr(excinfo.value, "__notes__", []))


def series(times, values, decimals=0):
    return (np.asarray(times), np.asarray(values), decimals)


def good_times(n=4):
    return np.array([T0 + d * DAY for d in range(n)], dtype=np.uint32)


def good_values(n=4):
    return np.arange(1, n + 1, dtype=np.int64) * 100


INSTANT = f"@{KEY}"
SERIES = f"mean of @{KEY} between t=0 and t"
SERIES_EXPECTATION = (
    f"Cannot extract timeseries on key {KEY}\n"
    "expect (numpy.array of uint32, numpy.array of int64, uint32) or "
    "(numpy.array of uint32, numpy.array of BigInt, uint32)\n"
)
SCALAR_EXPECTATION = (
    f"Cannot extract scalar or timeseries on key {KEY}\nexpect a Decimal or "
    "(numpy.array of uint32, numpy.array of int64, uint32) or (numpy.array of uint32, numpy.array of BigInt, uint32)"
)

# What a user would pass: a bare float array (a pandas Series indexed by instants is read:
# see test_dataframes.py)
FRAME_ENTRY = np.array([1.0, 2.0])
FRAME_RECEIVED = "numpy.ndarray of dtype float64, shape (2,)"
FRAME_FIX = "an array alone has no times"

STRIDED = np.arange(8, dtype=np.int64)[::2]
STRIDED_TIMES = np.array([T0 + d for d in range(8)], dtype=np.uint32)[::2]


@pytest.mark.parametrize(
    "text, entry, error, message, received, fix",
    [
        # np.arange gives int64 times
        (SERIES, series(np.arange(T0, T0 + 4, dtype=np.int64), good_values()), vorelm.InvalidDatatypeError,
         SERIES_EXPECTATION, "times: numpy.ndarray of dtype int64, shape (4,)",
         "times = np.asarray(times, dtype=np.uint32)"),
        # float prices
        (SERIES, series(good_times(), np.array([1.5, 2.5, 3.5, 4.5])), vorelm.InvalidDatatypeError,
         SERIES_EXPECTATION, "values: numpy.ndarray of dtype float64, shape (4,)",
         "values = np.round(values * 10**6).astype(np.int64); decimals += 6"),
        # int32 values and a float decimal count
        (SERIES, (good_times(), good_values().astype(np.int32), 2.0), vorelm.InvalidDatatypeError,
         SERIES_EXPECTATION, "decimals: float 2.0", "values = np.asarray(values, dtype=np.int64)"),
        (SERIES, FRAME_ENTRY, vorelm.InvalidDatatypeError, SERIES_EXPECTATION, FRAME_RECEIVED, FRAME_FIX),
        (SERIES, [good_times(), good_values(), 0], vorelm.InvalidDatatypeError, SERIES_EXPECTATION,
         "received under key 'pool.dex_spot': list", "fix: entry = tuple(entry)"),
        (SERIES, [good_times(), good_values()], vorelm.InvalidDatatypeError, SERIES_EXPECTATION,
         "received under key 'pool.dex_spot': list", "pass a tuple of exactly three items"),
        (INSTANT, None, vorelm.InvalidDatatypeError, SCALAR_EXPECTATION,
         "received under key 'pool.dex_spot': NoneType None", "None has no decimal value"),
        (SERIES, 5, vorelm.InvalidDatatypeError, SERIES_EXPECTATION, "received under key 'pool.dex_spot': int",
         "a series is needed here, not a single value"),
        # strided arrays
        (SERIES, (good_times(), STRIDED, 0), vorelm.InvalidDatatypeError,
         "While extracting timeseries (u32 times, i64 values, decimal count) from key 'pool.dex_spot': "
         "not contiguous slice", "not contiguous (strides (16,))", "values = np.ascontiguousarray(values)"),
        (INSTANT, (good_times(), STRIDED, 0), vorelm.InvalidDatatypeError,
         "While extracting single value (int64 + decimal count) from key 'pool.dex_spot': not contiguous slice",
         "received values under key 'pool.dex_spot'", "values = np.ascontiguousarray(values)"),
        (SERIES, (STRIDED_TIMES, good_values(), 0), RuntimeError, "The given array is not contiguous",
         "received times under key 'pool.dex_spot': numpy.ndarray of dtype uint32, shape (4,), not contiguous",
         "times = np.ascontiguousarray(times)"),
        # order
        (SERIES, series(np.array([T0, T0 + 5, T0 + 5, T0 + 9], dtype=np.uint32), good_values()), RuntimeError,
         "While building timeseries for key 'pool.dex_spot'\n\nCaused by:\n    Timestamps should be in increasing order",
         f"times[2] = {T0 + 5} repeats times[1] = {T0 + 5}: a repeated time is the fault",
         "np.argsort(times, kind='stable')"),
        (SERIES, series(np.array([T0, T0 + 5, T0 + 9, T0 + 7], dtype=np.uint32), good_values()), RuntimeError,
         "While building timeseries for key 'pool.dex_spot'\n\nCaused by:\n    Timestamps should be in increasing order",
         f"times[3] = {T0 + 7} comes before times[2] = {T0 + 9}", "keep = np.r_[True, np.diff(times) > 0]"),
        # object values holding a float
        (SERIES, (good_times(2), np.array([1, 2.5], dtype=object), 0), vorelm.InvalidDatatypeError,
         "While extracting timeseries (u32 times, BigInt values, decimal count) from key 'pool.dex_spot': "
         "cannot PyObject convert to BigInt: TypeError: 'float' object cannot be interpreted as an integer",
         "has dtype object, so every element must be a Python int", "np.round(values.astype(np.float64) * 10**6)"),
    ],
)
def test_data_errors_keep_their_message_and_note_what_was_received(sealed, text, entry, error, message, received, fix):
    expression = vorelm.Expression(text, sealed)
    with pytest.raises(error) as caught:
        expression.eval(sealed, {KEY: entry}, None, NOW)
    if message.endswith("\n"):  # the series expectation is followed by the conversion failures
        assert str(caught.value).startswith(message)
    else:
        assert str(caught.value) == message
    notes = notes_of(caught)
    assert received in notes
    assert fix in notes
    assert received not in str(caught.value)


LONG = " + ".join(f"@{KEY}" for _ in range(40))  # 677 characters
END = len(LONG) + 3  # the column after a trailing " +"


@pytest.mark.parametrize(
    "cls, text, message, notes",
    [
        # typos in names: the documented message, the note suggests what is declared
        (vorelm.Expression, "@pool.dex_spott",
         "Error parsing field: Invalid field dex_spott in 'pool.dex_spott' starting at position 1",
         ["line 1, column 2:\n    @pool.dex_spott\n     ^", "did you mean 'dex_spot'?"]),
        (vorelm.Expression, "1 + @pooll.dex_spot", "Unknown protocol pooll in 'pooll.dex_spot' starting at position 5",
         ["    1 + @pooll.dex_spot\n         ^", "did you mean 'pool'?"]),
        (vorelm.Expression, "alicee.all.pnl", "Unknown agent alicee in 'alicee.all.pnl' starting at position 0",
         ["did you mean 'alice'? agents available: alice, bob"]),
        (vorelm.Expression, 'alice.all.wallet_holdings:{token="USDCC"}',
         "Error parsing field: Error in option token: in 'alice.all.wallet_holdings:{token=\"USDCC\"}' "
         "starting at position 0",
         ["did you mean 'USDC'? token symbols available: ETH, USDC, WBTC"]),
        (vorelm.Expression, "sqr(4)", "Undefined function sqr (with 1 arguments)", ["did you mean 'sqrt'?"]),
        (vorelm.Expression, "ratoi(1, 2)", "Undefined function ratoi (with 2 arguments)", ["did you mean 'ratio'?"]),
        (vorelm.Expression, f"meen of @{KEY} between t=0 and t", "Undefined metric function 'meen'",
         ["did you mean 'mean'?"]),
        # syntax slips
        (vorelm.Condition, "@pool.dex_spot == 1",
         'error at 1:17: expected one of "(", composed identifier, expression, float, identifier',
         ["    @pool.dex_spot == 1\n                    ^", "write 'a = b', not 'a == b'"]),
        (vorelm.Condition, "@pool.dex_spot != 1",
         'error at 1:16: expected one of "*", "**", "+", "-", "/", "<", "<=", "=", ">", ">=", "^"',
         ["the language has no '!=': write 'NOT (a = b)'"]),
        (vorelm.Expression, "@pool.dex_spot < 1", 'error at 1:16: expected one of "*", "**", "+", "-", "/", "^", EOF',
         ["'<' compares, and a comparison is a condition: compile the text with vorelm.Condition"]),
        (vorelm.Condition, "x = 1 Or y = 2",
         'error at 1:7: expected one of "*", "**", "+", "-", "/", "AND", "OR", "^", "and", "or", EOF',
         ["keywords are written all in capitals or all in lower case: 'OR' or 'or', not 'Or'"]),
        # syntax errors at the start, the middle and the end of a long text
        (vorelm.Expression, "* " + LONG, 'error at 1:1: expected one of "(", composed identifier, expression, float, identifier',
         ["line 1, column 1:\n    * @pool.dex_spot + @pool.dex_spot"]),
        (vorelm.Expression, LONG[:300] + " )" + LONG[300:], None, ["line 1, column 302:\n    ...", "\n       "]),
        (vorelm.Expression, LONG + " +", f'error at 1:{END}: expected one of "(", composed identifier, float, identifier',
         [f"line 1, column {END}:\n    ...", "@pool.dex_spot +\n"]),
        (vorelm.Expression, "1 +\n  (2 * )", 'error at 2:8: expected one of "(", composed identifier, float, identifier',
         ["line 2, column 8:\n      (2 * )\n           ^"]),
    ],
)
def test_text_errors_keep_their_message_and_note_the_place_and_the_fix(sealed, cls, text, message, notes):
    with pytest.raises(RuntimeError) as caught:
        cls(text, sealed)
    if message is not None:
        assert str(caught.value) == message
    for note in notes:
        assert note in notes_of(caught)


def test_long_line_excerpt_keeps_the_caret_under_the_place(sealed):
    text = LONG + " +"
    with pytest.raises(RuntimeError) as caught:
        vorelm.Expression(text, sealed)
    place, line, caret = caught.value.__notes__[0].split("\n")
    assert place == f"line 1, column {END}:"
    # cut to a window before the place, the caret just after the closing "+"
    assert line.startswith("    ...") and line.endswith("@pool.dex_spot +") and len(line) < 80
    assert caret == " " * len(line) + "^"


def test_custom_function_errors_show_the_function_text():
    parameters = vorelm.Parameters(START)
    with pytest.raises(RuntimeError) as caught:
        parameters.add_custom_function("function f(x) {\n  return x +\n}")
    assert str(caught.value).startswith("error at 3:1: expected")
    assert "line 3, column 1:\n    }\n    ^" in notes_of(caught)


def test_notes_do_not_change_the_exception_text_or_type(sealed):
    with pytest.raises(vorelm.MissingDataError) as caught:
        vorelm.Expression(INSTANT, sealed).eval(sealed, {}, None, NOW)
    assert str(caught.value) == "Undefined key 'pool.dex_spot'"
    assert not hasattr(caught.value, "__notes__")


# ---- repr ----------------------------------------------------------------------------------------


def test_reprs_show_text_signature_and_sizes(sealed):
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    assert repr(parameters) == (
        "<vorelm.Parameters start_date=2024-01-01T00:00:00Z agents=[alice] protocols=[pool] custom_functions=[]>"
    )
    signature = str(sealed).rsplit("signature: ", 1)[1].rstrip(" }")
    assert repr(sealed) == (
        "<vorelm.SealedParameters start_date=2024-01-01T00:00:00Z agents=[alice, bob] protocols=[pool] "
        f"custom_functions=[ratio/2, scaled/1] signature={signature}>"
    )
    expression = vorelm.Expression(f"@{KEY} + mean of @{KEY} between t=0 and t", sealed)
    assert repr(expression) == (
        f"<vorelm.Expression '@{KEY} + mean of @{KEY} between t=0 and t' nodes=4 fields=1 signature={signature}>"
    )
    condition = vorelm.Condition("alice.all.pnl < 0 OR bob.all.pnl < 0", sealed)
    assert repr(condition) == (
        f"<vorelm.Condition 'alice.all.pnl < 0 OR bob.all.pnl < 0' nodes=7 fields=2 signature={signature}>"
    )
    assert repr(pickle.loads(pickle.dumps(expression))) == (
        f"<vorelm.Expression (restored; the text is not stored) nodes=4 fields=1 signature={signature}>"
    )
    assert repr(vorelm.Expression()) == "<vorelm.Expression uninitialised>"
    assert repr(vorelm.SealedParameters()) == "<vorelm.SealedParameters uninitialised>"
    long_text = " + ".join(["1"] * 60)
    assert repr(vorelm.Expression(long_text, sealed)).startswith(f"<vorelm.Expression '{long_text[:80]}...' nodes=119")
