#!/bin/bash
# The rate limit of the score server as a client meets it over HTTP: past
# --rate-limit submissions in a window the answer is 429 with Retry-After and
# nothing is stored; malformed submissions and place queries do not use up
# the allowance; once the window has ended, submissions are taken again.
#
#   rate-limit.sh SERVER
#
# Only 127.0.0.1 is used; every server started here is stopped at the end.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 1 ] || { echo "usage: $0 SERVER" >&2; exit 2; }
server=$1
[ -x "$server" ] || { echo "$0: no server at $server" >&2; exit 1; }
command -v curl >/dev/null || { echo "$0: the curl program is not installed" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
stop_server() {
    {
        if [ -n "$server_pid" ] && kill -0 "$server_pid"; then kill -TERM "$server_pid" || true; fi
        [ -n "$server_pid" ] && wait "$server_pid" || true
    } 2>/dev/null
    server_pid=
}
cleanup() {
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "rate-limit: FAIL: $*" >&2
    exit 1
}

start_server() { # extra options
    : >"$work/server.out"   # there before the first look, however late the server starts
    "$server" --port 0 --database "$work/scores-$RANDOM.db" "$@" >>"$work/server.out" 2>&1 &
    server_pid=$!
    port=
    for _ in $(seq 500); do
        port=$(listening_port "$work/server.out")
        [ -n "$port" ] && return 0
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.01
    done
    fail "the server did not start: $(cat "$work/server.out")"
}


# Sends one request; sets status, retry_after and body.
get() { # page query
    retry_after=
    status=$(curl -sS --noproxy '*' --max-time 10 -D "$work/headers" -o "$work/body" -w '%{http_code}' \
        "http://127.0.0.1:$port/brimble/$1.php?$2") || fail "no answer to $1?$2"
    retry_after=$(tr -d '\r' <"$work/headers" | sed -n 's/^[Rr]etry-[Aa]fter: *//p')
    body=$(cat "$work/body")
}
submission() { # name score
    scramble "$2"
    echo "first_name=$1&last_name=Lee&addr=1%20Road&country=NZ&score=$scrambled"
}
expect() { # status what
    [ "$status" = "$1" ] || fail "$2: answered $status, not $1 ($body)"
}

# A limit of 5 in a window of 60 s.
start_server --rate-limit 5 --rate-window 60
for i in 1 2 3; do
    get top1 "$(submission "p$i" $((100 * i)))"; expect 200 "submission $i"
done
get top1 "first_name=x&last_name=y&addr=z&country=NZ&score=%G1"; expect 400 "a malformed submission"
get top1 "first_name=x&last_name=y&addr=z&country=NZ"; expect 400 "a submission without a score"
get top2 "$(submission p3 300)"; expect 200 "a place query"
[ "$body" = 1 ] || fail "p3 is at place '$body', not 1"
for i in 4 5; do
    get top1 "$(submission "p$i" $((100 * i)))"; expect 200 "submission $i"
done
for i in 6 7; do
    get top1 "$(submission "p$i" $((100 * i)))"; expect 429 "submission $i, past the limit"
    [[ $retry_after =~ ^[0-9]+$ ]] && [ "$retry_after" -ge 1 ] && [ "$retry_after" -le 60 ] \
        || fail "Retry-After '$retry_after' of submission $i is not 1 to 60 seconds"
done
# Still answered past the limit: place queries, malformed submissions.
get top2 "$(submission p5 500)"; expect 200 "a place query past the limit"
[ "$body" = 1 ] || fail "p5 is at place '$body', not 1"
get top2 "$(submission p7 700)"; expect 200 "the place of a refused submission"
[ -z "$body" ] || fail "the refused submission of p7 reached place '$body'"
get top1 "first_name=x&last_name=y&addr=z&country=NZ&score="; expect 400 "a malformed submission past the limit"
top=$(curl -sS --noproxy '*' --max-time 10 "http://127.0.0.1:$port/brimble/top10.json")
players=$(grep -o '"place":' <<<"$top" | wc -l)
[ "$players" -eq 5 ] || fail "$players players are ranked, not the 5 accepted: $top"
stop_server

# A limit of 2 in a window of 1 s: taken again once the window has ended.
start_server --rate-limit 2 --rate-window 1
get top1 "$(submission q1 10)"; expect 200 "submission 1 of the short window"
get top1 "$(submission q2 20)"; expect 200 "submission 2 of the short window"
get top1 "$(submission q3 30)"; expect 429 "submission 3 of the short window"
[ "$retry_after" = 1 ] || fail "Retry-After in a window of 1 s is '$retry_after'"
sleep 1.1
get top1 "$(submission q4 40)"; expect 200 "a submission in the next window"
stop_server

# A limit of 0 is no limit.
start_server --rate-limit 0
for i in $(seq 30); do
    get top1 "$(submission "r$i" "$i")"; expect 200 "submission $i without a limit"
done
stop_server

echo "rate-limit: PASS"
