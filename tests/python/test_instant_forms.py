"""Time in one vocabulary: every argument that takes an instant or an array of instants accepts
the same forms over the whole range, and names the argument, the index and the dtype of a fault."""

import datetime
import decimal

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())
HOUR = 3600


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def at(seconds):
    return START + datetime.timedelta(seconds=seconds)


# The instant of the year 2300 and one before 1970: beyond 64-bit nanoseconds and uint32 seconds.
FAR = datetime.datetime(2300, 6, 1, 12, tzinfo=UTC)
EARLY = datetime.datetime(1900, 1, 1, tzinfo=UTC)
INSTANTS = [at(HOUR), at(2 * HOUR + 1), FAR]


def datetime64(unit, moments=INSTANTS):
    return np.array([np.datetime64(m.replace(tzinfo=None), unit) for m in moments])


def instant_forms():
    pd = pytest.importorskip("pandas")
    pa = pytest.importorskip("pyarrow")
    seconds = [int(m.timestamp()) for m in INSTANTS]
    return [
        ("datetimes", INSTANTS),
        ("datetime64[s]", datetime64("s")),
        ("datetime64[ms]", datetime64("ms")),
        ("datetime64[us]", datetime64("us")),
        ("int64 seconds", np.array(seconds, dtype=np.int64)),
        ("big-endian int64", np.array(seconds, dtype=">i8")),
        ("pandas Timestamps", [pd.Timestamp(m) for m in INSTANTS]),
        ("numpy scalars", [np.datetime64(m.replace(tzinfo=None), "s") for m in INSTANTS]),
        ("DatetimeIndex aware", pd.DatetimeIndex(INSTANTS)),
        ("DatetimeIndex naive", pd.DatetimeIndex([m.replace(tzinfo=None) for m in INSTANTS]).as_unit("s")),
        ("arrow timestamp[us, UTC]", pa.array(INSTANTS, type=pa.timestamp("us", tz="UTC"))),
        ("arrow timestamp[s]", pa.array(seconds, type=pa.timestamp("s"))),
        ("arrow chunked", pa.chunked_array([pa.array(seconds[:1], type=pa.int64()), pa.array(seconds[1:], type=pa.int64())])),
    ]


def test_every_form_of_instants_replays_alike(sealed):
    compiled = vorelm.Expression("pool.dex_spot + last_update * 0", sealed)
    spot = (np.array([T0 + HOUR, T0 + 2 * HOUR], dtype=np.uint32), np.array([10, 20], dtype=np.int64), 1)
    want = compiled.replay(sealed, {"pool.dex_spot": spot}, None, INSTANTS)
    assert want == [decimal.Decimal("1.0"), decimal.Decimal("2.0"), decimal.Decimal("2.0")]
    for name, instants in instant_forms():
        assert compiled.replay(sealed, {"pool.dex_spot": spot}, None, instants) == want, name
        assert compiled.replay(sealed, {"pool.dex_spot": spot}, instants, instants) == compiled.replay(
            sealed, {"pool.dex_spot": spot}, INSTANTS, INSTANTS), name


@pytest.mark.parametrize("unit, moment", [
    ("Y", datetime.datetime(2301, 1, 1)), ("M", datetime.datetime(1800, 3, 1)), ("W", datetime.datetime(2400, 1, 6)),
    ("D", datetime.datetime(9999, 12, 31)), ("h", datetime.datetime(1, 1, 1, 5)), ("m", datetime.datetime(2500, 1, 1, 0, 7)),
    ("s", datetime.datetime(2262, 4, 12)), ("ms", datetime.datetime(3000, 1, 1, 0, 0, 0, 5000)),
    ("us", datetime.datetime(1677, 9, 21, 0, 0, 0, 7)), ("ns", datetime.datetime(2262, 4, 11, 23, 47, 16, 854775)),
])
def test_datetime64_of_every_unit_over_the_whole_range(sealed, unit, moment):
    compiled = vorelm.Expression("current_time", sealed)
    aware = moment.replace(tzinfo=UTC)
    want = compiled.eval(sealed, {}, None, aware)
    got = compiled.replay(sealed, {}, None, np.array([np.datetime64(moment, unit)]))
    assert got == [want]
    assert compiled.eval(sealed, {}, None, np.datetime64(moment, unit)) == want


def test_eval_reads_every_scalar_form_of_t(sealed):
    pd = pytest.importorskip("pandas")
    compiled = vorelm.Expression("current_time + last_update", sealed)
    want = compiled.eval(sealed, {}, at(HOUR), at(2 * HOUR))
    moment, update = at(2 * HOUR).replace(tzinfo=None), at(HOUR).replace(tzinfo=None)
    assert compiled.eval(sealed, {}, pd.Timestamp(update, tz="UTC"), pd.Timestamp(moment, tz="UTC")) == want
    assert compiled.eval(sealed, {}, np.datetime64(update, "ms"), np.datetime64(moment, "ns")) == want
    assert compiled.eval(sealed, {}, None, pd.Timestamp("2024-01-01T00:00:00.000000001Z")) == compiled.eval(
        sealed, {}, None, np.datetime64("2024-01-01T00:00:00.000000001", "ns"))


def test_series_takes_instants_in_whole_seconds():
    pd = pytest.importorskip("pandas")
    series = vorelm.Series.from_arrays(pd.DatetimeIndex([at(0), at(60)]), [1, 2], 0)
    series.append(at(120), 3)
    series.append(np.datetime64("2024-01-01T00:03:00"), 4)
    series.extend([pd.Timestamp(at(240))], [5])
    assert list(series.times) == [T0, T0 + 60, T0 + 120, T0 + 180, T0 + 240]


@pytest.mark.parametrize("call, error, message, note", [
    (lambda c, s: c.replay(s, {}, None, [at(0)] * 5 + [None]), TypeError,
     "instants[5] is None (object): not an instant", None),
    (lambda c, s: c.replay(s, {}, None, [at(0)] * 7 + [datetime.datetime(2024, 1, 1)]), TypeError,
     "argument 'instants': instants[7]: expected a datetime with non-None tzinfo", None),
    (lambda c, s: c.replay(s, {}, None, [at(0)] * 3 + [np.datetime64("NaT", "s")]), ValueError,
     "instants[3] is NaT (object): NaT is not an instant", None),
    (lambda c, s: c.replay(s, {}, None, np.array(["2024-01-01", "2024-01-02", "NaT"], dtype="datetime64[D]")),
     ValueError, "instants[2] is NaT (datetime64[D]): NaT is not an instant", "fix: drop the missing instants"),
    (lambda c, s: c.replay(s, {}, None, np.ma.masked_array(np.array([T0, T0 + 1], dtype=np.uint32), mask=[0, 1])),
     ValueError, "instants[1] is masked (uint32): not an instant", "fix: masked instants are not read"),
    (lambda c, s: c.replay(s, {}, None, np.array([2**63 - 1], dtype=np.uint64) * 2), ValueError,
     "instants[0] = -2 (uint64) is outside the range of instants", "note: a time far from today"),
    (lambda c, s: c.replay(s, {}, None, np.array([2**62], dtype="datetime64[W]")), ValueError,
     "instants[0] = 4611686018427387904 (datetime64[W]) is outside the range of instants", None),
    (lambda c, s: c.replay(s, {}, None, np.zeros((2, 2), dtype=np.uint32)), TypeError,
     "argument 'instants': instants must be one-dimensional, got an array of 2 dimensions", None),
    (lambda c, s: c.replay(s, {}, [at(0), None, 5], [at(0)] * 3), TypeError,
     "argument 'last_update_time': last_update_time[2]: 'int' object cannot be converted to 'datetime'", None),
    (lambda c, s: c.eval(s, {}, None, np.datetime64("NaT", "s")), ValueError, "NaT is not an instant", None),
])
def test_instant_faults_name_the_argument_index_and_dtype(sealed, call, error, message, note):
    compiled = vorelm.Expression("current_time", sealed)
    with pytest.raises(error) as caught:
        call(compiled, sealed)
    assert message in str(caught.value)
    if note is not None:
        assert any(n.startswith(note) for n in getattr(caught.value, "__notes__", [])), caught.value


def test_masked_last_update_times_are_absent(sealed):
    compiled = vorelm.Expression("last_update * 365 * 24", sealed)
    updates = np.ma.masked_array(np.array([T0 + 24 * HOUR, T0], dtype=np.uint32), mask=[False, True])
    got = compiled.replay(sealed, {}, updates, [at(0), at(HOUR)])
    assert [str(round(v)) for v in got] == ["24", "0"]


def test_time_zones_other_than_utc_are_refused():
    pd = pytest.importorskip("pandas")
    with pytest.raises(ValueError) as caught:
        vorelm.Series.from_arrays(pd.DatetimeIndex([at(0)]).tz_convert("Asia/Tokyo"), [1], 0)
    assert "time zone 'Asia/Tokyo'" in str(caught.value)
    assert any(n.startswith("fix: convert it first") for n in caught.value.__notes__)
