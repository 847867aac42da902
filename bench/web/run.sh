#!/usr/bin/env bash
# The browser benchmarks (not tests), each beside its peer in the same run:
# the game's page against the tone page (bench/web/tone/) for navigation to
# the first sound (loopback, 10 Mbit/s) and key to sound (bench.js, in
# Debian's Chromium), both served by the score server; the mixer's cost as
# WebAssembly (node) against the native build; the sizes of the code, gzipped.
#
#   bench/web/run.sh [--smoke] BUILD_DIR     (BUILD_DIR/site from scripts/build-web.sh)
set -euo pipefail
SMOKE=""
BUILD=""
for arg in "$@"; do
    case "$arg" in
        --smoke) SMOKE=--smoke ;;
        *) BUILD=$arg ;;
    esac
done
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(readlink -f "${BUILD:-$HERE/../../build}")
[ -f "$BUILD/site/index.html" ] || "$HERE/../../scripts/build-web.sh" "$BUILD" > /dev/null
WORK=$(mktemp -d /tmp/brimble-web-bench-XXXXXX)
PIDS=()
cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2> /dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# The tone page's site, compressed as the game's.
mkdir -p "$WORK/tone"
cp "$HERE/tone/index.html" "$BUILD/web-build/web/tone/tone.js" "$BUILD/web-build/web/tone/tone.wasm" "$WORK/tone/"
for f in "$WORK/tone"/*; do gzip -9nk "$f"; brotli -q 11 -k "$f" 2> /dev/null || true; done

serve() {  # serve NAME SITE: a score server on a free port; sets ORIGIN
    "$BUILD/server/brimble-score-server" --port 0 --database "$WORK/$1.db" --site "$2" 2> "$WORK/$1.log" &
    PIDS+=($!)
    for _ in $(seq 100); do grep -q 'listening on' "$WORK/$1.log" && break; sleep 0.05; done
    ORIGIN="http://127.0.0.1:$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/$1.log")"
}
serve game "$BUILD/site"
GAME=$ORIGIN
serve tone "$WORK/tone"
TONE=$ORIGIN

echo "sizes, gzipped (-9n):"
gz() { local n=0 f; for f in "$@"; do n=$((n + $(stat -c %s "$f.gz"))); done; echo $n; }
code=$(gz "$BUILD"/site/brimble.*.wasm "$BUILD"/site/brimble.*.js "$BUILD"/site/page.*.js "$BUILD"/site/worklet.*.js)
page=$(gz "$BUILD"/site/index.html "$BUILD"/site/page.*.css "$BUILD"/site/files.*.json)
tone=$(gz "$WORK"/tone/tone.wasm "$WORK"/tone/tone.js "$WORK"/tone/index.html)
# The data as served: each file's .br, else its .gz, else itself (Opus).
served() { local n=0 f; for f in "$@"; do
    if [ -f "$f.br" ]; then n=$((n + $(stat -c %s "$f.br"))); elif [ -f "$f.gz" ]; then n=$((n + $(stat -c %s "$f.gz")));
    else n=$((n + $(stat -c %s "$f"))); fi; done; echo $n; }
data_files=$(find "$BUILD/site/data" -type f ! -name '*.gz' ! -name '*.br')
data=$(served $data_files)
data_pcm=$(grep -o '"bytes": [0-9]*' "$BUILD"/site/files.*.json | awk '{ n += $2 } END { print n }')
echo "  the game's code (.wasm, its .js, page.js, worklet.js): $code bytes; page, style and file list: $page bytes"
echo "  the tone page (.wasm, .js, page): $tone bytes"
echo "  the recordings and pictures: $data_pcm bytes as the game reads them, $data bytes as served (Opus, brotli)"
printf '@figure\tweb code gzipped\t%s KiB\t%s (tone page KiB)\t%s\tunder 1024 KiB\t%s\n' "$((code / 1024))" \
    "$((tone / 1024))" "$(awk "BEGIN { printf \"%.3g\", $code / $tone }")" "$([ "$code" -lt 1048576 ] && echo yes || echo NO)"

echo "mixing, the match's worst case, 48 kHz stereo float out, best of the rounds:"
native=$("$BUILD/bench/brimble-bench-mix-match" $SMOKE | awk '{ print $2 }')
wasm=$(node --no-experimental-fetch "$BUILD/web-build/web/brimble-bench-mix-wasm.js" $SMOKE | awk '{ print $2 }')
echo "  WebAssembly (node $(node --version)) $wasm ns per frame, native $native ns per frame"
printf '@figure\tweb mixing cost\t%s ns/frame\t%s (native)\t%s\twithin 1.5x\t%s\n' "$wasm" "$native" \
    "$(awk "BEGIN { printf \"%.3g\", $wasm / $native }")" "$(awk "BEGIN { print ($wasm <= 1.5 * $native) ? \"yes\" : \"NO\" }")"

echo "waits under ASYNCIFY (node):"
WEB="$BUILD/web-build/web"
node --no-experimental-fetch "$WEB/brimble-bench-wait-wasm.js" | sed 's/^/  /' | tee "$WORK/wait.txt"
wait_us=$(awk '/us-per-wait/ { print $2 }' "$WORK/wait.txt")
plain_us=$(awk '/us-per-plain-call/ { print $2 }' "$WORK/wait.txt")
printf '@figure\tweb one wait yielding\t%s us\t%s (a plain call)\t%s\t-\tyes\n' "$wait_us" "$plain_us" \
    "$(awk "BEGIN { printf \"%.3g\", $wait_us / $plain_us }")"
with=$(stat -c %s "$WEB/brimble.wasm")
without=$(stat -c %s "$WEB/size/brimble-without-asyncify.wasm")
with_gz=$(gzip -9nc "$WEB/brimble.wasm" | wc -c)
without_gz=$(gzip -9nc "$WEB/size/brimble-without-asyncify.wasm" | wc -c)
echo "  the game's .wasm with ASYNCIFY $with bytes ($with_gz gzipped), without $without ($without_gz gzipped)"
printf '@figure\tweb wasm with ASYNCIFY\t%s KiB\t%s (without, KiB)\t%s\t-\tyes\n' "$((with / 1024))" \
    "$((without / 1024))" "$(awk "BEGIN { printf \"%.3g\", $with / $without }")"

node "$HERE/bench.js" "$GAME" "$TONE" $SMOKE
