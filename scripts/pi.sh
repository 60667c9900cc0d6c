#!/usr/bin/env bash
# make pi: cross-builds the monitor, trevanix-hrv, the simulator and the tests for the
# Raspberry Pi, for arm64 and armhf, against Debian 12's own packages of each (fetched once
# by scripts/pi-sysroot.sh), and leaves build-pi/trevanix_VERSION_ARCH.deb.
#
#   scripts/pi.sh              both architectures
#   scripts/pi.sh armhf        one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
top=${TREVANIX_PI_BUILD:-$root/build-pi}
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(arm64 armhf)
for arch in "${archs[@]}"; do
  "$root/scripts/pi-sysroot.sh" "$arch"
  build=$top/$arch/cmake
  # The sysroot's sdl-config must not be found in place of pkg-config's answer.
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/raspberry-pi.cmake" \
    -DTREVANIX_PI_ARCH="$arch" -DTREVANIX_PI_SYSROOT="$top/$arch/sysroot" \
    -DTREVANIX_WERROR=ON -DTREVANIX_BENCH=OFF > /dev/null
  cmake --build "$build" -j "$(nproc)" > "$top/$arch/build.log" 2>&1 ||
    { tail -n 30 "$top/$arch/build.log" >&2; exit 1; }
  (cd "$build" && cpack -G DEB > /dev/null)
  cp "$build"/trevanix_*_"$arch".deb "$top/"
done
ls -l "$top"/trevanix_*.deb
