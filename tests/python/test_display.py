"""Rich display in notebooks: what `_repr_html_` shows, that user text is escaped, and that the
HTML stays bounded for large objects."""

import datetime
import decimal
import html.parser
import pickle

import numpy as np
import pytest

import vorelm

START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
T0 = int(START.timestamp())
HOSTILE = "<script>alert('x')</script>"

DESCRIPTION = """
name: Notes
components: [Whitelist<Token>]
protocol_metrics:
  - symbol: note
    parameters:
      - {name: label, type: String}
"""


@pytest.fixture(scope="module")
def sealed():
    parameters = vorelm.Parameters(START)
    parameters.add_common(["ETH", "USDC"])
    parameters.add_agents(["alice"])
    parameters.add_agent_variables("alice", ["risk"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_protocol_yaml(DESCRIPTION, "notes", ["[USDC]"])
    parameters.add_custom_function("function ratio(a, b) { return a / b }")
    return parameters.seal()


class Elements(html.parser.HTMLParser):
    """The tags and the text of a piece of HTML, as a browser would read them."""

    def __init__(self, markup):
        super().__init__()
        self.tags, self.texts = [], []
        self.feed(markup)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)

    def handle_data(self, data):
        self.texts.append(data)

    @property
    def text(self):
        return "".join(self.texts)


def test_expression_shows_its_text_fields_and_windows(sealed):
    text = "mean of @pool.dex_spot between t=t-days(7) and t / @pool.liquidity"
    shown = Elements(vorelm.Expression(text, sealed)._repr_html_())
    assert text in shown.text
    assert "pool.dex_spot" in shown.text and "series (in a window)" in shown.text
    assert "pool.liquidity" in shown.text and "instant value" in shown.text
    assert "t=t-days(7)" in shown.text
    assert "script" not in shown.tags


def test_condition_text_is_highlighted_when_pygments_is_there(sealed):
    pytest.importorskip("pygments")
    markup = vorelm.Condition("alice.all.pnl < 0 OR @pool.liquidity >= 1000", sealed)._repr_html_()
    assert "<span" in markup and "&lt;" in markup
    assert "alice.all.pnl < 0 OR @pool.liquidity >= 1000" in Elements(markup).text


@pytest.mark.parametrize("text", [
    f'notes.note:{{label="{HOSTILE}"}} > 1',
    f'notes.note:{{label="<img src=x onerror=alert(1)>"}} > 1',
])
def test_user_text_cannot_inject_html(sealed, text):
    for obj in (vorelm.Condition(text, sealed),):
        markup = obj._repr_html_()
        shown = Elements(markup)
        assert "script" not in shown.tags and "img" not in shown.tags
        assert text in shown.text


def test_token_symbols_cannot_inject_html():
    # Token symbols are free text (anything without '/'): a pool's tokens are shown escaped.
    parameters = vorelm.Parameters(START)
    parameters.add_uniswap_v2_protocol("pool", "<img src=x onerror=alert(1)>", "A&B")
    shown = Elements(parameters.seal()._repr_html_())
    assert "img" not in shown.tags
    assert "pool [<img src=x onerror=alert(1)>, A&B]" in shown.text


def test_explanation_is_a_dict_with_html(sealed):
    times = np.array([T0, T0 + 86_400], dtype=np.uint32)
    data = {"pool.dex_spot": (times, np.array([100, 0], dtype=np.int64), 0)}
    now = START + datetime.timedelta(days=1)
    expression = vorelm.Expression("1 + ratio(1, @pool.dex_spot)", sealed)
    why = expression.explain(sealed, data, None, now)
    assert isinstance(why, dict) and why["cause"] == "division by zero"
    assert dict(why) == why and pickle.loads(pickle.dumps(why)) == why
    shown = Elements(why._repr_html_())
    assert "division by zero" in shown.text
    assert "function ratio(a, b) { return a / b }" in shown.text
    fine = vorelm.Expression("1 + @pool.dex_spot", sealed).explain(sealed, data, None, now)
    assert fine["result"] == 1 and "no NaN reached it" in Elements(fine._repr_html_()).text


def test_sealed_parameters_show_what_they_hold(sealed):
    shown = Elements(sealed._repr_html_()).text
    for expected in ("2024-01-01", "alice", "alice.variables.risk", "pool [ETH, USDC]", "notes [USDC]",
                     "ratio(a, b)", repr(sealed).rsplit("signature=", 1)[1].rstrip(">")):
        assert expected in shown
    assert "uninitialised" in Elements(vorelm.SealedParameters()._repr_html_()).text


def test_long_lists_and_texts_are_cut(sealed):
    parameters = vorelm.Parameters(START)
    parameters.add_agents([f"agent{i}" for i in range(5_000)])
    shown = Elements(parameters.seal()._repr_html_()).text
    assert "agent0" in shown and "agent4999" not in shown and "4,980 more" in shown
    long_text = " + ".join([f'notes.note:{{label="{"x" * 60}{i}"}}' for i in range(100)])
    markup = vorelm.Expression(long_text, sealed)._repr_html_()
    assert len(markup) < 60_000 and "more characters" in Elements(markup).text and "80 more fields" in Elements(markup).text


def test_restored_objects_say_the_text_is_not_kept(sealed):
    restored = pickle.loads(pickle.dumps(vorelm.Expression("1 + 2", sealed)))
    assert restored.text is None
    assert "not stored" in Elements(restored._repr_html_()).text
    assert vorelm.Expression("1 + 2", sealed).text == "1 + 2"


@pytest.mark.parametrize("length", [0, 1, 2, 1_000, 1_000_003])
def test_series_shows_a_bounded_summary_and_sparkline(length):
    series = vorelm.Series.from_arrays(
        np.arange(T0, T0 + length, dtype=np.uint32), np.arange(length, dtype=np.int64) * 3 - 7, 2
    )
    markup = series._repr_html_()
    shown = Elements(markup)
    if length == 0:
        assert "empty" in shown.text
        return
    assert f"{length:,}" in shown.text
    assert "2024-01-01 00:00:00 UTC: -0.07" in shown.text
    assert str(decimal.Decimal((length - 1) * 3 - 7).scaleb(-2)) in shown.text
    assert "svg" in shown.tags
    assert len(markup) < 20_000  # a million points draw no more than a thousand do
