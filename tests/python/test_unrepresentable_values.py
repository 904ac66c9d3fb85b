"""One rule for a number the decimals cannot hold: as a single value or inside a series, it reads
as NaN, so eval and replay give None; only what is not a number at all is refused."""

import datetime
import decimal

import numpy as np
import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
NOW = datetime.datetime(2024, 1, 2, tzinfo=UTC)
KEY = "pool.dex_spot"
TIMES = np.array([1_704_067_200], dtype=np.uint32)


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    return parameters.seal()


# (a single value, the same number inside a series)
SAME_NUMBER = [
    (2**96, (TIMES, np.array([2**96], dtype=object), 0)),
    (-(2**100), (TIMES, np.array([-(2**100)], dtype=object), 0)),
    (decimal.Decimal("1e30"), (TIMES, np.array([10**30], dtype=object), 0)),
    ("1e30", (TIMES, np.array([10**30], dtype=object), 0)),
    ("1e-29", (TIMES, np.array([1], dtype=np.int64), 29)),
    (decimal.Decimal("1e-29"), (TIMES, np.array([1], dtype=np.int64), 29)),
    (str(2**96), (TIMES, np.array([2**96], dtype=object), 0)),
]
NOT_FINITE = [decimal.Decimal("NaN"), decimal.Decimal("-Infinity"), decimal.Decimal("sNaN"), float("nan"),
              float("inf"), "NaN", "-inf"]


@pytest.mark.parametrize("single, series", SAME_NUMBER)
def test_a_number_beyond_the_decimals_is_none_alone_as_in_a_series(sealed, single, series):
    for text in (f"@{KEY}", f"@{KEY} + 1"):
        expression = vorelm.Expression(text, sealed)
        assert expression.eval(sealed, {KEY: series}, None, NOW) is None
        assert expression.eval(sealed, {KEY: single}, None, NOW) is None
        assert expression.replay(sealed, {KEY: single}, None, [NOW, NOW]) == [None, None]
    assert vorelm.Condition(f"@{KEY} > 0", sealed).eval(sealed, {KEY: single}, None, NOW) is False


@pytest.mark.parametrize("single", NOT_FINITE, ids=repr)
def test_not_a_number_and_infinities_are_none(sealed, single):
    assert vorelm.Expression(f"@{KEY}", sealed).eval(sealed, {KEY: single}, None, NOW) is None


@pytest.mark.parametrize("single", ["abc", "1.5.5", "1e", "e5", "", "0x10", [1], b"1"], ids=repr)
def test_what_is_not_a_number_is_still_refused(sealed, single):
    with pytest.raises(vorelm.InvalidDatatypeError):
        vorelm.Expression(f"@{KEY}", sealed).eval(sealed, {KEY: single}, None, NOW)


@pytest.mark.parametrize("single, value", [("1e28", "1E+28"), ("0.0000000000000000000000000001", "1E-28"),
                                            (decimal.Decimal("-79228162514264337593543950335"),
                                             "-79228162514264337593543950335")])
def test_the_edges_of_the_range_still_read_exactly(sealed, single, value):
    assert vorelm.Expression(f"@{KEY}", sealed).eval(sealed, {KEY: single}, None, NOW) == decimal.Decimal(value)
