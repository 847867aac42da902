#!/bin/bash
# The score server on a PostgreSQL database that stops answering, loses its
# sessions and restarts, on a throw-away cluster of its own (its processes
# are stopped with SIGSTOP, which must not touch anyone else's cluster):
#   - frozen: pages, JSON and 404s are still answered at once, submissions
#     are answered 503 with Retry-After at the store's deadline, and once the
#     database runs again submissions are stored again;
#   - frozen again: SIGTERM ends the server within its stated 10 s, exit 0;
#   - the server's sessions terminated every few milliseconds and the
#     database restarted once, under a stream of submissions each of a name
#     of its own: no submission answered 200 is lost, none is stored twice.
#
#   pg-stall.sh SERVER CLIENT [--terminate-seconds N]
#
# Only 127.0.0.1 is used; every process started here is stopped (and the
# cluster woken and removed) at the end.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage() {
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 2 ] || usage
server=$1
client=$2
shift 2
terminate_seconds=4
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --terminate-seconds) terminate_seconds=$2 ;;
    *) usage ;;
    esac
    shift 2
done
for tool in psql curl; do
    command -v $tool >/dev/null || { echo "$0: the $tool program is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 711 "$work" # the cluster runs as the postgres user when this is root
server_pid=
client_pid=
helper_pids=()
frozen=
cleanup() {
    local pid
    [ -n "$frozen" ] && thaw
    stop_pid "$client_pid" KILL
    for pid in "${helper_pids[@]}"; do stop_pid "$pid" KILL; done
    stop_pid "$server_pid" KILL
    "$root/server/tests/pg-cluster.sh" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "pg-stall: FAIL: $*" >&2
    [ -s "$work/server.err" ] && sed 's/^/  server: /' "$work/server.err" | tail -n 8 >&2
    exit 1
}

"$root/server/tests/pg-cluster.sh" start "$work/pg" 0 >/dev/null || fail "no PostgreSQL cluster"
home=$work/pg
[ -f "$work/pg/home" ] && home=$(cat "$work/pg/home")
admin_url=$(cat "$work/pg/url")
psql -q -X "$admin_url" -c 'CREATE DATABASE stall' >/dev/null
database=${admin_url%/*}/stall
postmaster=$(head -n 1 "$home/data/postmaster.pid")

# Every process of this cluster: the postmaster first, so that no backend
# forked meanwhile (the server connects in the background) escapes, then
# its children.
freeze() {
    kill -STOP "$postmaster"
    frozen=$postmaster
    sleep 0.05
    local children
    children=$(pgrep -P "$postmaster" || true)
    [ -n "$children" ] && kill -STOP $children
    frozen="$postmaster $children"
}
thaw() { kill -CONT $frozen 2>/dev/null || true; frozen=; }

start_server() {
    : >"$work/server.err"
    "$server" --port 0 --database "$database" --rate-limit 0 --threads 4 >/dev/null 2>"$work/server.err" &
    server_pid=$!
    port=
    for _ in $(seq 1000); do
        port=$(listening_port "$work/server.err")
        [ -n "$port" ] && return 0
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.01
    done
    fail "the server did not start"
}
# Status and seconds of one request: "STATUS SECONDS".
timed_get() { # target
    curl -s --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code} %{time_total}\n' "http://127.0.0.1:$port$1" ||
        echo "- 10"
}
submission() { # name score
    scramble "$2"
    target="/brimble/top1.php?first_name=$1&last_name=Lee&addr=Here&country=NZ&score=$scrambled"
}

start_server
submission Before 500
[ "$(timed_get "$target" | cut -d' ' -f1)" = 200 ] || fail "no submission stored before the freeze"

# --- Frozen -------------------------------------------------------------------
freeze
for i in $(seq 20); do
    submission "Frozen$i" $((600 + i))
    timed_get "$target" >"$work/frozen$i" &
    helper_pids+=($!)
done
sleep 0.3
worst=0
for target in / /brimble/top10.json /missing / /brimble/top10.json /missing / /brimble/top10.json /missing /; do
    read -r status took <<<"$(timed_get "$target")"
    [ "$status" = 200 ] || [ "$status" = 404 ] || fail "$target answered $status while the database was frozen"
    worst=$(awk -v a="$worst" -v b="$took" 'BEGIN { print (b > a ? b : a) }')
done
# A loaded machine may take a few tens of ms; waiting on the store takes 2 s.
awk -v w="$worst" 'BEGIN { exit !(w < 0.5) }' || fail "a page took ${worst} s while the database was frozen"
echo "pg-stall: ok: frozen database: pages, JSON and 404s answered, slowest ${worst} s"
for pid in "${helper_pids[@]}"; do wait "$pid" || true; done
helper_pids=()
statuses=$(cat "$work"/frozen* | cut -d' ' -f1 | sort | uniq -c | tr -s ' ' | tr '\n' ';')
slowest=$(cat "$work"/frozen* | cut -d' ' -f2 | sort -n | tail -n 1)
[ "$statuses" = " 20 503;" ] || fail "20 submissions to a frozen database answered: $statuses"
awk -v w="$slowest" 'BEGIN { exit !(w < 5) }' || fail "a submission to a frozen database took ${slowest} s"
echo "pg-stall: ok: 20 submissions to the frozen database answered 503 (slowest ${slowest} s)"
thaw
stored_again=
for _ in $(seq 100); do
    submission "After$RANDOM" 700
    if [ "$(timed_get "$target" | cut -d' ' -f1)" = 200 ]; then stored_again=yes; break; fi
    sleep 0.1
done
[ -n "$stored_again" ] || fail "no submission was stored within 10 s of the database running again"
echo "pg-stall: ok: submissions stored again once the database runs"

# --- SIGTERM while frozen ---------------------------------------------------
freeze
for i in $(seq 5); do
    submission "Stopping$i" $((800 + i))
    timed_get "$target" >/dev/null &
    helper_pids+=($!)
done
sleep 0.3
began=$(date +%s%N)
kill -TERM "$server_pid"
status=0
for _ in $(seq 150); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$server_pid" 2>/dev/null && fail "the server was still running 15 s after SIGTERM with the database frozen"
wait "$server_pid" || status=$?
server_pid=
took=$(( ($(date +%s%N) - began) / 1000000 ))
thaw
for pid in "${helper_pids[@]}"; do wait "$pid" || true; done
helper_pids=()
[ "$status" -eq 0 ] && [ "$took" -le 10000 ] || fail "SIGTERM with the database frozen: status $status after $took ms"
echo "pg-stall: ok: SIGTERM with the database frozen: exit 0 after $took ms"

# --- Sessions terminated, the database restarted ----------------------------
start_server
echo "$port" >"$work/port"
: >"$work/ok.log"
"$client" --port-file "$work/port" --log "$work/ok.log" --threads 8 --prefix term --gateway-errors 1 \
    >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
loops=$((terminate_seconds * 200))
psql -q -X "$admin_url" -c "DO \$\$ BEGIN FOR i IN 1..$loops LOOP
    PERFORM pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'stall' AND pid <> pg_backend_pid();
    PERFORM pg_stat_clear_snapshot(); PERFORM pg_sleep(0.003); END LOOP; END \$\$" >/dev/null 2>&1 &
terminator=$!
helper_pids+=($terminator)
sleep "$((terminate_seconds / 2)).5"
runuser_prefix=()
[ "$(id -u)" -eq 0 ] && runuser_prefix=(runuser -u postgres --)
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
"${runuser_prefix[@]}" "$pg_bin/pg_ctl" -D "$home/data" -m fast -w -t 30 restart >/dev/null 2>&1 ||
    fail "the database did not restart"
postmaster=$(head -n 1 "$home/data/postmaster.pid")
wait "$terminator" 2>/dev/null || true
sleep 1
kill -TERM "$client_pid"
client_status=0
wait "$client_pid" || client_status=$?
client_pid=
[ "$client_status" -eq 0 ] || fail "the client saw answers other than 200 and 502-504: $(head -n 3 "$work/client.err")"
psql -q -X -A -t "$database" -c "SELECT convert_from(first_name, 'UTF8') FROM submissions WHERE convert_from(first_name, 'UTF8') LIKE 'term-%'" |
    LC_ALL=C sort >"$work/stored"
LC_ALL=C sort "$work/ok.log" >"$work/ok.sorted"
ok=$(wc -l <"$work/ok.sorted")
lost=$(LC_ALL=C comm -23 "$work/ok.sorted" "$work/stored" | wc -l)
doubled=$(LC_ALL=C uniq -d "$work/stored" | wc -l)
refused=$(grep -c 'not stored twice' "$work/server.err" || true)
echo "pg-stall: sessions terminated for ${terminate_seconds} s and one restart: client $(tail -n 1 "$work/client.out");" \
    "stored $(wc -l <"$work/stored"), lost $lost, doubled $doubled; log lines of a second write refused: $refused"
[ "$ok" -gt 50 ] || fail "only $ok submissions were answered 200"
[ "$lost" -eq 0 ] || fail "$lost submissions answered 200 are not stored"
[ "$doubled" -eq 0 ] || fail "$doubled submissions are stored twice"
stop_pid "$server_pid" TERM
server_pid=
echo "pg-stall: PASS"
