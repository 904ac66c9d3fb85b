"""Rich display in notebooks: the HTML that `_repr_html_` of each class returns.

The classes are the extension's; their `_repr_html_` calls `html(obj)` here. Everything shown is
bounded whatever the size of the object (texts cut, lists cut with a count of the rest, a series
drawn from at most a few hundred points), and every text that comes from the user (field names,
texts, token symbols, function bodies) is escaped. The language is highlighted when Pygments is
installed, and shown as plain text otherwise.
"""

from __future__ import annotations

import datetime
import decimal
import html as html_text
import importlib
import json
from typing import Any, Iterable

import numpy as np

import vorelm._vorelm as _vorelm
from vorelm._syntax import AGGREGATION, FIELD_PATTERN

# Bounds of what one display shows.
MAX_TEXT = 2_000  # characters of a text
MAX_ITEMS = 20  # entries of a list (agents, fields, ...)
SPARK_WIDTH, SPARK_HEIGHT = 160, 32  # pixels of a series' sparkline
SPARK_BUCKETS = SPARK_WIDTH  # the sparkline shows the min and max of each bucket of points

STYLE = (
    "font-family: var(--jp-content-font-family, system-ui, sans-serif); font-size: 13px; line-height: 1.4;"
)
CODE_STYLE = (
    "font-family: var(--jp-code-font-family, ui-monospace, monospace); background: rgba(127,127,127,0.08);"
    " padding: 4px 6px; margin: 4px 0; white-space: pre-wrap; word-break: break-word;"
)
TABLE_STYLE = "border-collapse: collapse; margin: 2px 0;"
CELL_STYLE = "padding: 1px 10px 1px 0; text-align: left; vertical-align: top;"


def escape(value: object) -> str:
    return html_text.escape(str(value), quote=True)


def cut(text: str, limit: int = MAX_TEXT) -> str:
    return text if len(text) <= limit else text[:limit] + f" … ({len(text) - limit:,} more characters)"


def highlight(text: str) -> str:
    """The text as HTML: coloured by the language's lexer when Pygments is there, escaped always."""
    text = cut(text)
    try:
        # Imported by name: Pygments is optional and has no type information.
        pygments: Any = importlib.import_module("pygments")
        formatters: Any = importlib.import_module("pygments.formatters")
        lexer: Any = importlib.import_module("vorelm.lexer")
    except ImportError:
        return escape(text)
    # Inline styles: a notebook has no stylesheet for the token classes.
    formatter = formatters.HtmlFormatter(nowrap=True, noclasses=True, style="default")
    return str(pygments.highlight(text, lexer.VorelmLexer(), formatter)).rstrip("\n")


def code_block(text: str) -> str:
    return f'<pre class="vorelm-code" style="{CODE_STYLE}">{highlight(text)}</pre>'


def header(title: str, details: str = "") -> str:
    extra = f' <span style="opacity: 0.7">{details}</span>' if details else ""
    return f"<div><strong>{escape(title)}</strong>{extra}</div>"


def table(rows: Iterable[tuple[str, str]], head: tuple[str, str] | None = None) -> str:
    """Rows of (already escaped) HTML cells."""
    cells = "".join(f'<tr><th style="{CELL_STYLE}">{a}</th><td style="{CELL_STYLE}">{b}</td></tr>' for a, b in rows)
    top = f'<tr><th style="{CELL_STYLE}">{head[0]}</th><th style="{CELL_STYLE}">{head[1]}</th></tr>' if head else ""
    return f'<table style="{TABLE_STYLE}">{top}{cells}</table>'


def listing(items: list[str], limit: int = MAX_ITEMS) -> str:
    """Escaped items joined by commas, the first `limit` of them and a count of the rest."""
    if not items:
        return '<span style="opacity: 0.7">none</span>'
    shown = ", ".join(f"<code>{escape(cut(item, 200))}</code>" for item in items[:limit])
    return shown + (f" … and {len(items) - limit:,} more" if len(items) > limit else "")


def box(kind: str, body: str) -> str:
    return f'<div class="vorelm-{kind}" style="{STYLE}">{body}</div>'


# ---- Expression and Condition ------------------------------------------------------------------


def fields_and_windows(text: str) -> tuple[list[tuple[str, str]], list[tuple[str, str, str, str]]]:
    """The fields the text names, each with how it is read, and its windows, as written."""
    windows = []
    spans = []
    for match in AGGREGATION.finditer(text):
        windows.append((match["function"], match["field"], match["begin"], match["end"]))
        spans.append(match.span("field"))
    fields: dict[str, str] = {}
    for match in FIELD_PATTERN.finditer(text):
        name = match.group(0).removeprefix("@")
        in_window = any(begin <= match.start() < end for begin, end in spans)
        kind = "series (in a window)" if in_window else "instant value"
        previous = fields.get(name)
        fields[name] = kind if previous in (None, kind) else "instant value and series"
    return list(fields.items()), windows


def compiled_html(obj: Any) -> str:
    kind = type(obj).__name__
    text = obj.text
    if text is None:
        summary = repr(obj)
        return box(kind.lower(), header(kind, escape(summary.removeprefix(f"<vorelm.{kind}").rstrip(">").strip())))
    fields, windows = fields_and_windows(text)
    parts = [header(kind, f"{len(text):,} characters"), code_block(text)]
    if fields:
        rows = [(f"<code>{escape(cut(name, 200))}</code>", escape(how)) for name, how in fields[:MAX_ITEMS]]
        parts.append(table(rows, ("field", "read as")))
        if len(fields) > MAX_ITEMS:
            parts.append(f"<div>… and {len(fields) - MAX_ITEMS:,} more fields</div>")
    if windows:
        rows = [
            (f"<code>{escape(function)}</code>", f"<code>{escape(cut(field, 200))}</code> from "
             f"<code>{escape(begin)}</code> to <code>{escape(end)}</code>")
            for function, field, begin, end in windows[:MAX_ITEMS]
        ]
        parts.append(table(rows, ("window", "of")))
        if len(windows) > MAX_ITEMS:
            parts.append(f"<div>… and {len(windows) - MAX_ITEMS:,} more windows</div>")
    parts.append(
        '<div style="opacity: 0.7">fields as written; <code>expected_data(parameters)</code> gives their key texts'
        " and the fields that custom functions read</div>"
    )
    return box(kind.lower(), "".join(parts))


# ---- SealedParameters ------------------------------------------------------------------------------


def sealed_parameters_html(obj: Any) -> str:
    stored = (json.loads(obj.to_json()).get("internal") or {}).get("internal")
    if not isinstance(stored, dict):
        return box("parameters", header("SealedParameters", "uninitialised"))
    signature = repr(obj).rsplit("signature=", 1)[-1].rstrip(">")
    registry = stored.get("registry", {})
    parsers = registry.get("parsers", {})
    functions = stored.get("custom_functions", {})
    rows = [
        ("start date", escape(stored.get("start_date", ""))),
        ("signature", f"<code>{escape(signature)}</code>"),
        ("agents", listing(registry.get("agents", []))),
        ("agent variables", listing(agent_variables(parsers))),
        ("common tokens", listing(whitelist(parsers.get("common", {}).get("protocol")))),
        ("protocols", listing(protocols(parsers))),
        ("custom functions", listing([f"{name}({', '.join(f.get('args', []))})" for name, f in functions.items()])),
    ]
    return box("parameters", header("SealedParameters") + table(rows))


RESERVED_ENTRIES = ("all", "variables", "common")


def whitelist(parser: Any) -> list[str]:
    """The tokens a parser of the stored form accepts (its first token list)."""
    if not isinstance(parser, dict):
        return []
    body = next(iter(parser.values()), None)
    if not isinstance(body, dict):
        return []
    if isinstance(body.get("whitelist"), list):
        return [str(t) for t in body["whitelist"]]
    for component in body.get("components", []):
        if isinstance(component, dict) and isinstance(component.get("TokenWhitelist"), list):
            return [str(t) for t in component["TokenWhitelist"]]
    return []


def protocols(parsers: dict[str, Any]) -> list[str]:
    out = []
    for name, entry in parsers.items():
        if name in RESERVED_ENTRIES:
            continue
        tokens = whitelist(entry.get("protocol")) or whitelist(entry.get("agent"))
        out.append(f"{name} [{', '.join(tokens)}]" if tokens else name)
    return out


def agent_variables(parsers: dict[str, Any]) -> list[str]:
    parser = parsers.get("variables", {}).get("agent") or {}
    variables: Any = next(iter(parser.values()), {}) if isinstance(parser, dict) else {}
    table_ = variables.get("variables", {}) if isinstance(variables, dict) else {}
    return [f"{agent}.variables.{name}" for agent, names in table_.items() for name in names]


# ---- Series ---------------------------------------------------------------------------------------


def utc_text(seconds: int) -> str:
    return datetime.datetime.fromtimestamp(int(seconds), datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def scaled(value: int, decimals: int) -> str:
    return str(decimal.Decimal(int(value)).scaleb(-decimals))


def sparkline(times: np.ndarray, values: np.ndarray) -> str:
    """An inline SVG of the values over time: the min and max of each of at most SPARK_BUCKETS
    buckets, so its cost and size are bounded whatever the length."""
    n = len(values)
    if n == 0:
        return ""
    if n > 2 * SPARK_BUCKETS:
        # Buckets of equal counts; the last one takes the remainder. O(n) in NumPy, no Python loop.
        size = n // SPARK_BUCKETS
        whole = size * SPARK_BUCKETS
        lows = values[:whole].reshape(SPARK_BUCKETS, size).min(axis=1)
        highs = values[:whole].reshape(SPARK_BUCKETS, size).max(axis=1)
        starts = times[:whole:size].astype(np.float64)
        if whole < n:
            lows = np.append(lows, values[whole:].min())
            highs = np.append(highs, values[whole:].max())
            starts = np.append(starts, float(times[whole]))
        xs = np.repeat(starts, 2)
        ys = np.column_stack([lows, highs]).ravel().astype(np.float64)
    else:
        xs = times.astype(np.float64)
        ys = values.astype(np.float64)
    x0, x1 = float(times[0]), float(times[-1])
    y0, y1 = float(ys.min()), float(ys.max())
    px = (xs - x0) / (x1 - x0) * (SPARK_WIDTH - 2) + 1 if x1 > x0 else np.full(len(xs), SPARK_WIDTH / 2)
    py = (y1 - ys) / (y1 - y0) * (SPARK_HEIGHT - 2) + 1 if y1 > y0 else np.full(len(ys), SPARK_HEIGHT / 2)
    points = " ".join(f"{x:.1f},{y:.1f}" for x, y in zip(px, py))
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SPARK_WIDTH}" height="{SPARK_HEIGHT}" '
        f'viewBox="0 0 {SPARK_WIDTH} {SPARK_HEIGHT}" role="img" aria-label="sparkline of the values">'
        f'<polyline fill="none" stroke="#1f77b4" stroke-width="1.2" points="{points}"/></svg>'
    )


def series_html(obj: Any) -> str:
    times, values, decimals = obj.times, obj.values, obj.decimals
    n = len(times)
    if n == 0:
        return box("series", header("Series", f"empty, {decimals} decimals"))
    rows = [
        ("points", f"{n:,}"),
        ("first", f"{escape(utc_text(times[0]))}: {escape(scaled(values[0], decimals))}"),
        ("last", f"{escape(utc_text(times[-1]))}: {escape(scaled(values[-1], decimals))}"),
        ("range", f"{escape(scaled(values.min(), decimals))} to {escape(scaled(values.max(), decimals))}"),
        ("decimals", str(decimals)),
    ]
    return box("series", header("Series") + sparkline(times, values) + table(rows))


# ---- explain results -------------------------------------------------------------------------------


class Explanation(dict):  # type: ignore[type-arg]
    """What `Expression.explain` returns: a dict, shown in notebooks as the cause and the place."""

    __slots__ = ()

    def _repr_html_(self) -> str:
        return explanation_html(self)


def excerpt_html(excerpt: str) -> str:
    """The excerpt's text lines highlighted, its caret line in red."""
    lines = []
    for line in cut(excerpt).split("\n"):
        if line.strip() == "^":
            lines.append(f'<span style="color: #c00; font-weight: bold">{escape(line)}</span>')
        elif line.startswith("    "):  # a line of the text, indented under the place it names
            lines.append(highlight(line))
        else:
            lines.append(escape(line))
    return f'<pre class="vorelm-code" style="{CODE_STYLE}">' + "\n".join(lines) + "</pre>"


def explanation_html(found: dict[str, Any]) -> str:
    if found.get("result") is not None:
        return box("explanation", header("Result", escape(found["result"])) + "<div>no NaN reached it</div>")
    rows = [
        ("cause", escape(found.get("cause") or "unknown")),
        ("operation", f"<code>{escape(found.get('operation') or '')}</code>"),
    ]
    if found.get("line") is not None:
        rows.append(("place", f"line {escape(found['line'])}, column {escape(found.get('column'))}"))
    operands = found.get("operands") or []
    if operands:
        rows.append(("operands", listing(["None" if o is None else str(o) for o in operands])))
    calls = found.get("calls") or []
    if calls:
        rows.append(("called through", listing(calls)))
    window = found.get("window")
    if window:
        rows.append((
            "window",
            f"<code>{escape(window.get('key'))}</code> from {escape(window.get('begin'))} to {escape(window.get('end'))}: "
            f"{escape(window.get('points_in_window'))} of {escape(window.get('points'))} points (series from "
            f"{escape(window.get('first'))} to {escape(window.get('last'))})",
        ))
    parts = [header("Result None", "where the NaN first arose"), table(rows)]
    if found.get("excerpt"):
        parts.append(excerpt_html(found["excerpt"]))
    return box("explanation", "".join(parts))


# ---- entry point -------------------------------------------------------------------------------------


def html(obj: Any) -> str:
    """The HTML of an object of the extension (called by its `_repr_html_`)."""
    if isinstance(obj, (_vorelm.Expression, _vorelm.Condition)):
        return compiled_html(obj)
    if isinstance(obj, _vorelm.SealedParameters):
        return sealed_parameters_html(obj)
    if isinstance(obj, _vorelm.Series):
        return series_html(obj)
    return box("object", escape(repr(obj)))
