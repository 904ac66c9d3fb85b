import ast
import datetime
import inspect
import itertools
import re
import sys
from pathlib import Path

import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)

TOKEN_REPORT = "[0]: does not match pattern /^[^/]+$/\n"
IDENTIFIER_REPORT = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"
SIGNATURE = re.compile(r"^SealedParameters \{ internal: .*, signature: ([0-9A-F]+) \}$", re.DOTALL)

UNISWAP_DOC = (
    "Configure an {} protocol\n\n# Arguments\n\n* `name`: local name of the protocol\n"
    "* `token0`: symbol of the first token\n"
    "            (formally token0 in the expression even it is not the native order in the pool)\n"
    "* `token1`: symbol of the second token\n"
    "            (formally token0 in the expression even it is not the native order in the pool)\n"
    "* `positions`: list of the position names\n* `address`: address the protocol (optional)\n"
    "* `swap_token_order`: true if the token symbols are described are in the opposite order (false by default)"
)
TOKENS_DOC = (
    "Configure {} protocol\n\n# Arguments\n\n* `tokens`: list of the tokens\n* `address`: address the protocol (optional)"
)

METHODS = [
    ("add_protocol_json", "($self, config, name, parameters)", "Add a protocol based on a json configuration"),
    (
        "add_protocol_yaml",
        "($self, config, name, parameters)",
        "Add a protocol based on a yaml configuration and parameters",
    ),
    ("add_uniswap_v2_protocol", "($self, name, token0, token1, address=None)", UNISWAP_DOC.format("UniswapV2")),
    ("add_uniswap_v3_protocol", "($self, name, token0, token1, address=None)", UNISWAP_DOC.format("UniswapV3")),
    ("add_compound_v2_protocol", "($self, tokens)", TOKENS_DOC.format("a Compound V2")),
    ("add_aave_v3_protocol", "($self, tokens)", TOKENS_DOC.format("an Aave V3")),
    ("add_curve_stable_protocol", "($self, name, tokens, address=None)", TOKENS_DOC.format("an Curve stable")),
    ("add_curve_crypto_protocol", "($self, name, tokens, address=None)", TOKENS_DOC.format("an Curve crypto")),
    (
        "add_common",
        "($self, tokens)",
        "Add a common configuration\n\nUsually defined in common.asset_params\n\n# Arguments\n\n"
        "* `spot_pairs`: array of spot pairs",
    ),
    (
        "add_agents",
        "($self, agents)",
        "Add agents ids in the parameters\n\n# Arguments\n\n* `agents`: list of agent ids",
    ),
    (
        "add_agent_variables",
        "($self, agent_name, variables)",
        "Add custom variables to an agent\n\n# Arguments\n\n* `variables`: list of variable name to declare  ",
    ),
    (
        "add_custom_function",
        "($self, function)",
        "Add the definition of a custom function\n\nUsuallu they should be defined once the protocol parameters "
        "have been set to be able to use them.\n\n# Arguments\n\n* `function`: function definition string",
    ),
    ("seal", "($self)", "Make sealed parameters that cannot be changed"),
]
POOL_DESCRIPTION = (
    '{"name": "Pool", "components": ["Whitelist<Token>"], "protocol_metrics": '
    '[{"symbol": "price", "parameters": [{"name": "token", "type": "Token", "optional_name": true}]}]}'
)


def signature_of(sealed):
    match = SIGNATURE.match(str(sealed))
    assert match, str(sealed)
    return int(match.group(1), 16)


def caused_by(message, cause):
    """The text of an error with one cause: every non-empty line of the cause indented by four spaces."""
    return message + "\n\nCaused by:\n" + "\n".join("    " + line if line else "" for line in cause.split("\n"))


PROBE_NUMBERS = itertools.count()


def resolves(parameters, body):
    """Whether `body` resolves against the builder, seen through a custom function."""
    try:
        parameters.add_custom_function(f"function probe{next(PROBE_NUMBERS)}() {{ return {body} }}")
    except RuntimeError:
        return False
    return True


class Items:
    """A sequence that is neither a list nor a tuple; `on_read` runs on every item read."""

    def __init__(self, items, on_read=None):
        self.items = list(items)
        self.on_read = on_read

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        if self.on_read:
            self.on_read()
        return self.items[index]


class Text(str):
    pass


@pytest.fixture
def parameters():
    return vorelm.Parameters(START)


# ---- the class surface ----------------------------------------------------------------


@pytest.mark.parametrize("name, text_signature, doc", METHODS)
def test_method_signatures_and_docstrings(name, text_signature, doc):
    method = getattr(vorelm.Parameters, name)
    assert method.__text_signature__ == text_signature
    assert method.__doc__ == doc
    bound = inspect.signature(getattr(vorelm.Parameters(START), name))
    assert str(bound) == text_signature.replace("$self", "").replace("(, ", "(")


def test_class_surface():
    assert vorelm.Parameters.__text_signature__ == "(start_date)"
    assert vorelm.SealedParameters.__text_signature__ == "()"
    own = {name for name in vars(vorelm.Parameters) if not name.startswith("__")}
    assert own == {name for name, _, _ in METHODS}
    # no conversions of its own: the object's defaults
    assert vorelm.Parameters.__str__ is object.__str__
    assert vorelm.Parameters.__eq__ is object.__eq__


ROOT = Path(__file__).resolve().parents[2]
BUILTIN_METHODS = sorted(name for name in vars(vorelm.Parameters) if re.fullmatch(r"add_\w+_protocol", name))


def stub_methods():
    """The methods of Parameters in the type stubs, by name."""
    tree = ast.parse((ROOT / "src" / "vorelm" / "_vorelm.pyi").read_text(encoding="utf-8"))
    (cls,) = (node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Parameters")
    return {node.name: node for node in cls.body if isinstance(node, ast.FunctionDef)}


def text_signature(stub):
    """A stub's parameters after self, written as the module writes a text signature."""
    args = stub.args.args[1:]
    defaults = [None] * (len(args) - len(stub.args.defaults)) + stub.args.defaults
    return "(" + ", ".join(a.arg + ("" if d is None else "=" + ast.unparse(d)) for a, d in zip(args, defaults)) + ")"


# The built-in protocol methods are made from the library's table of built-ins: the stubs
# and the guide's method table must follow it.
def test_builtin_protocol_methods_match_the_stubs_and_the_guide():
    stubs = stub_methods()
    assert {name for name in stubs if re.fullmatch(r"add_\w+_protocol", name)} == set(BUILTIN_METHODS)
    guide = (ROOT / "docs" / "guide.md").read_text(encoding="utf-8")
    for name in BUILTIN_METHODS:
        text = getattr(vorelm.Parameters, name).__text_signature__.replace("$self, ", "")
        assert text_signature(stubs[name]) == text, name
        assert f"| `{name}{text}` |" in guide, name


# ---- argument binding and conversion -----------------------------------------------------

STR_AS_LIST = "'str' object cannot be converted to a list of 'str': pass a list or tuple, not a single str"
STR_AS_PAIRS = "'str' object cannot be converted to a list of token pairs: pass a list or tuple, not a single str"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: p.add_agents("a1"), "argument 'agents': " + STR_AS_LIST),
        (lambda p: p.add_agents(Text("a1")), "argument 'agents': " + STR_AS_LIST),
        (lambda p: p.add_agents(5), "argument 'agents': 'int' object cannot be converted to 'Sequence'"),
        (lambda p: p.add_agents(None), "argument 'agents': 'NoneType' object cannot be converted to 'Sequence'"),
        (lambda p: p.add_agents({"a1"}), "argument 'agents': 'set' object cannot be converted to 'Sequence'"),
        (lambda p: p.add_agents({"a1": 1}), "argument 'agents': 'dict' object cannot be converted to 'Sequence'"),
        (lambda p: p.add_agents(iter(["a1"])), "argument 'agents': 'list_iterator' object cannot be converted to 'Sequence'"),
        (lambda p: p.add_agents(["a1", 2]), "argument 'agents': 'int' object cannot be converted to 'str'"),
        (lambda p: p.add_agents([b"a1"]), "argument 'agents': 'bytes' object cannot be converted to 'str'"),
        (lambda p: p.add_agents(b"a1"), "argument 'agents': 'int' object cannot be converted to 'str'"),
        (lambda p: p.add_agents(agents=[None]), "argument 'agents': 'NoneType' object cannot be converted to 'str'"),
        (lambda p: p.add_common("ETH"), "argument 'tokens': " + STR_AS_LIST),
        (lambda p: p.add_common([1.5]), "argument 'tokens': 'float' object cannot be converted to 'str'"),
        (lambda p: p.add_agent_variables(1, ["x"]), "argument 'agent_name': 'int' object cannot be converted to 'str'"),
        (lambda p: p.add_agent_variables("a1", "x"), "argument 'variables': " + STR_AS_LIST),
        (lambda p: p.add_agent_variables("a1", [["x"]]), "argument 'variables': 'list' object cannot be converted to 'str'"),
        # agent_name is converted before variables
        (lambda p: p.add_agent_variables(None, None), "argument 'agent_name': 'NoneType' object cannot be converted to 'str'"),
        (lambda p: p.add_custom_function(b"function f() { return 1 }"), "argument 'function': 'bytes' object cannot be converted to 'str'"),
        (lambda p: p.add_aave_v3_protocol("USDC"), "argument 'tokens': " + STR_AS_PAIRS),
        (lambda p: p.add_aave_v3_protocol(5), "argument 'tokens': 'int' object cannot be converted to 'Sequence'"),
        (
            lambda p: p.add_aave_v3_protocol([("USDC", None), ("WETH",)]),
            "argument 'tokens': expected tuple of length 2, but got tuple of length 1",
        ),
        (
            lambda p: p.add_compound_v2_protocol([("USDC", None, None)]),
            "argument 'tokens': expected tuple of length 2, but got tuple of length 3",
        ),
        (
            lambda p: p.add_compound_v2_protocol([["USDC", None]]),
            "argument 'tokens': 'list' object cannot be converted to 'tuple'",
        ),
        (lambda p: p.add_compound_v2_protocol(["USDC"]), "argument 'tokens': 'str' object cannot be converted to 'tuple'"),
        (lambda p: p.add_aave_v3_protocol([(None, None)]), "argument 'tokens': 'NoneType' object cannot be converted to 'str'"),
        (lambda p: p.add_aave_v3_protocol([("USDC", 1)]), "argument 'tokens': 'int' object cannot be converted to 'str'"),
        (
            lambda p: p.add_uniswap_v2_protocol("p", "ETH", "USDC", address=5),
            "argument 'address': 'int' object cannot be converted to 'str'",
        ),
        (lambda p: p.add_uniswap_v3_protocol("p", "ETH", 1), "argument 'token1': 'int' object cannot be converted to 'str'"),
        (lambda p: p.add_uniswap_v3_protocol(0, 1, 2), "argument 'name': 'int' object cannot be converted to 'str'"),
        (lambda p: p.add_curve_stable_protocol("c", "USDC"), "argument 'tokens': " + STR_AS_LIST),
        (
            lambda p: p.add_curve_crypto_protocol("c", ["USDC"], b"0x"),
            "argument 'address': 'bytes' object cannot be converted to 'str'",
        ),
        (lambda p: p.add_protocol_json(1, 2, 3), "argument 'config': 'int' object cannot be converted to 'str'"),
        (lambda p: p.add_protocol_yaml("name: X", None, []), "argument 'name': 'NoneType' object cannot be converted to 'str'"),
        (lambda p: p.add_protocol_json("{}", "x", "USDC"), "argument 'parameters': " + STR_AS_LIST),
        # call shapes
        (
            lambda p: p.add_uniswap_v2_protocol("p", "ETH"),
            "Parameters.add_uniswap_v2_protocol() missing 1 required positional argument: 'token1'",
        ),
        (
            lambda p: p.add_compound_v2_protocol([], None),
            "Parameters.add_compound_v2_protocol() takes 2 positional arguments but 3 were given",
        ),
        (
            lambda p: p.add_curve_stable_protocol("c", ["A"], address=None, tokens=["B"]),
            "Parameters.add_curve_stable_protocol() got multiple values for argument 'tokens'",
        ),
        (lambda p: p.add_agents(), "Parameters.add_agents() missing 1 required positional argument: 'agents'"),
        (lambda p: p.add_agents(["a"], ["b"]), "Parameters.add_agents() takes 2 positional arguments but 3 were given"),
        (lambda p: p.add_agents(names=["a"]), "Parameters.add_agents() got an unexpected keyword argument 'names'"),
        (
            lambda p: p.add_agent_variables("a1"),
            "Parameters.add_agent_variables() missing 1 required positional argument: 'variables'",
        ),
        (lambda p: p.seal(1), "Parameters.seal() takes 1 positional argument but 2 were given"),
        (lambda p: p.seal(x=1), "Parameters.seal() got an unexpected keyword argument 'x'"),
    ],
)
def test_type_errors(parameters, call, message):
    with pytest.raises(TypeError) as caught:
        call(parameters)
    assert type(caught.value) is TypeError
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "agents",
    [
        ("a1", "a2"),
        ["a1", "a2"],
        Items(["a1", "a2"]),
        [Text("a1"), "a2"],
    ],
)
def test_any_sequence_of_str_is_a_list_of_text(parameters, agents):
    parameters.add_agents(agents)
    for agent in ("a1", "a2"):
        with pytest.raises(RuntimeError, match=f"^Agent already exists {agent}$"):
            parameters.add_agents([agent])


def test_keywords_bind_by_name(parameters):
    assert parameters.add_agent_variables(variables=["x"], agent_name="a1") is None
    with pytest.raises(RuntimeError, match="^Agent variable 'x' for agent 'a1' is already registered$"):
        parameters.add_agent_variables("a1", variables=["x"])


@pytest.mark.parametrize(
    "value, error",
    [
        # not TypeError: passed on unchanged, without the argument prefix
        (Items(["a1"], on_read=lambda: int("x")), ValueError),
        (["\ud800"], UnicodeEncodeError),
    ],
)
def test_other_conversion_errors_pass_through(parameters, value, error):
    with pytest.raises(error) as caught:
        parameters.add_agents(value)
    assert not str(caught.value).startswith("argument")
    parameters.add_agents(["a1"])  # nothing was added, and the builder is free again


def test_conversions_leak_no_references(parameters):
    item = "".join(["a", "1"])
    bad = [item, 7]
    good = Items([item])
    parameters.add_agent_variables("a9", good)
    pairs = [(item, item), (item, None), (item,)]
    before = [sys.getrefcount(o) for o in (item, bad, good, pairs)]
    for _ in range(100):
        with pytest.raises(TypeError):
            parameters.add_aave_v3_protocol(pairs)
        with pytest.raises(TypeError):
            parameters.add_agents(bad)
        with pytest.raises(TypeError):
            parameters.add_agent_variables(item, "x")
        with pytest.raises(RuntimeError):
            parameters.add_agent_variables("a9", good)
    assert [sys.getrefcount(o) for o in (item, bad, good, pairs)] == before


# ---- re-entry ----------------------------------------------------------------------------


NAMES = ["a1", "x"]
PAIRS = [("USDC", None)]


@pytest.mark.parametrize(
    "call, inner, message",
    [
        (lambda p, r: p.add_agents(Items(NAMES, r)), lambda p: p.add_agents(["zz"]), "Already borrowed"),
        (lambda p, r: p.add_common(Items(NAMES, r)), lambda p: p.add_common(["ZZ"]), "Already borrowed"),
        (lambda p, r: p.add_agent_variables("a1", Items(NAMES, r)), lambda p: p.add_agents(["zz"]), "Already borrowed"),
        (
            lambda p, r: p.add_agents(Items(NAMES, r)),
            lambda p: p.add_custom_function("function f() { return 1 }"),
            "Already borrowed",
        ),
        (
            lambda p, r: p.add_curve_stable_protocol("c", Items(NAMES, r)),
            lambda p: p.add_uniswap_v2_protocol("u", "A", "B"),
            "Already borrowed",
        ),
        (
            lambda p, r: p.add_protocol_yaml("name: X", "c", Items(["[A]"], r)),
            lambda p: p.add_protocol_json("{}", "j", []),
            "Already borrowed",
        ),
        (lambda p, r: p.add_aave_v3_protocol(Items(PAIRS, r)), lambda p: p.add_compound_v2_protocol(PAIRS), "Already borrowed"),
        (lambda p, r: p.add_compound_v2_protocol(Items(PAIRS, r)), lambda p: p.add_aave_v3_protocol(PAIRS), "Already borrowed"),
        # seal only reads, and meets the exclusive hold of the call in progress
        (lambda p, r: p.add_agents(Items(NAMES, r)), lambda p: p.seal(), "Already mutably borrowed"),
    ],
)
def test_reentrant_call_is_refused(parameters, call, inner, message):
    seen = []

    def reenter():
        try:
            inner(parameters)
        except RuntimeError as error:
            seen.append(error)
            raise

    before = str(parameters.seal())
    with pytest.raises(RuntimeError) as caught:
        call(parameters, reenter)
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == message
    assert seen and seen[0] is caught.value
    # the failed call released the builder, and neither call changed it
    assert str(parameters.seal()) == before
    parameters.add_agents(["a1", "zz"])
    parameters.add_agent_variables("a1", ["x"])
    parameters.add_custom_function("function f() { return 1 }")
    parameters.add_compound_v2_protocol(PAIRS)


def test_reentry_from_a_different_builder_is_allowed(parameters):
    other = vorelm.Parameters(START)
    parameters.add_agents(Items(["a1"], on_read=lambda: other.add_agents(["b1"])))
    with pytest.raises(RuntimeError, match="^Agent already exists b1$"):
        other.add_agents(["b1"])


# ---- add_common ----------------------------------------------------------------------------


def test_add_common_fills_both_whitelists(parameters):
    parameters.add_agents(["alice"])
    spot = 'common.market_spot:{"ETH/USDC"}'
    holding = 'alice.all.wallet_holdings:{"ETH"}'
    assert not resolves(parameters, spot)
    assert not resolves(parameters, holding)
    assert parameters.add_common(["USDC"]) is None
    assert not resolves(parameters, spot)
    parameters.add_common(("ETH", "USDC"))
    assert resolves(parameters, spot)
    assert resolves(parameters, holding)


@pytest.mark.parametrize("tokens", [["ETH", "A/B"], ["ETH", ""], ["", "ETH"]])
def test_add_common_invalid_token_adds_nothing(parameters, tokens):
    parameters.add_agents(["alice"])
    parameters.add_common(["USDC"])
    with pytest.raises(RuntimeError) as caught:
        parameters.add_common(tokens)
    assert str(caught.value) == TOKEN_REPORT
    assert not resolves(parameters, 'common.market_spot:{"ETH/USDC"}')
    assert not resolves(parameters, 'alice.all.wallet_holdings:{"ETH"}')


def test_add_common_accepts_empty_and_repeated_tokens(parameters):
    parameters.add_common([])
    parameters.add_common(["ETH", "ETH", "USDC"])
    parameters.add_common(["USDC"])
    assert resolves(parameters, 'common.market_spot:{"ETH/USDC"}')


# ---- add_agents ----------------------------------------------------------------------------


def test_add_agents_keeps_those_before_a_duplicate(parameters):
    with pytest.raises(RuntimeError) as caught:
        parameters.add_agents(["a1", "a2", "a1"])
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == "Agent already exists a1"
    assert parameters.add_agents(["a3"]) is None
    for agent in ("a1", "a2", "a3"):
        assert resolves(parameters, f"{agent}.all.pnl")
        with pytest.raises(RuntimeError, match=f"^Agent already exists {agent}$"):
            parameters.add_agents([agent])
    assert not resolves(parameters, "a4.all.pnl")


@pytest.mark.parametrize("bad", ["1a", "a-b", "a.b", "", "é"])
def test_add_agents_invalid_identifier(parameters, bad):
    with pytest.raises(RuntimeError) as caught:
        parameters.add_agents(["ok", bad, "later"])
    assert str(caught.value) == IDENTIFIER_REPORT
    with pytest.raises(RuntimeError, match="^Agent already exists ok$"):
        parameters.add_agents(["ok"])
    parameters.add_agents(["later"])


# ---- add_agent_variables -------------------------------------------------------------------


def test_agent_variables_grow_and_refuse_repeats(parameters):
    parameters.add_agents(["a1"])
    parameters.add_agent_variables("a1", ["x", "x"])
    assert resolves(parameters, "a1.variables.x")
    assert not resolves(parameters, "a1.variables.y")
    parameters.add_agent_variables("a1", ["y"])
    assert resolves(parameters, "a1.variables.y")
    with pytest.raises(RuntimeError) as caught:
        parameters.add_agent_variables("a1", ["z", "x"])
    assert str(caught.value) == "Agent variable 'x' for agent 'a1' is already registered"
    # the failed call added nothing, z included
    assert not resolves(parameters, "a1.variables.z")
    parameters.add_agent_variables("a1", ["z"])
    assert resolves(parameters, "a1.variables.z")


def test_agent_variables_need_no_declared_agent(parameters):
    parameters.add_agent_variables("b1", [])
    parameters.add_agent_variables("b1", ["x"])
    with pytest.raises(RuntimeError, match="^Agent variable 'x' for agent 'b1' is already registered$"):
        parameters.add_agent_variables("b1", ["x"])
    # referring to them needs the agent
    assert not resolves(parameters, "b1.variables.x")
    parameters.add_agents(["b1"])
    assert resolves(parameters, "b1.variables.x")


@pytest.mark.parametrize(
    "agent, variables, message",
    [
        ("1a", ["x"], caused_by("Invalid agent name", IDENTIFIER_REPORT)),
        # the agent name is checked before the variables
        ("", ["1x"], caused_by("Invalid agent name", IDENTIFIER_REPORT)),
        ("a1", ["ok", "1x", "x-"], caused_by("Variable 1x is not a valid identifier", IDENTIFIER_REPORT)),
        ("a1", [""], caused_by("Variable  is not a valid identifier", IDENTIFIER_REPORT)),
    ],
)
def test_agent_variables_invalid_names(parameters, agent, variables, message):
    with pytest.raises(RuntimeError) as caught:
        parameters.add_agent_variables(agent, variables)
    assert str(caught.value) == message
    # nothing was stored, not even the valid names before the bad one
    parameters.add_agent_variables("a1", ["ok"])


# ---- seal and SealedParameters ------------------------------------------------------------


def test_seal_makes_independent_copies(parameters):
    first = parameters.seal()
    second = parameters.seal()
    assert type(first) is vorelm.SealedParameters
    assert first is not second
    assert str(first) == str(second)
    assert signature_of(first) == signature_of(second)

    parameters.add_agents(["a1"])
    third = parameters.seal()
    # agents are not covered by the signature, but they are sealed
    assert signature_of(third) == signature_of(first)
    assert str(third) != str(first)
    assert str(parameters.seal()) == str(third)
    # an earlier seal does not see later additions
    assert str(first) == str(second)


def test_signature_covers_start_date_and_custom_functions():
    def sealed(start, functions=(), agents=()):
        parameters = vorelm.Parameters(start)
        parameters.add_agents(list(agents))
        for function in functions:
            parameters.add_custom_function(function)
        return signature_of(parameters.seal())

    later = START + datetime.timedelta(microseconds=1)
    f = "function f(x) { return x * 1.5 }"
    g = "function g() { return 2 }"
    assert sealed(START) == sealed(START, agents=["a1", "a2"])
    assert sealed(START) != sealed(later)
    assert sealed(START) != sealed(START, [f])
    assert sealed(START, [f, g]) == sealed(START, [g, f])
    assert sealed(START, [f]) == sealed(START, [f.replace("1.5", "1.50")])
    assert sealed(START, [f]) != sealed(START, [f.replace("1.5", "1.6")])


def test_custom_function_is_registered_once(parameters):
    parameters.add_custom_function("function double(x) { return x * 2 }")
    with pytest.raises(RuntimeError) as caught:
        parameters.add_custom_function("function double(x) { return x * 3 }")
    assert str(caught.value) == "Function 'double' already registered"
    assert resolves(parameters, "double(2)")
    with pytest.raises(RuntimeError) as caught:
        parameters.add_custom_function("function h(x) { return x } extra")
    assert str(caught.value) == "error at 1:28: expected EOF"


def test_sealed_parameters_str():
    empty = vorelm.SealedParameters()
    assert str(empty) == "SealedParameters { None }"
    assert repr(empty) == "<vorelm.SealedParameters uninitialised>"
    sealed = vorelm.Parameters(START).seal()
    text = str(sealed)
    assert text.startswith("SealedParameters { internal: ")
    assert text.endswith(" }")
    assert signature_of(sealed) < 2**64


# ---- protocols ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p, n: p.add_uniswap_v2_protocol(n, "ETH", "USDC"), "Cannot add UniswapV2 protocol with reserved word '{}'"),
        (lambda p, n: p.add_uniswap_v3_protocol(n, "ETH", "USDC"), "Cannot add UniswapV3 protocol with reserved word '{}'"),
        (lambda p, n: p.add_curve_stable_protocol(n, ["USDC", "DAI"]), "Cannot add CurveStable protocol with reserved word '{}'"),
        (lambda p, n: p.add_curve_crypto_protocol(n, ["USDC", "DAI"]), "Cannot add CurveCrypto protocol with reserved word '{}'"),
        (lambda p, n: p.add_protocol_json(POOL_DESCRIPTION, n, ['["USDC"]']), "Cannot add Pool protocol with reserved word '{}'"),
        (lambda p, n: p.add_protocol_yaml("name: Y", n, []), "Cannot add Y protocol with reserved word '{}'"),
    ],
)
@pytest.mark.parametrize("name", ["all", "variables", "common"])
def test_each_protocol_method_reaches_its_own_description(parameters, call, message, name):
    before = str(parameters.seal())
    with pytest.raises(RuntimeError) as caught:
        call(parameters, name)
    assert str(caught.value) == message.format(name)
    assert str(parameters.seal()) == before
    assert call(parameters, "p1") is None
    with pytest.raises(RuntimeError, match="^Protocol already exists p1$"):
        call(parameters, "p1")


@pytest.mark.parametrize(
    "add, name, protocol",
    [
        (vorelm.Parameters.add_aave_v3_protocol, "aave_v3", "AAVEV3"),
        (vorelm.Parameters.add_compound_v2_protocol, "compound_v2", "CompoundV2"),
    ],
)
def test_lending_protocols_take_the_first_item_of_each_pair(parameters, add, name, protocol):
    assert add(parameters, (("USDC", None), ("WETH", "any text"))) is None
    assert resolves(parameters, f'{name}.total_cash:{{"USDC"}}')
    assert resolves(parameters, f'{name}.total_cash:{{"WETH"}}')
    assert not resolves(parameters, f'{name}.total_cash:{{"any text"}}')
    with pytest.raises(RuntimeError) as caught:
        add(parameters, Items([("DAI", None)]))
    assert str(caught.value) == f"Protocol already exists {name}"


@pytest.mark.parametrize(
    "add",
    [
        lambda p, address: p.add_uniswap_v2_protocol("pool", "ETH", "USDC", address),
        lambda p, address: p.add_uniswap_v3_protocol("pool", token0="ETH", token1="USDC", address=address),
        lambda p, address: p.add_curve_stable_protocol("pool", ("ETH", "USDC"), address=address),
        lambda p, address: p.add_curve_crypto_protocol("pool", ["ETH", "USDC"], address),
    ],
)
def test_address_plays_no_part(add):
    sealed = []
    for address in (None, "0x" + "ab" * 20, "not an address"):
        parameters = vorelm.Parameters(START)
        add(parameters, address)
        sealed.append(str(parameters.seal()))
        with pytest.raises(RuntimeError, match="^Protocol already exists pool$"):
            add(parameters, None)
    assert sealed[0] == sealed[1] == sealed[2]


def test_described_protocols_read_their_parameter_texts(parameters):
    parameters.add_protocol_json(POOL_DESCRIPTION, "j", ['["USDC", "ETH"]'])
    parameters.add_protocol_yaml(POOL_DESCRIPTION, "y", ["[USDC, DAI]"])
    assert resolves(parameters, 'j.price:{"ETH"}')
    assert resolves(parameters, 'y.price:{token="DAI"}')
    assert not resolves(parameters, 'j.price:{"DAI"}')


@pytest.mark.parametrize(
    "add, texts, message",
    [
        # a JSON string needs its quotes
        (vorelm.Parameters.add_protocol_json, ["USDC"], "Failed to parse metric name config parameter at index 0 for protocol x"),
        (
            vorelm.Parameters.add_protocol_json,
            ['["USDC"]', "[1,"],
            "Failed to parse metric name config parameter at index 1 for protocol x",
        ),
        (
            vorelm.Parameters.add_protocol_yaml,
            ["[USDC]", "[USDC, DAI"],
            "Failed to parse metric name config parameter at index 1 for protocol x",
        ),
    ],
)
def test_parameter_texts_are_read_before_the_description(parameters, add, texts, message):
    with pytest.raises(RuntimeError) as caught:
        add(parameters, "not a description: [", "x", texts)
    assert str(caught.value).startswith(message + "\n\nCaused by:\n    ")


@pytest.mark.parametrize("add", [vorelm.Parameters.add_protocol_json, vorelm.Parameters.add_protocol_yaml])
def test_invalid_description(parameters, add):
    with pytest.raises(RuntimeError) as caught:
        add(parameters, "{}", "x", [])
    assert str(caught.value).startswith("Failed to parse metric name config for protocol x\n\nCaused by:\n    ")
