#!/usr/bin/env bash
# Opens the monitor on a simulated sensor: starts trevanix-sim (or, with --board first, the
# real firmware on the simulated board trevanix-board), points the monitor's first port name
# at it, and stops the simulator when the monitor's window closes. Other arguments go to the
# simulator.
set -uo pipefail
build=${TREVANIX_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}

# Without a display SDL 1.2 would draw the window as coloured text in this terminal.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi

sensor=trevanix-sim
if [ "${1:-}" = "--board" ]; then
  sensor=trevanix-board
  shift
fi

out=$(mktemp)
"$build/$sensor" "$@" >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do
  device=$(head -n 1 "$out")
  [ -n "$device" ] && break
  kill -0 $sim 2>/dev/null || { echo "demo: the simulator did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$device" ] || { echo "demo: the simulator gave no device" >&2; exit 1; }
echo "Simulated sensor on $device"
cd "$build" && TREVANIX_PORTS=$device ./trevanix
