"""Oversized and overdeep inputs: each one works or fails with a clear exception, never
with a crash, a hang or an attempt to allocate what the input only claims to hold."""

import datetime
import decimal
import pickle
import struct

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
NESTING = "nesting exceeds the limit of 200 levels"


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    return parameters.seal()


def evaluate(compiled, sealed, data=None, now=START):
    return compiled.eval(sealed, data or {}, None, now)


# ---- the grammar -------------------------------------------------------------------------------

N = 10**5
SIZE = 10 * 2**20


@pytest.mark.parametrize(
    "cls, text",
    [
        (vorelm.Expression, "(" * N + "1" + ")" * N),
        (vorelm.Condition, "(" * N + "1 < 2" + ")" * N),
        (vorelm.Condition, "(" * N + "true" + ")" * N),
        (vorelm.Condition, "NOT " * N + "true"),
        (vorelm.Condition, "NOT(" * N + "true" + ")" * N),
        (vorelm.Expression, "abs(" * N + "1" + ")" * N),
        (vorelm.Expression, "2 ** " * N + "1"),
        (vorelm.Expression, "1 + " * (SIZE // 4) + "1"),  # a 10 MB left-leaning chain
        (vorelm.Condition, "true AND " * (SIZE // 9) + "true"),
    ],
    ids=["parentheses", "condition-parentheses", "bool-parentheses", "not-chain", "not-calls", "calls",
         "power-chain", "sum-chain", "and-chain"],
)
def test_deep_texts_stop_at_the_nesting_limit(sealed, cls, text):
    with pytest.raises(RuntimeError) as caught:
        cls(text, sealed)
    assert str(caught.value).startswith("error at 1:")
    assert NESTING in str(caught.value)


def test_nesting_just_inside_the_limit_compiles_evaluates_and_pickles(sealed):
    expression = vorelm.Expression("(" * 150 + "1 + 2" + ")" * 150, sealed)
    restored = pickle.loads(pickle.dumps(expression))
    assert str(evaluate(restored, sealed)) == "3"
    condition = vorelm.Condition("NOT " * 150 + "true", sealed)
    assert evaluate(pickle.loads(pickle.dumps(condition)), sealed) is True


@pytest.mark.parametrize(
    "text, result, error",
    [
        ("1" + " " * SIZE + "+ 2", "3", None),
        # More fractional digits than the decimal holds: rounded away.
        ("0." + "0" * (SIZE - 3) + "1", "0", None),
        ("1" + "0" * SIZE, None, "while parsing float number"),
        ("x" * SIZE, None, "Error parsing field: Unknown field xxx"),
    ],
    ids=["whitespace", "long-fraction", "long-integer", "long-identifier"],
)
def test_ten_megabyte_texts(sealed, text, result, error):
    if error is None:
        assert evaluate(vorelm.Expression(text, sealed), sealed) == decimal.Decimal(result)
    else:
        with pytest.raises(RuntimeError) as caught:
            vorelm.Expression(text, sealed)
        assert str(caught.value).startswith(error)


# ---- stored forms ------------------------------------------------------------------------------

HUGE = 2**32 - 1  # the largest length a 32-bit MessagePack header can announce
CONTENT = b"0123456789"


@pytest.mark.parametrize(
    "marker",
    [b"\xdb", b"\xc6", b"\xdd", b"\xdf", b"\xc9\x05"],  # str32, bin32, array32, map32, ext32 with type 5
    ids=["str32", "bin32", "array32", "map32", "ext32"],
)
@pytest.mark.parametrize(
    "make",
    [lambda: vorelm.Expression(), lambda: vorelm.Condition(), lambda: vorelm.SealedParameters()],
    ids=["expression", "condition", "sealed"],
)
@pytest.mark.parametrize("inside", [False, True], ids=["top", "inside-tree"])
def test_state_announcing_four_gigabytes(make, marker, inside):
    header = marker[:1] + struct.pack(">I", HUGE) + marker[1:]
    state = header + CONTENT
    if inside:
        state = b"\x82\xa4tree\x81\xa7Literal" + state
    obj = make()
    with pytest.raises(ValueError) as caught:
        obj.__setstate__(state)
    assert str(caught.value)
    assert obj.__getstate__() == b"\xc0"


@pytest.mark.parametrize(
    "text",
    [
        "[" * N + "]" * N,
        '{"a":' * N + "1" + "}" * N,
        '{"internal": ' + "[" * N + "]" * N + "}",
    ],
    ids=["arrays", "objects", "inside-parameters"],
)
def test_json_document_nested_too_deep(text):
    with pytest.raises(RuntimeError) as caught:
        vorelm.SealedParameters.from_json(text)
    assert "recursion limit exceeded" in str(caught.value)


def test_json_document_of_ten_megabytes():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["a%d" % i for i in range(20000)])
    sealed = parameters.seal()
    text = sealed.to_json()
    padded = text[:-1] + " " * (SIZE - len(text)) + text[-1:]
    assert str(vorelm.SealedParameters.from_json(padded)) == str(sealed)


# ---- caller arrays -----------------------------------------------------------------------------


def test_series_of_ten_million_points():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    sealed = parameters.seal()
    n = 10**7
    times = np.arange(T0, T0 + n, dtype=np.uint32)
    values = np.arange(n, dtype=np.int64) % 1000
    now = START + datetime.timedelta(seconds=n)
    data = {"alice.all.pnl": (times, values, 2)}
    for metric, expected in [("mean", values.mean() / 100), ("max", 9.99), ("last_value", values[-1] / 100)]:
        expression = vorelm.Expression(f"{metric} of alice.all.pnl between t=t-weeks(20) and t", sealed)
        result = evaluate(expression, sealed, data, now)
        assert float(result) == pytest.approx(expected, rel=1e-9), metric
    with pytest.raises(vorelm.MismatchDataSizeError):
        evaluate(vorelm.Expression("mean of alice.all.pnl between t=t-weeks(20) and t", sealed), sealed,
                 {"alice.all.pnl": (times, values[:-1], 2)}, now)


# ---- memory ------------------------------------------------------------------------------------

ALIAS_BOMB = """
import datetime, resource, vorelm

def vm_size():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))

# 120 kB of text whose aliases would copy a 100 kB text 20,000 times: 2 GB.
text = "name: X\\ns: &s " + "x" * 100_000 + "\\nl: [" + "*s, " * 5_000 + "]\\n"
limit = vm_size() + 256 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
parameters = vorelm.Parameters(datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc))
try:
    parameters.add_protocol_yaml(text, "bomb", [])
except RuntimeError as error:
    print(str(error).replace(chr(10), " "))
"""


def test_yaml_alias_bomb_fails_within_a_memory_cap(run_python):
    done = run_python(ALIAS_BOMB)
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    message = done.stdout.decode()
    assert message.startswith("Failed to parse metric name config for protocol bomb")
    assert "YAML anchors and aliases copy more than" in message


KEY_MEMORY = """
import datetime, gc, tracemalloc, vorelm

START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)

def run(batch, per_batch=100):
    agents = [f"generated{batch}x{i}" for i in range(per_batch)]
    parameters = vorelm.Parameters(START)
    parameters.add_agents(agents)
    sealed = parameters.seal()
    keys = [f"{agent}.all.pnl" for agent in agents]
    expression = vorelm.Expression(" + ".join(keys), sealed)
    assert expression.eval(sealed, {key: 1 for key in keys}, None, START) == per_batch

tracemalloc.start()
run("warmup")
gc.collect()
before = tracemalloc.get_traced_memory()[0]
for batch in range(2_000):  # 200,000 distinct keys
    run(batch)
gc.collect()
print(tracemalloc.get_traced_memory()[0] - before)
"""


def test_evaluated_keys_do_not_stay_in_memory(run_python):
    """Key strings live with their compiled object: generated keys leave nothing behind."""
    done = run_python(KEY_MEMORY)
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    assert int(done.stdout) < 2**20  # interned, the 200,000 keys kept about 20 MB
