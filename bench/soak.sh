#!/usr/bin/env bash
# Ten minutes at 100 records a second under the normal build: resident memory after the
# first minute and at the end must differ by less than 1 MiB, and no record may be lost.
set -euo pipefail
build=${TREVANIX_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
cd "$build"
./bench/line_rate --soak "${1:-600}"
