#!/usr/bin/env bash
# Cross-builds what the Windows program needs from Debian's own sources, once, into
# build-win/deps: classic SDL 1.2 (a DLL, as Windows users get it) and FreeType, cairo,
# pixman and libpng (static). zlib is Debian's libz-mingw-w64-dev. The sources come with
# apt-get source through a private sources list and state folder, so the system's apt
# configuration is never changed. Does nothing when build-win/deps is complete.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${TREVANIX_WIN_BUILD:-$root/build-win}
prefix=$win/deps
host=x86_64-w64-mingw32
jobs=$(nproc)
want=complete
[ "${1:-}" = "--no-cairo" ] && want=complete-base
[ -f "$prefix/.complete" ] || { [ "$want" = complete-base ] && [ -f "$prefix/.complete-base" ]; } && exit 0

state=$win/apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$win/sources" "$prefix"
# The archive as the system's own apt sources name it: its mirror or proxy, and its keys.
"$root/scripts/apt-sources.sh" deb-src > "$state/sources.list"
[ -s "$state/sources.list" ] || { echo "windows-deps.sh: no Debian entries in the system's apt sources" >&2; exit 1; }
apt=(apt-get -q -o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
     -o APT::Sandbox::User=root)
"${apt[@]}" update > /dev/null

# Fetches and unpacks a source package (with Debian's patches) into sources/, once.
source_of() {
  local package=$1 version=${2:-}
  local dir
  dir=$(ls -d "$win/sources/$package"-*/ 2>/dev/null | head -n 1 || true)
  if [ -z "$dir" ]; then
    (cd "$win/sources" && "${apt[@]}" source "$package${version:+=$version}" > /dev/null)
    dir=$(ls -d "$win/sources/$package"-*/ | head -n 1)
  fi
  echo "${dir%/}"
}

# pixman's Debian diff is not served: only its original tarball, which builds as it is.
orig_of() {
  local package=$1
  local dir
  dir=$(ls -d "$win/sources/$package"-*/ 2>/dev/null | head -n 1 || true)
  if [ -z "$dir" ]; then
    local uri
    uri=$(cd "$win/sources" && "${apt[@]}" source --print-uris "$package" | grep -o "'[^']*orig.tar[^']*'" | tr -d "'" | head -n 1)
    (cd "$win/sources" && curl -fsSLO "$uri" && tar xf "$(basename "$uri")")
    dir=$(ls -d "$win/sources/$package"-*/ | head -n 1)
  fi
  echo "${dir%/}"
}

# The builds' warnings go to build-win/deps.log; when one fails, its end is shown.
log=$win/deps.log
exec 3>&2 2>> "$log"
trap 'echo "windows-deps.sh: a build failed; the end of $log:" >&3; tail -n 30 "$log" >&3' ERR

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig
export PKG_CONFIG_PATH=
cross=(--host=$host --prefix="$prefix")

# SDL 1.2: the autoreconf that Debian's rules run; libtool's file check would refuse the
# import libraries and build a static SDL only.
sdl=$(source_of libsdl1.2)
if [ ! -f "$prefix/bin/libSDL-1-2-0.dll" ]; then
  (cd "$sdl" &&
   AUTOHEADER=true ACLOCAL="aclocal --force --install -I /usr/share/aclocal/ -I acinclude" \
     LIBTOOLIZE="libtoolize -fi" autoreconf -fi > /dev/null 2>&1 &&
   lt_cv_deplibs_check_method=pass_all ./configure "${cross[@]}" --disable-static \
     --disable-rpath > /dev/null &&
   make -j "$jobs" > /dev/null && make install > /dev/null)
fi

# FreeType with Debian's configuration, static.
ft=$(source_of freetype)
if [ ! -f "$prefix/lib/libfreetype.a" ]; then
  (cd "$ft" && ./configure "${cross[@]}" --enable-static --disable-shared --without-bzip2 \
     --without-harfbuzz --without-brotli --without-png --with-zlib=yes > /dev/null &&
   make -j "$jobs" > /dev/null && make install > /dev/null)
fi

if [ "${1:-}" != "--no-cairo" ]; then
  # libpng, static.
  # The security update's .dsc is not served; the version in bookworm itself is.
  png=$(source_of libpng1.6 1.6.39-2+deb12u5)
  if [ ! -f "$prefix/lib/libpng16.a" ]; then
    (cd "$png" && ./configure "${cross[@]}" --enable-static --disable-shared > /dev/null &&
     make -j "$jobs" > /dev/null && make install > /dev/null)
  fi
  # pixman, static; its API is marked dllexport even when static, which only the shared build
  # should do.
  pixman=$(orig_of pixman)
  if [ ! -f "$prefix/lib/libpixman-1.a" ]; then
    cat > "$win/meson-cross.txt" <<CROSS
[binaries]
c = '$host-gcc'
ar = '$host-ar'
strip = '$host-strip'
pkgconfig = 'pkg-config'
windres = '$host-windres'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
    (cd "$pixman" &&
     sed -i "s/if cc.has_function_attribute('dllexport')/if get_option('default_library') != 'static' and cc.has_function_attribute('dllexport')/" pixman/meson.build &&
     rm -rf build &&
     meson setup build --cross-file "$win/meson-cross.txt" --prefix "$prefix" \
       -Ddefault_library=static -Dtests=disabled -Dgtk=disabled \
       -Dlibpng=disabled > /dev/null &&
     ninja -C build > /dev/null && ninja -C build install > /dev/null)
  fi
  # cairo: image surfaces, PNG and FreeType fonts only; no fontconfig, X or GL. Its locks are
  # POSIX mutexes (winpthreads, linked in): a static cairo never initialises its Windows ones.
  cairo=$(source_of cairo)
  if [ ! -f "$prefix/lib/libcairo.a" ]; then
    (cd "$cairo" &&
     { patch -R -p1 -s -f < debian/patches/03_export-symbols.patch || true; } &&
     sed -i 's/-D_FORTIFY_SOURCE=2//' build/configure.ac.warnings &&
     GTKDOCIZE=true autoreconf -fi > /dev/null 2>&1 &&
     CPPFLAGS="-DCAIRO_WIN32_STATIC_BUILD" ./configure "${cross[@]}" --enable-static \
       --disable-shared --enable-ft --enable-fc=no --enable-png --enable-win32 \
       --enable-win32-font=no --disable-xlib --disable-xcb --disable-xlib-xrender \
       --disable-gl --disable-glesv2 --disable-egl --disable-glx --disable-wgl \
       --disable-script --enable-pthread=yes --disable-ps --disable-pdf --disable-svg \
       --disable-interpreter --disable-trace --disable-symbol-lookup --disable-gtk-doc \
       > /dev/null &&
     make -j "$jobs" -C src > /dev/null && make -C src install > /dev/null &&
     install -m 644 src/cairo.pc "$prefix/lib/pkgconfig/" 2>/dev/null || true)
    # cairo.pc lacks what the win32 parts link.
    sed -i 's/^Libs: \(.*\)$/Libs: \1 -lgdi32 -lmsimg32/' "$prefix/lib/pkgconfig/cairo.pc"
  fi
fi
touch "$prefix/.$want"
