#!/bin/bash
# The score server tried as an outside attacker or a careless operator
# would: raw bytes on the wire (framing, smuggling, pipelining, half-close),
# slow and idle connections, connection caps, many client addresses, a port
# in use, a read-only, corrupt or deleted database, and a stop under load.
# Each case checks what a client or operator sees: the status lines of the
# answers in order, how the connection ended, the rows in the store and the
# lines on standard error.
#
#   probes.sh SERVER PROBE CLIENT
#
# SERVER is brimble-score-server, PROBE system_http_probe, CLIENT
# system_submission_client. Only 127.0.0.0/8 is used; every process started
# here is stopped at the end.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 3 ] || { echo "usage: $0 SERVER PROBE CLIENT" >&2; exit 2; }
server=$1
probe=$2
client=$3
for tool in curl sqlite3 setpriv; do
    command -v $tool >/dev/null || { echo "$0: the $tool program is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
server_pid=
helper_pids=()
cleanup() {
    local pid
    for pid in "${helper_pids[@]}"; do stop_pid "$pid" KILL; done
    stop_pid "$server_pid" KILL
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "probes: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "probes: ok: $*"; }

# Starts the server on a new SQLite file (or $database) with the options
# given; sets port and server_pid.
start_server() {
    : >"$work/server.err"
    "$server" --port 0 --database "${database:-$work/scores-$RANDOM.db}" --rate-limit 0 "$@" \
        >"$work/server.out" 2>"$work/server.err" &
    server_pid=$!
    port=
    for _ in $(seq 500); do
        port=$(listening_port "$work/server.err")
        [ -n "$port" ] && return 0
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.01
    done
    echo "probes: the server did not start: $(cat "$work/server.err")" >&2
    exit 1
}
stop_server() {
    stop_pid "$server_pid" TERM
    server_pid=
}
database_of_server() { sed -n 's/.*sqlite storage //p' "$work/server.err"; }
stored() { sqlite3 "$(database_of_server)" "SELECT COUNT(*) FROM submissions"; }

# A valid submission target of the game for a name and score.
submission() { # first-name score
    scramble "$2"
    target="/brimble/top1.php?first_name=$1&last_name=Lee&addr=Here&country=NZ&score=$scrambled"
}
place_query() { # first-name score
    scramble "$2"
    target="/brimble/top2.php?first_name=$1&last_name=Lee&addr=Here&country=NZ&score=$scrambled"
}

# Runs the probe; sets statuses (the status codes of the answers, in
# order), ending (eof, reset or timeout) and answer (the bytes).
run_probe() { # probe arguments...
    "$probe" --port "$port" "$@" >"$work/answer" 2>"$work/probe.err" || true
    # A place answer has no line end, so the next status line may follow it
    # on the same line.
    statuses=$( (grep -ao 'HTTP/1\.1 [0-9][0-9][0-9] ' "$work/answer" || true) | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')
    ending=$(sed -n 's/^probe: \([a-z]*\) after.*/\1/p' "$work/probe.err")
    answer=$(cat "$work/answer")
}

# --- Framing: one table of cases, each a single write of raw bytes --------
start_server --head-timeout 2
submission Hidden 100
hidden="GET $target HTTP/1.1\r\nHost: x\r\n\r\n"
submission Piped 200
piped="GET $target HTTP/1.1\r\nHost: x\r\n\r\n"
submission Absolute 300
absolute_target="http://scores.example.org:8642$target"
long_target="/brimble/top2.php?q=$(head -c 8300 /dev/zero | tr '\0' a)"
long_field="X-Long: $(head -c 17000 /dev/zero | tr '\0' a)"
# A body the server never reads: its answer must still reach the client,
# not be lost to a reset of a socket closed with unread bytes.
big_body=$(head -c 100000 /dev/zero | tr '\0' b)

# name | answers expected | submissions stored | bytes sent
framing_cases=(
    "three pipelined submissions|200 200 200|3|$piped$piped${piped%\\r\\n}Connection: close\r\n\r\n"
    "a GET whose body hides a submission|400|0|GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: ${#target}\r\n\r\n$hidden"
    "two differing Content-Length|400|0|GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 30\r\n\r\n$hidden"
    "two equal Content-Length|400|0|GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n$hidden"
    "Content-Length not a number|400|0|GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n$hidden"
    "Content-Length as a list|400|0|GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0, 0\r\n\r\n$hidden"
    "chunked hiding a submission|400|0|GET /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n$hidden"
    "Transfer-Encoding identity|400|0|GET /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\n$hidden"
    "a bad request line|400|0|GET /x HTTX/1.1\r\nHost: x\r\n\r\n$hidden"
    "a request line without version|400|0|GET /x\r\nHost: x\r\n\r\n$hidden"
    "a header without a colon|400|0|GET /x HTTP/1.1\r\nHost: x\r\nnocolon\r\n\r\n$hidden"
    "a space before the colon|400|0|GET /x HTTP/1.1\r\nHost : x\r\n\r\n$hidden"
    "bare line feeds|400|0|GET /x HTTP/1.1\nHost: x\n\n$hidden"
    "a zero byte in a header|400|0|GET /x HTTP/1.1\r\nHost: x\r\nX-A: a\x00b\r\n\r\n$hidden"
    "HTTP/1.1 without Host|400|0|GET /x HTTP/1.1\r\n\r\n$hidden"
    "two Host fields|400|0|GET /x HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n$hidden"
    "two hosts in one Host field|400|0|GET /x HTTP/1.1\r\nHost: a b\r\n\r\n$hidden"
    "a list in the Host field|400|0|GET /x HTTP/1.1\r\nHost: a, b\r\n\r\n$hidden"
    "a field line folded (obs-fold)|400|0|GET /x HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n$hidden"
    "a field line folded with a tab|400|0|GET /x HTTP/1.1\r\nHost: x\r\nX-A: a\r\n\tb\r\n\r\n$hidden"
    "a target that is not a path|400|0|GET brimble/top1.php HTTP/1.1\r\nHost: x\r\n\r\n$hidden"
    "a target over 8 KiB|414|0|GET $long_target HTTP/1.1\r\nHost: x\r\n\r\n$hidden"
    "a head over 16 KiB|431|0|GET /x HTTP/1.1\r\nHost: x\r\n$long_field\r\n\r\n$hidden"
    "a POST with a large body|405|0|POST /brimble/top1.php HTTP/1.1\r\nHost: x\r\nContent-Length: ${#big_body}\r\n\r\n$big_body"
    "a POST with a body|405|0|POST /brimble/top1.php HTTP/1.1\r\nHost: x\r\nContent-Length: ${#target}\r\n\r\n$hidden"
    "a good request, then a bad one|404 400|0|GET /x HTTP/1.1\r\nHost: x\r\n\r\nGET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n$hidden"
    "HEAD of the submission path|405|0|HEAD $target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    "an absolute-form target|200|1|GET $absolute_target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    "HTTP/1.0 without Host|200|0|GET /brimble/top10.json HTTP/1.0\r\n\r\n"
)
for case in "${framing_cases[@]}"; do
    IFS='|' read -r name expected_statuses expected_stored bytes <<<"$case"
    before=$(stored)
    run_probe --timeout-ms 3000 "send:$bytes"
    after=$(stored)
    if [ "$statuses" != "$expected_statuses" ]; then
        fail "$name: answers '$statuses', expected '$expected_statuses'"
    elif [ "$ending" != eof ]; then
        fail "$name: the connection ended by $ending, expected the server to close it"
    elif [ $((after - before)) -ne "$expected_stored" ]; then
        fail "$name: $((after - before)) submissions stored, expected $expected_stored"
    else
        pass "$name"
    fi
done

# A HEAD is answered with the headers of the GET and no body.
run_probe --timeout-ms 3000 "send:HEAD /brimble/top10.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
length=$(curl -sS --noproxy '*' --max-time 5 "http://127.0.0.1:$port/brimble/top10.json" | wc -c)
if [ "$statuses" = 200 ] && [[ $answer == *"Content-Length: $length"* ]] && [[ $answer != *players* ]]; then
    pass "HEAD of the ten best has the GET's length and no body"
else
    fail "HEAD of the ten best: $answer"
fi

# A client still sending a body after its answer was sent still reads the
# answer: the server drains what comes before it closes, so no reset
# throws the answer away.
run_probe --timeout-ms 5000 "send:POST /brimble/top1.php HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n" \
    sleep:300 "send:$big_body" sleep:100 "send:$big_body"
[ "$statuses" = 405 ] && [ "$ending" = eof ] && pass "an answer is not lost to a reset while the client still sends" ||
    fail "a body sent after the answer: answers '$statuses', ended by $ending"

# A half-closed client still gets its answer, and its submission is stored once.
submission Half 400
before=$(stored)
run_probe --timeout-ms 3000 "send:GET $target HTTP/1.1\r\nHost: x\r\n\r\n" shut
[ "$statuses" = 200 ] && [ "$ending" = eof ] && [ $(($(stored) - before)) -eq 1 ] &&
    pass "a half-closed client is answered" || fail "half-close: answers '$statuses', ended by $ending"

# Keep-alive: requests one after another on one connection, each answered.
place_query Piped 200
run_probe --timeout-ms 3000 "send:GET $target HTTP/1.1\r\nHost: x\r\n\r\n" sleep:300 \
    "send:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
[ "$statuses" = "200 200" ] && pass "two requests one after another on one connection" ||
    fail "keep-alive: answers '$statuses'"

# --- Time limits -------------------------------------------------------------
# The head must be complete within --head-timeout (2 s here), whatever the
# pace of the sender.
for pace in 1000 300; do
    run_probe --timeout-ms 8000 "drip:$pace:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\nX-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n"
    took=$(sed -n 's/.* after \([0-9]*\) ms.*/\1/p' "$work/probe.err")
    if [ -z "$statuses" ] && [ "$ending" = eof ] && [ "$took" -ge 1900 ] && [ "$took" -lt 3500 ]; then
        pass "a sender of one byte every $pace ms is cut off after $took ms"
    else
        fail "slow sender ($pace ms a byte): answers '$statuses', $ending after $took ms"
    fi
done
grep -q 'client cut off: request head not complete' "$work/server.err" &&
    pass "the cut-off is logged" || fail "no log line for the cut-off client"
# A connection that never sends is closed after the same time, silently.
run_probe --timeout-ms 8000 sleep:1
took=$(sed -n 's/.* after \([0-9]*\) ms.*/\1/p' "$work/probe.err")
[ "$ending" = eof ] && [ "$took" -lt 3500 ] && pass "an idle connection is closed after $took ms" ||
    fail "idle connection: $ending after $took ms"

# Slow and idle connections from many addresses do not hold up anyone else.
"$probe" hold --port "$port" --spread --idle 300 --slow 300 --seconds 6 >"$work/hold.out" &
helper_pids+=($!)
sleep 1.5
worst=0
for i in $(seq 20); do
    t=$(curl -sS --noproxy '*' --max-time 10 -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/brimble/top10.json")
    worst=$(awk -v a="$worst" -v b="$t" 'BEGIN { print (b > a ? b : a) }')
done
awk -v w="$worst" 'BEGIN { exit !(w < 1.0) }' &&
    pass "with 300 slow and 300 idle connections open, 20 requests answered (slowest ${worst} s)" ||
    fail "with 600 slow and idle connections open a request took ${worst} s"
wait "${helper_pids[-1]}" || true
stop_server
if grep -v 'listening on' "$work/server.err" | grep -E 'Hidden|Piped|Half|first_name|127\.' > /dev/null; then
    fail "the server's log holds a name, a query or an address: $(grep -E 'Hidden|Piped|Half|first_name|127\.' "$work/server.err" | head -n 2)"
else
    pass "no name, query or address on standard error"
fi
grep -q 'stopped$' "$work/server.err" && pass "the shutdown is logged" || fail "no shutdown line"
# Hundreds of slow senders cut off: one line a second with a count, not a
# line each.
cut_lines=$(grep -c 'client cut off' "$work/server.err" || true)
cut_total=$(grep 'client cut off' "$work/server.err" | sed -n 's/.*(\([0-9]*\) more times)$/\1/p' |
    awk -v n="$cut_lines" '{ n += $1 } END { print n }')
[ "$cut_total" -ge 300 ] && [ "$cut_lines" -le 20 ] &&
    pass "$cut_total slow senders cut off, told in $cut_lines lines" ||
    fail "$cut_total slow senders cut off, told in $cut_lines lines (at most 20 wanted)"

# --- Connection caps and many addresses -----------------------------------------
start_server --max-per-address 4 --max-connections 40 --access-log "$work/access.log"
"$probe" hold --port "$port" --source 127.0.0.7 --idle 4 --slow 0 --seconds 3 >/dev/null &
helper_pids+=($!)
sleep 0.5
run_probe --source 127.0.0.7 --timeout-ms 2000 "send:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\n\r\n"
[ "$statuses" = 503 ] && [[ $answer == *"Retry-After: "* ]] && pass "a fifth connection from one address is refused with 503" ||
    fail "per-address cap: answers '$statuses'"
run_probe --source 127.0.0.8 --timeout-ms 2000 "send:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
[ "$statuses" = 200 ] && pass "another address is still served" || fail "per-address cap: another address got '$statuses'"
wait "${helper_pids[-1]}" || true
"$probe" hold --port "$port" --spread --idle 40 --slow 0 --seconds 3 >/dev/null &
helper_pids+=($!)
sleep 0.5
run_probe --source 127.0.0.9 --timeout-ms 2000 "send:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\n\r\n"
[ "$statuses" = 503 ] && pass "past the total cap the answer is 503" || fail "total cap: answers '$statuses'"
wait "${helper_pids[-1]}" || true
grep -q ' 127\.0\.0\.8 GET /brimble/top10.json 200 ' "$work/access.log" &&
    ! grep -q '?' "$work/access.log" && pass "the access log has address, method, path and status, no query" ||
    fail "access log: $(head -n 3 "$work/access.log")"
stop_server

# One address holding thousands of connections: past its own cap each one
# is refused and closed at once, counting against no one else, so another
# address is still served while the total cap (200) is far below them.
start_server --max-per-address 32 --max-connections 200
(ulimit -n 8192 && exec "$probe" hold --port "$port" --source 127.0.0.7 --idle 3000 --slow 0 --seconds 4) \
    >"$work/hold.out" &
helper_pids+=($!)
sleep 1.5
seen=
for n in 1 2 3 4 5; do
    run_probe --source 127.0.0.8 --timeout-ms 3000 "send:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    seen+="$statuses "
    sleep 0.2
done
wait "${helper_pids[-1]}" || true
[ "$seen" = "200 200 200 200 200 " ] &&
    pass "one address opening 3000 connections ($(cat "$work/hold.out")): another address served" ||
    fail "one address opening 3000 connections: another address got '$seen' ($(cat "$work/hold.out"))"
stop_server

# Few descriptors (ulimit -n 256): the caps sit below what is left once the
# store, the logs and the loops are open, so a crowd of connections meets
# 503 rather than "Too many open files", and the server stays usable.
: >"$work/server.err"
(ulimit -n 256 && exec "$server" --port 0 --database "$work/few-fds.db" --rate-limit 0 --head-timeout 2) \
    >/dev/null 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 500); do
    port=$(listening_port "$work/server.err")
    [ -n "$port" ] && break
    sleep 0.01
done
"$probe" hold --port "$port" --spread --idle 1000 --slow 0 --seconds 4 >"$work/hold.out" &
helper_pids+=($!)
sleep 1.5
run_probe --source 127.0.0.9 --timeout-ms 3000 "send:GET /brimble/top10.json HTTP/1.1\r\nHost: x\r\n\r\n"
crowded=$statuses
wait "${helper_pids[-1]}" || true
seen=
for n in $(seq 10); do
    submission "FewFds$n" $((100 + n))
    run_probe --source 127.0.0.9 --timeout-ms 3000 "send:GET $target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    seen+="$statuses "
done
if [ "$crowded" = 503 ] && [ "$seen" = "$(printf '200 %.0s' $(seq 10))" ] &&
    ! grep -q 'Too many open files' "$work/server.err"; then
    pass "ulimit -n 256 and 1000 connections: 503 before EMFILE, then 10 submissions stored"
else
    fail "ulimit -n 256: a request in the crowd got '$crowded', then '$seen'; $(grep -c 'open files' "$work/server.err" || true) EMFILE lines"
fi
stop_server

# The rate limit counts each client address on its own.
start_server --rate-limit 2
seen=
for source in 127.0.0.20 127.0.0.20 127.0.0.20 127.0.0.21; do
    submission "Rate$RANDOM" 500
    run_probe --source $source --timeout-ms 2000 "send:GET $target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    seen+="$statuses "
done
[ "$seen" = "200 200 429 200 " ] && pass "the rate limit is per address" || fail "rate limit by address: $seen"
stop_server

# --- Start-up refusals -----------------------------------------------------------
start_server
first_port=$port
first_pid=$server_pid
status=0
"$server" --port "$first_port" --database "$work/other.db" >"$work/second.out" 2>"$work/second.err" || status=$?
if [ "$status" -eq 1 ] && grep -q 'not started: cannot listen on 127.0.0.1:'"$first_port"'.*in use' "$work/second.err"; then
    pass "a second server on a port in use exits 1: $(cat "$work/second.err")"
else
    fail "a port in use: status $status, $(cat "$work/second.err")"
fi
curl -sS --noproxy '*' --max-time 5 -o /dev/null "http://127.0.0.1:$first_port/brimble/top10.json" ||
    fail "the first server stopped answering"
stop_pid "$first_pid" TERM
server_pid=

# The stores an operator can get wrong, each refused at start-up with status 1.
mkdir -p "$work/ro" "$work/corrupt"
sqlite3 "$work/ro/scores.db" "PRAGMA journal_mode=WAL; CREATE TABLE t(x);" >/dev/null
chown -R 65534:65534 "$work/ro"
chmod 0444 "$work/ro/scores.db"
seq 1 2000 | sed 's/.*/INSERT INTO t VALUES (randomblob(200));/' |
    sqlite3 "$work/corrupt/damaged.db" -cmd "CREATE TABLE t(x);" >/dev/null
printf 'not a database at all, just text\n%.0s' $(seq 100) >"$work/corrupt/text.db"
dd if=/dev/urandom of="$work/corrupt/damaged.db" bs=4096 seek=3 count=20 conv=notrunc status=none
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# name | command prefix | database | what the message says
refusal_cases=(
    "a read-only database file|as_nobody|$work/ro/scores.db|cannot be written"
    "a file that is not a database||$work/corrupt/text.db|not a database"
    "a database with damaged pages||$work/corrupt/damaged.db|damaged|malformed"
    "a folder that does not exist||$work/missing/scores.db|cannot open"
    "a PostgreSQL server that does not answer||postgresql://brimble:secretpw@127.0.0.1:1/scores|cannot open PostgreSQL"
)
for case in "${refusal_cases[@]}"; do
    IFS='|' read -r name prefix db message <<<"$case"
    status=0
    if [ "$prefix" = as_nobody ]; then
        "${as_nobody[@]}" "$server" --port 0 --database "$db" >/dev/null 2>"$work/refusal.err" || status=$?
    else
        timeout 10 "$server" --port 0 --database "$db" >/dev/null 2>"$work/refusal.err" || status=$?
    fi
    if [ "$status" -eq 1 ] && grep -Eq "not started: .*($message)" "$work/refusal.err" &&
        ! grep -q 'listening' "$work/refusal.err" && ! grep -q secretpw "$work/refusal.err"; then
        pass "$name is refused: $(head -n 1 "$work/refusal.err")"
    else
        fail "$name: status $status, $(cat "$work/refusal.err")"
    fi
done

# Database files deleted while the server runs: never "stored" again.
database=$work/deleted.db start_server
submission Before 700
run_probe --timeout-ms 2000 "send:GET $target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
first=$statuses
rm -f "$work/deleted.db" "$work/deleted.db-wal" "$work/deleted.db-shm"
submission After 800
run_probe --timeout-ms 2000 "send:GET $target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
second=$statuses
place_query Before 700
run_probe --timeout-ms 2000 "send:GET $target HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
third=$statuses
if [ "$first $second $third" = "200 503 503" ] && grep -q 'storage error' "$work/server.err"; then
    pass "after the files were deleted: submission 503, logged; place query 503"
else
    fail "deleted database: answers $first $second $third; log: $(tail -n 2 "$work/server.err")"
fi
stop_server
unset database

# --- A stop under load: every submission answered 200 is in the store ---------
database=$work/stop.db start_server --threads 4
echo "$port" >"$work/port"
: >"$work/ok.log"
"$client" --port-file "$work/port" --log "$work/ok.log" --threads 4 --prefix stop >"$work/client.out" 2>&1 &
client_pid=$!
helper_pids+=($client_pid)
sleep 1
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=
stop_pid "$client_pid" TERM
LC_ALL=C sort "$work/ok.log" >"$work/ok.sorted"
sqlite3 "$work/stop.db" "SELECT CAST(first_name AS TEXT) FROM submissions" | LC_ALL=C sort >"$work/stored.sorted"
lost=$(LC_ALL=C comm -23 "$work/ok.sorted" "$work/stored.sorted" | wc -l)
answered=$(wc -l <"$work/ok.sorted")
if [ "$status" -eq 0 ] && [ "$answered" -gt 0 ] && [ "$lost" -eq 0 ] && grep -q 'stopped$' "$work/server.err"; then
    pass "SIGTERM under load: exit 0, all $answered answered submissions stored"
else
    fail "SIGTERM under load: status $status, $answered answered, $lost of them not stored"
fi
unset database

if [ "$failures" -gt 0 ]; then
    echo "probes: $failures FAILED" >&2
    exit 1
fi
echo "probes: PASS"
