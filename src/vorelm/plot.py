"""Charts of replayed metrics: a metric over time, with the instants where a condition holds shaded.

matplotlib is an optional extra (`pip install 'vorelm[plot]'`); without it, `draw_chart` raises
`PlotUnavailable`, whose message says how to install it. The chart is drawn on its own figure
and canvas, so it leaves the caller's pyplot state and backend alone.
"""

from __future__ import annotations

import datetime
from pathlib import Path
from typing import Any, Sequence

import numpy as np
import numpy.typing as npt

INSTALL_HINT = "drawing a chart needs matplotlib: pip install 'vorelm[plot]' (or: pip install matplotlib)"

# Inches at DPI dots per inch: the size of the PNG in pixels is their product.
FIGURE_SIZE = (10.0, 4.0)
DPI = 100


class PlotUnavailable(Exception):
    """matplotlib is not installed."""


def draw_chart(
    path: Path,
    instants: Sequence[datetime.datetime],
    values: npt.NDArray[np.float64] | None,
    label: str,
    holds: npt.NDArray[np.bool_] | None = None,
    condition_label: str | None = None,
    title: str | None = None,
) -> None:
    """Writes a PNG of `values` over `instants` (NaN leaves a gap) with the instants where `holds`
    is true shaded; either may be absent, not both."""
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise PlotUnavailable(INSTALL_HINT) from None
    x = np.array([np.datetime64(moment.replace(tzinfo=None), "s") for moment in instants])
    figure = Figure(figsize=FIGURE_SIZE, dpi=DPI)
    FigureCanvasAgg(figure)
    axes: Any = figure.add_subplot()
    if values is not None:
        axes.plot(x, values, label=label, color="tab:blue", linewidth=1.2)
        axes.set_ylabel(label)
    if holds is not None and len(x) > 0:
        axes.fill_between(
            x, 0, 1, where=np.asarray(holds, dtype=bool), step="post", transform=axes.get_xaxis_transform(),
            color="tab:orange", alpha=0.25, linewidth=0, label=condition_label or "condition holds",
        )
    if title:
        axes.set_title(title)
    axes.set_xlabel("time (UTC)")
    axes.grid(True, alpha=0.3)
    axes.legend(loc="upper left")
    figure.autofmt_xdate()
    figure.savefig(path, dpi=DPI, format="png")


def png_size(path: Path) -> tuple[int, int]:
    """Width and height in pixels from a PNG's header."""
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG file")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
