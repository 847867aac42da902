#!/usr/bin/env bash
# One version: a copy of the source with only project()'s version changed is
# configured, and the new version is found in everything that carries one:
# the packages' version and names, the game's dependency on its data, the
# two manual pages, the metainfo release, the changelog's entry and the
# --version of both programs (their compile lines). Costs one configure of
# the copy, about ten seconds; nothing is built.
#
#   one_version.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
next=9.8.7   # no version the project has had or will soon have

fail() { echo "one_version: FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/src"
git -C "$src" ls-files -z | (cd "$src" && tar --null --ignore-failed-read -T - -cf - 2> /dev/null) | tar -xf - -C "$work/src"
sed -i "s/^project(brimble VERSION [^ ]* /project(brimble VERSION $next /" "$work/src/CMakeLists.txt"
grep -q "^project(brimble VERSION $next " "$work/src/CMakeLists.txt" || fail "no project(brimble VERSION ...) line to change"
cmake -S "$work/src" -B "$work/build" -G Ninja -DBRIMBLE_TESTS=OFF -DBRIMBLE_RECORDINGS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }

b=$work/build
grep -qx "set(CPACK_PACKAGE_VERSION \"$next\")" "$b/CPackConfig.cmake" || fail "the packages' version"
grep -q "^set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS \"brimble-data (= $next)" "$b/CPackConfig.cmake" || fail "the game's dependency on its data"
for page in brimble.6 brimble-score-server.8; do
    grep -q "^\.TH .* \"brimble $next\"" "$b/packaging/$page" || fail "$page: $(grep '^\.TH' "$b/packaging/$page")"
done
grep -q "<release version=\"$next\"" "$b/packaging/brimble.metainfo.xml" || fail "the metainfo's release"
[ "$(dpkg-parsechangelog -l "$b/packaging/changelog" -S Version)" = "$next" ] || fail "the changelog's entry"
# Counted, not grep -q: a reader leaving a pipe early fails the pipeline
# under pipefail.
commands=$(ninja -C "$b" -t commands)
for source in shell/command_line.cpp server/main.cpp; do
    [ "$(grep -- "$source" <<< "$commands" | grep -c -- "-DBRIMBLE_VERSION=\\\\\"$next\\\\\"")" -gt 0 ] ||
        fail "$source is not compiled with the version $next"
done
rm -rf "$work"
echo "one_version: $next reached the packages, manual pages, metainfo, changelog and both programs"
