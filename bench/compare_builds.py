"""Two builds of vorelm side by side: the suite's rows run by each in turn, medians of the ratios.

Usage (from the repository root):

    python bench/compare_builds.py BEFORE_PYTHON AFTER_PYTHON [--repeat 3] [--quick] [--only SECTION ...]

Each Python is an interpreter whose environment has one build installed (a venv per build).
The suite (bench_suite.py) runs alternately under each, `--repeat` times, so load on a shared
machine falls on both alike; the table shows, per row, the median ratio against the row's own
baseline under each build and their quotient (after / before: below 1 means the later build
is faster). Nothing is asserted.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run_suite(python, args, path):
    command = [python, os.path.join(HERE, "bench_suite.py"), "--json", path]
    if args.quick:
        command.append("--quick")
    for section in args.only or ():
        command += ["--only", section]
    # From the bench folder: no source tree shadows the installed package.
    subprocess.run(command, check=True, cwd=HERE, stdout=subprocess.DEVNULL)
    with open(path) as rows:
        return json.load(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", action="append", metavar="SECTION")
    args = parser.parse_args()
    ratios = {}  # (section, case, baseline) -> {"before": [...], "after": [...]}, with the row's target
    targets, times = {}, {}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "rows.json")
        for round_ in range(args.repeat):
            for side, python in (("before", args.before), ("after", args.after)):
                print(f"round {round_ + 1}/{args.repeat}: {side}", file=sys.stderr, flush=True)
                for section, case, baseline, ours, _base, ratio, target, _met, _same in run_suite(python, args, path):
                    key = (section, case, baseline)
                    try:
                        value = float(ratio)
                    except ValueError:
                        continue  # memory and interruption rows carry no ratio
                    ratios.setdefault(key, {"before": [], "after": []})[side].append(value)
                    times.setdefault(key, {"before": [], "after": []})[side].append(ours)
                    targets[key] = target
    print("| section | case | baseline | target | ratio before | ratio after | after / before | vorelm after |")
    print("|---|---|---|---|---|---|---|---|")
    for key, sides in ratios.items():
        if not sides["before"] or not sides["after"]:
            continue
        before, after = statistics.median(sides["before"]), statistics.median(sides["after"])
        quotient = f"{after / before:.2f}" if before > 0 else "-"  # a ratio printed as 0.000
        print(f"| {' | '.join(key)} | {targets[key]} | {before:.3f} | {after:.3f} | {quotient} | "
              f"{times[key]['after'][-1]} |")


if __name__ == "__main__":
    main()
