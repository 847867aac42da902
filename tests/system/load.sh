#!/bin/bash
# The score server under wrk: a bounded run of valid submissions, place
# queries and malformed requests (load.lua) against a server on loopback with
# the rate limit raised out of the way. Passes when
#   - wrk saw no connect, read, write or timeout error;
#   - every submission was answered 200, every place query 200 with the
#     seeded player's place, every malformed request 400;
#   - the server is still up afterwards and stops cleanly;
#   - every submission answered 200 is stored exactly once, and nothing else
#     is stored but at most the one submission per connection that was in
#     flight when wrk stopped;
#   - the server's resident memory at the end is within the slack of what it
#     was once the run had settled in (sampled twice a second throughout).
#
#   load.sh SERVER [options]
#     --seconds N        length of the run (5)
#     --connections N    wrk threads, one connection each (8)
#     --rss-slack-mb N   allowed growth of the resident memory (48)
#     --keep-samples F   also write the memory samples ("seconds kB") to F
#
# The figures are also given as a ratio to a 2 s wrk run on a path the
# server answers 404 without parsing a query or touching the store.
#
# Only 127.0.0.1 is used; every process started here is stopped at the end.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)

usage() {
    sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 1 ] || usage
server=$1
shift
seconds=5
connections=8
slack_mb=48
keep_samples=
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --seconds) seconds=$2 ;;
    --connections) connections=$2 ;;
    --rss-slack-mb) slack_mb=$2 ;;
    --keep-samples) keep_samples=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ -x "$server" ] || { echo "$0: no server at $server" >&2; exit 1; }
for tool in wrk curl sqlite3; do
    command -v $tool >/dev/null || { echo "$0: the $tool program is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
sampler_pid=
cleanup() {
    stop_pid "$sampler_pid" KILL
    stop_pid "$server_pid" KILL
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "load: FAIL: $*" >&2
    exit 1
}

: >"$work/server.out"   # there before the first look, however late the server starts
"$server" --port 0 --database "$work/scores.db" --rate-limit 1000000000 --threads $((connections + 8)) \
    --max-per-address $((connections + 8)) \
    --key "$(IFS=,; echo "${key[*]}")" >>"$work/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 500); do
    port=$(listening_port "$work/server.out")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.01
done
[ -n "$port" ] || fail "the server did not start: $(cat "$work/server.out")"
base=http://127.0.0.1:$port

# The ten seeded players at the top: "top<p>" with the score 10000000 - p.
for p in $(seq 10); do
    scramble $((10000000 - p))
    curl -sS --fail --noproxy '*' --max-time 10 -o /dev/null \
        "$base/brimble/top1.php?first_name=top$p&last_name=Seed&addr=1%20Top%20Road&country=NZ&score=$scrambled" \
        || fail "seeding player $p"
done
place=$(curl -sS --noproxy '*' --max-time 10 "$base/brimble/top2.php?first_name=top3&last_name=Seed&addr=x&country=NZ&score=$(scramble 9999997; echo "$scrambled")")
[ "$place" = 3 ] || fail "the seeded player 3 is at place '$place'"

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status"; }
rss_before=$(rss_kb)
(
    start=$(date +%s.%N)
    while kill -0 "$server_pid" 2>/dev/null; do
        now=$(date +%s.%N)
        rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status" 2>/dev/null) || break
        awk -v s="$start" -v n="$now" -v r="$rss" 'BEGIN { printf "%.1f %d\n", n - s, r }'
        sleep 0.5
    done
) >"$work/rss" &
sampler_pid=$!

wrk -t "$connections" -c "$connections" -d "${seconds}s" --timeout 5s --latency -s "$here/load.lua" "$base/" \
    >"$work/wrk.out" 2>&1 || { cat "$work/wrk.out" >&2; fail "wrk failed"; }
stop_pid "$sampler_pid" KILL
sampler_pid=
rss_after=$(rss_kb)

kill -0 "$server_pid" 2>/dev/null || fail "the server died under load: $(cat "$work/server.out")"
curl -sS --fail --noproxy '*' --max-time 10 -o /dev/null "$base/brimble/top10.json" || fail "no answer after the run"
# The peer of the figures: the same connections on a path answered 404
# without the query or the store, for 2 s.
peer_rps=$(wrk -t "$connections" -c "$connections" -d 2s --timeout 5s "$base/brimble/none" \
    | awk '/^Requests\/sec:/ {print $2}')
kill -TERM "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
server_pid=
[ "$server_status" -eq 0 ] || fail "the server ended with status $server_status on SIGTERM"

grep "^LOAD\|^WRONG" "$work/wrk.out"
read -r requests rps p99 < <(awk '/^LOAD requests=/ {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    print v["requests"], v["rps"], v["p99_ms"] }' "$work/wrk.out")
read -r connect_errors read_errors write_errors timeouts < <(awk '/^LOAD errors/ {
    for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    print v["connect"], v["read"], v["write"], v["timeout"] }' "$work/wrk.out")
[ -n "$requests" ] && [ -n "$timeouts" ] || fail "wrk printed no summary: $(cat "$work/wrk.out")"
[ $((connect_errors + read_errors + write_errors + timeouts)) -eq 0 ] \
    || fail "wrk saw socket errors: connect $connect_errors, read $read_errors, write $write_errors, timeout $timeouts"
summary=$(grep '^LOAD submit' "$work/wrk.out") || fail "no answer counts from load.lua"
value() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$summary"; }
[ "$(value wrong)" -eq 0 ] || fail "$(value wrong) answers were not what their request should get"
[ "$(value cut_off)" -eq 0 ] || fail "$(value cut_off) requests were cut off without an answer"
submit_ok=$(sed -n 's/.*submit sent=[0-9]* ok200=\([0-9]*\).*/\1/p' <<<"$summary")
[ "$submit_ok" -gt 0 ] || fail "no submission was answered 200"

# The store, name by name, against the 200 answers of each connection.
sqlite3 "$work/scores.db" "SELECT CAST(first_name AS TEXT) FROM submissions WHERE CAST(first_name AS TEXT) LIKE 'w%'" \
    >"$work/stored"
store_check=$(awk '
    FNR == NR {
        if ($1 == "THREAD") {
            split($3, a, "="); split($4, b, "="); prefix = $2
            ok[prefix] = a[2]; last[prefix] = b[2]; threads++
        }
        next
    }
    {
        stored++
        if (seen[$0]++) { doubled++; next }
        dash = index(substr($0, 2), "-") + 1
        prefix = substr($0, 1, dash); n = substr($0, dash + 1) + 0
        if (!(prefix in last)) { strangers++; next }
        if (n <= last[prefix]) found[prefix]++
        else if (n == last[prefix] + 1) in_flight++
        else strangers++
    }
    END {
        for (p in last) {
            if (ok[p] != last[p]) gaps++
            missing += last[p] - found[p]
        }
        printf "stored=%d doubled=%d missing=%d in_flight=%d strangers=%d gaps=%d threads=%d\n",
            stored, doubled, missing, in_flight, strangers, gaps, threads
    }' "$work/wrk.out" "$work/stored")
echo "LOAD store $store_check (answered 200: $submit_ok)"
field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$store_check"; }
[ "$(field threads)" -eq "$connections" ] || fail "load.lua reported $(field threads) of $connections connections"
[ "$(field doubled)" -eq 0 ] || fail "submissions stored twice"
[ "$(field missing)" -eq 0 ] || fail "submissions answered 200 but not stored"
[ "$(field gaps)" -eq 0 ] || fail "a connection's 200 answers were not one unbroken run"
[ "$(field strangers)" -eq 0 ] || fail "stored submissions that no request of the run sent"
[ "$(field in_flight)" -le "$connections" ] || fail "more submissions in flight than connections"

# Memory: from the sample at a fifth of the run (caches filled, threads made)
# to the end.
samples=$(wc -l <"$work/rss")
[ "$samples" -ge 2 ] || fail "too few memory samples"
settled_line=$(awk -v s="$seconds" '$1 >= s / 5 { print NR; exit }' "$work/rss")
rss_settled=$(sed -n "${settled_line:-1}p" "$work/rss" | awk '{print $2}')
rss_peak=$(awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { print m }' "$work/rss")
[ -n "$keep_samples" ] && cp "$work/rss" "$keep_samples"
echo "LOAD rss_kb before=$rss_before settled=$rss_settled peak=$rss_peak after=$rss_after samples=$samples"
[ $((rss_after - rss_settled)) -le $((slack_mb * 1024)) ] \
    || fail "resident memory grew by $(((rss_after - rss_settled) / 1024)) MB during the run"

ratio=$(awk -v r="$rps" -v p="$peer_rps" 'BEGIN { if (p > 0) printf "%.2f", r / p; else print "-" }')
echo "LOAD peer (404 path) rps=$peer_rps; mix/peer=$ratio"
echo "load: PASS: $requests requests in ${seconds} s over $connections connections, $rps requests/s" \
    "($ratio of the 404 peer), p99 $p99 ms, no socket errors; $submit_ok submissions stored once each;" \
    "RSS ${rss_settled} kB settled, ${rss_after} kB at the end"
