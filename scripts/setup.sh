#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: run, test or bench.
# Uses sudo when not root. Does nothing when all are present.
set -euo pipefail

run=(cmake g++ make pkg-config libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev libcairo2-dev
     fonts-dejavu-core libgtest-dev libbenchmark-dev libx11-dev)
firmware=(arduino-mk arduino-core-avr gcc-avr avr-libc avrdude python3-serial libsimavr-dev libelf-dev)
test=(xvfb xdotool x11-apps clang libclang-rt-14-dev python3 libsdl1.2-compat dpkg-dev lintian appstream
      libedf-dev python3-mne
      "${firmware[@]}")
package=(dpkg-dev)
windows=(mingw-w64 libz-mingw-w64-dev nsis wine64 wine dpkg-dev autoconf automake libtool meson icoutils
         ninja-build zip unzip curl xvfb x11-apps xdotool)
pi=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user qemu-user-binfmt binfmt-support dpkg-dev)
bench=(feedgnuplot gnuplot-x11 python3)

wanted=("${run[@]}")
for purpose in "$@"; do
  case "$purpose" in
    run) ;;
    test) wanted+=("${test[@]}" "${windows[@]}" "${pi[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    pi) wanted+=("${pi[@]}") ;;
    firmware) wanted+=("${firmware[@]}") ;;
    bench) wanted+=("${test[@]}" "${bench[@]}") ;;
    *) echo "setup.sh: unknown purpose '$purpose' (run, test, package, firmware, bench, windows, pi)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
