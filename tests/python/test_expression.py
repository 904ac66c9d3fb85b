import datetime
import decimal
import inspect
import re

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86400
NOW = START + datetime.timedelta(days=10)
CLASSES = [vorelm.Expression, vorelm.Condition]
SIGNATURE_MISMATCH = "Invalid parameter signature; parameters could be corrupted"


def make_sealed(start=START, functions=()):
    parameters = vorelm.Parameters(start)
    parameters.add_agents(["alice", "bob"])
    parameters.add_agent_variables("alice", ["risk"])
    for function in functions:
        parameters.add_custom_function(function)
    return parameters.seal()


def signature_of(sealed):
    return int(re.search(r"signature: ([0-9A-F]+) \}$", str(sealed)).group(1), 16)


@pytest.fixture(scope="module")
def sealed():
    return make_sealed(functions=["function double(x) { return x * 2 }"])


def daily(*pairs):
    """A series with one point per (day offset from the start date, int64 value)."""
    t = np.array([T0 + d * DAY for d, _ in pairs], dtype=np.uint32)
    v = np.array([value for _, value in pairs], dtype=np.int64)
    return (t, v, 0)


PNL = daily((0, 10), (5, 20), (8, 30), (10, 40))


def evaluate(cls, text, sealed, data=None, last_update=None, now=NOW):
    return cls(text, sealed).eval(sealed, data or {}, last_update, now)


# ---- construction ------------------------------------------------------------------------------


@pytest.mark.parametrize("cls", CLASSES)
def test_uninitialised_objects(cls, sealed):
    name = cls.__name__
    empty = cls()
    assert str(empty) == f"{name} {{ None }}"
    calls = [
        lambda: empty.eval(sealed, {}, None, NOW),
        lambda: empty.expected_data(sealed),
        lambda: empty.expected_time_range(sealed),
    ]
    for call in calls:
        with pytest.raises(ValueError) as caught:
            call()
        assert caught.value.args == (f"Uninitialized {name}",)
    # argument conversion comes before the initialisation check
    with pytest.raises(TypeError, match="^argument 'timeseries': "):
        empty.eval(sealed, [], None, NOW)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("1",), {}, TypeError, "Invalid args"),
        (("1", None, None), {}, TypeError, "Invalid args"),
        ((1, None), {}, TypeError, "'int' object cannot be converted to 'str'"),
        (("1", 1), {}, TypeError, "'int' object cannot be converted to 'SealedParameters'"),
        (("1", vorelm.SealedParameters()), {}, ValueError, "Uninitialized SealedParameters"),
        ((), {"input": "1"}, TypeError, "{}.__new__() got an unexpected keyword argument 'input'"),
    ],
)
def test_constructor_errors(cls, args, kwargs, error, message):
    with pytest.raises(error) as caught:
        cls(*args, **kwargs)
    assert type(caught.value) is error
    assert str(caught.value) == message.format(cls.__name__)


@pytest.mark.parametrize(
    "cls, text, message",
    [
        (vorelm.Expression, "1 +", "error at 1:4: "),
        (vorelm.Expression, "1 < 2", "error at 1:3: "),
        (vorelm.Condition, "1 + 2", "error at 1:6: "),
        (vorelm.Expression, "carol.all.pnl", "Unknown agent carol"),
        (vorelm.Expression, "nosuch(1)", "Undefined function nosuch (with 1 arguments)"),
    ],
)
def test_compilation_errors_are_runtime_errors(sealed, cls, text, message):
    with pytest.raises(RuntimeError) as caught:
        cls(text, sealed)
    assert type(caught.value) is RuntimeError
    assert message in str(caught.value)


@pytest.mark.parametrize("cls", CLASSES)
def test_text_form_of_a_compiled_object(cls, sealed):
    text = "1.50 + 2" if cls is vorelm.Expression else "1.50 < 2"
    tree = "Add(Literal(Normal(1.50)), Literal(Normal(2)))" if cls is vorelm.Expression else (
        "Lt(Literal(Normal(1.50)), Literal(Normal(2)))"
    )
    assert str(cls(text, sealed)) == f"{cls.__name__} {{ tree: {tree}, parameter_signature: {signature_of(sealed)} }}"


def test_text_form_shows_resolved_fields(sealed):
    text = str(vorelm.Expression("alice.all.pnl", sealed))
    assert text.startswith("Expression { tree: Identifier(Field(")
    assert "Unchecked" not in text


# ---- introspection -----------------------------------------------------------------------------

EXPECTED_DATA_DOC = (
    "Returns a dictionary of the expected fields.\n\n"
    "The value is false if an instant value is needed, true if a timeseries is expected"
)


@pytest.mark.parametrize("cls", CLASSES)
def test_signatures_and_docstrings(cls):
    assert str(inspect.signature(cls)) == "(self, /, input, parameters)"
    assert str(inspect.signature(cls.eval)) == (
        "(self, /, parameters, timeseries, last_update_time, current_time, *, decimals=None)")
    assert str(inspect.signature(cls.expected_data)) == "(self, /, parameters)"
    assert str(inspect.signature(cls.expected_time_range)) == "(self, /, parameters)"
    assert str(inspect.signature(cls.get_syntax_tree)) == "(input, parameters)"
    assert cls.expected_data.__doc__ == EXPECTED_DATA_DOC
    assert not cls.expected_time_range.__doc__
    assert not cls.get_syntax_tree.__doc__
    public = [name for name in vars(cls) if not name.startswith("_")]
    extra = ["explain"] if cls is vorelm.Expression else []
    assert public == [
        "expected_data", "expected_time_range", "eval", "replay", "get_syntax_tree", *extra, "lookback", "text"]


def test_eval_docstrings():
    assert vorelm.Expression.eval.__doc__ == (
        "Evaluate expression and return the result as a Decimal\n\nNone to represent abnormal values"
    )
    assert not vorelm.Condition.eval.__doc__


# ---- eval: arguments and checks -----------------------------------------------------------------


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda o, s: o.eval(s, {}, None), TypeError,
         "{}.eval() missing 1 required positional argument: 'current_time'"),
        (lambda o, s: o.eval(s, {}, None, NOW, 1), TypeError,
         "{}.eval() takes 5 positional arguments but 6 were given"),
        (lambda o, s: o.eval(s, {}, None, NOW, when=1), TypeError,
         "{}.eval() got an unexpected keyword argument 'when'"),
        (lambda o, s: o.eval(None, {}, None, NOW), TypeError,
         "argument 'parameters': 'NoneType' object cannot be converted to 'SealedParameters'"),
        (lambda o, s: o.eval(s, [], None, NOW), TypeError,
         "argument 'timeseries': 'list' object cannot be converted to 'dict'"),
        (lambda o, s: o.eval(s, {}, 0, NOW), TypeError,
         "argument 'last_update_time': 'int' object cannot be converted to 'datetime'"),
        (lambda o, s: o.eval(s, {}, None, NOW.replace(tzinfo=None)), TypeError,
         "argument 'current_time': expected a datetime with non-None tzinfo"),
        (lambda o, s: o.eval(s, {}, None, NOW.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=1)))),
         ValueError, "expected datetime.timezone.utc"),
        (lambda o, s: o.eval(vorelm.SealedParameters(), {}, None, NOW), ValueError,
         "Uninitialized SealedParameters"),
        (lambda o, s: o.expected_data(vorelm.SealedParameters()), ValueError, "Uninitialized SealedParameters"),
        (lambda o, s: o.expected_data(), TypeError,
         "{}.expected_data() missing 1 required positional argument: 'parameters'"),
        (lambda o, s: o.expected_time_range(1), TypeError,
         "argument 'parameters': 'int' object cannot be converted to 'SealedParameters'"),
    ],
)
def test_eval_argument_errors(cls, sealed, call, error, message):
    compiled = cls("1 < 2" if cls is vorelm.Condition else "1", sealed)
    with pytest.raises(error) as caught:
        call(compiled, sealed)
    assert type(caught.value) is error
    assert str(caught.value) == message.format(cls.__name__)


def test_eval_binds_keywords(sealed):
    expression = vorelm.Expression("alice.all.pnl + 1", sealed)
    data = {"alice.all.pnl": 2}
    assert expression.eval(current_time=NOW, last_update_time=None, timeseries=data, parameters=sealed) == 3
    assert expression.eval(sealed, data, current_time=NOW, last_update_time=NOW) == 3


@pytest.mark.parametrize("cls", CLASSES)
def test_signature_check(cls, sealed):
    text = "1 < 2" if cls is vorelm.Condition else "1"
    compiled = cls(text, sealed)
    others = [
        make_sealed(start=START + datetime.timedelta(microseconds=1),
                    functions=["function double(x) { return x * 2 }"]),
        make_sealed(functions=["function double(x) { return x * 3 }"]),
    ]
    for other in others:
        for call in (
            lambda: compiled.eval(other, {}, None, NOW),
            lambda: compiled.expected_data(other),
            lambda: compiled.expected_time_range(other),
        ):
            with pytest.raises(RuntimeError) as caught:
                call()
            assert str(caught.value) == SIGNATURE_MISMATCH
    # parameters that differ only in their registry keep the signature
    same = vorelm.Parameters(START)
    same.add_custom_function("function double(x) { return x * 2 }")
    assert compiled.eval(same.seal(), {}, None, NOW) in (1, True)


# ---- eval: results -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, data, result",
    [
        ("1.50", {}, "1.50"),
        ("1 + 2 * 3", {}, "7"),
        ("1e3", {}, "1000"),
        ("1/4", {}, "0.25"),
        ("1/3", {}, "0.3333333333333333333333333333"),
        ("2^40", {}, "1099511627776"),
        ("0^0", {}, "1"),
        ("1/0", {}, None),
        ("1/0 + alice.all.pnl", {"alice.all.pnl": 1}, None),
        ("alice.all.pnl * 2", {"alice.all.pnl": decimal.Decimal("1.25")}, "2.50"),
        ("double(alice.variables.risk)", {"alice.variables.risk": 4}, "8"),
        ("last_update", {}, "0"),
        ("max of alice.all.pnl between t=0 and t", {"alice.all.pnl": PNL}, "40"),
        ("min of alice.all.pnl between t=t-days(5) and t", {"alice.all.pnl": PNL}, "20"),  # both ends included
        ("sum of alice.all.pnl between t=t-weeks(1) and t=t-days(2)", {"alice.all.pnl": PNL}, "50"),
        ("last_value of alice.all.pnl between last_update and t", {"alice.all.pnl": PNL}, "40"),
        ("mean of alice.all.pnl between t and t=0", {"alice.all.pnl": PNL}, None),  # begin after end
        ("return of alice.all.pnl between t=0 and t", {"alice.all.pnl": PNL}, "3"),
    ],
)
def test_expression_results(sealed, text, data, result):
    value = evaluate(vorelm.Expression, text, sealed, data)
    if result is None:
        assert value is None
    else:
        assert isinstance(value, decimal.Decimal)
        assert str(value) == result


# Results are made by several routes (shared small integers, from an int, from the text):
# each must be the Decimal of the result's text, sign of zero and exponent included, and
# a shared object must come back unchanged however often it is handed out.
@pytest.mark.parametrize("text, result", [
    ("1", "1"), ("0", "0"), ("-0", "-0"), ("alice.all.pnl * 0", "-0"), ("3.0 - 3.0", "0.0"),
    ("256", "256"), ("-256", "-256"), ("257", "257"), ("-257", "-257"), ("alice.all.pnl", "-5"),
    ("9223372036854775807", "9223372036854775807"), ("9223372036854775807 + 1", "9223372036854775808"),
    ("-9223372036854775807 - 1", "-9223372036854775808"),
    ("79228162514264337593543950335", "79228162514264337593543950335"),
    ("1.50 * 2", "3.00"), ("-42 / 3", "-14"),
])
def test_results_are_the_decimal_of_their_text(sealed, text, result):
    expression = vorelm.Expression(text, sealed)
    for _ in range(3):
        value = evaluate(vorelm.Expression, text, sealed, {"alice.all.pnl": -5})
        assert value.as_tuple() == decimal.Decimal(result).as_tuple()
        assert expression.replay(sealed, {"alice.all.pnl": -5}, None, [NOW])[0].as_tuple() == value.as_tuple()


class Key(str):
    pass


def test_fields_are_found_whatever_key_objects_the_dictionaries_use(sealed):
    """A compiled object remembers the key objects of the first dictionary it reads; later
    dictionaries with other, equal keys (or a key of a str subclass) are read the same."""
    expression = vorelm.Expression("alice.all.pnl * 2 + alice.variables.risk", sealed)
    pnl, risk = "alice.all." + "pnl", "".join(["alice.variables.", "risk"])
    for data, want in [({pnl: 1, risk: 2}, 4), ({"alice.all.pnl": 3, "alice.variables.risk": 1}, 7),
                       ({Key("alice.all.pnl"): 5, risk: 0}, 10), ({pnl: 1, risk: 2, **{f"k{i}": i for i in range(99)}}, 4)]:
        assert expression.eval(sealed, data, None, NOW) == want
    with pytest.raises(vorelm.MissingDataError):
        expression.eval(sealed, {risk: 1}, None, NOW)


def test_time_fields_are_years_since_the_start_date(sealed):
    expression = vorelm.Expression("current_time * 365 - last_update * 365", sealed)
    result = expression.eval(sealed, {}, START + datetime.timedelta(days=1), START + datetime.timedelta(days=73))
    assert result == pytest.approx(72, abs=1e-12)


@pytest.mark.parametrize(
    "text, data, result",
    [
        ("1 < 2", {}, True),
        ("1.0 = 1.00", {}, True),
        ("1/0 < 1", {}, False),
        ("1/0 = 1/0", {}, False),
        ("NOT 1/0 < 1", {}, True),
        ("alice.all.pnl < 0 OR bob.all.pnl >= 1000", {"alice.all.pnl": 5, "bob.all.pnl": 1000}, True),
        # the right side of OR is not read once the left is true
        ("alice.all.pnl > 0 OR bob.all.pnl > 0", {"alice.all.pnl": 5}, True),
        ("mean of alice.all.pnl between t=0 and t > 20 AND alice.all.pnl = 40", {"alice.all.pnl": PNL}, True),
    ],
)
def test_condition_results(sealed, text, data, result):
    assert evaluate(vorelm.Condition, text, sealed, data) is result


@pytest.mark.parametrize(
    "cls, text, data, error, message",
    [
        (vorelm.Expression, "1/0 + alice.all.pnl", {}, vorelm.MissingDataError, "Undefined key 'alice.all.pnl'"),
        (vorelm.Condition, "bob.all.pnl > 0 OR alice.all.pnl > 0", {"bob.all.pnl": 0},
         vorelm.MissingDataError, "Undefined key 'alice.all.pnl'"),
        (vorelm.Expression, "ewma of alice.all.pnl between t=0 and t", {"alice.all.pnl": PNL},
         RuntimeError, "function ewma not yet implemented"),
    ],
)
def test_evaluation_errors(sealed, cls, text, data, error, message):
    with pytest.raises(error) as caught:
        evaluate(cls, text, sealed, data)
    assert type(caught.value) is error
    assert str(caught.value) == message


def test_fields_are_checked_against_the_registry_of_each_evaluation():
    # The signature does not cover the registry: the same compiled field would have another
    # key text under parameters that list the tokens in another order. Those are refused,
    # whatever the order of the calls; the check is remembered per parameters object.
    def sealed_with(tokens):
        parameters = vorelm.Parameters(START)
        parameters.add_agents(["alice"])
        parameters.add_common(tokens)
        return parameters.seal()

    first, second = sealed_with(["USDC", "ETH"]), sealed_with(["ETH", "USDC"])
    expression = vorelm.Expression('alice.all.wallet_holdings:{"USDC"}', first)
    usdc, eth = 'alice.all.wallet_holdings:{token="USDC"}', 'alice.all.wallet_holdings:{token="ETH"}'
    assert expression.expected_data(first) == {usdc: False}
    data = {usdc: 1, eth: 2}
    for _ in range(2):
        assert expression.eval(first, data, None, NOW) == 1
        for call in (lambda: expression.eval(second, data, None, NOW), lambda: expression.expected_data(second)):
            with pytest.raises(RuntimeError, match="^Invalid parameter registry; "):
                call()


def test_nested_evaluation_from_decoding(sealed):
    # An entry's text conversion runs caller code, which may evaluate the same object.
    expression = vorelm.Expression("alice.all.pnl + bob.all.pnl", sealed)

    class Reentrant:
        def __str__(self):
            return str(expression.eval(sealed, {"alice.all.pnl": 1, "bob.all.pnl": 2}, None, NOW))

    assert expression.eval(sealed, {"alice.all.pnl": Reentrant(), "bob.all.pnl": 10}, None, NOW) == 13


# ---- expected data and time range --------------------------------------------------------------


@pytest.mark.parametrize(
    "cls, text, data, ranges",
    [
        (vorelm.Expression, "1 + 2", {}, []),
        (vorelm.Expression, "current_time + last_update", {}, []),
        (vorelm.Expression, "alice.all.pnl + 1", {"alice.all.pnl": False}, []),
        (
            vorelm.Expression,
            "alice.all.pnl + mean of alice.all.pnl between t=t-1/365 and t",
            {"alice.all.pnl": True},
            ["Window { begin: DelayedCurrentTime(Days(1)), end: CurrentTime }"],
        ),
        (
            vorelm.Expression,
            "sum of bob.all.pnl between t=0.5 and last_update",
            {"bob.all.pnl": True},
            ["Window { begin: ExactTime(Normal(0.5)), end: LastUpdate }"],
        ),
        (vorelm.Expression, "double(alice.variables.risk)", {"alice.variables.risk": False}, []),
        (
            vorelm.Condition,
            "alice.all.pnl < 0 OR max of bob.all.pnl between t=t-hours(3) and t > 1",
            {"alice.all.pnl": False, "bob.all.pnl": True},
            ["Window { begin: DelayedCurrentTime(Hours(3)), end: CurrentTime }"],
        ),
    ],
)
def test_expected_data_and_time_range(sealed, cls, text, data, ranges):
    compiled = cls(text, sealed)
    assert compiled.expected_data(sealed) == data
    assert compiled.expected_time_range(parameters=sealed) == ranges


def test_custom_function_fields_are_expected():
    sealed = make_sealed(functions=["function risky() { return alice.variables.risk * 2 }"])
    assert vorelm.Expression("risky() + 1", sealed).expected_data(sealed) == {"alice.variables.risk": False}


# ---- syntax tree ---------------------------------------------------------------------------------


def node(name, *args):
    return {"args": list(args), "name": name}


@pytest.mark.parametrize(
    "cls, text, tree",
    [
        (vorelm.Expression, "1 + 2 * current_time",
         node("{} + {}", node("1"), node("{} * {}", node("2"), node("current_time")))),
        (vorelm.Expression, "2 ** 3", node("{} ^ {}", node("2"), node("3"))),
        (vorelm.Expression, "max(1, 2.50) - 1e3",
         node("{} - {}", node("max({})", node("1"), node("2.50")), node("1000"))),
        (
            vorelm.Expression,
            "mean of @alice.all.pnl between t=t-1/365 and t",
            node("mean of {} between {}", node("alice.all.pnl"),
                 node("between {} and {}", node("t-{}", node("days(1)")), node("t"))),
        ),
        (vorelm.Condition, "NOT alice.all.pnl = 1", node("not {}", node("{} == {}", node("alice.all.pnl"), node("1")))),
    ],
)
def test_get_syntax_tree(sealed, cls, text, tree):
    result = cls.get_syntax_tree(text, sealed)
    assert result == tree
    assert list(result) == ["args", "name"]
    assert cls.get_syntax_tree(input=text, parameters=sealed) == tree


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: vorelm.Expression.get_syntax_tree(1, s), TypeError,
         "argument 'input': 'int' object cannot be converted to 'str'"),
        (lambda s: vorelm.Expression.get_syntax_tree("1", vorelm.SealedParameters()), ValueError,
         "Uninitialized SealedParameters"),
        (lambda s: vorelm.Condition.get_syntax_tree("1", s), RuntimeError, "error at 1:2: "),
        (lambda s: vorelm.Expression.get_syntax_tree("carol.all.pnl + 1", s), RuntimeError, "Unknown agent carol"),
    ],
)
def test_get_syntax_tree_errors(sealed, call, error, message):
    with pytest.raises(error) as caught:
        call(sealed)
    assert type(caught.value) is error
    assert str(caught.value).startswith(message) or message in str(caught.value)
