"""What `import vorelm` costs beyond `import decimal, numpy`, which it needs anyway.

Each figure is the median wall time of RUNS fresh interpreters (each run alternates the two
programs, so that load on the machine reaches both alike):

    python bench/import_time.py [--runs 20]

Run it with the interpreter of the environment that holds the module (an installed wheel).
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
import time

BASE = "import decimal, numpy"
FULL = "import decimal, numpy, vorelm"


def run_once(code, folder):
    start = time.perf_counter()
    subprocess.run([sys.executable, "-P", "-c", code], check=True, cwd=folder)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    runs = parser.parse_args().runs
    with tempfile.TemporaryDirectory() as folder:
        run_once(FULL, folder)  # the files come into the page cache once, for both
        base, full = [], []
        for _ in range(runs):
            base.append(run_once(BASE, folder))
            full.append(run_once(FULL, folder))
    base_ms, full_ms = statistics.median(base) * 1e3, statistics.median(full) * 1e3
    print(f"{BASE}: {base_ms:.1f} ms; {FULL}: {full_ms:.1f} ms (medians of {runs} processes)")
    print(f"import vorelm beyond decimal and numpy: {full_ms - base_ms:.1f} ms")


if __name__ == "__main__":
    main()
