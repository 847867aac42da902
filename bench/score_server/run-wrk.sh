#!/bin/bash
# Throughput of brimble-score-server on loopback, measured with wrk: requests
# per second and 99th-percentile latency of the place query (top2) and of the
# submission (top1), with the SQLite store and with a PostgreSQL store on a
# throw-away local cluster. Each is also given as a ratio to the requests per
# second of a path the server answers 404 without touching the store
# (measured in the same run), so figures from different machines compare.
#   run-wrk.sh [BUILD-DIR]         (default: build; the server must be built)
# BENCH_SECONDS (10), BENCH_THREADS (2), BENCH_CONNECTIONS (32) and
# BENCH_PLAYERS (2000) change the runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
server=$build/server/brimble-score-server
seconds=${BENCH_SECONDS:-10}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-32}
players=${BENCH_PLAYERS:-2000}

for tool in wrk curl; do
    command -v $tool >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
[ -x "$server" ] || { echo "$0: no server at $server (build brimble-score-server first)" >&2; exit 1; }

work=$(mktemp -d)
chmod 711 "$work" # the PostgreSQL cluster below runs as another user when this is root
server_pid=
cleanup() {
    stop_server
    "$root/server/tests/pg-cluster.sh" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap cleanup EXIT

start_server() {
    : >"$work/server.out"
    "$server" --port 0 --database "$1" --key "$(IFS=,; echo "${key[*]}")" --rate-limit 0 --max-per-address $((connections + 8)) \
        --threads $((connections + 8)) >"$work/server.out" 2>&1 &
    server_pid=$!
    port=
    for _ in $(seq 200); do
        port=$(listening_port "$work/server.out")
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    cat "$work/server.out" >&2
    exit 1
}

# The same encoding and scrambling as queries.lua, in bash builtins.
. "$root/tests/system/common.sh"
countries=("NZ" "UK" "Deutschland" $'Espa\xc3\xb1a' $'C\xc3\xb4te d\'Ivoire' "US")

# Every player sends one score, so each has a best for the place queries.
seed() {
    local i query
    LC_ALL=C
    : >"$work/seed.curl"
    for ((i = 1; i <= players; i++)); do
        encode "Player $i"; query="first_name=$encoded"
        encode "Family & $i"; query+="&last_name=$encoded"
        encode "$i Long Road, Town"; query+="&addr=$encoded"
        encode "${countries[i % 6]}"; query+="&country=$encoded"
        scramble $(( (i * 7919) % 999983 + 1 )); query+="&score=$scrambled"
        printf 'url = "http://127.0.0.1:%s/brimble/top1.php?%s"\noutput = "/dev/null"\n' "$port" "$query" >>"$work/seed.curl"
    done
    curl -sS --fail --noproxy '*' -K "$work/seed.curl"
    local stored
    stored=$(curl -sS --noproxy '*' "http://127.0.0.1:$port/brimble/top10.json")
    [[ $stored == *'"place":10'* ]] || { echo "$0: seeding failed: $stored" >&2; exit 1; }
}

results=()
baseline=
measure() {
    local store=$1 path=$2 out rps p99 errors ratio
    out=$(BENCH_PATH=$path BENCH_PLAYERS=$players wrk -t "$threads" -c "$connections" -d "${seconds}s" \
        --timeout 5s --latency -s "$here/queries.lua" "http://127.0.0.1:$port/")
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    errors=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
    [ "$path" = none ] && { baseline=$rps; errors=; }
    ratio=$(awk -v r="$rps" -v b="$baseline" 'BEGIN { if (b > 0) printf "%.2f", r / b; else print "-" }')
    results+=("$(printf '%-10s %-4s %12s %10s %8s%s' "$store" "$path" "$rps" "$p99" "$ratio" "${errors:+  ($errors non-2xx)}")")
    echo "$out" >"$work/wrk-$store-$path.txt"
}

run_store() {
    local store=$1 database=$2
    start_server "$database"
    [ -z "$baseline" ] && measure "(http)" none
    seed
    measure "$store" top2
    measure "$store" top1
    stop_server
}

echo "wrk: $threads threads, $connections connections, ${seconds} s per run, $players seeded players"
run_store sqlite "$work/scores.db"
"$root/server/tests/pg-cluster.sh" start "$work/pg" 0 >/dev/null
run_store postgresql "$(cat "$work/pg/url")"

printf '%-10s %-4s %12s %10s %8s\n' store path requests/s p99 "vs http"
printf '%s\n' "${results[@]}"
