"""Expression.explain: the same result as eval, and for None the place the NaN arose."""

import datetime
import decimal

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86400
NOW = START + datetime.timedelta(days=10)
KEY = "pool.dex_spot"
D = decimal.Decimal

RATIO = "function ratio(a, b) { return a / b }"
SCALED = "function scaled(x) {\n  y = ratio(x, x - x);\n  return y * 2\n}"


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_custom_function(RATIO)
    parameters.add_custom_function(SCALED)
    return parameters.seal()


def explain(sealed, text, data=None, now=NOW):
    expression = vorelm.Expression(text, sealed)
    explained = expression.explain(sealed, data or {}, None, now)
    assert explained["result"] == expression.eval(sealed, data or {}, None, now)
    return explained


BIG = "79228162514264337593543950335"


@pytest.mark.parametrize(
    "text, operation, cause, line, column, operands",
    [
        # arithmetic
        ("1 / (2 - 2)", "/", "division by zero", 1, 3, [D(1), D(0)]),
        (f"{BIG} * 10", "*", "overflow", 1, 31, [D(BIG), D(10)]),
        (f"{BIG} + 1", "+", "overflow", 1, 31, [D(BIG), D(1)]),
        (f"0 - {BIG} - 1", "-", "overflow", 1, 35, [D("-" + BIG), D(1)]),
        ("10 ^ 40", "^", "overflow", 1, 4, [D(10), D(40)]),
        ("1.5 ** 4294967296", "^", "overflow", 1, 5, [D("1.5"), D(4294967296)]),
        # every scalar function that can make a NaN from ordinary arguments
        ("1 + ln(0)", "ln", "logarithm of zero or a negative number", 1, 5, [D(0)]),
        ("log10(0 - 5)", "log10", "logarithm of zero or a negative number", 1, 1, [D(-5)]),
        ("log(8, 1)", "log", "logarithm to base 1", 1, 1, [D(8), D(1)]),
        ("log(8, 0 - 2)", "log", "logarithm of zero or a negative number", 1, 1, [D(8), D(-2)]),
        ("sqrt(0 - 4)", "sqrt", "square root of a negative number", 1, 1, [D(-4)]),
        ("2 * exp(100)", "exp", "overflow", 1, 5, [D(100)]),
        ("pow(10, 40)", "pow", "overflow", 1, 1, [D(10), D(40)]),
        # functions that never make a NaN pass on their argument's: the origin is inside
        ("min(1, 1 / 0)", "/", "division by zero", 1, 10, [D(1), D(0)]),
        ("max(exp(100), 1)", "exp", "overflow", 1, 5, [D(100)]),
        ("abs(ln(0))", "ln", "logarithm of zero", 1, 5, [D(0)]),
        ("erf(1 / 0)", "/", "division by zero", 1, 7, [D(1), D(0)]),
        ("normal_cdf(sqrt(0 - 1))", "sqrt", "square root", 1, 12, [D(-1)]),
        # lines and columns count from 1
        ("1 +\n  ln(0)", "ln", "logarithm", 2, 3, [D(0)]),
    ],
)
def test_explain_names_the_operation_and_place(sealed, text, operation, cause, line, column, operands):
    explained = explain(sealed, text)
    assert explained["result"] is None
    assert explained["operation"] == operation
    assert cause in explained["cause"]
    assert (explained["line"], explained["column"]) == (line, column)
    assert explained["operands"] == operands
    assert explained["calls"] == []
    assert f"line {line}, column {column} of the text" in explained["text"]
    caret_line = explained["excerpt"].split("\n")[2]
    assert caret_line == "    " + " " * (column - 1) + "^"


def test_nan_inside_nested_custom_functions(sealed):
    explained = explain(sealed, "1 + scaled(3)")
    assert explained["operation"] == "/"
    assert explained["cause"] == "division by zero"
    assert explained["operands"] == [D(3), D(0)]
    assert explained["calls"] == ["scaled(3)", "ratio(3, 0)"]
    # the place is in ratio's own text
    assert (explained["line"], explained["column"]) == (1, RATIO.index("/") + 1)
    assert explained["excerpt"] == f"line 1, column {RATIO.index('/') + 1}:\n    {RATIO}\n    {' ' * RATIO.index('/')}^"
    text = explained["text"]
    assert "body of custom function 'ratio'" in text
    assert "called through scaled(3) at line 1, column 5 of the text" in text
    assert "called through ratio(3, 0) at line 2, column 7 of the body of custom function 'scaled'" in text


def test_nan_passed_into_a_custom_function_is_traced_to_where_it_arose(sealed):
    explained = explain(sealed, "scaled(ln(0))")
    assert explained["operation"] == "ln"
    assert (explained["line"], explained["column"]) == (1, 8)
    assert explained["calls"] == []
    passed = explain(sealed, "ratio(1, 0)")
    assert passed["operation"] == "/" and passed["calls"] == ["ratio(1, 0)"]


def test_nan_in_the_input_names_the_field(sealed):
    times = np.array([T0], dtype=np.uint32)
    explained = explain(sealed, f"@{KEY} * 2", {KEY: (times, np.array([5], dtype=np.int64), 29)})
    assert explained["operation"] == "field"
    assert "not representable" in explained["cause"]
    assert f"the value of field '{KEY}'" in explained["text"]


def later_points(*days):
    times = np.array([T0 + d * DAY for d in days], dtype=np.uint32)
    return {KEY: (times, np.arange(1, len(days) + 1, dtype=np.int64) * 100, 0)}


SERIES_FUNCTIONS = ["min", "max", "mean", "last_value", "return", "abs_return", "volatility", "sharpe_ratio",
                    "sortino_ratio", "max_drawdown", "calmar_ratio"]


@pytest.mark.parametrize("function", SERIES_FUNCTIONS)
def test_empty_window_names_the_window_and_the_series_range(sealed, function):
    text = f"1 + {function} of @{KEY} between t=0 and t=t-days(7)"
    explained = explain(sealed, text, later_points(5, 6, 9))
    assert explained["result"] is None
    assert explained["operation"] == function
    assert explained["cause"] == "the window holds no point of the series"
    assert (explained["line"], explained["column"]) == (1, 5)
    assert explained["window"] == {
        "key": KEY, "begin": "2024-01-01T00:00:00Z", "end": "2024-01-04T00:00:00Z", "points": 3,
        "points_in_window": 0, "first": "2024-01-06T00:00:00Z", "last": "2024-01-10T00:00:00Z",
    }
    assert "holds 0 of the 3 points of 'pool.dex_spot', which run from 2024-01-06T00:00:00Z" in explained["text"]


def test_series_function_without_a_finite_value(sealed):
    explained = explain(sealed, f"return of @{KEY} between t=0 and t", later_points(2))
    assert explained["operation"] == "return"
    assert explained["cause"] == "the function has no finite value for the points in the window"
    assert explained["window"]["points_in_window"] == 1


def test_a_result_has_no_explanation(sealed):
    explained = explain(sealed, "1.50 + 1")
    assert explained == {"result": D("2.50"), "text": None, "operation": None, "cause": None, "line": None,
                         "column": None, "excerpt": None, "window": None, "operands": [], "calls": []}


def test_explain_fails_as_eval_fails(sealed):
    expression = vorelm.Expression(f"@{KEY}", sealed)
    with pytest.raises(vorelm.MissingDataError, match="Undefined key 'pool.dex_spot'"):
        expression.explain(sealed, {}, None, NOW)
    with pytest.raises(ValueError, match="Uninitialized Expression"):
        vorelm.Expression().explain(sealed, {}, None, NOW)
    assert not hasattr(vorelm.Condition, "explain")
