"""The `sweep` command of the command-line tool: named metrics over many run files.

    vorelm sweep METRICS PARAMS.json RUNS... --out results.parquet [--every 1h] [--float]
                 [--workers N | --scheduler ADDRESS] [--stop-on-failure] [--no-resume] [--no-progress]

METRICS is a TOML (.toml) or YAML (.yaml, .yml; needs PyYAML) file of names and texts:

    mean_7d = "mean of @pool.dex_spot between t=t-days(7) and t"
    low = "@pool.dex_spot < 3000"

Exit codes: 0 every run done, 1 a text does not compile or a run failed, 2 bad arguments
or input files, 130 interrupted (what was written stays, and a later run resumes it).
"""

from __future__ import annotations

import argparse
import importlib
import tomllib
from pathlib import Path
from typing import Any, TextIO

import vorelm
from vorelm.data_files import InputError, load_sealed
from vorelm.runs import RUN_FILE_SUFFIXES

EXIT_OK, EXIT_FAILED, EXIT_INPUT_ERROR, EXIT_INTERRUPTED = 0, 1, 2, 130


def load_metrics(path: Path) -> dict[str, str]:
    """Names and texts from a TOML or YAML file of `name = "text"` entries."""
    try:
        raw = path.read_bytes()
    except OSError as exc:
        raise InputError(f"cannot read metrics file {path}: {exc}") from None
    if path.suffix == ".toml":
        try:
            metrics: Any = tomllib.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, tomllib.TOMLDecodeError) as exc:
            raise InputError(f"invalid metrics file {path}: {exc}") from None
    elif path.suffix in (".yaml", ".yml"):
        try:
            yaml = importlib.import_module("yaml")
        except ImportError:
            raise InputError("YAML metrics files need PyYAML: pip install pyyaml (or write TOML)") from None
        try:
            metrics = yaml.safe_load(raw)
        except yaml.YAMLError as exc:
            raise InputError(f"invalid metrics file {path}: {exc}") from None
    else:
        raise InputError(f"metrics file {path}: expected .toml, .yaml or .yml")
    if not isinstance(metrics, dict) or not metrics:
        raise InputError(f"metrics file {path}: expected names with texts, such as: spot = \"@pool.dex_spot\"")
    for name, text in metrics.items():
        if not isinstance(text, str):
            raise InputError(f"metrics file {path}: {name!r} must be a text, not {type(text).__name__}")
    return {str(name): text for name, text in metrics.items()}


def run_files(arguments: list[Path]) -> dict[str, Path]:
    """Each run file named by its file name without the suffix; a folder gives its run files."""
    files: list[Path] = []
    for argument in arguments:
        if argument.is_dir():
            found = sorted(p for p in argument.iterdir() if p.suffix in RUN_FILE_SUFFIXES and p.is_file())
            if not found:
                raise InputError(f"folder {argument} holds no run files ({', '.join(RUN_FILE_SUFFIXES)})")
            files += found
        elif argument.is_file():
            files.append(argument)
        else:
            raise InputError(f"no run file or folder {argument}")
    runs: dict[str, Path] = {}
    for path in files:
        if path.stem in runs:
            raise InputError(f"two run files are named {path.stem!r}: {runs[path.stem]} and {path}")
        runs[path.stem] = path
    return runs


def add_sweep_command(commands: Any, parse_duration: Any) -> None:
    sweep = commands.add_parser(
        "sweep",
        help="evaluate named metrics over many run files into one table",
        description="Evaluates every metric of METRICS (a TOML or YAML file of names and texts; a text "
        "that is not an expression is compiled as a condition) over every run (data files: .npz, .parquet, "
        ".feather, .arrow or .csv, or folders of them), at each run's last instant or every --every, and writes one row per run and "
        "instant to --out (.parquet or .csv) as runs finish. Runs already in --out are skipped.",
    )
    sweep.add_argument("metrics", type=Path, metavar="METRICS", help="names and texts (.toml, .yaml)")
    sweep.add_argument("parameters", type=Path, metavar="PARAMS.json", help="sealed parameters (to_json form)")
    sweep.add_argument("runs", type=Path, nargs="+", metavar="RUNS", help="run files or folders of them")
    sweep.add_argument("--out", type=Path, required=True, metavar="FILE", help="results (.parquet or .csv)")
    sweep.add_argument("--every", type=parse_duration, metavar="STEP",
                       help="evaluate from each run's first instant to its last every STEP (default: the last only)")
    sweep.add_argument("--float", action="store_true", help="float results in place of exact decimals")
    where = sweep.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N", help="local worker processes (default: every core)")
    where.add_argument("--scheduler", metavar="ADDRESS", help="a Dask scheduler, e.g. tcp://host:8786")
    sweep.add_argument("--stop-on-failure", action="store_true", help="stop at the first run that fails")
    sweep.add_argument("--no-resume", action="store_true", help="overwrite --out instead of resuming it")
    sweep.add_argument("--no-progress", action="store_true", help="no progress bar")


def run_sweep(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    metrics = load_metrics(args.metrics)
    sealed = load_sealed(args.parameters)
    runs = run_files(args.runs)
    if args.workers is not None and args.workers < 1:
        raise InputError("--workers must be at least 1")
    try:
        compiled = vorelm.MetricSet(metrics, sealed)
    except RuntimeError as exc:
        err.write("error: " + "\n".join([str(exc), *getattr(exc, "__notes__", ())]) + "\n")
        return EXIT_FAILED
    backend = args.scheduler if args.scheduler else ("local" if args.workers == 1 else None)
    try:
        result = vorelm.sweep(
            sealed, compiled, runs, at=args.every or "last", output="float" if args.float else "decimal",
            out=args.out, backend=backend, workers=args.workers,
            on_error="stop" if args.stop_on_failure else "record", resume=not args.no_resume,
            progress=False if args.no_progress else None,
        )
    except vorelm.SweepError as exc:
        err.write(f"error: {exc}\n{exc.result}\n")
        return EXIT_FAILED
    except KeyboardInterrupt:
        err.write(f"interrupted: what was written is in {args.out}; run the same command again to resume\n")
        return EXIT_INTERRUPTED
    for run, error in result.failed.items():
        err.write(f"run {run} failed: {error}\n")
    err.write(f"{result}\n")
    return EXIT_FAILED if result.failed else EXIT_OK
