#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo on a private Xvfb, with a fixed seed, after a few
# seconds of trace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -u 3 display
export DISPLAY=:$display
trap 'kill $xvfb 2>/dev/null || true' EXIT

"$root/scripts/demo.sh" --seed 1 > /dev/null &
demo=$!
sleep 9
xwd -root -silent > "$root/build/screenshot.xwd"
xdotool key Escape
wait $demo || true
python3 "$root/scripts/xwd2png.py" "$root/build/screenshot.xwd" "$root/docs/screenshot.png"
echo "docs/screenshot.png"
