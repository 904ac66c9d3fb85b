"""Charts of replayed metrics: a metric over time, with the instants where a condition holds shaded.

matplotlib is an optional extra (`pip install 'vorelm[plot]'`); without it, drawing raises
`PlotUnavailable`, whose message says how to install it. Each chart is drawn on its own figure
and canvas, so it leaves the caller's pyplot state and backend alone.

What every chart does, whoever asks for it (the command line, the demonstration, `plot` in a
notebook):
- the x-axis spans the requested range, also where nothing is drawn (a condition that is false for
  a month still shows that month);
- a long text is shortened on the axis and given in full, wrapped, as the title;
- the legend sits above the plot, outside it, so it hides no data;
- a condition alone is a step line between "false" and "true", shaded where it holds; with a metric it
  is shaded spans over the whole height;
- a file's format follows its extension: .png, .svg or .pdf.
"""

from __future__ import annotations

import datetime
import io
import textwrap
from pathlib import Path
from typing import Any, Sequence

import numpy as np
import numpy.typing as npt

INSTALL_HINT = "drawing a chart needs matplotlib: pip install 'vorelm[plot]' (or: pip install matplotlib)"

# Inches at DPI dots per inch: the size of the PNG in pixels is their product.
FIGURE_SIZE = (10.0, 4.0)
DPI = 100
FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
AXIS_LABEL_CHARACTERS = 32  # longer texts are shortened on the y-axis
LEGEND_CHARACTERS = 45  # and in the legend, whose two entries then fit side by side
TITLE_CHARACTERS_PER_LINE = 110  # a title is wrapped at this width (the figure's, at its font size)
TITLE_LINES = 2  # and each text cut after this many lines
LINE_COLOUR, HOLDS_COLOUR = "tab:blue", "tab:orange"


class PlotUnavailable(Exception):
    """matplotlib is not installed."""


class UnsupportedChartFormat(ValueError):
    """The file's extension names no format a chart is written in."""


def chart_format(path: Path) -> str:
    """The format of a chart file from its extension; UnsupportedChartFormat for any other."""
    suffix = Path(path).suffix.lower()
    if suffix not in FORMATS:
        shown = f"'{suffix}'" if suffix else "no extension"
        raise UnsupportedChartFormat(f"a chart is written as .png, .svg or .pdf; {Path(path).name} has {shown}")
    return FORMATS[suffix]


def shorten(text: str, limit: int) -> str:
    """One line of at most `limit` characters: the text with its whitespace folded, cut with an ellipsis."""
    line = " ".join(text.split())
    return line if len(line) <= limit else line[: limit - 1].rstrip() + "…"


def wrapped_title(text: str) -> str:
    lines = textwrap.wrap(" ".join(text.split()), TITLE_CHARACTERS_PER_LINE) or [""]
    if len(lines) > TITLE_LINES:
        lines = lines[:TITLE_LINES]
        lines[-1] = shorten(lines[-1] + " …", TITLE_CHARACTERS_PER_LINE)
    return "\n".join(lines)


def _datetimes64(instants: Sequence[datetime.datetime]) -> npt.NDArray[np.datetime64]:
    return np.array([np.datetime64(moment.replace(tzinfo=None), "s") for moment in instants], dtype="datetime64[s]")


def make_figure(
    instants: Sequence[datetime.datetime],
    values: npt.NDArray[np.float64] | None,
    label: str,
    holds: npt.NDArray[np.bool_] | None = None,
    condition_label: str | None = None,
    title: str | None = None,
    x_range: tuple[datetime.datetime, datetime.datetime] | None = None,
    size: tuple[float, float] = FIGURE_SIZE,
    dpi: int = DPI,
) -> Any:
    """The matplotlib Figure of `values` over `instants` (NaN leaves a gap) with the instants where
    `holds` is true shaded; either may be absent, not both. `holds` may be a masked array: masked
    instants (no data yet) are left out of the step line. `x_range` defaults to the first and last
    instant."""
    try:
        from matplotlib import dates
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise PlotUnavailable(INSTALL_HINT) from None
    if values is None and holds is None:
        raise ValueError("a chart needs values, a condition, or both")
    x = _datetimes64(instants)
    figure = Figure(figsize=size, dpi=dpi, layout="constrained")
    FigureCanvasAgg(figure)
    axes: Any = figure.add_subplot()
    condition_text = condition_label or "condition holds"
    if values is not None:
        axes.plot(x, values, label=shorten(label, LEGEND_CHARACTERS), color=LINE_COLOUR, linewidth=1.2)
        axes.set_ylabel(shorten(label, AXIS_LABEL_CHARACTERS))
    if holds is not None and len(x) > 0:
        truth: npt.NDArray[np.bool_] = np.ma.filled(np.ma.asarray(holds, dtype=bool), False)
        axes.fill_between(
            x, 0, 1, where=truth, step="post", transform=axes.get_xaxis_transform(),
            color=HOLDS_COLOUR, alpha=0.25, linewidth=0, label=shorten(condition_text, LEGEND_CHARACTERS),
        )
        if values is None:
            _draw_condition_steps(axes, x, holds, condition_text)
    first, last = x_range if x_range is not None else (instants[0], instants[-1]) if len(instants) else (None, None)
    if first is not None and last is not None:
        left, right = _datetimes64([first, last])
        axes.set_xlim(left, right if right > left else left + np.timedelta64(1, "s"))
    # The full texts, which the axis and the legend may have shortened.
    if title is None:
        parts = [label] if values is not None else []
        parts += [f"shaded where {condition_text}" if values is not None else condition_text] if holds is not None else []
        title = "\n".join(wrapped_title(part) for part in parts)
    else:
        title = wrapped_title(title)
    if title:
        figure.suptitle(title, fontsize="medium")
    axes.set_xlabel("time (UTC)")
    axes.grid(True, alpha=0.3)
    axes.legend(loc="lower left", bbox_to_anchor=(0.0, 1.0), ncol=2, frameon=False, borderaxespad=0.3)
    # Dates as a reader writes them: the month once, then the days ("Jan", "08", "15", ...).
    date_axis: Any = dates
    locator = date_axis.AutoDateLocator()
    axes.xaxis.set_major_locator(locator)
    axes.xaxis.set_major_formatter(date_axis.ConciseDateFormatter(locator))
    return figure


def _draw_condition_steps(axes: Any, x: npt.NDArray[np.datetime64], holds: Any, label: str) -> None:
    """A condition alone: a step line between false (0) and true (1), with those two ticks only."""
    masked = np.ma.getmaskarray(np.ma.asarray(holds))
    level = np.where(masked, np.nan, np.ma.filled(np.ma.asarray(holds, dtype=float), np.nan))
    axes.step(x, level, where="post", color=LINE_COLOUR, linewidth=1.2)
    axes.set_ylim(-0.15, 1.15)
    axes.set_yticks([0, 1], ["false", "true"])
    axes.set_ylabel(shorten(label, AXIS_LABEL_CHARACTERS))


def draw_chart(
    path: Path,
    instants: Sequence[datetime.datetime],
    values: npt.NDArray[np.float64] | None,
    label: str,
    holds: npt.NDArray[np.bool_] | None = None,
    condition_label: str | None = None,
    title: str | None = None,
    x_range: tuple[datetime.datetime, datetime.datetime] | None = None,
) -> None:
    """Writes the chart of `make_figure` to `path`, in the format its extension names."""
    file_format = chart_format(path)
    figure = make_figure(instants, values, label, holds, condition_label, title, x_range)
    figure.savefig(path, dpi=DPI, format=file_format)


class Chart:
    """A chart for notebooks: shown as a picture, `save(path)` writes it, `figure` is matplotlib's."""

    def __init__(self, figure: Any) -> None:
        self.figure = figure

    def save(self, path: Path | str) -> None:
        self.figure.savefig(path, dpi=DPI, format=chart_format(Path(path)))

    def _repr_png_(self) -> bytes:
        buffer = io.BytesIO()
        self.figure.savefig(buffer, dpi=DPI, format="png")
        return buffer.getvalue()


def plot(
    instants: Sequence[datetime.datetime],
    result: Any = None,
    *,
    label: str = "value",
    when: Any = None,
    when_label: str | None = None,
    title: str | None = None,
) -> Chart:
    """The chart of a replay's results: `result` as `Expression.replay` returns it (a list of Decimal
    and None, or a float array) or as `Condition.replay` does (a bool array, masked or not), and
    `when` a condition's replay to shade. The instants are those given to replay."""
    values: npt.NDArray[np.float64] | None = None
    holds = when
    if result is not None:
        if isinstance(result, np.ndarray) and result.dtype == np.bool_:
            if when is not None:
                raise ValueError("give a condition's result either as the result or as when=, not both")
            holds, when_label = result, when_label or label
        elif isinstance(result, np.ndarray):
            values = np.asarray(result, dtype=np.float64)
        else:
            values = np.array([np.nan if v is None else float(v) for v in result], dtype=np.float64)
    return Chart(make_figure(instants, values, label, holds, when_label, title))


def png_size(path: Path) -> tuple[int, int]:
    """Width and height in pixels from a PNG's header."""
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG file")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
