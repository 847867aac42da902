#!/bin/bash
# The score server while another process holds its SQLite file's write lock
# (a backup, an operator's sqlite3 left in a transaction): pages, JSON, place
# queries and 404s are answered at once; each submission is answered 503
# with Retry-After at the store's deadline and is not stored afterwards;
# once the lock is let go, place queries are answered at once (not 503
# until some submission succeeds) and submissions are stored again.
#
#   sqlite-lock.sh SERVER
#
# Only 127.0.0.1 is used; every process started here is stopped at the end.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 1 ] || { echo "usage: $0 SERVER" >&2; exit 2; }
server=$1
for tool in curl sqlite3; do
    command -v $tool >/dev/null || { echo "$0: the $tool program is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
holder_pid=
helper_pids=()
cleanup() {
    local pid
    exec 3>&- 2>/dev/null || true
    stop_pid "$holder_pid" KILL
    for pid in "${helper_pids[@]}"; do stop_pid "$pid" KILL; done
    stop_pid "$server_pid" KILL
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "sqlite-lock: FAIL: $*" >&2
    [ -s "$work/server.err" ] && sed 's/^/  server: /' "$work/server.err" | tail -n 5 >&2
    exit 1
}

database=$work/scores.db
"$server" --port 0 --database "$database" --rate-limit 0 --threads 4 >/dev/null 2>"$work/server.err" &
server_pid=$!
port=
for _ in $(seq 500); do
    port=$(listening_port "$work/server.err")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.01
done
[ -n "$port" ] || fail "the server did not start"
timed_get() { # target: prints "STATUS SECONDS"
    curl -s --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code} %{time_total}\n' "http://127.0.0.1:$port$1" ||
        echo "- 10"
}
query() { # page name score
    scramble "$3"
    target="/brimble/$1.php?first_name=$2&last_name=Lee&addr=Here&country=NZ&score=$scrambled"
}
query top1 Before 500
[ "$(timed_get "$target" | cut -d' ' -f1)" = 200 ] || fail "no submission stored before the lock"

# Another process takes the write lock and keeps it until told.
mkfifo "$work/holder"
sqlite3 "$database" <"$work/holder" >/dev/null 2>&1 &
holder_pid=$!
exec 3>"$work/holder"
echo "BEGIN IMMEDIATE; INSERT INTO players SELECT * FROM players WHERE 0;" >&3
locked=
for _ in $(seq 100); do
    if ! sqlite3 "$database" ".timeout 0" "BEGIN IMMEDIATE; ROLLBACK;" >/dev/null 2>&1; then locked=yes; break; fi
    sleep 0.02
done
[ -n "$locked" ] || fail "the other process did not get the write lock"

for i in $(seq 16); do
    query top1 "Locked$i" $((600 + i))
    timed_get "$target" >"$work/locked$i" &
    helper_pids+=($!)
done
sleep 0.3
query top2 Before 500
place_target=$target
worst=0
for target in /missing / /brimble/top10.json "$place_target" /missing / /brimble/top10.json "$place_target"; do
    read -r status took <<<"$(timed_get "$target")"
    case "$target" in /missing) want=404 ;; *) want=200 ;; esac
    [ "$status" = "$want" ] || fail "$target answered $status, not $want, while the file was locked"
    worst=$(awk -v a="$worst" -v b="$took" 'BEGIN { print (b > a ? b : a) }')
done
# A loaded machine may take a few tens of ms; waiting on the lock takes 2 s.
awk -v w="$worst" 'BEGIN { exit !(w < 0.5) }' || fail "a request took ${worst} s while the file was locked"
echo "sqlite-lock: ok: locked by another process: 404s, pages and place queries answered, slowest ${worst} s"
for pid in "${helper_pids[@]}"; do wait "$pid" || true; done
helper_pids=()
statuses=$(cat "$work"/locked* | cut -d' ' -f1 | sort | uniq -c | tr -s ' ' | tr '\n' ';')
slowest=$(cat "$work"/locked* | cut -d' ' -f2 | sort -n | tail -n 1)
[ "$statuses" = " 16 503;" ] || fail "16 submissions to a locked file answered: $statuses"
awk -v w="$slowest" 'BEGIN { exit !(w < 5) }' || fail "a submission to a locked file took ${slowest} s"
echo "sqlite-lock: ok: 16 submissions answered 503 (slowest ${slowest} s)"

echo "COMMIT;" >&3
exec 3>&-
wait "$holder_pid" || true
holder_pid=
# The store takes writes again: the place is answered before any submission
# has been stored (the store is probed at most once a second).
answered_again=
for _ in $(seq 30); do
    [ "$(timed_get "$place_target" | cut -d' ' -f1)" = 200 ] && { answered_again=yes; break; }
    sleep 0.1
done
[ -n "$answered_again" ] || fail "place queries still 503 3 s after the lock was let go, with no submission since"
query top1 After 700
[ "$(timed_get "$target" | cut -d' ' -f1)" = 200 ] || fail "no submission stored once the lock was let go"
late=$(sqlite3 "$database" "SELECT COUNT(*) FROM submissions WHERE CAST(first_name AS TEXT) LIKE 'Locked%'")
[ "$late" -eq 0 ] || fail "$late submissions answered 503 were stored afterwards"
echo "sqlite-lock: ok: stored again once the lock was let go; none of the 503s stored"
stop_pid "$server_pid" TERM
server_pid=
echo "sqlite-lock: PASS"
