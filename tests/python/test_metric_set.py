"""MetricSet: several metrics evaluated together give what each gives alone."""

import datetime
import pickle

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)

METRICS = {
    "spot": "@pool.dex_spot",
    "mean_1d": "mean of @pool.dex_spot between t=t-days(1) and t",
    # the same window again, alone and inside arithmetic
    "again": "mean of @pool.dex_spot between t=t-days(1) and t",
    "gap": "@pool.dex_spot - mean of @pool.dex_spot between t=t-days(1) and t",
    "max_1d": "max of @pool.dex_spot between t=t-days(1) and t",
    "mean_2d": "mean of @pool.dex_spot between t=t-days(2) and t",
    "daily": "volatility of @pool.dex_spot between t=t-days(3) and t",
    "holdings": 'alice.all.wallet_holdings:{"ETH"} * @pool.dex_spot',
    "low": "@pool.dex_spot < mean of @pool.dex_spot between t=t-days(1) and t",
}


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


def spot_series(form):
    t0 = int(START.timestamp())
    times = np.arange(t0, t0 + 96 * 3600, 3600, dtype=np.uint32)
    values = (300000 + 1000 * np.sin(np.arange(96) / 5)).astype(np.int64)
    if form == "int64":
        return (times, values, 2)
    if form == "object":
        return (times, np.array([int(v) for v in values], dtype=object), 2)
    return vorelm.Series.from_arrays(times, values, 2)


def data_for(form):
    return {"pool.dex_spot": spot_series(form), 'alice.all.wallet_holdings:{token="ETH"}': 3}


NOW = START + datetime.timedelta(hours=90)


@pytest.mark.parametrize("form", ["int64", "object", "series"])
def test_eval_together_is_each_eval(sealed, form):
    metric_set = vorelm.MetricSet(METRICS, sealed)
    data = data_for(form)
    alone = {name: metric.eval(sealed, data, None, NOW) for name, metric in metric_set.items()}
    assert metric_set.eval(sealed, data, None, NOW) == alone
    assert alone["mean_1d"] is not None and alone["daily"] is not None


@pytest.mark.parametrize("output", ["decimal", "float"])
@pytest.mark.parametrize("form", ["int64", "object"])
def test_replay_together_is_each_replay(sealed, form, output):
    metric_set = vorelm.MetricSet(METRICS, sealed)
    data = data_for(form)
    instants = spot_series("int64")[0][::7]
    together = metric_set.replay(sealed, data, None, instants, output=output)
    for name, metric in metric_set.items():
        if isinstance(metric, vorelm.Condition):
            expected = metric.replay(sealed, data, None, instants)
        else:
            expected = metric.replay(sealed, data, None, instants, output=output)
        np.testing.assert_array_equal(np.asarray(together[name]), np.asarray(expected), err_msg=name)


def test_errors_are_those_of_the_member_that_meets_them(sealed):
    metric_set = vorelm.MetricSet(METRICS, sealed)
    data = data_for("int64")
    del data['alice.all.wallet_holdings:{token="ETH"}']
    with pytest.raises(vorelm.MissingDataError, match="alice.all.wallet_holdings"):
        metric_set.eval(sealed, data, None, NOW)
    early = [START - datetime.timedelta(days=1)]
    with pytest.raises(vorelm.EmptyTimeseriesError):
        metric_set.replay(sealed, data_for("int64"), None, early)
    missing = metric_set.replay(sealed, data_for("int64"), None, early, before_data="missing", output="float")
    assert np.isnan(missing["spot"][0]) and np.ma.is_masked(missing["low"][0])


def test_members_are_checked(sealed):
    other = vorelm.Parameters(START + datetime.timedelta(days=1))
    other.add_common(["ETH", "USDC"])
    other.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    metric_set = vorelm.MetricSet({"spot": "@pool.dex_spot"}, sealed)
    with pytest.raises(RuntimeError, match="Invalid parameter signature"):
        metric_set.eval(other.seal(), data_for("int64"), None, NOW)
    with pytest.raises(TypeError, match="must be a text, an Expression or a Condition"):
        vorelm.MetricSet({"x": 1}, sealed)
    with pytest.raises(TypeError, match="give the parameters"):
        vorelm.MetricSet({"x": "1"})
    with pytest.raises(RuntimeError) as caught:
        vorelm.MetricSet({"broken": "1 +"}, sealed)
    assert caught.value.__notes__[-1] == "in metric 'broken'"
    with pytest.raises(TypeError):
        vorelm._vorelm._evaluate_together([1], sealed, {}, None, NOW)


def test_pickles_and_lists_what_it_reads(sealed):
    metric_set = vorelm.MetricSet(METRICS, sealed)
    restored = pickle.loads(pickle.dumps(metric_set))
    data = data_for("int64")
    assert restored.eval(sealed, data, None, NOW) == metric_set.eval(sealed, data, None, NOW)
    assert list(restored) == list(METRICS)
    assert metric_set.expected_data(sealed) == {"pool.dex_spot": True, 'alice.all.wallet_holdings:{token="ETH"}': False}
