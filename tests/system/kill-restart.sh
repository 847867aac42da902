#!/bin/bash
# The score server killed (SIGKILL) at random moments while submissions
# stream in, and restarted each time on the same store: afterwards every
# submission that was answered 200 must be in the store exactly once, and no
# submission may be in it twice.
#
#   kill-restart.sh SERVER CLIENT [options]
#     --kills N          how many times the server is killed (10)
#     --threads N        client threads sending side by side (4)
#     --store KIND       sqlite (default) or postgresql
#     --pg-url-file F    for postgresql: a file holding the URL of a cluster
#                        (server/tests/pg-cluster.sh writes one); a database
#                        of its own is made in it and dropped afterwards
#     --pg-cluster DIR   for postgresql without a URL file: start a
#                        throw-away cluster in DIR and stop it afterwards
#     --seed N           seed of the random moments (default: the time)
#
# SERVER is brimble-score-server, CLIENT system_submission_client. Only
# 127.0.0.1 is used. Exit status 0 when nothing was lost or doubled.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 2 ] || usage
server=$1
client=$2
shift 2
kills=10
threads=4
store=sqlite
pg_url_file=
pg_cluster=
seed=$(date +%s)
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --kills) kills=$2 ;;
    --threads) threads=$2 ;;
    --store) store=$2 ;;
    --pg-url-file) pg_url_file=$2 ;;
    --pg-cluster) pg_cluster=$2 ;;
    --seed) seed=$2 ;;
    *) usage ;;
    esac
    shift 2
done
case "$store" in sqlite | postgresql) ;; *) usage ;; esac
[ -x "$server" ] || { echo "$0: no server at $server" >&2; exit 1; }
[ -x "$client" ] || { echo "$0: no client at $client" >&2; exit 1; }
for tool in sqlite3 curl; do
    command -v $tool >/dev/null || { echo "$0: the $tool program is not installed" >&2; exit 1; }
done
RANDOM=$seed

work=$(mktemp -d)
server_pid=
client_pid=
pg_admin_url=
pg_database=
started_cluster=

cleanup() {
    stop_pid "$client_pid" KILL
    stop_pid "$server_pid" KILL
    if [ -n "$pg_database" ]; then
        psql -q -X "$pg_admin_url" -c "DROP DATABASE IF EXISTS \"$pg_database\" WITH (FORCE)" >/dev/null 2>&1 || true
    fi
    if [ -n "$started_cluster" ]; then
        "$root/server/tests/pg-cluster.sh" stop "$started_cluster" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "kill-restart ($store): FAIL: $*" >&2
    [ -s "$work/server.out" ] && sed 's/^/  server: /' "$work/server.out" >&2
    exit 1
}

if [ "$store" = sqlite ]; then
    database=$work/scores.db
else
    command -v psql >/dev/null || fail "the psql program is not installed"
    if [ -z "$pg_url_file" ]; then
        [ -n "$pg_cluster" ] || fail "postgresql needs --pg-url-file or --pg-cluster"
        "$root/server/tests/pg-cluster.sh" start "$pg_cluster" 0 >/dev/null
        started_cluster=$pg_cluster
        pg_url_file=$pg_cluster/url
    fi
    [ -s "$pg_url_file" ] || fail "no cluster URL in $pg_url_file"
    pg_admin_url=$(cat "$pg_url_file")
    pg_database=brimble_kill_$$_$seed
    psql -q -X "$pg_admin_url" -c "CREATE DATABASE \"$pg_database\"" >/dev/null || fail "cannot make a database"
    database=${pg_admin_url%/*}/$pg_database
fi

port=0
# Starts the server on the store; the first time on any free port, then on
# the same port again (a few tries while the old socket lets go of it).
start_server() {
    local tries
    for tries in $(seq 40); do
        : >"$work/server.out"
        "$server" --port "$port" --database "$database" --rate-limit 0 --max-per-address 100 >"$work/server.out" 2>&1 &
        server_pid=$!
        local i
        for i in $(seq 400); do
            if grep -q 'listening on' "$work/server.out"; then
                port=$(listening_port "$work/server.out")
                echo "$port" >"$work/port.next"
                mv "$work/port.next" "$work/port"
                return 0
            fi
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.01
        done
        stop_pid "$server_pid" KILL
        server_pid=
        grep -q 'cannot listen' "$work/server.out" || fail "the server did not start"
        sleep 0.05
    done
    fail "the server could not listen on port $port again"
}

answered() { wc -l <"$work/ok.log"; }

# Waits until at least one more submission has been answered 200 since
# the count given, so that every kill falls into a live stream.
wait_for_progress() {
    local before=$1 i
    for i in $(seq 1000); do
        [ "$(answered)" -gt "$before" ] && return 0
        kill -0 "$client_pid" 2>/dev/null || fail "the client ended early"
        sleep 0.005
    done
    fail "no submission was answered within 5 s of a start"
}

: >"$work/ok.log"
start_server
"$client" --port-file "$work/port" --log "$work/ok.log" --threads "$threads" --prefix "k$seed" \
    >"$work/client.out" 2>"$work/client.err" &
client_pid=$!

for ((k = 1; k <= kills; k++)); do
    wait_for_progress "$(answered)"
    # A random moment: right away, or up to 0.3 s into the stream.
    sleep "0.$(printf '%03d' $((RANDOM % 300)))"
    stop_pid "$server_pid" KILL
    server_pid=
    # Down for a moment, sometimes not at all.
    [ $((RANDOM % 2)) -eq 0 ] && sleep "0.0$((RANDOM % 10))"
    start_server
done
wait_for_progress "$(answered)"
kill -TERM "$client_pid"
client_status=0
wait "$client_pid" || client_status=$?
client_pid=
[ "$client_status" -eq 0 ] || fail "the client saw answers other than 200: $(head -n 5 "$work/client.err")"
# The last stop is a kill too: nothing is left to a clean shutdown.
stop_pid "$server_pid" KILL
server_pid=

if [ "$store" = sqlite ]; then
    sqlite3 "$database" "SELECT CAST(first_name AS TEXT) FROM submissions" >"$work/stored"
else
    psql -q -X -A -t "$database" -c "SELECT convert_from(first_name, 'UTF8') FROM submissions" >"$work/stored"
fi
LC_ALL=C sort "$work/ok.log" >"$work/ok.sorted"
LC_ALL=C sort "$work/stored" >"$work/stored.sorted"
LC_ALL=C uniq -d "$work/ok.sorted" >"$work/ok.twice"
LC_ALL=C uniq -d "$work/stored.sorted" >"$work/stored.twice"
LC_ALL=C sort -u "$work/stored.sorted" >"$work/stored.once"
LC_ALL=C comm -23 "$work/ok.sorted" "$work/stored.once" >"$work/lost"
LC_ALL=C comm -13 "$work/ok.sorted" "$work/stored.once" >"$work/unseen"

ok=$(wc -l <"$work/ok.sorted")
stored=$(wc -l <"$work/stored.sorted")
lost=$(wc -l <"$work/lost")
doubled=$(wc -l <"$work/stored.twice")
unseen=$(wc -l <"$work/unseen")
summary=$(tail -n 1 "$work/client.out")
echo "kill-restart ($store): seed $seed, $kills kills, $threads client threads; client: $summary"
echo "kill-restart ($store): answered 200: $ok; stored: $stored; lost: $lost; stored twice: $doubled;" \
    "stored without a 200 seen (in flight at a kill): $unseen"

[ -s "$work/ok.twice" ] && fail "the client logged a name twice: $(head -n 3 "$work/ok.twice")"
[ "$ok" -gt 0 ] || fail "no submission was answered"
[ "$lost" -eq 0 ] || fail "answered 200 but not stored: $(head -n 5 "$work/lost" | tr '\n' ' ')"
[ "$doubled" -eq 0 ] || fail "stored twice: $(head -n 5 "$work/stored.twice" | tr '\n' ' ')"
# A kill can cut off at most one submission in flight per client thread.
[ "$unseen" -le $(((kills + 1) * threads)) ] || fail "$unseen stored submissions were never answered"

# The store still opens after the last kill and ranks what it holds.
start_server
top=$(curl -sS --noproxy '*' --max-time 10 "http://127.0.0.1:$port/brimble/top10.json") || fail "no top ten after the last kill"
[ "$ok" -lt 10 ] || [[ $top == *'"place":10,'* ]] || fail "the top ten after the last kill is short: $top"
stop_pid "$server_pid" TERM
server_pid=
echo "kill-restart ($store): PASS"
