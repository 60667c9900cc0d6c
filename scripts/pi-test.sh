#!/usr/bin/env bash
# make test's Raspberry Pi part: the cross-built suite of each architecture under qemu-user,
# then each package's trevanix-hrv, unpacked beside the sysroot's libraries, held against this
# machine's on the same recording: the same report and the same picture, byte for byte.
#
# The programs that the tests start are ARM programs too, so the kernel must hand them to
# qemu: binfmt_misc is mounted and the two interpreters enabled if they are not, and left as
# they were found at the end.
#
#   scripts/pi-test.sh [ARCH...]      after scripts/pi.sh; CTEST_J tests at a time (4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
top=${TREVANIX_PI_BUILD:-$root/build-pi}
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(arm64 armhf)
binfmt=/proc/sys/fs/binfmt_misc

mounted=no
enabled=()
restore() {
  for name in "${enabled[@]}"; do update-binfmts --disable "$name" || true; done
  if [ "$mounted" = yes ]; then umount "$binfmt" || true; fi
}
trap restore EXIT
if [ ! -f "$binfmt/status" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" ||
    { echo "pi-test.sh: binfmt_misc can't be mounted; the ARM tests need it" >&2; exit 1; }
  mounted=yes
fi
for arch in "${archs[@]}"; do
  name=qemu-aarch64
  [ "$arch" = armhf ] && name=qemu-arm
  if ! grep -qx enabled "$binfmt/$name" 2> /dev/null; then
    update-binfmts --enable "$name"
    enabled+=("$name")
  fi
done

# A recording with known beats: 0.8 s apart, breathing by ±50 ms, as the monitor stamps it.
recording=$(mktemp -d)
trap 'rm -rf "$recording"; restore' EXIT
awk 'BEGIN {
  srand(3); print "time_s,sample,rate,beat"; next_beat = 0.5; last = 0
  for (i = 0; i < 18000; i++) {
    t = i * 0.01; beat = 0
    if (t >= next_beat) {
      beat = 1; last = next_beat
      next_beat += 0.8 + 0.05 * sin(t * 0.6) + 0.02 * (rand() - 0.5)
    }
    phase = (t - last) / 0.8
    v = 500 + 200 * exp(-((phase - 0.15) ^ 2) / 0.005) + 60 * exp(-((phase - 0.45) ^ 2) / 0.01)
    printf "%.3f,%d,72,%d\n", t + 0.002 * (i % 7), v, beat
  } }' > "$recording/rest.csv"
"$root/build/trevanix-hrv" --plot "$recording/native.png" "$recording/rest.csv" > "$recording/native.txt"

for arch in "${archs[@]}"; do
  sysroot=$top/$arch/sysroot
  echo "== the $arch suite under qemu"
  (cd "$top/$arch/cmake" && QEMU_LD_PREFIX=$sysroot ctest -j "${CTEST_J:-4}" --output-on-failure \
     -E '^(Windows|HrvSession)\.')

  echo "== the $arch package's trevanix-hrv against this machine's"
  unpacked=$recording/$arch
  dpkg-deb -x "$top"/trevanix_*_"$arch".deb "$unpacked"
  ln -s /usr/share/fonts "$unpacked/usr/share/fonts"
  QEMU_LD_PREFIX=$sysroot "$unpacked/usr/bin/trevanix-hrv" --plot "$recording/$arch.png" \
    "$recording/rest.csv" > "$recording/$arch.txt"
  cmp "$recording/native.txt" "$recording/$arch.txt"
  cmp "$recording/native.png" "$recording/$arch.png"
done
echo "pi-test.sh: ${archs[*]} passed"
