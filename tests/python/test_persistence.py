import copy
import datetime
import json
import pickle
import random
import re

import msgpack
import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
DAY = 86400
NOW = START + datetime.timedelta(days=10)
ADDRESS = "0x" + "ab" * 20
SIGNATURE_MISMATCH = "Invalid parameter signature; parameters could be corrupted"
EMPTY_STATE = "IO error while reading marker: failed to fill whole buffer"


FUNCTIONS = (
    "function double(x) { return x * 2 }",
    'function weighted(w) { y = alice.all.wallet_holdings:{"USDC"} * w;\n'
    '  if y > 10 { return y + alice.variables.risk } else { return pool.dex_spot } }',
)


def make_parameters(start=START, functions=FUNCTIONS):
    parameters = vorelm.Parameters(start)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice", "bob"])
    parameters.add_agent_variables("alice", ["risk"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_curve_stable_protocol(ADDRESS, ["USDC", "DAI"])
    for function in functions:
        parameters.add_custom_function(function)
    return parameters


@pytest.fixture(scope="module")
def sealed():
    return make_parameters().seal()


def signature_of(sealed):
    return int(re.search(r"signature: ([0-9A-F]+) \}$", str(sealed)).group(1), 16)


def series(*pairs):
    t = np.array([T0 + d * DAY for d, _ in pairs], dtype=np.uint32)
    v = np.array([value for _, value in pairs], dtype=np.int64)
    return (t, v, 0)


DATA = {
    "alice.all.pnl": series((0, 10), (5, 20), (8, 30), (10, 40)),
    "alice.variables.risk": 4,
    "alice.all.wallet_holdings:{token=\"USDC\"}": 7,
    "common.market_spot:{pair=\"ETH/USDC\"}": 2000,
    "pool.dex_spot": series((0, 3), (9, 5)),
}

COMPILED = [
    (vorelm.Expression, "1"),
    (vorelm.Expression, "double(alice.variables.risk) + 1.50"),
    (vorelm.Expression, "alice.all.wallet_holdings:{\"USDC\"} * common.market_spot:{pair=\"ETH/USDC\"}"),
    (vorelm.Expression, "mean of pool.dex_spot between t=t-days(9) and t"),
    (vorelm.Expression, "max of alice.all.pnl between t=t-hours(120) and last_update"),
    (vorelm.Expression, "1/0"),
    (vorelm.Condition, "alice.all.pnl < 0 OR NOT pool.dex_spot >= 1000"),
    (vorelm.Condition, "double(2) = 4 AND true"),
    (vorelm.Condition, "weighted(2) > 14"),
]


def evaluate(obj, sealed):
    return obj.eval(sealed, DATA, NOW - datetime.timedelta(days=2), NOW)


# ---- pickling --------------------------------------------------------------------------------------


def test_sealed_parameters_survive_pickle_and_copies(sealed):
    for restored in (pickle.loads(pickle.dumps(sealed)), copy.copy(sealed), copy.deepcopy(sealed)):
        assert type(restored) is vorelm.SealedParameters
        assert restored is not sealed
        assert signature_of(restored) == signature_of(sealed)
        assert json.loads(restored.to_json()) == json.loads(sealed.to_json())
        assert restored.__getstate__() == sealed.__getstate__()


@pytest.mark.parametrize("cls, text", COMPILED)
def test_compiled_objects_survive_pickle_with_equal_results(sealed, cls, text):
    original = cls(text, sealed)
    for restored in (pickle.loads(pickle.dumps(original)), copy.deepcopy(original)):
        assert type(restored) is cls
        assert str(restored) == str(original)
        assert evaluate(restored, sealed) == evaluate(original, sealed)
        assert restored.expected_data(sealed) == original.expected_data(sealed)
    # Also against parameters that went through pickling themselves.
    assert evaluate(pickle.loads(pickle.dumps(original)), pickle.loads(pickle.dumps(sealed))) == evaluate(
        original, sealed
    )


@pytest.mark.parametrize("cls", [vorelm.SealedParameters, vorelm.Expression, vorelm.Condition])
def test_uninitialised_state_is_nil(cls):
    empty = cls()
    assert empty.__getstate__() == b"\xc0"
    restored = pickle.loads(pickle.dumps(empty))
    assert str(restored) == str(empty)


def test_setstate_to_nil_uninitialises(sealed):
    copy_ = copy.copy(sealed)
    copy_.__setstate__(b"\xc0")
    assert str(copy_) == "SealedParameters { None }"
    expression = vorelm.Expression("1", sealed)
    expression.__setstate__(b"\xc0")
    assert str(expression) == "Expression { None }"


@pytest.mark.parametrize("make", [lambda s: copy.copy(s), lambda s: vorelm.Expression("2 * 3", s),
                                  lambda s: vorelm.Condition("1 < 2", s)])
@pytest.mark.parametrize(
    "state, error, message",
    [
        ("abc", TypeError, "'str' object cannot be converted to 'bytes'"),
        (bytearray(b"\xc0"), TypeError, "'bytearray' object cannot be converted to 'bytes'"),
        (b"", ValueError, EMPTY_STATE),
        (b"\x82\xa4tr", ValueError, "IO error while reading data: failed to fill whole buffer"),
        (b"\xc1", ValueError, "wrong msgpack marker Reserved"),
    ],
)
def test_failed_setstate_keeps_the_object(sealed, make, state, error, message):
    obj = make(sealed)
    before = obj.__getstate__()
    with pytest.raises(error) as caught:
        obj.__setstate__(state)
    assert str(caught.value) == message
    assert obj.__getstate__() == before


def test_state_is_plain_msgpack(sealed):
    expression = vorelm.Expression("1", sealed)
    state = expression.__getstate__()
    assert msgpack.unpackb(state) == {"tree": {"Literal": "1"}, "parameter_signature": signature_of(sealed)}
    assert state.startswith(b"\x82\xa4tree\x81\xa7Literal\xa11\xb3parameter_signature")

    decoded = msgpack.unpackb(sealed.__getstate__())
    assert list(decoded) == ["internal", "signature"]
    assert decoded["signature"] == signature_of(sealed)
    parameters = decoded["internal"]
    assert list(parameters) == ["start_date", "custom_functions", "registry"]
    assert parameters["start_date"] == "2024-01-01T00:00:00Z"
    assert parameters["custom_functions"]["double"]["args"] == ["x"]
    assert list(parameters["custom_functions"]["weighted"]) == ["name", "args", "statements"]
    registry = parameters["registry"]
    assert registry["base_parser"] == {"GlobalFieldParser": {}}
    assert registry["agents"] == ["alice", "bob"]
    assert set(registry["parsers"]) == {"all", "variables", "common", "pool", ADDRESS}
    assert registry["parsers"]["common"] == {
        "agent": {"EmptyFieldParser": []},
        "protocol": {"CommonFieldParser": {"whitelist": ["ETH", "USDC"]}},
    }


def test_state_reads_records_as_arrays_and_unions_by_index(sealed):
    original = vorelm.Expression("double(alice.variables.risk) + 1.50", sealed)
    decoded = msgpack.unpackb(original.__getstate__())
    add = decoded["tree"]["Add"]
    as_arrays = msgpack.packb([{2: add}, decoded["parameter_signature"], decoded["field_fingerprint"]]) + b"trailing"
    restored = vorelm.Expression()
    restored.__setstate__(as_arrays)
    assert restored.__getstate__() == original.__getstate__()


@pytest.mark.parametrize(
    "state, message",
    [
        ({"tree": {"Bogus": "1"}, "parameter_signature": 1}, "unknown variant `Bogus`"),
        ({"tree": {"Literal": "1"}}, "missing field `parameter_signature`"),
        ({"tree": {"Literal": "abc"}, "parameter_signature": 1}, 'invalid value: string "abc", expected a decimal'),
        ({"tree": "Literal", "parameter_signature": 1}, "invalid type: unit variant, expected variant Literal"),
        ({"tree": {"Add": [{"Literal": "1"}]}, "parameter_signature": 1}, "invalid length 1, expected a tuple Add"),
        ({"tree": {"Literal": "1"}, "parameter_signature": -1}, "numeric cast found out of range"),
        ({"tree": {"Literal": "1", "Add": []}, "parameter_signature": 1}, "array had incorrect length, expected 2"),
        ([{"Literal": "1"}], "invalid length 1, expected struct CompiledExpression with 2 elements"),
    ],
)
def test_bad_states_are_value_errors(state, message):
    expression = vorelm.Expression()
    with pytest.raises(ValueError) as caught:
        expression.__setstate__(msgpack.packb(state))
    assert message in str(caught.value)
    assert expression.__getstate__() == b"\xc0"


def not_chain(nots):
    return b"\x82\xa4tree" + b"\x81\xa3Not" * nots + b"\x81\xa7Literal\xc3" + b"\xb3parameter_signature\x01"


def test_state_nesting_limit(sealed):
    condition = vorelm.Condition()
    condition.__setstate__(not_chain(1021))  # 1023 levels with the record and the literal
    assert condition.__getstate__() == not_chain(1021)
    assert str(condition).startswith("Condition { tree: ")
    with pytest.raises(ValueError) as caught:
        condition.__setstate__(not_chain(1022))
    assert str(caught.value) == "depth limit exceeded"
    assert condition.__getstate__() == not_chain(1021)


def test_stored_fields_must_fit_the_registry(sealed):
    decoded = msgpack.unpackb(sealed.__getstate__())
    function = decoded["internal"]["custom_functions"]["double"]
    decoded["internal"]["custom_functions"]["spot"] = {
        "name": "spot",
        "args": [],
        "statements": [
            {
                "Return": {
                    "Identifier": {
                        "Field": {
                            "ProtocolField": {
                                "field": {"CommonField": {"MarketSpot": {"pair": {"base": [0, None],
                                                                                  "quote": [9, None]}}}},
                                "protocol": "common",
                            }
                        }
                    }
                }
            }
        ],
    }
    assert function["name"] == "double"
    restored = vorelm.SealedParameters()
    with pytest.raises(ValueError) as caught:
        restored.__setstate__(msgpack.packb(decoded))
    assert "token position 9 outside a whitelist of 2 tokens" in str(caught.value)


@pytest.mark.parametrize(
    "tamper, message",
    [
        (lambda f: f["ConfigField"].update(index=99), "metric index 99 outside a list of "),
        (lambda f: f["ConfigField"].update(options=["None"]), "1 option values for 0 parameters of `dex_spot`"),
        (lambda f: f.update({"AgentVariable": "risk"}) or f.pop("ConfigField"),
         "a field of kind `AgentVariable` cannot come from a parser of kind `ConfigFieldParser`"),
    ],
)
def test_restored_fields_that_do_not_fit_are_errors_on_use(sealed, tamper, message):
    expression = vorelm.Expression("pool.dex_spot", sealed)
    state = msgpack.unpackb(expression.__getstate__())
    tamper(state["tree"]["Identifier"]["Field"]["ProtocolField"]["field"])
    expression.__setstate__(msgpack.packb(state))  # no check on restore
    for use in (lambda: expression.eval(sealed, {"pool.dex_spot": 1}, None, NOW),
                lambda: expression.expected_data(sealed)):
        with pytest.raises(RuntimeError) as caught:
            use()
        assert message in str(caught.value)


def unresolved(tree):
    tree["Identifier"] = {"Unchecked": {"name": "pool.dex_spot", "options": [], "position": 0}}


def series_of(tree):
    return tree["Aggregation"][1]


# Trees the library never writes: stored trees are resolved, and a series is a field.
@pytest.mark.parametrize(
    "text, tamper, message",
    [
        ("pool.dex_spot", lambda tree: unresolved(tree), "a stored tree holds an unresolved identifier"),
        ("mean of pool.dex_spot between t=0 and t",
         lambda tree: series_of(tree).update({"Identifier": {"Local": "x"}}),
         "an aggregation in a stored tree reads a local variable"),
        ("mean of pool.dex_spot between t=0 and t", lambda tree: unresolved(series_of(tree)),
         "a stored tree holds an unresolved identifier"),
        ("pool.dex_spot", lambda tree: tree["Identifier"]["Field"]["ProtocolField"].update(field="ConfigField"),
         "invalid type: string \"ConfigField\", expected externally tagged dyn Field"),
        ("pool.dex_spot", lambda tree: tree["Identifier"]["Field"]["ProtocolField"].update(field={}),
         "invalid length 0, expected externally tagged dyn Field"),
    ],
)
def test_crafted_trees_are_refused_where_read(sealed, text, tamper, message):
    state = msgpack.unpackb(vorelm.Expression(text, sealed).__getstate__())
    tamper(state["tree"])
    restored = vorelm.Expression()
    with pytest.raises(ValueError) as caught:
        restored.__setstate__(msgpack.packb(state))
    assert message in str(caught.value)
    assert str(restored) == "Expression { None }"


def first_function_body(internal):
    return internal["custom_functions"]["double"]["statements"][0]["Return"]


@pytest.mark.parametrize(
    "tamper, message",
    [
        (lambda internal: first_function_body(internal)["Mul"][0].update(
            {"Identifier": {"Unchecked": {"name": "x", "options": [], "position": 0}}}),
         "a stored tree holds an unresolved identifier"),
        (lambda internal: internal["registry"].update(base_parser="GlobalFieldParser"),
         "expected externally tagged dyn FieldParser"),
    ],
)
def test_crafted_parameters_are_refused_where_read(sealed, tamper, message):
    state = msgpack.unpackb(sealed.__getstate__())
    tamper(state["internal"])
    with pytest.raises(ValueError) as caught:
        vorelm.SealedParameters().__setstate__(msgpack.packb(state))
    assert message in str(caught.value)
    document = json.loads(sealed.to_json())
    tamper(document["internal"]["internal"])
    with pytest.raises(RuntimeError) as caught:
        vorelm.SealedParameters.from_json(json.dumps(document))
    assert message in str(caught.value)


@pytest.mark.parametrize("cls, text", [(vorelm.SealedParameters, None)] + COMPILED)
def test_damaged_states_fail_cleanly(sealed, cls, text):
    original = sealed if text is None else cls(text, sealed)
    state = original.__getstate__()
    rng = random.Random(str(text))
    for _ in range(400):
        damaged = bytearray(state)
        for _ in range(rng.randint(1, 3)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        restored = cls()
        try:
            restored.__setstate__(bytes(damaged[: rng.randint(len(damaged) // 2, len(damaged))]))
        except ValueError:
            continue
        if text is None:
            try:
                restored.to_json()
            except ValueError:  # restored nesting too deep for the JSON form
                pass
            continue
        for use in (lambda: restored.expected_data(sealed), lambda: restored.eval(sealed, DATA, None, NOW)):
            try:
                use()
            except (RuntimeError, vorelm.MissingDataError, vorelm.InvalidDatatypeError):
                pass


def test_damaged_json_fails_cleanly(sealed):
    # Each damaged document is either refused with a message or read into parameters
    # whose own JSON form reads back to the same document.
    text = sealed.to_json()
    rng = random.Random(1)
    refused = 0
    for _ in range(400):
        damaged = list(text)
        for _ in range(rng.randint(1, 3)):
            damaged[rng.randrange(len(damaged))] = rng.choice('{}[]",:0a-x ')
        try:
            restored = vorelm.SealedParameters.from_json("".join(damaged))
        except RuntimeError as error:
            assert str(error), "".join(damaged)
            refused += 1
            continue
        again = restored.to_json()
        assert json.loads(vorelm.SealedParameters.from_json(again).to_json()) == json.loads(again)
    assert refused > 300


# ---- JSON form ---------------------------------------------------------------------------------------


def test_uninitialised_json():
    assert vorelm.SealedParameters().to_json() == '{"internal":null}'
    assert str(vorelm.SealedParameters.from_json('{"internal":null}')) == "SealedParameters { None }"
    assert str(vorelm.SealedParameters.from_json("{}")) == "SealedParameters { None }"


def test_json_round_trip_and_layout(sealed):
    text = sealed.to_json()
    assert "\n" not in text and ": " not in text
    document = json.loads(text)
    assert list(document["internal"]) == ["internal", "signature"]
    assert document["internal"]["signature"] == signature_of(sealed)
    registry = document["internal"]["internal"]["registry"]
    assert registry["parsers"]["all"]["protocol"] == {"EmptyFieldParser": None}
    assert ADDRESS in registry["parsers"]
    restored = vorelm.SealedParameters.from_json(text)
    assert signature_of(restored) == signature_of(sealed)
    assert json.loads(restored.to_json()) == document


@pytest.mark.parametrize(
    "start, text",
    [
        (START, "2024-01-01T00:00:00Z"),
        (START + datetime.timedelta(milliseconds=250), "2024-01-01T00:00:00.250Z"),
        (START + datetime.timedelta(microseconds=1), "2024-01-01T00:00:00.000001Z"),
        (datetime.datetime(1, 1, 1, tzinfo=UTC), "0001-01-01T00:00:00Z"),
    ],
)
def test_json_start_date_text(start, text):
    sealed = vorelm.Parameters(start).seal()
    assert json.loads(sealed.to_json())["internal"]["internal"]["start_date"] == text
    assert vorelm.SealedParameters.from_json(sealed.to_json()).to_json() == sealed.to_json()


def replace_start(sealed, start_text):
    document = json.loads(sealed.to_json())
    document["internal"]["internal"]["start_date"] = start_text
    return json.dumps(document)


@pytest.mark.parametrize(
    "given, written",
    [
        ("2024-01-01T01:00:00+01:00", "2024-01-01T00:00:00Z"),
        ("2023-12-31T19:30:00.5-04:30", "2024-01-01T00:00:00.500Z"),
        ("2024-01-01t00:00:00z", "2024-01-01T00:00:00Z"),
        # leap seconds, as the writer writes them, and at the end of a minute in another zone
        ("2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.500Z"),
        ("2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"),
        ("2017-01-01T00:59:60.25+01:00", "2016-12-31T23:59:60.250Z"),
    ],
)
def test_json_start_date_offsets(sealed, given, written):
    restored = vorelm.SealedParameters.from_json(replace_start(sealed, given))
    assert json.loads(restored.to_json())["internal"]["internal"]["start_date"] == written
    again = pickle.loads(pickle.dumps(restored))
    assert again.to_json() == restored.to_json()


def reorder(value):
    """The same document with the members of every object in reverse order."""
    if isinstance(value, dict):
        items = [(k, reorder(v)) for k, v in reversed(list(value.items()))]
        return dict(items)
    if isinstance(value, list):
        return [reorder(v) for v in value]
    return value


def test_json_reader_accepts_layout_variants(sealed):
    text = sealed.to_json()
    document = json.loads(text)
    variants = [
        "\n\t " + json.dumps(document, indent=2) + " \r\n",
        json.dumps(reorder(document)),
    ]
    with_extras = json.loads(text)
    with_extras["note"] = [1, 2]
    with_extras["internal"]["comment"] = {"a": None}
    with_extras["internal"]["internal"]["registry"]["extra"] = "x"
    variants.append(json.dumps(with_extras))
    as_arrays = json.loads(text)
    inner = as_arrays["internal"]
    params = inner["internal"]
    registry = params["registry"]
    as_arrays["internal"] = [
        [params["start_date"], params["custom_functions"], [registry["base_parser"], registry["agents"],
                                                            registry["parsers"]]],
        inner["signature"],
    ]
    variants.append(json.dumps(as_arrays))
    for variant in variants:
        restored = vorelm.SealedParameters.from_json(variant)
        assert json.loads(restored.to_json()) == document


@pytest.mark.parametrize(
    "text, message",
    [
        ('{"internal":null}x', "trailing characters at line 1 column 18"),
        ('{"internal":null', "EOF while parsing an object at line 1 column 16"),
        ('{"internal":' + "[" * 127 + "]" * 127 + "}", "recursion limit exceeded at line 1 column 139"),
        ('{"internal":null,"internal":null}', "duplicate field `internal` at line 1 column 27"),
        ('{"internal":5}', "invalid type: integer `5`, expected struct SealedParameters at line 1 column 13"),
    ],
)
def test_json_reader_errors(text, message):
    with pytest.raises(RuntimeError) as caught:
        vorelm.SealedParameters.from_json(text)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "start_text, message",
    [
        ("2024-02-30T00:00:00Z", "no possible date and time matching input"),
        ("2024-01-01T25:00:00Z", "input is out of range"),
        ("2016-12-31T23:59:61Z", "input is out of range"),
        ("2024-01-01", "premature end of input"),
        ("2024-01-01T00:00:00Zjunk", "trailing input"),
        ("2024/01/01T00:00:00Z", "input contains invalid characters"),
    ],
)
def test_json_start_date_errors(sealed, start_text, message):
    with pytest.raises(RuntimeError) as caught:
        vorelm.SealedParameters.from_json(replace_start(sealed, start_text))
    assert str(caught.value).startswith(message + " at line 1 column ")


def test_from_json_argument_must_be_text():
    with pytest.raises(TypeError) as caught:
        vorelm.SealedParameters.from_json(b'{"internal":null}')
    assert str(caught.value) == "argument 'data': 'bytes' object cannot be converted to 'str'"


def test_changed_signature_is_kept_and_refused_by_expressions(sealed):
    document = json.loads(sealed.to_json())
    document["internal"]["signature"] = signature_of(sealed) ^ 1
    changed = vorelm.SealedParameters.from_json(json.dumps(document))
    assert signature_of(changed) == signature_of(sealed) ^ 1
    expression = vorelm.Expression("1 + 1", sealed)
    with pytest.raises(RuntimeError) as caught:
        expression.eval(changed, {}, None, NOW)
    assert str(caught.value) == SIGNATURE_MISMATCH


def test_to_json_refuses_a_document_too_deep_to_read_back():
    # Each binary operator adds an object and an array; 70 of them pass 127 levels.
    deep = make_parameters(functions=["function deep(x) { return x" + " + 1" * 70 + " }"]).seal()
    with pytest.raises(ValueError) as caught:
        deep.to_json()
    assert "more than the 127 levels" in str(caught.value)
    # The binary state has room for it, and the result survives.
    restored = pickle.loads(pickle.dumps(deep))
    expression = vorelm.Expression("deep(1)", restored)
    assert str(expression.eval(restored, {}, None, NOW)) == "71"
    shallow = make_parameters(functions=["function f(x) { return x" + " + 1" * 50 + " }"]).seal()
    assert signature_of(vorelm.SealedParameters.from_json(shallow.to_json())) == signature_of(shallow)


# ---- compiled fields against a registry that gives them other meanings -------------------------------

REGISTRY_MISMATCH = (
    "Invalid parameter registry; the compiled fields name other data in these parameters (their agents, "
    "protocols, tokens or metrics differ from the ones it was compiled with)"
)


def vault_description(*symbols):
    metrics = ", ".join(f'{{"symbol": "{symbol}"}}' for symbol in symbols)
    return f'{{"name": "Vault", "components": [], "protocol_metrics": [{metrics}]}}'


def registry_parameters(common=("ETH", "USDC"), pool=("ETH", "USDC"), vault=("share_price", "apy"), extra=False):
    parameters = vorelm.Parameters(START)
    parameters.add_common(list(common))
    parameters.add_agents(["alice", "bob"] if extra else ["alice"])
    parameters.add_uniswap_v2_protocol("pool", *pool)
    parameters.add_protocol_json(vault_description(*vault), "vault", [])
    if extra:
        parameters.add_uniswap_v3_protocol("other", "DAI", "ETH")
    return parameters.seal()


REGISTRY_DATA = {
    'alice.all.wallet_holdings:{token="ETH"}': 2,
    'alice.all.wallet_holdings:{token="USDC"}': 5000,
    'pool.total_holdings:{token="ETH"}': 10,
    'pool.total_holdings:{token="USDC"}': 30000,
    "vault.share_price": 777,
    "vault.apy": 3,
}

# (text, the parameters that give its fields other keys, its result against the originals)
MOVED_FIELDS = [
    (vorelm.Expression, 'alice.all.wallet_holdings:{"ETH"}', dict(common=("USDC", "ETH")), 2),
    (vorelm.Expression, 'pool.total_holdings:{"USDC"}', dict(pool=("USDC", "ETH")), 30000),
    (vorelm.Expression, "vault.apy", dict(vault=("fee", "share_price", "apy")), 3),
    (vorelm.Condition, "vault.apy = 3", dict(vault=("apy", "share_price")), True),
]


def through_pickle(obj):
    return pickle.loads(pickle.dumps(obj))


def through_json(sealed):
    return vorelm.SealedParameters.from_json(sealed.to_json())


@pytest.mark.parametrize("cls, text, moved, result", MOVED_FIELDS)
def test_fields_refuse_a_registry_that_moved_them(cls, text, moved, result):
    original = registry_parameters()
    compiled = cls(text, original)
    others = registry_parameters(**moved)
    for obj in (compiled, through_pickle(compiled)):
        for parameters in (others, through_pickle(others), through_json(others)):
            for call in (
                lambda: obj.eval(parameters, REGISTRY_DATA, None, NOW),
                lambda: obj.expected_data(parameters),
                lambda: obj.expected_time_range(parameters),
            ):
                with pytest.raises(RuntimeError) as caught:
                    call()
                assert str(caught.value) == REGISTRY_MISMATCH
        # The same registry, however it travelled, and one that only adds to it, still serve.
        for parameters in (original, through_pickle(original), through_json(original), registry_parameters(extra=True)):
            assert obj.eval(parameters, REGISTRY_DATA, None, NOW) == result


def test_field_fingerprint_is_an_added_key():
    sealed = registry_parameters()
    compiled = vorelm.Expression("vault.apy * 2", sealed)
    state = msgpack.unpackb(compiled.__getstate__())
    assert list(state) == ["tree", "parameter_signature", "field_fingerprint"]
    # A state written before the fingerprint existed still loads and evaluates.
    del state["field_fingerprint"]
    older = vorelm.Expression()
    older.__setstate__(msgpack.packb(state))
    assert older.eval(sealed, REGISTRY_DATA, None, NOW) == 6
    # A tree without registry fields is stored exactly as before.
    assert list(msgpack.unpackb(vorelm.Expression("last_update + 1", sealed).__getstate__())) == ["tree", "parameter_signature"]
