#!/usr/bin/env bash
# Fetches Debian 12's own packages of ARCH (arm64 or armhf) that the Raspberry Pi build needs
# and unpacks them into build-pi/ARCH/sysroot, once. apt runs with a private sources list
# (made from the system's own), state and cache, so the system's apt configuration is never
# changed. Beside the sysroot, build-pi/ARCH/dpkg is a dpkg database of those packages, with
# their symbols and shlibs files, for dpkg-shlibdeps to read (its file lists name the files
# where they are here).
#
#   scripts/pi-sysroot.sh arm64
set -euo pipefail
arch=${1:-}
case "$arch" in
  arm64 | armhf) ;;
  *) echo "usage: pi-sysroot.sh arm64|armhf" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
top=${TREVANIX_PI_BUILD:-$root/build-pi}/$arch
sysroot=$top/sysroot
admin=$top/dpkg
[ -f "$top/.sysroot-complete" ] && exit 0

# What the programs and their tests are built against, and what they run on.
wanted=(libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev libcairo2-dev libfreetype-dev
        libx11-dev libgtest-dev libedf-dev libstdc++6 libgcc-s1)

state=$top/apt
rm -rf "$sysroot" "$admin" "$state"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/debs" "$sysroot" \
         "$admin/info" "$admin/updates"
# A dpkg database of the multi-arch kind, whose one architecture is the target's.
echo 1 > "$admin/info/format"
echo "$arch" > "$admin/arch"
"$root/scripts/apt-sources.sh" deb "$arch" > "$state/sources.list"
[ -s "$state/sources.list" ] || { echo "pi-sysroot.sh: no Debian entries in the system's apt sources" >&2; exit 1; }
: > "$state/status"
apt=(apt-get -q -o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
     -o "Dir::Cache=$state/cache" -o "Dir::Etc::Preferences=/dev/null"
     -o Dir::Etc::PreferencesParts=/dev/null -o "APT::Architecture=$arch"
     -o "APT::Architectures=$arch" -o APT::Install-Recommends=false -o APT::Sandbox::User=root)
"${apt[@]}" update > /dev/null

# apt-get download takes no dependencies: the closure comes from an install simulated on an
# empty status.
mapfile -t packages < <("${apt[@]}" install -s "${wanted[@]}" |
                        awk '/^Inst / { gsub(/[()]/, "", $3); print $2 "=" $3 }')
[ ${#packages[@]} -gt 0 ] || { echo "pi-sysroot.sh: apt found no packages for $arch" >&2; exit 1; }
(cd "$state/debs" && "${apt[@]}" download "${packages[@]}" > /dev/null)

# Unpacked, and entered in the private dpkg database: its status, each package's file list,
# and the symbols and shlibs files that tell dpkg-shlibdeps which package a library needs.
for deb in "$state/debs"/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
  name=$(dpkg-deb -f "$deb" Package)
  # dpkg names the files of a package that may be installed for several architectures
  # with the architecture, the others without.
  key=$name
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && key=$name:$arch
  # Paths as they are here, under the sysroot, where dpkg-shlibdeps finds the libraries.
  dpkg-deb -c "$deb" | awk -v root="$sysroot" '{ path = $6; sub(/^\./, "", path);
                                                 sub(/\/$/, "", path); print root path }' \
    > "$admin/info/$key.list"
  control=$(mktemp -d)
  dpkg-deb -e "$deb" "$control"
  for f in symbols shlibs; do
    [ -f "$control/$f" ] && cp "$control/$f" "$admin/info/$key.$f"
  done
  { sed -n '/^Package:/,$p' "$control/control" | sed '/^Status:/d' |
      sed '1a Status: install ok installed'; echo; } >> "$admin/status"
  rm -rf "$control"
done

# Absolute links (libz.so -> /lib/...) would point into this machine: with them, -lz silently
# took the static libz.a. They are made relative to the sysroot.
find "$sysroot" -type l | while read -r link; do
  target=$(readlink "$link")
  case "$target" in
    /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link" ;;
  esac
done
touch "$top/.sysroot-complete"
echo "pi-sysroot.sh: ${#packages[@]} packages for $arch in $sysroot"
