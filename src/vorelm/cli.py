"""Command-line tool: a demonstration, the build report, and checking or evaluating a text.

    python -m vorelm                 # same as `python -m vorelm demo`
    python -m vorelm demo [--export DIR]
    python -m vorelm version
    python -m vorelm check PARAMS.json TEXT [--condition]
    python -m vorelm eval PARAMS.json DATA.npz TEXT --at TIME [--at TIME ...] [--condition | --explain]
    python -m vorelm eval PARAMS.json DATA.npz TEXT --from TIME --to TIME --every 1h [--csv] [--parquet FILE]
                                                                                     [--plot FILE]
    python -m vorelm plot PARAMS.json DATA.npz TEXT --from TIME --to TIME --every 1h -o FILE [--when COND]
    python -m vorelm sweep METRICS PARAMS.json RUNS... --out results.parquet [--every 1h] [--workers N]

Data files for `eval` are NumPy `.npz` archives (layout in `vorelm.data_files`) or tables, chosen by
extension: Parquet (.parquet), Feather/Arrow IPC (.feather, .arrow) and CSV (.csv), with a time column
and one column per field key, or the columns time, key, value (see `vorelm.data_tables`).

Exit codes: 0 success, 1 the text does not compile or its evaluation fails,
2 bad arguments, an unreadable input file or an output that cannot be written, 130 interrupted
(Ctrl-C). Every failure ends with one line on standard error; `--debug` shows the traceback
of an unexpected one.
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
from typing import Any, Iterator, Sequence, TextIO, cast

import numpy as np
import numpy.typing as npt

import vorelm
from vorelm import __version__
from vorelm.cli_sweep import add_sweep_command, run_sweep
from vorelm.data_files import InputError, check_output, cut_at, load_data, load_sealed, output_problem
from vorelm.demo import render_table, run_demo
from vorelm.plot import PlotUnavailable, UnsupportedChartFormat, chart_format, draw_chart

EXIT_OK = 0
EXIT_LANGUAGE_ERROR = 1
EXIT_INPUT_ERROR = 2
EXIT_INTERRUPTED = 130  # 128 + SIGINT, as shells report it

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
    try:
        return moment.astimezone(UTC)
    except OverflowError:
        raise argparse.ArgumentTypeError(f"invalid time {text!r}: outside the years 1 to 9999 in UTC") from None


_DURATION = re.compile(r"^(\d+)([smhdw])$")
_DURATION_SECONDS = {"s": 1, "m": 60, "h": 3600, "d": DAY_SECONDS, "w": 7 * DAY_SECONDS}


def parse_duration(text: str) -> datetime.timedelta:
    """A positive whole number of seconds, minutes, hours, days or weeks: 90s, 15m, 1h, 1d, 1w."""
    match = _DURATION.match(text.strip())
    if not match or int(match.group(1)) == 0:
        raise argparse.ArgumentTypeError(f"invalid step {text!r}: expected a positive count and a unit, e.g. 15m, 1h, 1d")
    try:
        return datetime.timedelta(seconds=int(match.group(1)) * _DURATION_SECONDS[match.group(2)])
    except OverflowError:
        raise argparse.ArgumentTypeError(
            f"invalid step {text!r}: longer than any range of dates; give at most 999999999d"
        ) from None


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


_BOUND_WORDS = {"LastUpdate": "last_update", "CurrentTime": "t"}
_BOUND = re.compile(r"DelayedCurrentTime\((Weeks|Days|Hours|Minutes)\((\d+)\)\)|ExactTime\(Normal\((.*)\)\)")


def window_words(window: str) -> str:
    """A window of `expected_time_range` in the text's own words: "between t=t-days(7) and t"."""
    match = re.fullmatch(r"Window \{ begin: (.*), end: (.*) \}", window)
    if match is None:
        return window
    return f"between {_bound_words(match.group(1))} and {_bound_words(match.group(2))}"


def _bound_words(bound: str) -> str:
    if bound in _BOUND_WORDS:
        return _BOUND_WORDS[bound]
    match = _BOUND.fullmatch(bound)
    if match is None:
        return bound
    if match.group(1):
        return f"t=t-{match.group(1).lower()}({match.group(2)})"
    return f"t={match.group(3)}"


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
    for window in sorted(set(map(window_words, ranges))):
        out.write(f"  {window}\n")
    return EXIT_OK


_DATA_ERRORS = (
    vorelm.MissingDataError,
    vorelm.InvalidDatatypeError,
    vorelm.MismatchDataSizeError,
    vorelm.EmptyTimeseriesError,
)

# A range is replayed and written this many instants at a time, so memory stays flat in its length.
RANGE_CHUNK = 1 << 16
# A chart holds every instant of its range at once.
MAX_CHART_INSTANTS = 10_000_000


def count_instants(start: datetime.datetime, end: datetime.datetime, every: datetime.timedelta) -> int:
    """How many of start, start + every, ... fall up to end (included when on the grid)."""
    if end < start:
        raise InputError(f"--to {end.isoformat()} is before --from {start.isoformat()}; swap them")
    return (end - start) // every + 1


def instant_chunks(
    start: datetime.datetime, count: int, every: datetime.timedelta, size: int = RANGE_CHUNK
) -> Iterator[tuple[int, npt.NDArray[np.datetime64]]]:
    """The range's instants as datetime64 arrays of at most `size`, with the index of each first one."""
    origin = np.datetime64(start.replace(tzinfo=None), "us")
    step = np.timedelta64(every // datetime.timedelta(microseconds=1), "us")
    for first in range(0, count, size):
        yield first, origin + step * np.arange(first, min(count, first + size), dtype=np.int64)


def _time_texts(instants: npt.NDArray[np.datetime64], start: datetime.datetime) -> list[str]:
    # The same texts as datetime.isoformat() of each instant: microseconds only when the range has them.
    texts = np.datetime_as_string(instants, unit="us" if start.microsecond else "s")
    return [f"{text}+00:00" for text in texts]


_INDEX_NOTE = re.compile(r"\(index (\d+)\)")


def _replay_error(exc: Exception, first: int) -> str:
    # A chunk's replay counts instants from the chunk's start; the user counts from --from.
    notes = [_INDEX_NOTE.sub(lambda m: f"(index {int(m.group(1)) + first})", note)
             for note in getattr(exc, "__notes__", [])]
    kind = f"{type(exc).__name__}: " if isinstance(exc, _DATA_ERRORS) else ""
    return f"error: {kind}{exc}" + "".join(f" ({note})" for note in notes)


def _replayed_cells(values: Any) -> list[str]:
    """Table and CSV cells: a decimal as written, yes/no for a condition, empty where data had not started."""
    if isinstance(values, np.ndarray):
        mask = np.ma.getmaskarray(values)
        return ["" if masked else ("yes" if held else "no") for held, masked in zip(np.ma.getdata(values), mask)]
    return ["" if value is None else str(value) for value in values]


class _RangeWriter:
    """Writes a range's rows as they are computed: CSV, or a table whose column widths are those
    of the first chunk (a later, wider cell widens its own row only)."""

    def __init__(self, out: TextIO, csv_form: bool, text: str) -> None:
        self.out = out
        self.csv = csv.writer(out, lineterminator="\n") if csv_form else None
        self.widths: list[int] | None = None
        if self.csv is not None:
            self.csv.writerow(["time", text])

    def write(self, times: list[str], cells: list[str]) -> None:
        if self.csv is not None:
            self.csv.writerows(zip(times, cells))
            return
        rows = [[moment, cell] for moment, cell in zip(times, cells)]
        if self.widths is None:
            table = render_table(["time", "value"], rows)
            self.widths = [len(part) for part in table.splitlines()[1].split("  ")]
            self.out.write(table + "\n")
            return
        time_width, value_width = self.widths
        self.out.write("".join(f"{moment.ljust(time_width)}  {cell.rjust(value_width)}".rstrip() + "\n"
                               for moment, cell in rows))


def run_range(args: argparse.Namespace, sealed: vorelm.SealedParameters, data: dict[str, Any],
              compiled: vorelm.Expression | vorelm.Condition, when_condition: vorelm.Condition | None,
              out: TextIO, err: TextIO) -> int:
    """Replays TEXT from --from to --to every --every, as a table, CSV, and/or a chart."""
    count = count_instants(args.start, args.end, args.every)
    charting = args.plot is not None
    if charting and count > MAX_CHART_INSTANTS:
        raise InputError(f"{count} instants from --from to --to every {args.every}: a chart draws at most "
                         f"{MAX_CHART_INSTANTS:,}; give a longer --every")
    # A Parquet file takes the place of the table; a chart of `plot` has none.
    writer = None if args.command == "plot" or args.parquet is not None else _RangeWriter(out, args.csv, args.text)
    curves: list[npt.NDArray[np.float64]] = []
    shades: list[Any] = []  # masked boolean arrays
    streamed = instant_chunks(args.start, count, args.every) if writer is not None or charting else iter(())
    for first, instants in streamed:
        try:
            values = compiled.replay(sealed, data, args.last_update, instants, before_data="missing")
            when = (None if when_condition is None else
                    when_condition.replay(sealed, data, args.last_update, instants, before_data="missing"))
        except (*_DATA_ERRORS, RuntimeError, ValueError) as exc:
            err.write(_replay_error(exc, first) + "\n")
            return EXIT_LANGUAGE_ERROR
        if writer is not None:
            writer.write(_time_texts(instants, args.start), _replayed_cells(values))
        if charting:
            # Masked instants (before the data) stay masked: the chart leaves them off its step line.
            if isinstance(values, np.ndarray):
                shades.append(np.ma.asarray(values))
            else:
                curves.append(np.array([np.nan if v is None else float(v) for v in values]))
                if when is not None:
                    shades.append(np.ma.asarray(when))
    if charting:
        _write_chart(args, count, curves, shades)
        err.write(f"wrote {args.plot}\n")
    if args.parquet is not None:
        # The exact column of the whole range, in one replay.
        _, instants = next(instant_chunks(args.start, count, args.every, size=max(count, 1)))
        try:
            exact = compiled.replay(sealed, data, args.last_update, instants, before_data="missing", output="arrow")
        except (*_DATA_ERRORS, RuntimeError, ValueError) as exc:
            err.write(_replay_error(exc, 0) + "\n")
            return EXIT_LANGUAGE_ERROR
        write_parquet(args.parquet, instants, args.text, exact)
        err.write(f"wrote {args.parquet}\n")
    return EXIT_OK


def write_parquet(path: Path, instants: npt.NDArray[np.datetime64], text: str, column: vorelm.Column) -> None:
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
        raise InputError(output_problem(path, "--parquet", exc)) from None


def _write_chart(args: argparse.Namespace, count: int, curves: list[npt.NDArray[np.float64]],
                 shades: list[Any]) -> None:
    instants = [args.start + k * args.every for k in range(count)]
    curve = np.concatenate(curves) if curves else None
    # older NumPy releases ship np.ma without annotations
    holds = np.ma.concatenate(shades) if shades else None  # type: ignore[no-untyped-call, unused-ignore]
    option = "-o" if args.command == "plot" else "--plot"
    try:
        draw_chart(args.plot, instants, curve, args.text, holds, args.when or args.text, x_range=(args.start, args.end))
    except PlotUnavailable as exc:
        raise InputError(str(exc)) from None
    except OSError as exc:
        raise InputError(output_problem(args.plot, option, exc)) from None


def _refuse_ignored_options(args: argparse.Namespace) -> None:
    """Options that the chosen form would silently ignore are refused instead."""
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
        if args.command == "eval" and args.when is not None and args.plot is None:
            raise InputError("--when shades a chart: add --plot FILE, or drop --when")
        if args.when is not None and args.condition:
            raise InputError("--when shades an expression's chart; with --condition TEXT itself is shaded, so drop --when")
        return
    if not args.at:
        raise InputError("give --at TIME, or a range with --from, --to and --every")
    for option, given in (("--plot", args.plot is not None), ("--when", args.when is not None), ("--csv", args.csv),
                          ("--parquet", args.parquet is not None)):
        if given:
            raise InputError(f"{option} applies to a range: give --from, --to and --every instead of --at")
    if args.explain and args.condition:
        raise InputError("--explain applies to expressions: a condition is never None")


def run_eval(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    _refuse_ignored_options(args)
    if args.plot is not None:
        option = "-o" if args.command == "plot" else "--plot"
        check_output(args.plot, option)
        try:
            chart_format(args.plot)
        except UnsupportedChartFormat as exc:
            raise InputError(f"{option} {args.plot}: {exc}") from None
    if args.parquet is not None:
        check_output(args.parquet, "--parquet")
    sealed = load_sealed(args.parameters)
    text: str = args.text
    try:
        compiled = _compile(text, sealed, args.condition)
    except RuntimeError as exc:
        err.write(f"error: {format_error(exc)}\n")
        return EXIT_LANGUAGE_ERROR
    try:
        when_condition = vorelm.Condition(args.when, sealed) if args.when else None
    except RuntimeError as exc:
        err.write(f"error in --when: {format_error(exc)}\n")
        return EXIT_LANGUAGE_ERROR
    # Only the fields the texts read are taken from the archive.
    needed = set(compiled.expected_data(sealed))
    if when_condition is not None:
        needed |= set(when_condition.expected_data(sealed))
    data = load_data(args.data, args.decimals, keys=needed)
    if args.at is None:
        return run_range(args, sealed, data, compiled, when_condition, out, err)
    value: decimal.Decimal | bool | None
    why: str | None
    for moment in args.at:
        inputs = data if args.no_cut else cut_at(data, moment)
        try:
            if args.explain:
                assert isinstance(compiled, vorelm.Expression)
                explained = compiled.explain(sealed, inputs, args.last_update, moment)
                value, why = explained["result"], explained["text"]
            else:
                value, why = compiled.eval(sealed, inputs, args.last_update, moment), None
        except _DATA_ERRORS as exc:
            err.write(f"error at {moment.isoformat()}: {type(exc).__name__}: {format_error(exc)}\n")
            return EXIT_LANGUAGE_ERROR
        except (RuntimeError, ValueError) as exc:
            err.write(f"error at {moment.isoformat()}: {format_error(exc)}\n")
            return EXIT_LANGUAGE_ERROR
        # One line per time, whatever their number, so that a script reads one form.
        out.write(f"{moment.isoformat()}\t{value}\n")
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
    parser.add_argument("--debug", action="store_true", help="show the traceback of an unexpected failure")
    # Given after the command too; SUPPRESS keeps a command from resetting the top-level flag.
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--debug", action="store_true", default=argparse.SUPPRESS, help=argparse.SUPPRESS)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    demo = commands.add_parser(
        "demo", parents=[common],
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

    commands.add_parser("version", parents=[common], help="print the build report", description="Prints full_version().")

    check = commands.add_parser(
        "check", parents=[common],
        help="compile a text and show its syntax tree, expected data and time ranges",
        description="Compiles an expression (or a condition with --condition) against sealed parameters "
        "read from a JSON file, and prints its syntax tree, the fields it needs and the windows it reads.",
    )
    check.add_argument("parameters", type=Path, metavar="PARAMS.json", help="sealed parameters (to_json form)")
    check.add_argument("text", metavar="TEXT", help="the expression or condition")
    check.add_argument("-c", "--condition", action="store_true", help="compile TEXT as a condition")

    evaluate = commands.add_parser(
        "eval", parents=[common],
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
        "plot", parents=[common],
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
    add_sweep_command(commands, parse_duration)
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


_DEMO_OPTIONS = ("--chart", "--export")


def _with_default_command(argv: list[str]) -> list[str]:
    """Without a command the tool runs the demonstration, with the demonstration's options too:
    `vorelm --chart x.png` is `vorelm demo --chart x.png`."""
    first = next((arg for arg in argv if arg != "--debug"), None)
    if first is not None and first.split("=", 1)[0] in _DEMO_OPTIONS:
        return ["demo", *argv]
    return argv


class _Output:
    """The text stream results go to; a failure to write it (a full disk, a closed pipe) is
    reported as the tool's own error rather than as a traceback."""

    def __init__(self, stream: TextIO) -> None:
        self.stream = stream

    def write(self, text: str) -> int:
        try:
            return self.stream.write(text)
        except BrokenPipeError:
            raise
        except OSError as exc:
            raise _OutputFailed(exc) from None

    def flush(self) -> None:
        try:
            self.stream.flush()
        except BrokenPipeError:
            raise
        except OSError as exc:
            raise _OutputFailed(exc) from None


class _OutputFailed(Exception):
    def __init__(self, cause: OSError) -> None:
        super().__init__(cause.strerror or str(cause))


def _silence_stdout(stream: TextIO) -> None:
    # What is still buffered would fail again at exit, with a message of the interpreter's own.
    if stream is sys.stdout:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)


def _dispatch(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    if args.command in (None, "demo"):
        chart = getattr(args, "chart", Path("vorelm_demo.png"))
        check_output(chart, "--chart")
        return run_demo(out, getattr(args, "export", None), chart)
    if args.command == "version":
        out.write(vorelm.full_version() + "\n")
        return EXIT_OK
    if args.command == "check":
        return run_check(args, out, err)
    if args.command == "sweep":
        return run_sweep(args, out, err)
    return run_eval(args, out, err)


def main(argv: Sequence[str] | None = None, out: TextIO | None = None, err: TextIO | None = None) -> int:
    stream = out if out is not None else sys.stdout
    err = err if err is not None else sys.stderr
    args = build_parser().parse_args(_with_default_command(list(sys.argv[1:] if argv is None else argv)))
    output = _Output(stream)
    try:
        code = _dispatch(args, cast(TextIO, output), err)
        output.flush()
        return code
    except InputError as exc:
        err.write(f"error: {exc}\n")
        return EXIT_INPUT_ERROR
    except _OutputFailed as exc:
        _silence_stdout(stream)
        name = "standard output" if stream is sys.stdout else "the output"
        err.write(f"error: cannot write to {name}: {exc}; send it to a file or a disk with room\n")
        return EXIT_INPUT_ERROR
    except BrokenPipeError:
        # The reader went away (`vorelm demo | head`): stop quietly, as command-line tools do.
        _silence_stdout(stream)
        return EXIT_OK
    except KeyboardInterrupt:
        if getattr(args, "debug", False):
            raise
        err.write("interrupted\n")
        return EXIT_INTERRUPTED
    except Exception as exc:
        if getattr(args, "debug", False):
            raise
        err.write(f"error: unexpected {type(exc).__name__}: {exc} (run again with --debug for the traceback)\n")
        return EXIT_LANGUAGE_ERROR


def console_main() -> None:
    """Entry point of the `vorelm` console script."""
    sys.exit(main())
