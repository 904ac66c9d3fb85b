"""The type stubs accept the documented uses of the API under `mypy --strict` and reject misuses."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")

ROOT = Path(__file__).resolve().parents[2]

GOOD_USES = '''
import datetime
import decimal
import pickle
from typing import Any

import numpy as np

import vorelm

UTC = datetime.timezone.utc
start = datetime.datetime(2024, 1, 1, tzinfo=UTC)

parameters = vorelm.Parameters(start)
parameters.add_common(["ETH", "USDC"])
parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
parameters.add_uniswap_v3_protocol("pool3", "ETH", "USDC", address=None)
parameters.add_curve_stable_protocol("curve", ("USDC", "DAI"), "0x" + "ab" * 20)
parameters.add_curve_crypto_protocol("tricrypto", ["USDC", "WBTC", "ETH"])
parameters.add_aave_v3_protocol([("USDC", None), ("ETH", "0x" + "cd" * 20)])
parameters.add_compound_v2_protocol([("USDC", None)])
parameters.add_protocol_json('{"name": "X", "components": ["Whitelist<Token>"]}', "custom", ['["USDC"]'])
parameters.add_protocol_yaml("name: Y\\ncomponents: [Whitelist<Token>]", "other", ("[USDC]",))
parameters.add_agents(["alice", "bob"])
parameters.add_agent_variables("alice", ["risk"])
parameters.add_custom_function("function double(x) { return x * 2 }")
sealed: vorelm.SealedParameters = parameters.seal()

expression = vorelm.Expression("mean of @pool.dex_spot between t=t-days(7) and t", sealed)
needed: dict[str, bool] = expression.expected_data(sealed)
windows: list[str] = expression.expected_time_range(sealed)
times = np.array([1_704_067_200], dtype=np.uint32)
values = np.array([300_000], dtype=np.int64)
data = {"pool.dex_spot": (times, values, 2)}
now = start + datetime.timedelta(days=7)
result = expression.eval(sealed, data, None, now)
if result is not None:
    doubled: decimal.Decimal = result * 2

recorded = vorelm.Series(2)
recorded.append(1_704_067_200, 300_000)
recorded.extend(np.array([1_704_070_800], dtype=np.uint32), [300_100])
recorded = vorelm.Series.from_arrays(recorded.times, recorded.values, recorded.decimals)
points: int = len(recorded)
first_time: int = int(recorded.times[0])
result = expression.eval(sealed, {"pool.dex_spot": recorded}, None, now)

condition = vorelm.Condition("@pool.dex_spot > 1000", sealed)
flag: bool = condition.eval(sealed, {"pool.dex_spot": 3000}, last_update_time=now, current_time=now)

minutes = [start + datetime.timedelta(minutes=m) for m in range(3)]
column: list[decimal.Decimal | None] = expression.replay(sealed, data, None, minutes)
curve: "np.ndarray[Any, np.dtype[np.float64]]" = expression.replay(
    sealed, data, [now, None], np.array(["2024-01-01", "2024-01-02"], dtype="datetime64[s]"), output="float"
)
held: "np.ndarray[Any, np.dtype[np.bool_]]" = condition.replay(sealed, data, now, times, before_data="raise")
masked: "np.ma.MaskedArray[Any, np.dtype[np.bool_]]" = condition.replay(
    sealed, data, None, minutes, before_data="missing"
)
exact: vorelm.Column = expression.replay(sealed, data, None, minutes, output="arrow")
exported: tuple[object, object] = exact.__arrow_c_array__()
kind: str = exact.type
nulls: int = exact.null_count + len(condition.replay(sealed, data, None, minutes, output="arrow"))
reach: dict[str, datetime.timedelta | None] = expression.lookback(sealed)
bounded = vorelm.Series(2, history=[expression, condition], key="pool.dex_spot", parameters=sealed)
bounded = vorelm.Series(2, history=datetime.timedelta(days=7))

tree = vorelm.Condition.get_syntax_tree("NOT 1 = 2", sealed)
labels: list[str] = [tree["name"], *(child["name"] for child in tree["args"])]

state: bytes = expression.__getstate__()
blank = vorelm.Expression()
blank.__setstate__(state)
copy: vorelm.Expression = pickle.loads(pickle.dumps(expression))
text: str = sealed.to_json()
restored: vorelm.SealedParameters = vorelm.SealedParameters.from_json(text)
report: str = vorelm.full_version()

try:
    expression.eval(restored, {}, None, now)
except (vorelm.MissingDataError, vorelm.InvalidDatatypeError) as exc:
    message: str = str(exc)
except (vorelm.MismatchDataSizeError, vorelm.EmptyTimeseriesError):
    pass
'''

# Each line is a misuse the stubs must reject; the comment names what is wrong.
BAD_USES = [
    "vorelm.Parameters('2024-01-01')  # start date must be a datetime",
    "vorelm.Expression('1', parameters)  # a builder is not sealed parameters",
    "vorelm.Expression(input='1', parameters=sealed)  # the constructor is positional only",
    "vorelm.Expression('1')  # input without parameters",
    "parameters.add_aave_v3_protocol(['USDC'])  # tokens are (symbol, address) pairs",
    "parameters.add_agents(3)  # agents must be a sequence of str",
    "expression.eval(sealed, {}, None)  # current_time is required",
    "expression.eval(sealed, {}, None, now) + 1  # the result may be None",
    "flag2: bool = expression.eval(sealed, {}, None, now)  # an expression is not a condition",
    "sealed.seal()  # sealed parameters do not seal again",
    "expression.replay(sealed, {}, None, [now])[0] + 1  # a replayed result may be None",
    "expression.replay(sealed, {}, None, [now], output='double')  # output is 'decimal' or 'float'",
    "tree['children']  # display nodes have name and args only",
    "vorelm.Series()  # decimals are chosen at creation",
    "vorelm.Series(2, history=7)  # a history is a timedelta or compiled objects",
    "expression.replay(sealed, {}, None, [now], output='arrow')[0]  # a Column is read through Arrow, not indexed",
    "vorelm.Series(2).append(time=1, value=2)  # append is positional only",
    "vorelm.Series(2).times = None  # the recorded times are read-only",
]

BAD_PREFIX = '''
import datetime

import vorelm

now = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
parameters = vorelm.Parameters(now)
sealed = parameters.seal()
expression = vorelm.Expression("1", sealed)
tree = vorelm.Expression.get_syntax_tree("1", sealed)
'''


def run_mypy(tmp_path, *paths):
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), *map(str, paths)],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=600,
    )


def readme_examples():
    """The README's python blocks, joined in order."""
    text = (ROOT / "README.md").read_text()
    return "\n".join(re.findall(r"```python\n(.*?)```", text, flags=re.S))


def test_documented_uses_and_the_cli_pass_strict_checking(tmp_path):
    good = tmp_path / "good_uses.py"
    good.write_text(GOOD_USES)
    readme = tmp_path / "readme_examples.py"
    readme.write_text(readme_examples())
    tool = [ROOT / "src" / "vorelm" / f"{name}.py" for name in (
        "cli", "data_files", "demo", "plot", "_display", "_syntax", "__main__", "cli_sweep", "sweeps", "sweep_output",
        "sweep_backends", "runs", "metric_set")]
    done = run_mypy(tmp_path, good, readme, *tool)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("source", [GOOD_USES, readme_examples()], ids=["documented uses", "README"])
def test_documented_uses_run(source, tmp_path):
    done = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert done.returncode == 0, done.stderr


def test_misuses_are_rejected(tmp_path):
    bad = tmp_path / "bad_uses.py"
    first_line = BAD_PREFIX.count("\n") + 1
    bad.write_text(BAD_PREFIX + "\n".join(BAD_USES) + "\n")
    done = run_mypy(tmp_path, bad)
    flagged = {int(n) for n in re.findall(r"bad_uses\.py:(\d+): error", done.stdout)}
    missed = [use for offset, use in enumerate(BAD_USES) if first_line + offset not in flagged]
    assert missed == [], done.stdout
