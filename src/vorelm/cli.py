"""Command-line tool: a demonstration, the build report, and checking or evaluating a text.

    python -m vorelm                 # same as `python -m vorelm demo`
    python -m vorelm demo [--export DIR]
    python -m vorelm version
    python -m vorelm check PARAMS.json TEXT [--condition]
    python -m vorelm eval PARAMS.json DATA.npz TEXT --at TIME [--at TIME ...] [--condition | --explain]
    python -m vorelm eval PARAMS.json DATA.npz TEXT --from TIME --to TIME --every 1h [--csv] [--parquet FILE]
                                                                                     [--plot FILE]
    python -m vorelm plot PARAMS.json DATA.npz TEXT --from TIME --to TIME --every 1h -o FILE [--when COND]

Data files for `eval` are NumPy `.npz` archives (layout in `vorelm.data_files`) or tables, chosen by
extension: Parquet (.parquet), Feather/Arrow IPC (.feather, .arrow) and CSV (.csv), with a time column
and one column per field key, or the columns time, key, value (see `vorelm.data_tables`).

Exit codes: 0 success, 1 the text does not compile or its evaluation fails,
2 bad arguments or an unreadable input file.
"""

from __future__ import annotations

import argparse
import csv
import datetime
import decimal
import importlib
import os
import re
import sys
from pathlib import Path
from typing import Any, Sequence, TextIO

import numpy as np
import numpy.typing as npt

import vorelm
from vorelm import __version__
from vorelm.data_files import InputError, cut_at, load_data, load_sealed
from vorelm.demo import render_table, run_demo
from vorelm.plot import PlotUnavailable, UnsupportedChartFormat, chart_format, draw_chart

EXIT_OK = 0
EXIT_LANGUAGE_ERROR = 1
EXIT_INPUT_ERROR = 2

UTC = datetime.timezone.utc
DAY_SECONDS = 86_400


# --------------------------------------------------------------------------------------------
# Reporting errors against the source text


def format_error(exc: BaseException) -> str:
    """The exception's message, then its notes: the place in the text with a caret, the names
    that were meant, what was received and how to fix it."""
    return "\n".join([str(exc), *getattr(exc, "__notes__", ())])


# --------------------------------------------------------------------------------------------
# Inputs


def parse_time(text: str) -> datetime.datetime:
    """An ISO 8601 date or date and time; without an offset it is taken as UTC."""
    try:
        moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"invalid time {text!r}: expected ISO 8601, e.g. 2024-01-08 or 2024-01-08T12:00:00Z"
        ) from None
    if moment.tzinfo is None:
        return moment.replace(tzinfo=UTC)
    return moment.astimezone(UTC)


_DURATION = re.compile(r"^(\d+)([smhdw])$")
_DURATION_SECONDS = {"s": 1, "m": 60, "h": 3600, "d": DAY_SECONDS, "w": 7 * DAY_SECONDS}


def parse_duration(text: str) -> datetime.timedelta:
    """A positive whole number of seconds, minutes, hours, days or weeks: 90s, 15m, 1h, 1d, 1w."""
    match = _DURATION.match(text.strip())
    if not match or int(match.group(1)) == 0:
        raise argparse.ArgumentTypeError(f"invalid step {text!r}: expected a positive count and a unit, e.g. 15m, 1h, 1d")
    return datetime.timedelta(seconds=int(match.group(1)) * _DURATION_SECONDS[match.group(2)])


# --------------------------------------------------------------------------------------------
# Subcommands


def _compile(
    text: str, sealed: vorelm.SealedParameters, condition: bool
) -> vorelm.Expression | vorelm.Condition:
    return vorelm.Condition(text, sealed) if condition else vorelm.Expression(text, sealed)


def _tree_lines(node: vorelm.SyntaxTree, depth: int = 0) -> list[str]:
    lines = ["  " * depth + node["name"]]
    for child in node["args"]:
        lines.extend(_tree_lines(child, depth + 1))
    return lines


def run_check(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    sealed = load_sealed(args.parameters)
    text: str = args.text
    kind = vorelm.Condition if args.condition else vorelm.Expression
    try:
        compiled = _compile(text, sealed, args.condition)
        tree = kind.get_syntax_tree(text, sealed)
    except RuntimeError as exc:
        err.write(f"error: {format_error(exc)}\n")
        return EXIT_LANGUAGE_ERROR
    expected = compiled.expected_data(sealed)
    ranges = compiled.expected_time_range(sealed)
    out.write(f"{'condition' if args.condition else 'expression'}: {text}\n")
    out.write("syntax tree:\n")
    for line in _tree_lines(tree, 1):
        out.write(line + "\n")
    out.write("expected data:\n")
    if not expected:
        out.write("  (none)\n")
    for key in sorted(expected):
        out.write(f"  {key}: {'time series' if expected[key] else 'instant value'}\n")
    out.write("time ranges:\n")
    if not ranges:
        out.write("  (none)\n")
    for window in sorted(ranges):
        out.write(f"  {window}\n")
    return EXIT_OK


_DATA_ERRORS = (
    vorelm.MissingDataError,
    vorelm.InvalidDatatypeError,
    vorelm.MismatchDataSizeError,
    vorelm.EmptyTimeseriesError,
)


def instants_between(start: datetime.datetime, end: datetime.datetime, every: datetime.timedelta) -> list[datetime.datetime]:
    """start, start + every, ... up to end (included when it falls on the grid)."""
    if end < start:
        raise InputError(f"--to {end.isoformat()} is before --from {start.isoformat()}")
    count = (end - start) // every + 1
    if count > 10_000_000:
        raise InputError(f"{count} instants from --from to --to every {every}: at most 10,000,000")
    return [start + k * every for k in range(count)]


def _replay_error(exc: Exception) -> str:
    notes = getattr(exc, "__notes__", [])
    kind = f"{type(exc).__name__}: " if isinstance(exc, _DATA_ERRORS) else ""
    return f"error: {kind}{exc}" + "".join(f" ({note})" for note in notes)


def _replayed_cells(values: Any) -> list[str]:
    """Table and CSV cells: a decimal as written, yes/no for a condition, empty where data had not started."""
    if isinstance(values, np.ndarray):
        mask = np.ma.getmaskarray(values)
        return ["" if masked else ("yes" if held else "no") for held, masked in zip(np.ma.getdata(values), mask)]
    return ["" if value is None else str(value) for value in values]


def run_range(args: argparse.Namespace, sealed: vorelm.SealedParameters, data: dict[str, Any],
              compiled: vorelm.Expression | vorelm.Condition, out: TextIO, err: TextIO) -> int:
    """Replays TEXT from --from to --to every --every, as a table, CSV, and/or a chart."""
    instants = instants_between(args.start, args.end, args.every)
    when = None
    if args.plot is not None:
        try:
            chart_format(args.plot)
        except UnsupportedChartFormat as exc:
            err.write(f"error: {exc}\n")
            return EXIT_INPUT_ERROR
    try:
        when_condition = vorelm.Condition(args.when, sealed) if args.when else None
    except RuntimeError as exc:
        err.write(f"error in --when: {format_error(exc)}\n")
        return EXIT_LANGUAGE_ERROR
    try:
        values = compiled.replay(sealed, data, args.last_update, instants, before_data="missing")
        if when_condition is not None:
            when = when_condition.replay(sealed, data, args.last_update, instants, before_data="missing")
    except (*_DATA_ERRORS, RuntimeError, ValueError) as exc:
        err.write(_replay_error(exc) + "\n")
        return EXIT_LANGUAGE_ERROR
    if args.plot is not None:
        curve: npt.NDArray[np.float64] | None = None
        shaded: Any = when
        if isinstance(values, np.ndarray):
            shaded = values
        else:
            curve = np.array([np.nan if v is None else float(v) for v in values])
        try:
            # A masked instant (before the data) is shaded as not holding and left off the step line.
            draw_chart(args.plot, instants, curve, args.text, shaded, args.when or args.text,
                       x_range=(args.start, args.end))
        except PlotUnavailable as exc:
            err.write(f"error: {exc}\n")
            return EXIT_INPUT_ERROR
        err.write(f"wrote {args.plot}\n")
        if args.command == "plot":
            return EXIT_OK
    if args.parquet is not None:
        try:
            exact = compiled.replay(sealed, data, args.last_update, instants, before_data="missing", output="arrow")
        except (*_DATA_ERRORS, RuntimeError, ValueError) as exc:
            err.write(_replay_error(exc) + "\n")
            return EXIT_LANGUAGE_ERROR
        write_parquet(args.parquet, instants, args.text, exact)
        err.write(f"wrote {args.parquet}\n")
        return EXIT_OK
    cells = _replayed_cells(values)
    if args.csv:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["time", args.text])
        writer.writerows([moment.isoformat(), cell] for moment, cell in zip(instants, cells))
    else:
        out.write(render_table(["time", "value"], [[m.isoformat(), c] for m, c in zip(instants, cells)]) + "\n")
    return EXIT_OK


def write_parquet(path: Path, instants: list[datetime.datetime], text: str, column: vorelm.Column) -> None:
    """The results as a Parquet table: a UTC `time` column and the exact results under TEXT."""
    try:
        pa = importlib.import_module("pyarrow")
        pq = importlib.import_module("pyarrow.parquet")
    except ImportError:
        raise InputError("--parquet needs pyarrow: pip install 'vorelm[arrow]' (or: pip install pyarrow)") from None
    table = pa.table({"time": pa.array(instants, type=pa.timestamp("us", tz="UTC")), text: pa.array(column)})
    try:
        pq.write_table(table, path)
    except OSError as exc:
        raise InputError(f"cannot write {path}: {exc}") from None


def run_eval(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    sealed = load_sealed(args.parameters)
    data = load_data(args.data, args.decimals)
    text: str = args.text
    if args.explain and args.condition:
        raise InputError("--explain applies to expressions: a condition is never None")
    try:
        compiled = _compile(text, sealed, args.condition)
    except RuntimeError as exc:
        err.write(f"error: {format_error(exc)}\n")
        return EXIT_LANGUAGE_ERROR
    ranged = (args.start, args.end, args.every)
    if args.command == "plot" or any(part is not None for part in ranged):
        if any(part is None for part in ranged):
            raise InputError("a range needs all of --from, --to and --every")
        if args.at:
            raise InputError("give either --at or a range (--from, --to, --every), not both")
        if args.no_cut:
            raise InputError("--no-cut applies to --at only: a range always reads each instant as of itself")
        if args.explain:
            raise InputError("--explain applies to --at only")
        if args.parquet is not None and args.csv:
            raise InputError("give either --csv or --parquet")
        return run_range(args, sealed, data, compiled, out, err)
    if not args.at:
        raise InputError("give --at TIME, or a range with --from, --to and --every")
    results: list[tuple[datetime.datetime, decimal.Decimal | bool | None, str | None]] = []
    for moment in args.at:
        inputs = data if args.no_cut else cut_at(data, moment)
        try:
            if args.explain:
                assert isinstance(compiled, vorelm.Expression)
                explained = compiled.explain(sealed, inputs, args.last_update, moment)
                results.append((moment, explained["result"], explained["text"]))
            else:
                results.append((moment, compiled.eval(sealed, inputs, args.last_update, moment), None))
        except _DATA_ERRORS as exc:
            err.write(f"error at {moment.isoformat()}: {type(exc).__name__}: {format_error(exc)}\n")
            return EXIT_LANGUAGE_ERROR
        except (RuntimeError, ValueError) as exc:
            err.write(f"error at {moment.isoformat()}: {format_error(exc)}\n")
            return EXIT_LANGUAGE_ERROR
    for moment, value, why in results:
        out.write(f"{value}\n" if len(results) == 1 else f"{moment.isoformat()}\t{value}\n")
        if why is not None:
            out.write("".join(f"  {line}\n" for line in why.splitlines()))
    return EXIT_OK


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="vorelm",
        description="Compile and evaluate metrics and conditions over simulations of on-chain protocols.",
        epilog="Without a command, runs the demonstration.",
    )
    parser.add_argument("--version", action="version", version=f"vorelm {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    demo = commands.add_parser(
        "demo",
        help="evaluate a few metrics over a small synthetic simulation",
        description="Builds parameters for a synthetic simulation (a UniswapV2 pool, an Aave V3 market, "
        "two agents), generates hourly data with a fixed seed, and prints metrics and a condition "
        "evaluated once a week.",
    )
    demo.add_argument(
        "--export", type=Path, metavar="DIR",
        help="also write the sealed parameters (demo_params.json) and the data (demo_data.npz) to DIR",
    )
    demo.add_argument(
        "--chart", type=Path, default=Path("vorelm_demo.png"), metavar="FILE",
        help="where to write the closing chart (.png, .svg or .pdf; needs matplotlib); default: %(default)s",
    )

    commands.add_parser("version", help="print the build report", description="Prints full_version().")

    check = commands.add_parser(
        "check",
        help="compile a text and show its syntax tree, expected data and time ranges",
        description="Compiles an expression (or a condition with --condition) against sealed parameters "
        "read from a JSON file, and prints its syntax tree, the fields it needs and the windows it reads.",
    )
    check.add_argument("parameters", type=Path, metavar="PARAMS.json", help="sealed parameters (to_json form)")
    check.add_argument("text", metavar="TEXT", help="the expression or condition")
    check.add_argument("-c", "--condition", action="store_true", help="compile TEXT as a condition")

    evaluate = commands.add_parser(
        "eval",
        help="evaluate a text against data read from an .npz, Parquet, Feather or CSV file",
        description="Evaluates an expression (or a condition with --condition) at one or more times. "
        "DATA.npz holds, per field key text, the arrays <key>/times (uint32 seconds since the epoch), "
        "<key>/values (int64, or texts of integers) and <key>/decimals (one integer); a single value may "
        "be stored as a 0-d array under <key>. A .parquet, .feather/.arrow or .csv table holds a time column and "
        "one column per field key, or the columns time, key, value (Parquet and Feather need pyarrow). By "
        "default series are cut to the points at or before each time, so instant values are the last value "
        "known then.",
    )
    evaluate.add_argument("parameters", type=Path, metavar="PARAMS.json", help="sealed parameters (to_json form)")
    evaluate.add_argument("data", type=Path, metavar="DATA", help="input data: .npz, .parquet, .feather, .arrow or .csv")
    evaluate.add_argument("text", metavar="TEXT", help="the expression or condition")
    evaluate.add_argument(
        "--at", type=parse_time, action="append", metavar="TIME",
        help="evaluation time, ISO 8601 (UTC when no offset is given); repeat for several",
    )
    _add_range_arguments(evaluate, required=False)
    evaluate.add_argument("--csv", action="store_true", help="with a range: write CSV instead of a table")
    evaluate.add_argument("--parquet", type=Path, metavar="FILE",
                          help="with a range: write the results to a Parquet file (exact decimals; needs pyarrow)")
    evaluate.add_argument("--plot", type=Path, metavar="FILE", help="with a range: also draw a chart (.png, .svg or .pdf; matplotlib)")
    evaluate.add_argument(
        "--last-update", type=parse_time, default=None, metavar="TIME", help="time of the last update"
    )
    evaluate.add_argument("-c", "--condition", action="store_true", help="evaluate TEXT as a condition")
    evaluate.add_argument(
        "--no-cut", action="store_true", help="pass every point of each series, including later ones"
    )
    evaluate.add_argument(
        "--explain", action="store_true",
        help="for a None result, say where the NaN arose: the operation, its place in TEXT, its operands, "
        "the custom-function calls and, for an empty window, the window and the series' range",
    )

    plot = commands.add_parser(
        "plot",
        help="draw a metric over a range of times, shading where a condition holds",
        description="Replays an expression from --from to --to every --every (each instant as of itself) "
        "and draws it to a chart file (.png, .svg or .pdf, after its extension), shading the instants where "
        "--when holds; with --condition, TEXT is the condition drawn. Needs matplotlib: pip install 'vorelm[plot]'.",
    )
    plot.add_argument("parameters", type=Path, metavar="PARAMS.json", help="sealed parameters (to_json form)")
    plot.add_argument("data", type=Path, metavar="DATA", help="input data: .npz, .parquet, .feather, .arrow or .csv")
    plot.add_argument("text", metavar="TEXT", help="the expression (or condition) to draw")
    _add_range_arguments(plot, required=True)
    plot.add_argument("-o", "--output", dest="plot", type=Path, required=True, metavar="FILE", help="the chart to write: .png, .svg or .pdf")
    plot.add_argument("--last-update", type=parse_time, default=None, metavar="TIME", help="time of the last update")
    plot.add_argument("-c", "--condition", action="store_true", help="TEXT is a condition")
    plot.set_defaults(at=None, no_cut=False, csv=False, parquet=None, explain=False)
    return parser


def _add_range_arguments(command: argparse.ArgumentParser, required: bool) -> None:
    command.add_argument("--from", dest="start", type=parse_time, required=required, metavar="TIME",
                         help="first instant of a range, ISO 8601")
    command.add_argument("--to", dest="end", type=parse_time, required=required, metavar="TIME",
                         help="last instant of a range (included when on the grid)")
    command.add_argument("--every", type=parse_duration, required=required, metavar="STEP",
                         help="step of a range: 90s, 15m, 1h, 1d or 1w")
    command.add_argument("--when", metavar="CONDITION", help="with --plot: shade the instants where CONDITION holds")
    command.add_argument("--decimals", type=int, choices=range(29), metavar="N",
                         help="a table's decimal count for every field: values rounded half to even at N digits "
                         "(needed for float columns)")


def main(argv: Sequence[str] | None = None, out: TextIO | None = None, err: TextIO | None = None) -> int:
    out = out if out is not None else sys.stdout
    err = err if err is not None else sys.stderr
    args = build_parser().parse_args(argv)
    try:
        if args.command in (None, "demo"):
            return run_demo(out, getattr(args, "export", None), getattr(args, "chart", Path("vorelm_demo.png")))
        if args.command == "version":
            out.write(vorelm.full_version() + "\n")
            return EXIT_OK
        if args.command == "check":
            return run_check(args, out, err)
        return run_eval(args, out, err)
    except InputError as exc:
        err.write(f"error: {exc}\n")
        return EXIT_INPUT_ERROR
    except BrokenPipeError:
        # The reader went away (`vorelm demo | head`): stop quietly, as command-line tools do.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_OK


def console_main() -> None:
    """Entry point of the `vorelm` console script."""
    sys.exit(main())
