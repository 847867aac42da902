#!/usr/bin/env bash
# Runs every benchmark and prints the table of figures: what was measured,
# the peer measured in the same run, their ratio, the goal and whether it is
# met. Each benchmark's own report is kept in the log directory.
#
#   bench/run-all.sh [--smoke] [BUILD_DIR]
#
# BUILD_DIR defaults to ./build. --smoke runs each benchmark briefly (a
# check that it starts and prints its figures, in well under a minute); its
# figures are not meant to be read. The exit status is 0 when every
# benchmark ran and printed its figures, whatever they were.
set -uo pipefail

SMOKE=""
BUILD=""
for arg in "$@"; do
    case "$arg" in
        --smoke) SMOKE="--smoke" ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) BUILD="$arg" ;;
    esac
done
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(readlink -f "${BUILD:-$HERE/../build}")
BENCH="$BUILD/bench"
LOGS=$(mktemp -d /tmp/brimble-bench-XXXXXX)
FAILED=0

run() {  # run NAME EXPECTED_FIGURES COMMAND...
    local name=$1 expected=$2
    shift 2
    if [ ! -x "$1" ]; then
        echo "run-all: $name is not built ($1)" >&2
        FAILED=1
        return
    fi
    echo "== $name" >&2
    local start=$SECONDS
    "$@" > "$LOGS/$name.log" 2> "$LOGS/$name.err"
    local status=$? got
    got=$(grep -c '^@figure' "$LOGS/$name.log")
    if [ "$status" -ne 0 ] || [ "$got" -lt "$expected" ]; then
        echo "run-all: $name failed (status $status, $got of $expected figures); see $LOGS/$name.*" >&2
        sed 's/^/  /' "$LOGS/$name.err" | tail -n 5 >&2
        FAILED=1
    fi
    echo "   $((SECONDS - start)) s, $got figures" >&2
}

run mix 9 "$BENCH/brimble-bench-mix" $SMOKE
run load 9 "$BENCH/brimble-bench-load" $SMOKE "$BUILD/game"
run tick 0 "$BENCH/brimble-bench-tick" $SMOKE
run rate-limit 1 "$BENCH/score_server/brimble-bench-rate-limit" $SMOKE
if command -v Xvfb > /dev/null; then
    run program 8 "$BENCH/brimble-bench-program" $SMOKE "$BUILD/game/brimble"
else
    echo "run-all: Xvfb is missing: the real-program figures are left out" >&2
    FAILED=1
fi

if [ -z "$SMOKE" ]; then
    for name in mix load tick rate-limit program; do
        [ -f "$LOGS/$name.log" ] || continue
        echo
        echo "---- $name"
        grep -v '^@figure' "$LOGS/$name.log"
    done
fi

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$LOGS"/*.log 2> /dev/null | grep '^@figure' | cut -f2- |
    awk -F'\t' 'BEGIN {
        printf "| %s | %s | %s | %s | %s | %s |\n", "Figure", "Measured", "Peer", "Ratio", "Goal", "Met"
        print "|---|---|---|---|---|---|"
    }
    { printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }'
echo
echo "Reports: $LOGS"
exit $FAILED
