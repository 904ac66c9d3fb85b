"""Charts: what they show (the requested range, labels that fit, a legend off the data, conditions as
steps), compared with small reference images with a tolerance, and the file format by extension.

    python tests/python/test_charts.py     # redraws the reference images after a wanted change
"""

import datetime
import decimal
import io
import sys
from pathlib import Path

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")

from vorelm import cli, plot  # noqa: E402

REFERENCES = Path(__file__).resolve().parent / "charts"
UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
END = START + datetime.timedelta(days=60)
HOURS = [START + datetime.timedelta(hours=h) for h in range(24 * 60 + 1)]
LONG_TEXT = (
    'pct_change(@pool.dex_spot, mean of @pool.dex_spot between t=t-days(7) and t) * alice.all.wallet_holdings:{"ETH"}'
)
CONDITION = "@pool.dex_spot > mean of @pool.dex_spot between t=t-days(7) and t"
SMALL = (10.0, 4.0), 30  # the layout of the real size, at 300 x 120 pixels


def spot():
    """A deterministic price path with a peak in its first quarter (where a legend used to sit)."""
    hours = np.arange(len(HOURS))
    return 3000 + 400 * np.exp(-(((hours - 200) / 60.0) ** 2)) + 50 * np.sin(hours / 40.0)


def metric_and_condition():
    values = spot()
    return dict(instants=HOURS, values=values, label=LONG_TEXT, holds=values > 3100, condition_label=CONDITION)


def condition_alone():
    # True for five days in the second month only: the first month must still be shown.
    holds = np.zeros(len(HOURS), dtype=bool)
    holds[24 * 35: 24 * 40] = True
    masked = np.ma.masked_array(holds, mask=np.arange(len(HOURS)) < 12)  # no data for the first 12 hours
    return dict(instants=HOURS[12:], values=None, label="@pool.dex_spot > 3300", holds=masked[12:],
                condition_label="@pool.dex_spot > 3300", x_range=(START, END))


def metric_with_gap():
    values = spot()
    values[24 * 20: 24 * 25] = np.nan  # None results leave a gap
    return dict(instants=HOURS, values=values, label="spot (USDC per ETH)", title="pool.dex_spot, replayed hourly")


CASES = {"metric_and_condition": metric_and_condition, "condition_alone": condition_alone,
         "metric_with_gap": metric_with_gap}


def render(case, size=SMALL):
    (inches, dpi) = size
    return plot.make_figure(**CASES[case](), size=inches, dpi=dpi)


def pixels(figure_or_path):
    import matplotlib.image

    if isinstance(figure_or_path, Path):
        return matplotlib.image.imread(figure_or_path)[..., :3]
    figure_or_path.canvas.draw()
    return np.asarray(figure_or_path.canvas.buffer_rgba(), dtype=np.float32)[..., :3] / 255.0


@pytest.mark.parametrize("case", CASES)
def test_chart_matches_its_reference_image(case):
    drawn = pixels(render(case))
    reference = pixels(REFERENCES / f"{case}.png")
    assert drawn.shape == reference.shape
    # Font rendering may differ slightly between versions: the mean difference is small and few
    # pixels differ much, but a moved legend, label or shading differs in many.
    difference = np.abs(drawn - reference).max(axis=2)
    assert difference.mean() < 0.02 and (difference > 0.5).mean() < 0.01, (difference.mean(), (difference > 0.5).mean())


def extent(artist, figure):
    return artist.get_window_extent(figure.canvas.get_renderer())


@pytest.mark.parametrize("case", CASES)
def test_layout_keeps_text_on_the_figure_and_off_the_data(case):
    figure = render(case, size=(plot.FIGURE_SIZE, plot.DPI))
    figure.canvas.draw()
    axes = figure.axes[0]
    whole, plot_area = figure.bbox, extent(axes, figure)
    for text in [axes.yaxis.label, axes.xaxis.label, figure._suptitle, *axes.get_legend().get_texts()]:
        box = extent(text, figure)
        assert whole.x0 <= box.x0 and box.x1 <= whole.x1 and whole.y0 <= box.y0 and box.y1 <= whole.y1, text.get_text()
    legend = extent(axes.get_legend(), figure)
    assert legend.y0 >= axes.bbox.y1 - 1, "the legend must sit above the plotted area"
    assert plot_area.width > 0.7 * whole.width


def test_texts_are_shortened_on_the_axis_and_whole_in_the_title():
    figure = render("metric_and_condition")
    axes = figure.axes[0]
    assert len(axes.get_ylabel()) <= plot.AXIS_LABEL_CHARACTERS and axes.get_ylabel().endswith("…")
    title = " ".join(figure._suptitle.get_text().split())
    assert LONG_TEXT in title and CONDITION in title


def test_condition_alone_spans_the_requested_range_as_false_and_true():
    figure = render("condition_alone")
    axes = figure.axes[0]
    left, right = axes.get_xlim()
    assert matplotlib.dates.num2date(left) == START and matplotlib.dates.num2date(right) == END
    assert [t.get_text() for t in axes.get_yticklabels()] == ["false", "true"]


@pytest.mark.parametrize("name, magic", [("c.png", b"\x89PNG"), ("c.svg", b"<?xml"), ("c.PDF", b"%PDF")])
def test_the_format_follows_the_extension(tmp_path, name, magic):
    plot.draw_chart(tmp_path / name, **metric_with_gap())
    assert (tmp_path / name).read_bytes().startswith(magic)


@pytest.mark.parametrize("name", ["chart.jpg", "chart", "chart.png.txt"])
def test_other_extensions_are_refused_before_drawing(tmp_path, name):
    with pytest.raises(plot.UnsupportedChartFormat, match="a chart is written as .png, .svg or .pdf"):
        plot.draw_chart(tmp_path / name, **metric_with_gap())
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("output, code, message", [
    ("chart.svg", 0, "wrote chart.svg\n"),
    ("chart.jpg", 2, "error: -o chart.jpg: a chart is written as .png, .svg or .pdf; chart.jpg has '.jpg'\n"),
])
def test_command_line_charts_follow_the_extension(tmp_path, monkeypatch, output, code, message):
    monkeypatch.chdir(tmp_path)
    examples = Path(__file__).resolve().parents[2] / "examples"
    err = io.StringIO()
    got = cli.main(["plot", str(examples / "demo_params.json"), str(examples / "demo_data.npz"), "@pool.dex_spot",
                    "--from", "2024-01-01", "--to", "2024-01-03", "--every", "1h", "-o", output],
                   out=io.StringIO(), err=err)
    assert (got, err.getvalue()) == (code, message)
    assert (tmp_path / output).exists() == (code == 0)


@pytest.mark.parametrize("result, when", [
    ([decimal.Decimal("3000.5"), None, decimal.Decimal("3001")], None),
    (np.array([1.0, np.nan, 2.0]), np.array([True, False, True])),
    (np.ma.masked_array([True, False, True], mask=[True, False, False]), None),
])
def test_plot_helper_takes_replay_results(result, when):
    chart = plot.plot(HOURS[:3], result, label="spot", when=when)
    assert chart._repr_png_().startswith(b"\x89PNG")


def write_references():
    REFERENCES.mkdir(exist_ok=True)
    for case in CASES:
        inches, dpi = SMALL
        render(case).savefig(REFERENCES / f"{case}.png", dpi=dpi)
        print(f"wrote {REFERENCES / case}.png")


if __name__ == "__main__":
    sys.exit(write_references())
