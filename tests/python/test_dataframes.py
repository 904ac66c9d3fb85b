"""Runs where they live: pandas and Polars DataFrames, Arrow tables, pandas Series and float columns
give the results of the hand-converted int64 tuples, and their faults are named."""

import datetime
import decimal

import numpy as np
import pytest

import vorelm

pd = pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")
pl = pytest.importorskip("polars")
pq = pytest.importorskip("pyarrow.parquet")
hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
MINUTE = 60
SPOT = "pool.dex_spot"
LIQUIDITY = "pool.liquidity"


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


@pytest.fixture(scope="module")
def texts(sealed):
    return [
        vorelm.Expression(f"mean of {SPOT} between t=t-days(1) and t", sealed),
        vorelm.Expression(f"{SPOT} * 2 + {LIQUIDITY}", sealed),
        vorelm.Condition(f"{SPOT} > 1.5", sealed),
    ]


def framework_frame(seconds, spot, liquidity):
    """What a simulation framework returns: float columns on an aware time index."""
    index = pd.DatetimeIndex(pd.to_datetime(seconds, unit="s", utc=True), name="time")
    return pd.DataFrame({SPOT: spot, LIQUIDITY: liquidity, "unread": ["x"] * len(seconds)}, index=index)


def tuples(seconds, spot_units, liquidity_units, decimals):
    times = np.asarray(seconds, dtype=np.uint32)
    return {SPOT: (times, np.asarray(spot_units, dtype=np.int64), decimals),
            LIQUIDITY: (times, np.asarray(liquidity_units, dtype=np.int64), decimals)}


def results(compiled, sealed, data, instants, **options):
    evals = [compiled.eval(sealed, data, None, at, **options) for at in instants]
    return evals, list(compiled.replay(sealed, data, None, instants, **options))


def forms(seconds, spot_units, liquidity_units, decimals, tmp_path):
    """The same run in every form a caller holds it, with the options each needs."""
    scale = 10 ** decimals
    spot = [u / scale for u in spot_units]
    liquidity = [u / scale for u in liquidity_units]
    frame = framework_frame(seconds, spot, liquidity)
    stamps = pa.array(np.asarray(seconds, dtype="datetime64[s]"), type=pa.timestamp("s", tz="UTC"))
    exact = pa.table({
        "time": stamps,
        SPOT: pa.array([decimal.Decimal(u).scaleb(-decimals) for u in spot_units], type=pa.decimal128(38, decimals)),
        LIQUIDITY: pa.array([decimal.Decimal(u).scaleb(-decimals) for u in liquidity_units],
                            type=pa.decimal128(38, decimals)),
    })
    path = tmp_path / "run.parquet"
    pq.write_table(exact, path)
    polars = pl.DataFrame({"time": pl.Series(np.asarray(seconds, dtype="datetime64[s]").astype("datetime64[us]")).dt.replace_time_zone("UTC"),
                           SPOT: spot_units, LIQUIDITY: liquidity_units})
    counts = {SPOT: decimals, LIQUIDITY: decimals}
    series = {SPOT: pd.Series(spot, index=frame.index), LIQUIDITY: pd.Series(liquidity, index=frame.index)}
    arrow_entries = {SPOT: exact.select(["time", SPOT]), LIQUIDITY: exact.select(["time", LIQUIDITY]).to_batches()[0]}
    floats = {SPOT: vorelm.Series.from_floats(frame.index, spot, decimals),
              LIQUIDITY: vorelm.Series.from_floats(seconds, liquidity, decimals)}
    return [
        ("pandas floats", frame, {"decimals": decimals}),
        ("pyarrow decimal128", exact, {}),
        ("parquet decimal128", pq.read_table(path), {}),
        ("polars int64", polars, {"decimals": counts}),
        ("pandas series", series, {"decimals": decimals}),
        ("arrow entries", arrow_entries, {}),
        ("from_floats", floats, {}),
    ]


@settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])
@given(
    steps=st.lists(st.integers(1, 3 * 3600), min_size=1, max_size=40),
    units=st.data(),
    decimals=st.integers(0, 9),
)
def test_every_form_gives_the_tuples_results(sealed, texts, tmp_path, steps, units, decimals):
    seconds = list(T0 + np.cumsum(steps))
    bound = 10**12
    spot_units = units.draw(st.lists(st.integers(-bound, bound), min_size=len(seconds), max_size=len(seconds)))
    liquidity_units = units.draw(st.lists(st.integers(-bound, bound), min_size=len(seconds), max_size=len(seconds)))
    instants = [START + datetime.timedelta(seconds=int(s) - T0 + shift) for s in seconds[:5] for shift in (0, 30)]
    reference = tuples(seconds, spot_units, liquidity_units, decimals)
    for name, data, options in forms(seconds, spot_units, liquidity_units, decimals, tmp_path):
        for compiled in texts:
            assert results(compiled, sealed, data, instants, **options) == results(compiled, sealed, reference, instants), name


def test_replay_over_the_frames_own_index(sealed):
    seconds = T0 + MINUTE * np.arange(1, 2001)
    spot = 1 + np.sin(np.arange(2000) / 50) / 3
    frame = framework_frame(seconds, spot, spot * 10)
    compiled = vorelm.Expression(f"mean of {SPOT} between t=t-days(1) and t", sealed)
    got = compiled.replay(sealed, frame, None, frame.index, decimals=6, output="float")
    want = frame[SPOT].round(6).rolling("1D", closed="both").mean().to_numpy()
    np.testing.assert_allclose(got, want, rtol=1e-12)


def test_unread_columns_are_never_converted(sealed):
    frame = framework_frame([T0 + 60, T0 + 120], [1.5, 2.5], [1.0, 2.0])
    frame["broken"] = [object(), None]  # would fail if it were read
    got = vorelm.Expression(f"{SPOT}", sealed).eval(sealed, frame, None, START + datetime.timedelta(hours=1), decimals=1)
    assert got == decimal.Decimal("2.5")


def test_table_entries_is_the_readers_dict():
    frame = framework_frame([T0 + 60, T0 + 120], [1.5, 2.25], [1.0, 2.0])
    entries = vorelm.table_entries(frame.drop(columns="unread"), decimals={SPOT: 2, LIQUIDITY: 0})
    assert set(entries) == {SPOT, LIQUIDITY}
    times, values, decimals = vorelm.table_entries(frame, [SPOT], decimals=2)[SPOT]
    assert times.dtype == np.uint32 and list(times) == [T0 + 60, T0 + 120]
    assert list(values) == [150, 225] and decimals == 2


@pytest.mark.parametrize("value, decimals, want", [
    (0.5, 0, 0), (1.5, 0, 2), (2.5, 0, 2), (-2.5, 0, -2), (1.0000005, 6, 1000001), (0.125, 2, 12), (0.375, 2, 38), (0.1, 28, 1000000000000000055511151231),
    (1e-30, 28, 0), (5e-29, 28, 0), (1.5e-28, 28, 2), (123456.789, 3, 123456789),
])
def test_floats_round_half_to_even_from_their_binary_value(value, decimals, want):
    if abs(want) >= 2**63:
        with pytest.raises(ValueError, match="leaves the int64 range"):
            vorelm.Series.from_floats([T0], [value], min(decimals, 28))
        return
    assert list(vorelm.Series.from_floats([T0], [value], decimals).values) == [want]


@settings(max_examples=300, deadline=None)
@given(value=st.floats(allow_nan=False, allow_infinity=False, min_value=-1e12, max_value=1e12),
       decimals=st.integers(0, 6))
def test_float_rounding_is_exact(value, decimals):
    want = int(decimal.Decimal(value).scaleb(decimals).to_integral_value(decimal.ROUND_HALF_EVEN))
    assert list(vorelm.Series.from_floats([T0], [value], decimals).values) == [want]


def wrong(frame, **changes):
    frame = frame.copy()
    for name, value in changes.items():
        frame[name] = value
    return frame


BASE = framework_frame([T0 + 60, T0 + 120, T0 + 180], [1.5, 2.5, 3.5], [1.0, 2.0, 3.0])


@pytest.mark.parametrize("data, options, error, message, note", [
    (BASE, {}, TypeError, "column 'pool.dex_spot' holds floats (float64), which are read only with a decimal count",
     "fix: give the decimal count"),
    (wrong(BASE, **{SPOT: [1.5, np.nan, 2.0]}), {"decimals": 6}, ValueError,
     "pool.dex_spot[1] = nan cannot be read as a decimal", "fix: drop or fill the missing values"),
    (wrong(BASE, **{SPOT: ["a", "b", "c"]}), {"decimals": 6}, TypeError, "column 'pool.dex_spot' must hold numbers",
     None),
    (BASE.iloc[[0, 2, 1]], {"decimals": 6}, ValueError, "the table: the instants do not strictly increase at row 2",
     "fix: sort and drop repeated instants first"),
    (BASE.iloc[[0, 1, 1]], {"decimals": 6}, ValueError, "the table: the instants do not strictly increase at row 2",
     "fix: sort and drop repeated instants first"),
    (BASE.tz_convert("Europe/Paris"), {"decimals": 6}, ValueError, "the time index is in time zone 'Europe/Paris'",
     "fix: convert it first"),
    (BASE.reset_index(drop=True), {"decimals": 6}, ValueError, "the table has no instants", "fix: e.g. df = df.set_index"),
    (pa.table({"time": pa.array([1, 2], type=pa.timestamp("s")), SPOT: pa.array([1, None], type=pa.int64())}), {},
     ValueError, "pool.dex_spot[1] is null", "fix: drop or fill the null rows"),
    (pa.table({"time": pa.array([1, 2], type=pa.timestamp("s")),
               SPOT: pa.array([1, 2], type=pa.decimal128(38, 30))}), {},
     ValueError, "column 'pool.dex_spot' has decimal scale 30, above the 28", "fix: round the column"),
    (pa.table({"time": pa.array([1, None], type=pa.timestamp("s")), SPOT: pa.array([1, 2])}), {},
     ValueError, "the time column[1] is null", "fix: drop the null rows"),
    ([1, 2], {}, TypeError, "'list' object cannot be converted to 'dict'", "note: a whole table is read too"),
    ({SPOT: pd.Series([1.5], index=[3])}, {"decimals": 2}, TypeError,
     "the pandas Series under key 'pool.dex_spot' is not indexed by instants", "fix: index it by its instants"),
    (BASE, {"decimals": 29}, ValueError, "decimals must be an integer from 0 to 28, got 29", None),
])
def test_bad_forms_name_the_column_and_the_fix(sealed, data, options, error, message, note):
    compiled = vorelm.Expression(f"mean of {SPOT} between t=t-days(1) and t", sealed)
    at = START + datetime.timedelta(hours=1)
    for call in (lambda: compiled.eval(sealed, data, None, at, **options),
                 lambda: compiled.replay(sealed, data, None, [at], **options)):
        with pytest.raises(error) as caught:
            call()
        assert message in str(caught.value)
        if note is not None:
            assert any(n.startswith(note) for n in getattr(caught.value, "__notes__", [])), caught.value.__notes__
