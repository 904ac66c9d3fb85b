#!/bin/sh
# Builds and runs the Decimal micro-benchmark (not part of the test suite).
# Usage: bench/run_decimal_bench.sh   (from the repository root)
set -e
out="${TMPDIR:-/tmp}/vorelm_decimal_bench"
g++ -std=gnu++23 -O3 -DNDEBUG -Isrc/core bench/decimal_bench.cc src/core/number/*.cc \
  src/core/support/error.cc -o "$out"
"$out"
