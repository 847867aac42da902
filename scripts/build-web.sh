#!/usr/bin/env bash
# Builds the game for the browser and lays out its site in BUILD_DIR/site,
# as the score server serves it under /play/ (brimble-score-server --site):
#
#   scripts/build-web.sh BUILD_DIR
#
# The recordings come from the native build in BUILD_DIR (made there first,
# recordings only, when it has none); the game is built with Debian's
# emscripten in BUILD_DIR/web-build. Every file but the page itself gets a
# content-hashed name (name.HASH.ext, 16 hex digits of its SHA-256), which
# the server lets browsers keep for a year; index.html names them. Each
# compressible file also lies beside itself gzipped (.gz) and, where Debian's
# brotli is installed, as .br, for the server to choose by Accept-Encoding.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/build-web.sh BUILD_DIR" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
jobs=${BRIMBLE_JOBS:-$(nproc)}

if [ ! -f "$build/game/menu/arrows.bmc" ] || [ ! -f "$build/game/hrtf/default.hrtf" ] ||
    [ ! -x "$build/tools/brimble-clip" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBLE_TESTS=OFF > /dev/null
    cmake --build "$build" -j "$jobs" --target recordings
fi

# Debian's emscripten runs its JavaScript tools with the system's node; its
# acorn comes from Debian's node modules.
# Debian's hardening flags are for native code: emscripten has no runtime
# for the stack protector, and WebAssembly keeps return addresses outside
# linear memory, where no overrun reaches them.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$top" -B "$build/web-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMBLE_WERROR=ON \
    -DBRIMBLE_PLATFORM=web -DBRIMBLE_TESTS=OFF -DBRIMBLE_RECORDINGS=OFF -DBRIMBLE_HARDENING=OFF > /dev/null
cmake --build "$build/web-build" -j "$jobs"

site="$build/site"
rm -rf "$site.new"
mkdir -p "$site.new/data"

# hashed SRC DEST_DIR NAME: copies SRC as NAME with its hash before the
# extension; prints the name given.
hashed() {
    local src=$1 dir=$2 name=$3 hash base ext
    hash=$(sha256sum "$src" | cut -c1-16)
    base=${name%.*}
    ext=${name##*.}
    mkdir -p "$site.new/$dir"
    cp "$src" "$site.new/$dir/$base.$hash.$ext"
    echo "${dir:+$dir/}$base.$hash.$ext"
}

page="$top/platform/web/page"
declare -A names
for f in page.js page.css worklet.js; do
    names[$f]=$(hashed "$page/$f" "" "$f")
done
for f in brimble.js brimble.wasm; do
    names[$f]=$(hashed "$build/web-build/web/$f" "" "$f")
done

# The game's data as the installed game has them (recordings and pictures),
# in the order the page fetches them ahead: the menu first, which follows
# the intro, then the match, the scores and the rest.
#
# Recordings travel as Opus (opus-tools, at the bitrates below), which the
# page decodes with the browser's own decoder and writes back as the clip
# file, its 44-byte head as stored and exactly its frames: 17 MB of PCM are
# 12 MB gzipped but 1-2 MB as Opus, and the clips read before the intro
# starts must come within 2 s at 10 Mbit/s. Decoded, the clips correlate
# 0.98-0.99 with their PCM at 8 kHz (the tests hear at 0.6), their level
# within 0.1 dB, and the spoken scores are recognised as before (the words
# are cut at the exact silences between clips, which stay exact). PCM is
# kept for the match's effects, where the player by ear hears the balls
# above 4 kHz, and for the lead-in "your final score is", after whose end
# the tests cut the score's words: found through Opus its end moved by up
# to 15 ms, which let its last syllable in as a word.
# BRIMBLE_WEB_PCM=1 keeps every clip PCM.
OpusMonoKbps=48
OpusStereoKbps=96
keeps_pcm() {
    case "$1" in
        level1/ball.bmc|level1/blow.bmc|level1/err.bmc|level1/miss.bmc) return 0 ;;
        score/say_final_score.bmc) return 0 ;;
    esac
    [ "${BRIMBLE_WEB_PCM:-0}" = 1 ]
}
# The files the game reads before its first sound (its start-up: the
# pictures, the menu, the spoken numbers, the messages and the intro),
# marked "start" for the page to fetch all at once as it opens; the rest come
# while the intro plays. A file missing here only comes later, on demand.
is_start_file() {
    case "$1" in
        resources/*|menu/*|score/*|game/return_to_menu.bmc|game/made_it.bmc|game/not_enough.bmc|game/game_intro.bmc)
            return 0 ;;
    esac
    return 1
}
clip_tool="$build/tools/brimble-clip"
opus_dir="$site.new/opus-work"
mkdir -p "$opus_dir"
manifest="$site.new/files.json.tmp"
{
    echo '{"files": {'
    first=1
    for dir in resources menu level1 score game learn TestSpk hrtf; do
        for f in $(cd "$build/game" && find "$dir" -type f \( -name '*.bmc' -o -name '*.bmp' -o -name '*.hrtf' \) | sort); do
            src="$build/game/$f"
            [ $first = 1 ] || echo ','
            first=0
            if [[ "$f" == *.bmc ]] && ! keeps_pcm "$f"; then
                wav="$opus_dir/$(echo "$f" | tr / _).wav"
                "$clip_tool" to-wave "$src" "$wav" > /dev/null
                channels=$(od -An -tu2 -j22 -N2 "$wav" | tr -d ' ')
                bytes=$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')
                kbps=$([ "$channels" = 2 ] && echo $OpusStereoKbps || echo $OpusMonoKbps)
                opusenc --quiet --bitrate "$kbps" "$wav" "${wav%.wav}.opus"
                url=$(hashed "${wav%.wav}.opus" "data/$(dirname "$f")" "$(basename "${f%.bmc}").opus")
                printf '"%s": {"url": "%s", "bytes": %d, "start": %s, "opus": {"head": "%s", "channels": %d, "frames": %d}}' \
                    "$f" "$url" "$(stat -c %s "$src")" "$(is_start_file "$f" && echo true || echo false)" \
                    "$(head -c 44 "$src" | base64 -w0)" "$channels" "$((bytes / channels / 2))"
            else
                url=$(hashed "$src" "data/$(dirname "$f")" "$(basename "$f")")
                printf '"%s": {"url": "%s", "bytes": %d, "start": %s}' "$f" "$url" "$(stat -c %s "$src")" \
                    "$(is_start_file "$f" && echo true || echo false)"
            fi
        done
    done
    echo '}}'
} > "$manifest"
rm -rf "$opus_dir"
names[files.json]=$(hashed "$manifest" "" files.json)
rm "$manifest"

sed_args=()
for key in "${!names[@]}"; do
    sed_args+=(-e "s|@$key@|${names[$key]}|g")
done
sed "${sed_args[@]}" "$page/index.html" > "$site.new/index.html"
if grep -q '@[a-z.]*@' "$site.new/index.html"; then
    echo "build-web: a name in index.html was not filled in" >&2
    exit 1
fi

# Precompressed copies, made in parallel (the recordings are most of it).
find "$site.new" -type f \( -name '*.html' -o -name '*.js' -o -name '*.css' -o -name '*.json' -o -name '*.wasm' \
    -o -name '*.bmc' -o -name '*.bmp' -o -name '*.hrtf' \) -print0 | xargs -0 -n 8 -P "$jobs" gzip -9nk
if command -v brotli > /dev/null; then
    find "$site.new" -type f ! -name '*.gz' ! -name '*.opus' -print0 | xargs -0 -n 8 -P "$jobs" brotli -q 11 -k
fi

rm -rf "$site"
mv "$site.new" "$site"
echo "build-web: the site is in $site ($(du -sh "$site" | cut -f1))"
