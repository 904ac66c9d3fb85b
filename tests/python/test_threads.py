"""The library on threads: small stacks, interruption by Ctrl-C, and the interpreter lock
released around long series reads."""

import datetime
import os
import subprocess
import textwrap
import threading
import time

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())

# Runs every deepest text and state the library accepts, and one step past each, on a
# thread of `stack` bytes; prints one line per case: the result or the exception's type.
DEEPEST_WORK = textwrap.dedent(
    """
    import datetime, pickle, threading
    import vorelm

    START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)

    TEXTS = {
        "parentheses": (vorelm.Expression, lambda n: "(" * n + "1" + ")" * n),
        "calls": (vorelm.Expression, lambda n: "abs(" * n + "1" + ")" * n),
        "power": (vorelm.Expression, lambda n: "2 ** " * n + "1"),
        "not": (vorelm.Condition, lambda n: "NOT " * n + "true"),
        "not-calls": (vorelm.Condition, lambda n: "NOT(" * n + "true" + ")" * n),
        "condition": (vorelm.Condition, lambda n: "(" * n + "1 < alice.all.pnl" + ")" * n),
    }

    def chain(count):
        parameters = vorelm.Parameters(START)
        parameters.add_agents(["alice"])
        parameters.add_custom_function("function f0(x) { return x + 1 }")
        for i in range(1, count):
            parameters.add_custom_function(f"function f{i}(x) {{ return f{i - 1}(x) + 1 }}")
        return parameters.seal(), f"f{count - 1}(0)"

    def cases():
        sealed = with_alice()
        for name, (cls, text) in TEXTS.items():
            deepest = DEEPEST[name]
            yield f"{name}-deepest", sealed, cls, text(deepest)
            yield f"{name}-deeper", sealed, cls, text(deepest + 1)
        for count in (490, 510):  # three levels a function: 1500 is about 500 functions
            chained, text = chain(count)
            yield f"chain-{count}", chained, vorelm.Expression, text

    def run(sealed, cls, text):
        compiled = cls(text, sealed)
        restored = pickle.loads(pickle.dumps(compiled))
        str(restored)
        cls.get_syntax_tree(text, sealed)
        restored.expected_data(sealed)
        result = restored.eval(sealed, {"alice.all.pnl": 5}, None, START)
        if cls is vorelm.Expression:  # explain walks the tree again, by its own recursion
            compiled.explain(sealed, {"alice.all.pnl": 5}, None, START)
        return result

    def work():
        for name, sealed, cls, text in cases():
            try:
                print(name, run(sealed, cls, text), flush=True)
            except (RuntimeError, ValueError) as error:
                print(name, type(error).__name__, str(error)[:120].replace(chr(10), " "), flush=True)
        for name, text in [("json", "[" * 127 + "]" * 127), ("json-deeper", "[" * 128 + "]" * 128)]:
            try:
                vorelm.SealedParameters.from_json(text)
            except RuntimeError as error:
                print(name, "RuntimeError", str(error)[:80], flush=True)
        # Stored trees nest deeper than texts: 1023 levels of MessagePack.
        sealed = vorelm.Parameters(START).seal()
        signature = vorelm.Condition("true", sealed).__getstate__().split(b"parameter_signature")[1]
        for nots in (1021, 1022):
            state = (b"\\x82\\xa4tree" + b"\\x81\\xa3Not" * nots + b"\\x81\\xa7Literal\\xc3"
                     + b"\\xb3parameter_signature" + signature)
            try:
                condition = vorelm.Condition()
                condition.__setstate__(state)
                str(condition)
                pickle.loads(pickle.dumps(condition))
                condition.expected_data(sealed)
                print(f"state-{nots}", condition.eval(sealed, {}, None, START), flush=True)
            except (RuntimeError, ValueError) as error:
                print(f"state-{nots}", type(error).__name__, str(error)[:80], flush=True)
        print("done", flush=True)

    def with_alice():
        parameters = vorelm.Parameters(START)
        parameters.add_agents(["alice"])
        return parameters.seal()

    def accepted(cls, text):
        try:
            cls(text, with_alice())
            return True
        except RuntimeError:
            return False

    # The deepest text of each kind, found on the main thread's large stack.
    DEEPEST = {}
    for name, (cls, text) in TEXTS.items():
        low, high = 1, 400  # accepted, refused
        while high - low > 1:
            middle = (low + high) // 2
            low, high = (middle, high) if accepted(cls, text(middle)) else (low, middle)
        DEEPEST[name] = low

    threading.stack_size(STACK)
    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
    """
)


@pytest.mark.parametrize("stack", [256 * 1024, 8 * 2**20], ids=["256KiB", "8MiB"])
def test_deepest_texts_and_states_on_a_small_thread_stack(run_python, stack):
    """Every case either works or raises an exception on any stack: never a crash."""
    done = run_python(DEEPEST_WORK.replace("STACK", str(stack)))
    lines = done.stdout.decode().splitlines()
    assert done.returncode == 0, (done.returncode, lines[-3:], done.stderr.decode()[-2000:])
    assert lines[-1] == "done"
    results = dict(line.split(" ", 1) for line in lines[:-1])
    stack_message = "nests too deeply for the stack of this thread"
    texts = ["parentheses", "calls", "power", "not", "not-calls", "condition"]
    # Sanitizer builds (scripts/sanitize sets ASAN_OPTIONS) take several times the stack a level.
    if stack >= 2**20 and "ASAN_OPTIONS" not in os.environ:
        # A usual stack runs every accepted case to its value, and the limits hold.
        for name in texts:
            assert results[f"{name}-deepest"] in ("1", "None", "True", "False"), name
            assert "nesting exceeds the limit of 200 levels" in results[f"{name}-deeper"], name
        assert results["chain-490"] == "490"
        assert results["state-1021"] == "False"
    else:
        # A small one may run out before a limit, and then says so.
        limit_message = "nesting exceeds the limit of 200 levels"
        for name in [f"{text}-{n}" for text in texts for n in ("deepest", "deeper")] + ["chain-490", "state-1021"]:
            assert results[name] in ("1", "None", "True", "False", "490") or stack_message in results[name] or (
                name.endswith("-deeper") and limit_message in results[name]), name
    assert "Evaluation nested too deeply" in results["chain-510"] or stack_message in results["chain-510"]
    assert results["state-1022"] == "ValueError depth limit exceeded"
    assert results["json-deeper"].startswith("RuntimeError recursion limit exceeded")


# A tree loaded on the main thread and rendered on a thread with a small stack: the
# renderings do not check the stack at each level, so they must find room elsewhere.
RENDER_WORK = textwrap.dedent(
    """
    import datetime, pickle, threading
    import vorelm

    sealed = vorelm.Parameters(datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)).seal()
    signature = vorelm.Condition("true", sealed).__getstate__().split(b"parameter_signature")[1]
    condition = vorelm.Condition()
    condition.__setstate__(b"\\x82\\xa4tree" + b"\\x81\\xa3Not" * 1021 + b"\\x81\\xa7Literal\\xc3"
                           + b"\\xb3parameter_signature" + signature)

    def work():
        print(str(condition).count("Not("), repr(condition).split()[-3], flush=True)
        print(len(pickle.dumps(condition)) > 1021, condition.expected_data(sealed), flush=True)

    threading.stack_size(STACK)
    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
    """
)


@pytest.mark.parametrize("stack", [64 * 1024, 96 * 1024])
def test_deep_stored_trees_render_on_a_small_thread_stack(run_python, stack):
    done = run_python(RENDER_WORK.replace("STACK", str(stack)))
    assert done.returncode == 0, (done.returncode, done.stderr.decode()[-2000:])
    assert done.stdout.decode().splitlines() == ["1021 nodes=1022", "True {}"]


# ---- Ctrl-C and other threads ------------------------------------------------------------------


def seconds_of(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def assert_interrupted_early(call, full_seconds):
    """Has a separate process send a real SIGINT a tenth into `call`, and checks that the
    call itself ends with KeyboardInterrupt well before it would have finished."""
    sender = subprocess.Popen(["sh", "-c", f"sleep {full_seconds / 10:.3f}; kill -INT {os.getpid()}"])
    start = time.perf_counter()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        sender.wait()
    assert time.perf_counter() - start < full_seconds / 2


def doubling_functions(levels):
    """f{i} makes 2^i calls."""
    parameters = vorelm.Parameters(START)
    parameters.add_custom_function("function f0(x) { return x + 1 }")
    for i in range(1, levels):
        parameters.add_custom_function(f"function f{i}(x) {{ return f{i - 1}(x) + f{i - 1}(x) }}")
    return parameters.seal()


def long_call(sealed, seconds):
    """The evaluation of the first f{i} that runs at least `seconds`, and its time."""
    level = 10
    while True:
        expression = vorelm.Expression(f"f{level}(0)", sealed)
        full = seconds_of(lambda: expression.eval(sealed, {}, None, START))
        if full >= seconds:
            return (lambda: expression.eval(sealed, {}, None, START)), full
        level += 1


def test_ctrl_c_ends_a_long_evaluation():
    call, full = long_call(doubling_functions(40), 0.5)
    assert_interrupted_early(call, full)


def test_ctrl_c_ends_a_long_replay():
    """A node that replay evaluates instant by instant inside its columns (a custom function)."""
    sealed = doubling_functions(40)
    level = 10
    while True:
        expression = vorelm.Expression(f"f{level}(0) + 1", sealed)
        full = seconds_of(lambda: expression.replay(sealed, {}, None, [START]))
        if full >= 0.5:
            break
        level += 1
    assert_interrupted_early(lambda: expression.replay(sealed, {}, None, [START]), full)


def test_ctrl_c_ends_a_long_decoding():
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    sealed = parameters.seal()
    expression = vorelm.Expression("sum of alice.all.pnl between t=0 and t", sealed)
    count = 2**20
    while True:
        # Object arrays are converted element by element, through the interpreter's integers.
        data = {"alice.all.pnl": (np.arange(T0, T0 + count, dtype=np.uint32), np.full(count, 7, dtype=object), 0)}
        now = START + datetime.timedelta(seconds=count)
        full = seconds_of(lambda: expression.eval(sealed, data, None, now))
        if full >= 0.5 or count >= 2**25:
            break
        count *= 2
    assert_interrupted_early(lambda: expression.eval(sealed, data, None, now), full)


def ticks_inside(call, seconds):
    """Whether a thread ticking every millisecond ran while one of the calls of `call`
    (repeated for about `seconds`) was running."""
    ticks, spans, done = [], [], threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        until = time.perf_counter() + seconds
        while not spans or spans[-1][1] < until:
            start = time.perf_counter()
            call()
            spans.append((start, time.perf_counter()))
    finally:
        done.set()
        ticker.join()
    return any(start < t < end for start, end in spans for t in ticks)


def test_other_threads_run_during_a_long_evaluation():
    call, _ = long_call(doubling_functions(40), 0.3)
    assert ticks_inside(call, 0)


# Each reads a long int64 tuple whose own work is small: what is left is the check that
# its times increase (and, for the daily function, the resampling), run without the lock.
@pytest.mark.parametrize("text", ["last_value of alice.all.pnl between t=0 and t",
                                  "max_drawdown of alice.all.pnl between t=0 and t"])
def test_other_threads_run_while_a_long_tuple_is_checked(text):
    parameters = vorelm.Parameters(START)
    parameters.add_agents(["alice"])
    sealed = parameters.seal()
    expression = vorelm.Expression(text, sealed)
    count = 2**22
    data = {"alice.all.pnl": (np.arange(T0, T0 + count, dtype=np.uint32), np.ones(count, dtype=np.int64), 0)}
    now = START + datetime.timedelta(seconds=count)
    assert ticks_inside(lambda: expression.eval(sealed, data, None, now), 0.5)


def test_ctrl_c_ends_a_long_read():
    count = 2**14
    while True:
        parameters = vorelm.Parameters(START)
        parameters.add_agents([f"agent{i}" for i in range(count)])
        text = parameters.seal().to_json()
        full = seconds_of(lambda: vorelm.SealedParameters.from_json(text))
        if full >= 0.5 or count >= 2**22:
            break
        count *= 2
    assert_interrupted_early(lambda: vorelm.SealedParameters.from_json(text), full)
