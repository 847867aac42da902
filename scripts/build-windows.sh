#!/usr/bin/env bash
# Builds the Windows game and its two packages on Debian:
#
#   scripts/build-windows.sh BUILD_DIR [LINUX_BUILD_DIR]
#
# leaves in BUILD_DIR brimble.exe, brimble-VERSION-win64.zip (the game, its
# recordings, pictures and HRTF table, a README.txt) and
# brimble-VERSION-win64-setup.exe (a per-user NSIS installer). The
# recordings and pictures are a Linux build's, byte for byte: those of
# LINUX_BUILD_DIR, or of BUILD_DIR/linux, configured and built here when it
# is not given. The cross build is BUILD_DIR/cross. Installs nothing: the
# mingw-w64, NSIS and zip packages come from scripts/install-deps.sh's test set.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/build-windows.sh BUILD_DIR [LINUX_BUILD_DIR]" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
jobs=${BRIMBLE_JOBS:-$(nproc)}
for tool in x86_64-w64-mingw32-g++-posix makensis zip; do
    command -v "$tool" > /dev/null || { echo "build-windows: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done

if [ $# -ge 2 ]; then
    linux=$(cd "$2" && pwd)
else
    linux=$out/linux
    cmake -S "$top" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBLE_TESTS=OFF > /dev/null
fi
cmake --build "$linux" -j "$jobs" --target recordings
[ -f "$linux/game/resources/splash.bmp" ] || { echo "build-windows: no game data in $linux/game" >&2; exit 1; }

cross=$out/cross
cmake -S "$top" -B "$cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DBRIMBLE_PLATFORM=win32 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBLE_WERROR=ON -DBRIMBLE_LINUX_BUILD="$linux" \
    -DBRIMBLE_TESTS="${BRIMBLE_WINDOWS_TESTS:-OFF}" > /dev/null
cmake --build "$cross" -j "$jobs"

version=$(sed -n 's/^project(brimble VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
game=$cross/game
# The notes as Windows' Notepad reads them: CRLF line ends.
sed 's/$/\r/' "$top/packaging/windows/README.txt" > "$game/README.txt"
cp "$game/brimble.exe" "$out/brimble.exe"

# The portable zip: one folder, Brimble/, the player's files beside the game.
zipname=brimble-$version-win64.zip
stage=$out/zip-stage
rm -rf "$stage" "$out/$zipname"
mkdir -p "$stage/Brimble"
(cd "$game" && find . -name '*.bmc' -o -name '*.bmp' -o -name '*.hrtf' -o -name brimble.exe -o -name README.txt \
    -o -name config.dat.example -o -name best.dat) | sed 's|^\./||' | sort > "$stage/files"
(cd "$game" && xargs -a "$stage/files" cp --parents -t "$stage/Brimble")
: > "$stage/Brimble/best.dat"   # empty: a fresh player's list
(cd "$stage" && TZ=UTC zip -q -X -r "$out/$zipname" Brimble)
rm -rf "$stage"

# The installer.
makensis -V2 -DVERSION="$version" -DGAME="$game" -DOUTFILE="$out/brimble-$version-win64-setup.exe" \
    "$top/packaging/windows/brimble.nsi"
echo "build-windows: $out/brimble.exe, $out/$zipname, $out/brimble-$version-win64-setup.exe"
