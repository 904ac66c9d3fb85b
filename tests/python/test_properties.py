"""Generated inputs: literal arithmetic against exact rational arithmetic, compiled objects
against their pickled copies, and sealed parameters against their JSON form."""

import datetime
import decimal
import fractions
import json
import pickle

import numpy as np
import pytest

from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86400
NOW = START + datetime.timedelta(days=10)
LAST_UPDATE = NOW - datetime.timedelta(days=2)
ADDRESS = "0x" + "ab" * 20
SETTINGS = settings(max_examples=120, deadline=None, suppress_health_check=[HealthCheck.too_slow])

Fraction = fractions.Fraction
# The decimal keeps at least 28 significant digits, and never more than 28 fractional
# digits: a rounded result is off by at most this relative part plus this absolute part.
RELATIVE_ROUNDING = Fraction(1, 10**27)
ABSOLUTE_ROUNDING = Fraction(1, 10**28)
# Intermediate results below this magnitude must not overflow the 96-bit mantissa.
SAFE_MAGNITUDE = Fraction(10**27)


def series(*pairs):
    t = np.array([T0 + d * DAY for d, _ in pairs], dtype=np.uint32)
    v = np.array([value for _, value in pairs], dtype=np.int64)
    return (t, v, 0)


DATA = {
    "alice.all.pnl": series((0, 10), (5, 20), (8, 30), (10, 40)),
    "alice.variables.risk": 4,
    'alice.all.wallet_holdings:{token="USDC"}': 7,
    "pool.dex_spot": series((0, 3), (4, -2), (9, 5)),
    "pool.liquidity": "12.50",
}


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice", "bob"])
    parameters.add_agent_variables("alice", ["risk"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_custom_function("function double(x) { return x * 2 }")
    parameters.add_custom_function("function clamp(x, hi) { if x > hi { return hi } else { return x } }")
    return parameters.seal()


# ---- literal arithmetic ------------------------------------------------------------------------


class Undefined(Exception):
    """The exact result has no decimal counterpart (division by zero, overflow)."""


@st.composite
def literals(draw):
    integer = draw(st.integers(min_value=0, max_value=10**6))
    digits = draw(st.integers(min_value=0, max_value=4))
    fraction = draw(st.integers(min_value=0, max_value=10**digits - 1)) if digits else 0
    negative = draw(st.booleans())
    text = ("-" if negative else "") + str(integer) + (f".{fraction:0{digits}d}" if digits else "")
    return text, Fraction(decimal.Decimal(text))


def arithmetic(depth=3):
    leaf = literals().map(lambda item: ("lit",) + item)
    if depth == 0:
        return leaf
    inner = arithmetic(depth - 1)
    return st.one_of(
        leaf,
        st.tuples(st.just("op"), st.sampled_from("+-*/"), inner, inner),
        st.tuples(st.just("neg"), inner),
    )


def render(node):
    if node[0] == "lit":
        return node[1]
    if node[0] == "neg":
        return f"(0 - {render(node[1])})"
    return f"({render(node[2])} {node[1]} {render(node[3])})"


def exact(node):
    """The exact value and a bound on the error the decimal's rounding may have added."""
    if node[0] == "lit":
        return node[2], Fraction(0)
    if node[0] == "neg":
        value, error = exact(node[1])
        return -value, error
    a, ea = exact(node[2])
    b, eb = exact(node[3])
    op = node[1]
    if op == "+":
        value, error = a + b, ea + eb
    elif op == "-":
        value, error = a - b, ea + eb
    elif op == "*":
        value, error = a * b, abs(a) * eb + abs(b) * ea + ea * eb
    else:
        if abs(b) <= eb:  # the divisor may be zero after rounding
            raise Undefined
        value = a / b
        error = (abs(a) * eb + abs(b) * ea) / (abs(b) * (abs(b) - eb))
    if abs(value) + error >= SAFE_MAGNITUDE:
        raise Undefined
    return value, error + abs(value) * RELATIVE_ROUNDING + ABSOLUTE_ROUNDING


@SETTINGS
@given(tree=arithmetic())
def test_literal_arithmetic_matches_exact_rationals(sealed, tree):
    text = render(tree)
    result = vorelm.Expression(text, sealed).eval(sealed, {}, None, NOW)
    try:
        value, error = exact(tree)
    except Undefined:
        assume(False)
    assert result is not None, text
    last_digit = Fraction(1, 10 ** max(0, -result.as_tuple().exponent))
    assert abs(Fraction(result) - value) <= error + last_digit, (text, result, value)


def test_literal_arithmetic_outside_the_range_is_nan(sealed):
    for text in ("79228162514264337593543950335 + 1", "1 / 0", "(0.5 - 0.5) / (1 - 1)", "0 - 1 / (2 - 2)"):
        assert vorelm.Expression(text, sealed).eval(sealed, {}, None, NOW) is None, text


# ---- pickling of compiled objects --------------------------------------------------------------

NUMERIC_ATOMS = [
    "alice.variables.risk",
    'alice.all.wallet_holdings:{"USDC"}',
    "pool.liquidity",
    "double(alice.variables.risk)",
    "mean of pool.dex_spot between t=t-days(7) and t",
    "max of alice.all.pnl between t=t-hours(120) and last_update",
    "sum of alice.all.pnl between t=t-weeks(1) and t=t-days(2)",
    "last_value of pool.dex_spot between t=t-1/365 and t",
    "min of alice.all.pnl between t=0.001 and t",
]


def numeric(depth=3):
    leaf = st.one_of(literals().map(lambda item: item[0]), st.sampled_from(NUMERIC_ATOMS))
    if depth == 0:
        return leaf
    inner = numeric(depth - 1)
    return st.one_of(
        leaf,
        st.builds(lambda a, op, b: f"({a} {op} {b})", inner, st.sampled_from(["+", "-", "*", "/", "**"]), inner),
        st.builds(lambda f, a: f"{f}({a})", st.sampled_from(["abs", "ln", "exp", "sqrt", "double"]), inner),
        st.builds(lambda f, a, b: f"{f}({a}, {b})", st.sampled_from(["min", "max", "pow", "clamp"]), inner, inner),
    )


def condition(depth=2):
    comparison = st.builds(
        lambda a, op, b: f"{a} {op} {b}", numeric(1), st.sampled_from(["<", "<=", ">", ">=", "=", "!="]), numeric(1)
    )
    leaf = st.one_of(comparison, st.sampled_from(["true", "false"]))
    if depth == 0:
        return leaf
    inner = condition(depth - 1)
    return st.one_of(
        leaf,
        st.builds(lambda a, op, b: f"({a}) {op} ({b})", inner, st.sampled_from(["AND", "OR"]), inner),
        st.builds(lambda a: f"NOT ({a})", inner),
    )


def outcome(compiled, sealed):
    """The result of an evaluation, or the type and text of the exception it raised."""
    try:
        result = compiled.eval(sealed, DATA, LAST_UPDATE, NOW)
    except Exception as caught:  # the copy must fail in the same way
        return type(caught), str(caught)
    return type(result), str(result)


def pickled_copy_agrees(cls, text, sealed):
    try:
        compiled = cls(text, sealed)
    except RuntimeError:
        assume(False)
    restored = pickle.loads(pickle.dumps(compiled))
    assert restored.expected_data(sealed) == compiled.expected_data(sealed), text
    assert outcome(restored, sealed) == outcome(compiled, sealed), text
    assert restored.__getstate__() == compiled.__getstate__(), text


@SETTINGS
@given(text=numeric())
def test_expressions_survive_pickle(sealed, text):
    pickled_copy_agrees(vorelm.Expression, text, sealed)


@SETTINGS
@given(text=condition())
def test_conditions_survive_pickle(sealed, text):
    pickled_copy_agrees(vorelm.Condition, text, sealed)


# ---- JSON form of sealed parameters ------------------------------------------------------------

TOKENS = ["ETH", "USDC", "DAI", "WBTC"]
FUNCTIONS = [
    "function double(x) { return x * 2 }",
    "function twice(x) { y = double(x); return double(y) }",
    "function holdings(q) { return alice.all.wallet_holdings:{token=\"ETH\"} * q }",
    "function branch(a, b) { if a > b { r = a - b } else { r = b }; return r }",
]
PROBES = [
    "alice.all.pnl",
    'alice.all.wallet_holdings:{"ETH"}',
    "alice.variables.v0",
    "pool.dex_spot",
    'pool.total_volume:{"ETH"}',
    'common.market_spot:{pair="ETH/USDC"}',
    f"{ADDRESS}.virtual_price",
    "aave_v3.total_supply:{token=\"ETH\"}",
]


@st.composite
def builders(draw):
    parameters = vorelm.Parameters(START + datetime.timedelta(seconds=draw(st.integers(0, 10**8))))
    tokens = draw(st.lists(st.sampled_from(TOKENS), min_size=2, max_size=4, unique=True))
    parameters.add_common(tokens)
    parameters.add_agents(draw(st.lists(st.sampled_from(["alice", "bob", "carol"]), min_size=1, unique=True)))
    if draw(st.booleans()):
        parameters.add_agent_variables("alice", [f"v{i}" for i in range(draw(st.integers(0, 3)))])
    if draw(st.booleans()):
        parameters.add_uniswap_v2_protocol("pool", tokens[0], tokens[1])
    if draw(st.booleans()):
        parameters.add_curve_stable_protocol(ADDRESS, tokens)
    if draw(st.booleans()):
        parameters.add_aave_v3_protocol([(token, None) for token in tokens])
    for function in FUNCTIONS[: draw(st.integers(0, len(FUNCTIONS)))]:
        try:
            parameters.add_custom_function(function)
        except RuntimeError:  # names a field this builder does not have
            break
    return parameters


def key_texts(sealed):
    keys = {}
    for probe in PROBES:
        try:
            keys[probe] = vorelm.Expression(probe, sealed).expected_data(sealed)
        except RuntimeError as caught:
            keys[probe] = str(caught)
    return keys


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(builder=builders())
def test_json_form_keeps_signature_and_keys(builder):
    sealed = builder.seal()
    text = sealed.to_json()
    restored = vorelm.SealedParameters.from_json(text)
    assert str(restored) == str(sealed)  # the text ends with the signature
    assert key_texts(restored) == key_texts(sealed)
    assert json.loads(restored.to_json()) == json.loads(text)
