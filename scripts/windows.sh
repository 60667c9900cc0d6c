#!/usr/bin/env bash
# make windows: cross-builds the Windows program and makes what a Windows user downloads, in
# build-win/: trevanix-VERSION-win64.zip, a folder that runs where it is unzipped, and
# trevanix-VERSION-win64-setup.exe, its installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${TREVANIX_WIN_BUILD:-$root/build-win}
"$root/scripts/windows-deps.sh"
cmake -S "$root" -B "$win/cmake" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DTREVANIX_WIN_DEPS="$win/deps" -DTREVANIX_TESTS=OFF -DTREVANIX_BENCH=OFF \
  -DTREVANIX_WERROR=ON -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$win/cmake" -j "$(nproc)" > /dev/null
# The same sources give the same bytes: strip stamps the exes, and the zip its files, with
# the last commit's time (or SOURCE_DATE_EPOCH).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}
epoch=$SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(trevanix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=trevanix-$version-win64
stage=$win/$name
rm -rf "$stage" && mkdir -p "$stage/licences"
for exe in trevanix trevanix-hrv; do
  [ -f "$win/cmake/$exe.exe" ] && x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "$win/cmake/$exe.exe"
done
cp "$win/deps/bin/libSDL-1-2-0.dll" "$stage/"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$stage/setam.ttf"
sed "s/@VERSION@/$version/" "$root/data/windows/README.txt" | sed 's/$/\r/' > "$stage/README.txt"
src=$win/sources
cp "$root/LICENSE" "$stage/licences/Trevanix-MIT.txt"
cp "$src"/libsdl1.2-*/COPYING "$stage/licences/SDL-LGPL-2.1.txt"
cat > "$stage/licences/SDL-source.txt" <<NOTE
libSDL-1-2-0.dll is SDL $(basename "$src"/libsdl1.2-* | sed 's/libsdl1.2-//'), built unchanged
from Debian's source package libsdl1.2 (Debian's patches applied), under the GNU Lesser
General Public License 2.1 in SDL-LGPL-2.1.txt. Its source: apt-get source libsdl1.2 on
Debian 12. You may replace the DLL with another build of SDL 1.2.
NOTE
cp "$src"/freetype-*/docs/FTL.TXT "$stage/licences/FreeType-FTL.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright "$stage/licences/DejaVu.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib.txt"
if [ -f "$stage/trevanix-hrv.exe" ]; then
  cp "$src"/cairo-*/COPYING-LGPL-2.1 "$stage/licences/cairo-LGPL-2.1.txt"
  cp "$src"/pixman-*/COPYING "$stage/licences/pixman.txt"
  cp "$src"/libpng1.6-*/LICENSE "$stage/licences/libpng.txt"
fi
for f in "$stage"/licences/*.txt; do sed -i 's/\r*$/\r/' "$f"; done
# The same sources give the same zip: every file stamped with that time, in a fixed order,
# without extra attributes.
find "$stage" -exec touch -h -d "@$epoch" {} +
rm -f "$win/$name.zip"
(cd "$win" && find "$name" | LC_ALL=C sort | TZ=UTC zip -qX9 -D "$name.zip" -@)

# The uninstaller removes by name what the installer puts in, deepest folders last.
files=$win/uninstall-files.nsh
(cd "$stage" && find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
 cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') > "$files"
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" -DSIZE_KB="$size_kb" \
  -DICON="$root/data/icons/trevanix.ico" -DLICENCE="$stage/licences/Trevanix-MIT.txt" \
  -DOUTFILE="$win/$name-setup.exe" "$root/data/windows/trevanix.nsi"
ls -l "$win/$name.zip" "$win/$name-setup.exe"
