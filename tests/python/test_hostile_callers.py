"""Callers whose objects fight back: an item's __index__, a zone's __eq__, a key's __hash__, a
sequence's __len__ or __iter__ that mutate or clear the container they came from, raise, or
return the wrong type. Every public entry that takes a sequence meets them; each case runs in a
child interpreter under -X dev, so that a crash fails the case instead of ending the test run."""

import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import datetime, decimal, sys
import numpy as np
import vorelm

UTC = datetime.timezone.utc
start = datetime.datetime(2024, 1, 1, tzinfo=UTC)
builder = vorelm.Parameters(start)
builder.add_uniswap_v2_protocol("pool", "ETH", "USDC")
builder.add_agents(["alice"])
builder.add_common(["ETH", "USDC"])
sealed = builder.seal()
spot = vorelm.Expression("mean of @pool.dex_spot between t=t-days(7) and t", sealed)
above = vorelm.Condition("@pool.dex_spot > 1", sealed)
times = np.array([1704067200, 1704070800, 1704074400], dtype=np.uint32)
data = {"pool.dex_spot": (times, np.array([100, 200, 300], dtype=np.int64), 2)}
week = [start + datetime.timedelta(hours=h) for h in range(3)]

class Index:
    # An integer whose conversion first runs `action`.
    def __init__(self, value, action=lambda: None):
        self.value, self.action = value, action
    def __index__(self):
        self.action()
        return self.value

class Zone(datetime.tzinfo):
    # A UTC zone whose comparison first runs `action`.
    def __init__(self, action=lambda: None, equal=True):
        self.action, self.equal = action, equal
    def utcoffset(self, moment):
        return datetime.timedelta(0)
    def __eq__(self, other):
        self.action()
        return self.equal
    __hash__ = object.__hash__

class Lying:
    # A sequence whose length, items and iteration are all the caller's code.
    def __init__(self, items, length=None, on_item=lambda: None, on_iter=None):
        self.items, self.length, self.on_item, self.on_iter = items, length, on_item, on_iter
    def __len__(self):
        return len(self.items) if self.length is None else self.length
    def __getitem__(self, i):
        self.on_item()
        return self.items[i]
    def __iter__(self):
        if self.on_iter is not None:
            return self.on_iter()
        return iter(list(self.items))

class Bad:
    def __bool__(self):
        raise ZeroDivisionError("bool of an equality")

def outcome(call):
    try:
        result = call()
    except BaseException as error:
        print(f"{type(error).__name__}: {error}")
    else:
        print(f"ok {result!r}")
"""

# (case, the call, the expected first line of its outcome)
CASES = [
    # Series.from_arrays and extend: items of a list read after the caller's code ran.
    ("from_arrays: __index__ clears the times",
     "ts = [0, 0, 0]; ts[0] = Index(1, ts.clear)\n"
     "outcome(lambda: vorelm.Series.from_arrays(ts, [1, 2, 3], 0))",
     "RuntimeError: times changed size while it was read"),
    ("from_arrays: __index__ shrinks the values",
     "vs = [1, 2, 3]; vs[0] = Index(1, lambda: vs.pop())\n"
     "outcome(lambda: vorelm.Series.from_arrays([1, 2, 3], vs, 0))",
     "RuntimeError: values changed size while it was read"),
    ("from_arrays: __index__ grows the times",
     "ts = [1, 2]; ts[1] = Index(2, lambda: ts.extend(range(10, 1000)))\n"
     "outcome(lambda: vorelm.Series.from_arrays(ts, [1, 2], 0))",
     "RuntimeError: times changed size while it was read"),
    ("from_arrays: __index__ replaces the item it came from",
     "ts = [1, 2, 3]; ts[0] = Index(1, lambda: ts.__setitem__(0, None))\n"
     "outcome(lambda: len(vorelm.Series.from_arrays(ts, [1, 2, 3], 0)))",
     "ok 3"),
    ("extend: __index__ clears the values",
     "s = vorelm.Series(0); vs = [Index(1), 2, 3]; vs[0].action = vs.clear\n"
     "outcome(lambda: s.extend([1, 2, 3], vs))\nprint(len(s))",
     "RuntimeError: values changed size while it was read"),
    ("extend: __index__ raises",
     "s = vorelm.Series(0)\n"
     "def boom(): raise KeyError('inside __index__')\n"
     "outcome(lambda: s.extend([Index(1, boom)], [1]))",
     "KeyError: 'inside __index__'"),
    ("extend: __index__ returns a str",
     "class Wrong:\n    def __index__(self): return 'one'\n"
     "outcome(lambda: vorelm.Series(0).extend([Wrong()], [1]))",
     "TypeError: times[0] must be an integer, got Wrong"),
    ("extend: __index__ appends to the series itself",
     "s = vorelm.Series(0)\n"
     "outcome(lambda: s.extend([Index(5, lambda: s.append(1, 1))], [1]))\nprint(len(s))",
     "ok None"),  # the points are converted before the series is taken: both calls land, in order
    ("extend: __len__ lies and __getitem__ clears",
     "items = [1, 2, 3]\n"
     "outcome(lambda: vorelm.Series(0).extend(Lying(items, length=10**6, on_item=items.clear), [1, 2, 3]))",
     "ok None"),
    ("extend: __iter__ raises",
     "def fail(): raise OSError('iteration failed')\n"
     "outcome(lambda: vorelm.Series(0).extend(Lying([1], on_iter=fail), [1]))",
     "OSError: iteration failed"),
    ("extend: __iter__ returns no iterator",
     "outcome(lambda: vorelm.Series(0).extend(Lying([1], on_iter=lambda: 5), [1]))",
     "TypeError: "),
    ("append: a value's __index__ extends the series first",
     "s = vorelm.Series(0)\n"
     "outcome(lambda: s.append(Index(1), Index(2, lambda: s.extend([9], [9]))))\nprint(len(s))",
     "ValueError: time 1 does not increase: the series' last time is 9"),
    ("append: an object without __index__",  # the message shows its type, not where it lives
     "outcome(lambda: vorelm.Series(0).append(object(), 1))\nprint('end')",
     "TypeError: time must be an integer, got object\nend"),
    # replay: instants and last-update times read through a zone's __eq__.
    ("replay: a zone's __eq__ clears the instants",
     "ins = [datetime.datetime(2024, 1, 1, h, tzinfo=Zone()) for h in range(3)]\n"
     "for moment in ins: moment.tzinfo.action = ins.clear\n"
     "outcome(lambda: spot.replay(sealed, data, None, ins))",
     "ok [Decimal('1'), Decimal('1.5'), Decimal('2')]"),  # the instants as they were when the call began
    ("replay: a zone's __eq__ clears the last-update times",
     "lus = [datetime.datetime(2024, 1, 1, tzinfo=Zone()) for _ in range(3)]\n"
     "for moment in lus: moment.tzinfo.action = lus.clear\n"
     "outcome(lambda: spot.replay(sealed, data, lus, week))",
     "ok [Decimal('1'), Decimal('1.5'), Decimal('2')]"),
    ("replay: a zone whose equality cannot be a truth value",
     "class Odd(Zone):\n    def __eq__(self, other): return Bad()\n"
     "outcome(lambda: above.replay(sealed, data, None, [datetime.datetime(2024, 1, 1, tzinfo=Odd())]))",
     "ZeroDivisionError: instants[0]: bool of an equality"),
    ("replay: a zone that is not UTC",
     "outcome(lambda: spot.replay(sealed, data, None, [datetime.datetime(2024, 1, 1, tzinfo=Zone(equal=False))]))",
     "ValueError: instants[0]: expected datetime.timezone.utc"),
    ("replay: instants whose __len__ lies and __getitem__ clears",
     "items = list(week)\n"
     "outcome(lambda: len(spot.replay(sealed, data, None, Lying(items, length=99, on_item=items.clear))))",
     "ok 3"),
    ("replay: instants whose __iter__ raises",
     "def fail(): raise OSError('iteration failed')\n"
     "outcome(lambda: spot.replay(sealed, data, None, Lying(week, on_iter=fail)))",
     "OSError: iteration failed"),
    ("replay: an object array of instants whose zone clears the array",
     "ins = np.array(week, dtype=object)\n"
     "zone = Zone(lambda: ins.fill(None))\n"
     "ins[:] = [m.replace(tzinfo=zone) for m in week]\n"
     "outcome(lambda: len(spot.replay(sealed, data, None, ins)))",
     "ok 3"),
    # eval and replay: the dictionary and its entries.
    ("eval: a key whose __eq__ clears the dictionary",
     "class Key(str):\n"
     "    def __hash__(self): return hash(str(self))\n"
     "    def __eq__(self, other): timeseries.clear(); return str.__eq__(self, other)\n"
     "timeseries = {Key('pool.dex_spot'): data['pool.dex_spot']}\n"
     "outcome(lambda: spot.eval(sealed, timeseries, None, week[-1]))",
     "MissingDataError: Undefined key 'pool.dex_spot'"),
    ("eval: a key whose __hash__ raises",
     "class Key(str):\n    def __hash__(self): raise ArithmeticError('no hash')\n"
     "outcome(lambda: spot.eval(sealed, {Key('other'): 1}, None, week[-1]))",
     "ArithmeticError: no hash"),
    ("eval: an instant value whose __index__ clears the dictionary",
     "value = vorelm.Expression('alice.all.wallet_holdings:{\"ETH\"} + 1', sealed)\n"
     "timeseries = {}\n"
     "timeseries['alice.all.wallet_holdings:{token=\"ETH\"}'] = Index(41, lambda: timeseries.clear())\n"
     "outcome(lambda: value.eval(sealed, timeseries, None, week[-1]))",
     "ok Decimal('42')"),
    ("eval: an object array whose item's __index__ empties the array's other items",
     "vs = np.array([Index(100), 200, 300], dtype=object)\n"
     "vs[0].action = lambda: vs.fill(None)\n"
     "outcome(lambda: spot.eval(sealed, {'pool.dex_spot': (times, vs, 2)}, None, week[-1]))",
     "InvalidDatatypeError: "),
    ("eval: a tuple entry whose decimals' __index__ clears the dictionary",
     "timeseries = {}\n"
     "timeseries['pool.dex_spot'] = (times, np.array([1, 2, 3]), Index(2, lambda: timeseries.clear()))\n"
     "outcome(lambda: spot.eval(sealed, timeseries, None, week[-1]))",
     "ok Decimal('0.02')"),
    ("replay: an object array whose item's __index__ empties the array",
     "vs = np.array([Index(100), 200, 300], dtype=object)\n"
     "vs[0].action = lambda: vs.fill(None)\n"
     "outcome(lambda: spot.replay(sealed, {'pool.dex_spot': (times, vs, 2)}, None, week))",
     "InvalidDatatypeError: "),
    ("explain: a key whose __eq__ clears the dictionary",
     "class Key(str):\n"
     "    def __hash__(self): return hash(str(self))\n"
     "    def __eq__(self, other): timeseries.clear(); return str.__eq__(self, other)\n"
     "timeseries = {Key('pool.dex_spot'): data['pool.dex_spot']}\n"
     "outcome(lambda: spot.explain(sealed, timeseries, None, week[-1]))",
     "MissingDataError: Undefined key 'pool.dex_spot'"),
    ("table_entries: a DataFrame column name whose __eq__ raises",
     "import pandas as pd\n"
     "class Key(str):\n    def __eq__(self, other): raise ArithmeticError('no equality')\n    __hash__ = str.__hash__\n"
     "frame = pd.DataFrame({'time': pd.date_range('2024-01-01', periods=3, freq='h', tz='UTC'), 'x': [1, 2, 3]})\n"
     "frame.columns = pd.Index(['time', Key('pool.dex_spot')], dtype=object)\n"
     "outcome(lambda: vorelm.table_entries(frame, decimals=0))",
     "ArithmeticError: no equality"),
    ("eval: a DataFrame whose value column is named by a hostile key",
     "import pandas as pd\n"
     "class Key(str):\n    def __eq__(self, other): raise ArithmeticError('no equality')\n    __hash__ = str.__hash__\n"
     "frame = pd.DataFrame({'time': pd.date_range('2024-01-01', periods=3, freq='h', tz='UTC'), 'x': [1, 2, 3]})\n"
     "frame.columns = pd.Index(['time', Key('pool.dex_spot')], dtype=object)\n"
     "outcome(lambda: spot.eval(sealed, frame, None, week[-1], decimals=0))",
     ""),  # an answer or an exception, but no crash
    # Parameters: lists of names and of token pairs.
    ("add_agents: __getitem__ clears and __len__ lies",
     "names = ['bob', 'carol']\n"
     "outcome(lambda: vorelm.Parameters(start).add_agents(Lying(names, length=5, on_item=names.clear)))",
     "IndexError: "),
    ("add_common: a str subclass whose __str__ and __eq__ misbehave",
     "class Name(str):\n    def __eq__(self, other): raise ValueError('no equality')\n    __hash__ = str.__hash__\n"
     "outcome(lambda: vorelm.Parameters(start).add_common([Name('ETH'), Name('USDC')]))",
     "ok None"),
    ("add_aave_v3_protocol: __getitem__ replaces the pairs",
     "pairs = [('ETH', None), ('USDC', None)]\n"
     "def swap(): pairs[:] = [1, 2]\n"
     "outcome(lambda: vorelm.Parameters(start).add_aave_v3_protocol(Lying(pairs, on_item=swap)))",
     "TypeError: argument 'tokens': 'int' object cannot be converted to 'tuple'"),
]


@pytest.mark.parametrize("case, call, expected", CASES, ids=[case for case, _, _ in CASES])
def test_hostile_callers_get_an_exception_or_a_right_result(case, call, expected):
    program = PRELUDE + "\n" + call + "\n"
    done = subprocess.run([sys.executable, "-X", "dev", "-c", program], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, f"{case}: exit {done.returncode}\n{done.stderr[-3000:]}"
    # The outcome's first line, or its first two when the case ends with a second print.
    shown = "\n".join(done.stdout.splitlines()[: expected.count("\n") + 1])
    assert shown.startswith(expected), f"{case}: {shown}\n{textwrap.indent(done.stderr[-2000:], '  ')}"
    assert "Traceback" not in done.stderr, done.stderr


def test_ctrl_c_stops_a_long_conversion_of_a_list():
    # A SIGINT arriving while a 2*10^7-item list is converted ends the call at once, with the
    # series unchanged; it used to wait for the whole list and let the call succeed.
    program = PRELUDE + textwrap.dedent("""
        import signal
        values = [7] * 20_000_000
        times = np.arange(1, len(values) + 1, dtype=np.uint32)
        series = vorelm.Series(0)
        def interrupt(signum, frame):
            signal.setitimer(signal.ITIMER_REAL, 0)
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, interrupt)
        signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
        outcome(lambda: series.extend(times, values))
        print(len(series))
    """)
    done = subprocess.run([sys.executable, "-X", "dev", "-c", program], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.splitlines() == ["KeyboardInterrupt: ", "0"]
