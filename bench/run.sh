#!/usr/bin/env bash
# The benchmarks: the micro-benchmarks, then the line-rate run beside feedgnuplot.
# Never part of the test suite. Run from anywhere; uses build/.
set -euo pipefail
build=${TREVANIX_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
cd "$build"
./bench/micro_bench --benchmark_min_time=0.5
./bench/line_rate "${1:-20}" 2>&1 | grep -v -e '^Profundidad' -e '^Error leyendo'
./bench/recordings 24
