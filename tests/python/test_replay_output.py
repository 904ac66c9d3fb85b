"""Replay's exact columnar and pandas outputs: the same results as the Decimal list and the bool
array, exported through the Arrow C data interface without a copy and released when its readers
are done."""

import datetime
import decimal
import gc

import numpy as np
import pytest

import vorelm

pa = pytest.importorskip("pyarrow")
hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
HOUR = 3600


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def recording(count, decimals, seed, start=T0):
    rng = np.random.default_rng(seed)
    times = (start + HOUR * np.arange(count)).astype(np.uint32)
    return times, rng.integers(-(10**9), 10**9, count).astype(np.int64), decimals


@pytest.fixture(scope="module")
def data():
    return {
        "pool.dex_spot": recording(300, 6, 1),
        "alice.all.pnl": recording(300, 2, 2, start=T0 + 5 * HOUR),
        "pool.liquidity": recording(300, 0, 3),
    }


INSTANTS = np.arange(T0, T0 + 310 * HOUR, HOUR // 2, dtype=np.uint32)


@pytest.mark.parametrize(
    "text",
    [
        "pool.dex_spot * 2 + alice.all.pnl / 3",  # mixed scales in one column
        "pool.liquidity / (pool.dex_spot - pool.dex_spot)",  # every value None
        "pool.liquidity * 1000000000000000000 + 1 / 3",  # 46 digits at scale 28: decimal256
        "mean of pool.dex_spot between t=t-hours(5) and t - pool.liquidity",
        "0 - pool.liquidity",
    ],
)
def test_arrow_column_equals_the_decimal_list(sealed, data, text):
    expression = vorelm.Expression(text, sealed)
    expected = expression.replay(sealed, data, None, INSTANTS, before_data="missing")
    column = expression.replay(sealed, data, None, INSTANTS, before_data="missing", output="arrow")
    array = pa.array(column)
    assert len(column) == len(expected) and column.null_count == expected.count(None)
    assert array.to_pylist() == expected
    assert pa.types.is_decimal(array.type) and array.type.scale == max(
        (-v.as_tuple().exponent for v in expected if v is not None), default=0
    )
    assert column.type == str(array.type)


def test_wide_values_take_decimal256_and_narrow_ones_decimal128(sealed, data):
    narrow = vorelm.Expression("pool.liquidity * 2", sealed).replay(sealed, data, None, INSTANTS[10:], output="arrow")
    assert pa.array(narrow).type == pa.decimal128(38, 0)
    # 10^10 / 3 has 19 decimals; 10^28 / 1 then needs 48 digits at that scale.
    times = np.array([T0, T0 + HOUR], dtype=np.uint32)
    ratios = {"pool.dex_spot": (times, np.array([3, 1]), 0), "pool.liquidity": (times, np.array([1, 10**18]), 0)}
    expression = vorelm.Expression("pool.liquidity * 10000000000 / pool.dex_spot", sealed)
    wide = pa.array(expression.replay(sealed, ratios, None, times, output="arrow"))
    assert wide.type == pa.decimal256(76, 19)
    assert wide.to_pylist() == expression.replay(sealed, ratios, None, times)


def test_import_shares_the_column_memory_and_outlives_the_column(sealed, data):
    column = vorelm.Expression("pool.dex_spot", sealed).replay(sealed, data, None, INSTANTS[10:], output="arrow")
    first, second = pa.array(column), pa.array(column)
    assert first.buffers()[1].address == second.buffers()[1].address  # both read the column's own buffer
    expected = first.to_pylist()
    del column, first
    gc.collect()
    assert second.to_pylist() == expected


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


@pytest.mark.skipif(not __import__("os").path.exists("/proc/self/statm"), reason="reads /proc")
@pytest.mark.parametrize("consume", ["pyarrow", "capsules only", "column only"])
def test_exported_memory_is_released(sealed, consume):
    # 1,000,000 decimals are 16 MB: a leak would add that much with every round.
    times = np.arange(T0, T0 + 1_000_000, dtype=np.uint32)
    data = {"pool.dex_spot": (times, np.arange(1_000_000, dtype=np.int64), 3)}
    expression = vorelm.Expression("pool.dex_spot", sealed)

    def round_trip():
        column = expression.replay(sealed, data, None, times, output="arrow")
        if consume == "pyarrow":
            assert pa.array(column)[-1].as_py() == decimal.Decimal("999.999")
        elif consume == "capsules only":
            column.__arrow_c_array__()  # dropped unread: the capsules release what they hold

    for _ in range(2):  # the allocator settles on its working set first
        round_trip()
    gc.collect()
    before = rss_bytes()
    for _ in range(6):
        round_trip()
    gc.collect()
    assert rss_bytes() - before < 40 * 2**20


def test_polars_reads_the_column(sealed, data):
    pl = pytest.importorskip("polars")
    expression = vorelm.Expression("pool.dex_spot * 2 + alice.all.pnl / 3", sealed)
    expected = expression.replay(sealed, data, None, INSTANTS[20:])
    series = pl.Series(expression.replay(sealed, data, None, INSTANTS[20:], output="arrow"))
    assert series.to_list() == expected


def test_empty_replay_gives_an_empty_column(sealed, data):
    column = vorelm.Expression("pool.dex_spot", sealed).replay(sealed, data, None, INSTANTS[:0], output="arrow")
    assert len(column) == 0 and pa.array(column).to_pylist() == []


@pytest.mark.parametrize("before_data", ["raise", "missing"])
def test_condition_bool_column(sealed, data, before_data):
    condition = vorelm.Condition("alice.all.pnl > 0 OR pool.dex_spot < 0", sealed)
    instants = INSTANTS if before_data == "missing" else INSTANTS[12:]
    truths = condition.replay(sealed, data, None, instants, before_data=before_data)
    column = condition.replay(sealed, data, None, instants, before_data=before_data, output="arrow")
    expected = [None if v is np.ma.masked else bool(v) for v in truths] if before_data == "missing" else truths.tolist()
    assert pa.array(column).type == pa.bool_()
    assert pa.array(column).to_pylist() == expected
    assert column.null_count == expected.count(None) and (before_data == "raise" or column.null_count == 10)


def test_pandas_outputs_are_indexed_by_the_instants(sealed, data):
    pd = pytest.importorskip("pandas")
    expression = vorelm.Expression("pool.dex_spot * 2 + alice.all.pnl / 3", sealed)
    instants = INSTANTS[20:]
    floats = expression.replay(sealed, data, None, instants, output="pandas")
    exact = expression.replay(sealed, data, None, instants, output="pandas-decimal")
    index = pd.DatetimeIndex(instants.astype("datetime64[s]")).tz_localize("UTC")
    assert floats.index.equals(index) and exact.index.equals(index)
    np.testing.assert_array_equal(floats.to_numpy(), expression.replay(sealed, data, None, instants, output="float"))
    assert exact.tolist() == expression.replay(sealed, data, None, instants)
    assert isinstance(exact.dtype, pd.ArrowDtype) and pa.types.is_decimal(exact.dtype.pyarrow_dtype)


def test_pandas_output_keeps_the_callers_index(sealed, data):
    pd = pytest.importorskip("pandas")
    index = pd.date_range("2024-01-02", periods=48, freq="30min", tz="UTC", name="time")
    frame = pd.DataFrame({"x": np.arange(48)}, index=index)
    frame["spot"] = vorelm.Expression("pool.dex_spot", sealed).replay(sealed, data, None, index, output="pandas")
    assert frame["spot"].notna().all()
    assert vorelm.Expression("pool.dex_spot", sealed).replay(sealed, data, None, index, output="pandas").index is index


@pytest.mark.parametrize("before_data, dtype", [("raise", "bool"), ("missing", "boolean")])
def test_condition_pandas_output(sealed, data, before_data, dtype):
    pd = pytest.importorskip("pandas")
    condition = vorelm.Condition("alice.all.pnl > 0", sealed)
    instants = INSTANTS if before_data == "missing" else INSTANTS[12:]
    series = condition.replay(sealed, data, None, instants, before_data=before_data, output="pandas")
    truths = condition.replay(sealed, data, None, instants, before_data=before_data)
    assert series.dtype == dtype
    assert series.isna().sum() == np.ma.count_masked(truths)
    assert series.fillna(False).tolist() == np.ma.filled(truths, False).tolist()


@pytest.mark.parametrize(
    "kind, output, message",
    [
        (vorelm.Expression, "table", "output must be one of 'decimal', 'float', 'arrow', 'pandas', 'pandas-decimal'"),
        (vorelm.Condition, "float", "output must be one of 'numpy', 'arrow', 'pandas'"),
    ],
)
def test_unknown_output_is_refused(sealed, data, kind, output, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        kind("pool.dex_spot > 1" if kind is vorelm.Condition else "pool.dex_spot", sealed).replay(
            sealed, data, None, INSTANTS[12:], output=output
        )


def test_missing_pandas_names_the_extra(sealed, data, monkeypatch):
    monkeypatch.setitem(__import__("sys").modules, "pandas", None)
    with pytest.raises(ImportError, match=r"needs pandas: pip install 'vorelm\[pandas\]'"):
        vorelm.Expression("pool.dex_spot", sealed).replay(sealed, data, None, INSTANTS[12:], output="pandas")


def test_column_is_made_by_replay_only():
    with pytest.raises(TypeError):
        vorelm.Column()


@st.composite
def fields(draw):
    """Three short fields on one clock, each with its own decimals and int64 values of any size."""
    count = draw(st.integers(1, 12))
    times = (T0 + HOUR * np.arange(count)).astype(np.uint32)
    entry = lambda: (times, np.array(draw(st.lists(st.integers(-(2**63), 2**63 - 1), min_size=count,  # noqa: E731
                                                   max_size=count)), dtype=np.int64), draw(st.integers(0, 28)))
    return times, {"pool.dex_spot": entry(), "alice.all.pnl": entry(), "pool.liquidity": entry()}


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(fields(), st.sampled_from([
    "pool.dex_spot + alice.all.pnl",
    "pool.dex_spot * alice.all.pnl / pool.liquidity",
    "pool.dex_spot / 7 - pool.liquidity",
    "alice.all.pnl * 100000000000000000000 + pool.dex_spot / 3",
]))
def test_any_column_equals_the_decimal_list(sealed, generated, text):
    times, data = generated
    expression = vorelm.Expression(text, sealed)
    column = expression.replay(sealed, data, None, times, output="arrow")
    assert pa.array(column).to_pylist() == expression.replay(sealed, data, None, times)
