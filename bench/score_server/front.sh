#!/bin/bash
# What the score server's HTTP front costs under attack and how a fleet
# scales, on loopback, each figure beside its peer from the same run:
#   1. the load mix of the system tests (tests/system/load.lua: submissions,
#      place queries, malformed requests; 8 connections) on SQLite, alone and
#      with 500 slow senders and 500 idle connections attached from 1000
#      addresses: requests/s, p50 and p99 of the mix's requests;
#   2. 1, 2 and 3 server processes on one PostgreSQL database behind
#      haproxy: place queries and submissions per second through the
#      balancer (wrk, bench/score_server/queries.lua), beside one server
#      reached directly.
#   front.sh [BUILD-DIR]        (default: build; server and tests built)
# BENCH_SECONDS (10) and BENCH_CONNECTIONS (32, for part 2) change the runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
server=$build/server/brimble-score-server
probe=$build/tests/system/system_http_probe
seconds=${BENCH_SECONDS:-10}
connections=${BENCH_CONNECTIONS:-32}
. "$root/tests/system/common.sh"

for tool in wrk curl haproxy; do
    command -v $tool >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
[ -x "$server" ] && [ -x "$probe" ] || { echo "$0: build brimble-score-server and system_http_probe first" >&2; exit 1; }

work=$(mktemp -d)
chmod 711 "$work"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do stop_pid "$pid" KILL; done
    "$root/server/tests/pg-cluster.sh" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a server; sets port and the last pid.
start_server() { # database options...
    local database=$1 out=$work/server-$RANDOM.err
    shift
    "$server" --port 0 --database "$database" --rate-limit 0 --max-per-address 1000 "$@" >/dev/null 2>"$out" &
    pids+=($!)
    port=
    for _ in $(seq 400); do
        port=$(listening_port "$out")
        [ -n "$port" ] && return 0
        sleep 0.01
    done
    cat "$out" >&2
    exit 1
}
stop_all() {
    local pid
    for pid in "${pids[@]}"; do stop_pid "$pid" TERM; done
    pids=()
}

# --- 1. the mix, alone and with slow and idle connections attached --------
start_server "$work/mix.db"
for p in $(seq 10); do
    scramble $((10000000 - p))
    curl -sS --fail --noproxy '*' -o /dev/null \
        "http://127.0.0.1:$port/brimble/top1.php?first_name=top$p&last_name=Seed&addr=1%20Top%20Road&country=NZ&score=$scrambled"
done
mix() { # label
    wrk -t 8 -c 8 -d "${seconds}s" --timeout 5s --latency -s "$root/tests/system/load.lua" "http://127.0.0.1:$port/" \
        >"$work/mix.out" 2>&1
    awk -v label="$1" '/^LOAD requests=/ {
        for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        printf "%-44s %10s %8s %8s\n", label, v["rps"], v["p50_ms"], v["p99_ms"] }' "$work/mix.out"
    grep '^LOAD errors' "$work/mix.out" | sed 's/^/    /'
}
echo "== 1. the load mix (8 connections, ${seconds} s each), SQLite"
printf '%-44s %10s %8s %8s\n' "" requests/s "p50 ms" "p99 ms"
mix "alone"
"$probe" hold --port "$port" --spread --idle 500 --slow 500 --seconds $((seconds + 4)) >"$work/hold.out" &
hold_pid=$!
sleep 2
mix "with 500 slow + 500 idle connections"
wait "$hold_pid" || true
echo "    $(cat "$work/hold.out")"
stop_all

# --- 2. a fleet behind haproxy ---------------------------------------------
"$root/server/tests/pg-cluster.sh" start "$work/pg" 0 >/dev/null
url=$(cat "$work/pg/url")
ports=()
for i in 0 1 2; do
    start_server "$url" --trusted-proxy 127.0.0.2 --threads 16
    ports+=("$port")
done
# Players with a best score each, for the place queries: the names and
# scores of queries.lua (the same rule as run-wrk.sh).
countries=("NZ" "UK" "Deutschland" $'Espa\xc3\xb1a' $'C\xc3\xb4te d\'Ivoire' "US")
players=2000
(
    LC_ALL=C
    for ((i = 1; i <= players; i++)); do
        encode "Player $i"; query="first_name=$encoded"
        encode "Family & $i"; query+="&last_name=$encoded"
        encode "$i Long Road, Town"; query+="&addr=$encoded"
        encode "${countries[i % 6]}"; query+="&country=$encoded"
        scramble $(((i * 7919) % 999983 + 1)); query+="&score=$scrambled"
        printf 'url = "http://127.0.0.1:%s/brimble/top1.php?%s"\noutput = "/dev/null"\n' "${ports[0]}" "$query"
    done
) >"$work/seed.curl"
curl -sS --fail --noproxy '*' -K "$work/seed.curl"

proxy_pid=
start_proxy() { # number of servers
    [ -n "$proxy_pid" ] && stop_pid "$proxy_pid" TERM
    proxy_port=$(shuf -i 20000-32000 -n 1)
    {
        printf 'global\n    maxconn 8192\n    nbthread 4\ndefaults\n    mode http\n    timeout connect 1s\n'
        printf '    timeout client 10s\n    timeout server 10s\n'
        printf 'frontend scores\n    bind 127.0.0.1:%s\n    option forwardfor\n    default_backend servers\n' "$proxy_port"
        printf 'backend servers\n    balance roundrobin\n    default-server source 127.0.0.2\n'
        local i
        for ((i = 0; i < $1; i++)); do printf '    server s%d 127.0.0.1:%s\n' "$i" "${ports[$i]}"; done
    } >"$work/haproxy.cfg"
    haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.out" 2>&1 &
    proxy_pid=$!
    pids+=($proxy_pid)
    for _ in $(seq 200); do
        curl -s --noproxy '*' --max-time 1 -o /dev/null "http://127.0.0.1:$proxy_port/brimble/none" && return 0
        sleep 0.02
    done
    cat "$work/haproxy.out" >&2
    exit 1
}
fleet_run() { # label port path
    local out
    out=$(BENCH_PATH=$3 BENCH_PLAYERS=$players wrk -t 4 -c "$connections" -d "${seconds}s" --timeout 5s --latency \
        -s "$here/queries.lua" "http://127.0.0.1:$2/")
    printf '%-34s %-5s %10s %8s %s\n' "$1" "$3" "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" \
        "$(awk '$1 == "99%" {print $2}' <<<"$out")" "$(awk '/Non-2xx/ {print "(" $NF " non-2xx)"}' <<<"$out")"
}
echo "== 2. PostgreSQL, wrk 4 threads, $connections connections, ${seconds} s each"
printf '%-34s %-5s %10s %8s\n' "" path requests/s p99
for path in top2 top1; do
    fleet_run "one server, direct" "${ports[0]}" $path
    for n in 1 2 3; do
        start_proxy $n
        fleet_run "$n behind haproxy" "$proxy_port" $path
    done
done
