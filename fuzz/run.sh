#!/usr/bin/env bash
# Replays the regression cases, then fuzzes the serial stream for the given seconds (default
# 60), and recordings for replay and EDF files for half as long each, with a fixed seed. New inputs go to the
# build's own corpus; a crash is written to the build folder and belongs in fuzz/regressions/
# once it is fixed.
set -euo pipefail
seconds=${1:-60}
cd "@CMAKE_BINARY_DIR@"
mkdir -p corpus recordings edfs
shopt -s nullglob
regressions=("@CMAKE_SOURCE_DIR@"/fuzz/regressions/*)
[ ${#regressions[@]} -eq 0 ] || ./stream_fuzz "${regressions[@]}"
./stream_fuzz -seed=1 -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  corpus "@CMAKE_SOURCE_DIR@/fuzz/corpus"
./recording_fuzz -seed=1 -max_total_time="$((seconds / 2))" -max_len=4096 -print_final_stats=1 \
  recordings "@CMAKE_SOURCE_DIR@/fuzz/recordings"
./edf_fuzz -seed=1 -max_total_time="$((seconds / 2))" -max_len=16384 -print_final_stats=1 \
  edfs "@CMAKE_SOURCE_DIR@/fuzz/edfs"
