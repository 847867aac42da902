#!/bin/bash
# What the score server's store costs and what a stalled store costs the
# rest, on loopback with wrk, each figure beside its peer from the same run:
#   1. SQLite submissions per second with group commit (the default) against
#      one row per transaction (BRIMBLE_SQLITE_GROUP_LIMIT=1) and against
#      place queries;
#   2. PostgreSQL: place queries, the ten best as JSON and the 404 path
#      while the database runs, and while its processes are stopped
#      (SIGSTOP) for the whole run: requests/s and p99 (place queries are
#      then answered 503, at the store's 2 s deadline or at once while
#      connecting waits out its back-off);
#   3. PostgreSQL submissions per second from this server and, when
#      BASE-SERVER is given (say a build of the commit before the store
#      workers), from that one on the same cluster.
#   store.sh [BUILD-DIR [BASE-SERVER]]      (default build; server built)
# BENCH_SECONDS (5), BENCH_THREADS (2), BENCH_CONNECTIONS (32) and
# BENCH_PLAYERS (500) change the runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
base=${2:-}
server=$build/server/brimble-score-server
seconds=${BENCH_SECONDS:-5}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-32}
players=${BENCH_PLAYERS:-500}
. "$root/tests/system/common.sh"

for tool in wrk curl psql; do
    command -v $tool >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
[ -x "$server" ] || { echo "$0: no server at $server" >&2; exit 1; }

work=$(mktemp -d)
chmod 711 "$work" # the PostgreSQL cluster runs as another user when this is root
server_pid=
frozen=
cleanup() {
    [ -n "$frozen" ] && kill -CONT $frozen 2>/dev/null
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

start_server() { # program database [environment...]
    local program=$1 database=$2
    shift 2
    : >"$work/server.out"
    env "$@" "$program" --port 0 --database "$database" --rate-limit 0 --max-per-address $((connections + 8)) \
        --threads $((connections + 8)) >"$work/server.out" 2>&1 &
    server_pid=$!
    port=
    for _ in $(seq 400); do
        port=$(listening_port "$work/server.out")
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    cat "$work/server.out" >&2
    exit 1
}

# The seeded players of queries.lua, one submission each.
seed() {
    local i query
    : >"$work/seed.curl"
    for ((i = 1; i <= players; i++)); do
        LC_ALL=C encode "Player $i"; query="first_name=$encoded"
        LC_ALL=C encode "Family & $i"; query+="&last_name=$encoded"
        LC_ALL=C encode "$i Long Road, Town"; query+="&addr=$encoded"
        countries=("NZ" "UK" "Deutschland" $'Espa\xc3\xb1a' $'C\xc3\xb4te d\'Ivoire' "US")
        LC_ALL=C encode "${countries[i % 6]}"; query+="&country=$encoded"
        scramble $(( (i * 7919) % 999983 + 1 )); query+="&score=$scrambled"
        printf 'url = "http://127.0.0.1:%s/brimble/top1.php?%s"\noutput = "/dev/null"\n' "$port" "$query" >>"$work/seed.curl"
    done
    curl -sS --fail --noproxy '*' -K "$work/seed.curl"
}

rows=()
# wrk on one path: "none", "top1", "top2" through queries.lua, or a plain
# target ("/brimble/top10.json").
measure() { # label path
    local label=$1 path=$2 out rps p99 errors
    if [ "${path#/}" != "$path" ]; then
        out=$(wrk -t "$threads" -c "$connections" -d "${seconds}s" --timeout 5s --latency "http://127.0.0.1:$port$path")
    else
        out=$(BENCH_PATH=$path BENCH_PLAYERS=$players wrk -t "$threads" -c "$connections" -d "${seconds}s" \
            --timeout 5s --latency -s "$here/queries.lua" "http://127.0.0.1:$port/")
    fi
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    errors=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
    rows+=("$(printf '%-52s %12s %10s%s' "$label" "$rps" "$p99" "${errors:+  ($errors non-2xx)}")")
}

echo "store.sh: wrk $threads threads, $connections connections, ${seconds} s per run, $players seeded players"

# 1. SQLite, in two rounds, so a change of the machine's load shows.
for round in 1 2; do
    start_server "$server" "$work/group$round.db"
    seed
    measure "sqlite submissions, group commit ($round)" top1
    measure "sqlite place queries ($round)" top2
    stop_server
    start_server "$server" "$work/single$round.db" BRIMBLE_SQLITE_GROUP_LIMIT=1
    seed
    measure "sqlite submissions, one row per transaction ($round)" top1
    stop_server
done

# 2. and 3. PostgreSQL.
"$root/server/tests/pg-cluster.sh" start "$work/pg" 0 >/dev/null
home=$work/pg
[ -f "$work/pg/home" ] && home=$(cat "$work/pg/home")
admin=$(cat "$work/pg/url")
psql -q -X "$admin" -c 'CREATE DATABASE bench_new' >/dev/null
start_server "$server" "${admin%/*}/bench_new"
seed
measure "postgresql place queries, database running" top2
measure "postgresql ten best (JSON), database running" /brimble/top10.json
measure "postgresql 404, database running" none
postmaster=$(head -n 1 "$home/data/postmaster.pid")
# The postmaster first, so that no backend forked meanwhile escapes.
kill -STOP "$postmaster"
frozen=$postmaster
sleep 0.05
frozen="$postmaster $(pgrep -P "$postmaster" | tr '\n' ' ')"
kill -STOP $frozen
measure "postgresql ten best (JSON), database stopped" /brimble/top10.json
measure "postgresql 404, database stopped" none
measure "postgresql place queries, database stopped" top2
kill -CONT $frozen
frozen=
stop_server
# Two rounds, this server and the base one taking turns on databases of
# their own.
for round in 1 2; do
    psql -q -X "$admin" -c "CREATE DATABASE bench_new$round" -c "CREATE DATABASE bench_base$round" >/dev/null
    start_server "$server" "${admin%/*}/bench_new$round"
    seed
    measure "postgresql submissions ($round)" top1
    stop_server
    if [ -n "$base" ]; then
        start_server "$base" "${admin%/*}/bench_base$round"
        seed
        measure "postgresql submissions, BASE-SERVER ($round)" top1
        stop_server
    fi
done

printf '%-52s %12s %10s\n' "run" "requests/s" "p99"
printf '%s\n' "${rows[@]}"
