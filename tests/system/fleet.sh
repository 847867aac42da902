#!/bin/bash
# A fleet on one machine: three score servers on one PostgreSQL database
# behind haproxy. While submissions and place queries stream in through the
# balancer, one server at a time is killed (SIGKILL) and started again;
# every place answered is exact, and afterwards every submission answered
# 200 is stored exactly once and the places of ten players seeded above the
# stream are still exact, asked through the balancer.
# Then the rate limit, kept in the database, must hold across the three
# servers for one client address, which the servers learn from the
# balancer's X-Forwarded-For (believed from the balancer's address only):
# a client's own forged X-Forwarded-For is not believed, neither straight to
# a server nor through the balancer, whether the balancer removes it (the
# recipe of server/README.md) or passes it on before its own.
#
#   fleet.sh SERVER CLIENT --pg-url-file F | --pg-cluster DIR [--kills N] [--threads N]
#
# The balancer listens on 127.0.0.1 and talks to the servers from
# 127.0.0.2, the one address the servers trust. Only 127.0.0.0/8 is used;
# every process started here is stopped at the end.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage() {
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 2 ] || usage
server=$1
client=$2
shift 2
kills=6
threads=4
pg_url_file=
pg_cluster=
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --kills) kills=$2 ;;
    --threads) threads=$2 ;;
    --pg-url-file) pg_url_file=$2 ;;
    --pg-cluster) pg_cluster=$2 ;;
    *) usage ;;
    esac
    shift 2
done
for tool in haproxy psql curl; do
    command -v $tool >/dev/null || { echo "$0: the $tool program is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
server_pids=(0 0 0)
server_ports=(0 0 0)
proxy_pid=
client_pid=
places_pid=
pg_admin_url=
pg_database=
started_cluster=
cleanup() {
    local pid
    stop_pid "$client_pid" KILL
    stop_pid "$places_pid" KILL
    for pid in "${server_pids[@]}"; do [ "$pid" != 0 ] && stop_pid "$pid" KILL; done
    stop_pid "$proxy_pid" KILL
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
    echo "fleet: FAIL: $*" >&2
    for i in 0 1 2; do
        [ -s "$work/server$i.err" ] && sed "s/^/  server $i: /" "$work/server$i.err" | tail -n 5 >&2
    done
    exit 1
}

if [ -z "$pg_url_file" ]; then
    [ -n "$pg_cluster" ] || usage
    "$root/server/tests/pg-cluster.sh" start "$pg_cluster" 0 >/dev/null
    started_cluster=$pg_cluster
    pg_url_file=$pg_cluster/url
fi
[ -s "$pg_url_file" ] || fail "no cluster URL in $pg_url_file"
pg_admin_url=$(cat "$pg_url_file")
pg_database=brimble_fleet_$$
psql -q -X "$pg_admin_url" -c "CREATE DATABASE \"$pg_database\"" >/dev/null || fail "cannot make a database"
database=${pg_admin_url%/*}/$pg_database
sql() { psql -q -X -A -t "$database" -c "$1"; }

# A database that takes no writes is refused at start-up.
status=0
"$server" --port 0 --database "$database?options=-c%20default_transaction_read_only%3Don" \
    >/dev/null 2>"$work/readonly.err" || status=$?
[ "$status" -eq 1 ] && grep -Eq 'not started: .*(cannot be written|read-only)' "$work/readonly.err" ||
    fail "a read-only PostgreSQL database: status $status, $(cat "$work/readonly.err")"
echo "fleet: a read-only database is refused: $(cat "$work/readonly.err")"

server_options=(--rate-limit 0)
# Starts server i (0..2) on its port (any free one the first time).
start_server() { # index
    local i=$1 tries n port
    for tries in $(seq 40); do
        : >"$work/server$i.err"
        "$server" --port "${server_ports[$i]}" --database "$database" --trusted-proxy 127.0.0.2 \
            "${server_options[@]}" >/dev/null 2>"$work/server$i.err" &
        server_pids[$i]=$!
        for n in $(seq 400); do
            port=$(listening_port "$work/server$i.err")
            if [ -n "$port" ]; then
                server_ports[$i]=$port
                return 0
            fi
            kill -0 "${server_pids[$i]}" 2>/dev/null || break
            sleep 0.01
        done
        stop_pid "${server_pids[$i]}" KILL
        server_pids[$i]=0
        grep -q 'cannot listen' "$work/server$i.err" || fail "server $i did not start"
        sleep 0.05
    done
    fail "server $i could not listen on port ${server_ports[$i]} again"
}
stop_servers() {
    local i
    for i in 0 1 2; do
        stop_pid "${server_pids[$i]}" TERM
        server_pids[$i]=0
    done
}

# The balancer: round robin, a server taken out at once when its port stops
# answering. A request is sent again elsewhere only when its connection
# could not be made (haproxy's default), never once it reached a server.
# proxy_forwarding: the lines that add X-Forwarded-For (the README's recipe
# unless changed).
proxy_forwarding=$'    http-request del-header X-Forwarded-For\n    option forwardfor'
start_proxy() {
    proxy_port=$(shuf -i 20000-32000 -n 1)
    cat >"$work/haproxy.cfg" <<EOF
global
    maxconn 4096
defaults
    mode http
    timeout connect 1s
    timeout client 10s
    timeout server 10s
    retries 3
    option redispatch
    option http-server-close
frontend scores
    bind 127.0.0.1:$proxy_port
$proxy_forwarding
    default_backend servers
backend servers
    balance roundrobin
    default-server check inter 100ms fall 1 rise 1 source 127.0.0.2
    server s0 127.0.0.1:${server_ports[0]}
    server s1 127.0.0.1:${server_ports[1]}
    server s2 127.0.0.1:${server_ports[2]}
EOF
    haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.out" 2>&1 &
    proxy_pid=$!
    local n
    for n in $(seq 300); do
        curl -s --noproxy '*' --max-time 1 -o /dev/null "http://127.0.0.1:$proxy_port/brimble/top10.json" && return 0
        kill -0 "$proxy_pid" 2>/dev/null || break
        sleep 0.02
    done
    fail "haproxy did not start: $(cat "$work/haproxy.out")"
}

for i in 0 1 2; do start_server $i; done
start_proxy
echo "fleet: haproxy on 127.0.0.1:$proxy_port, servers on ${server_ports[*]}, database $pg_database"

# Ten players above anything the stream sends, seeded through the balancer.
get_status() { # target [curl options]
    local target=$1
    shift
    curl -sS --noproxy '*' --max-time 10 -o "$work/body" -w '%{http_code}' "$@" "http://127.0.0.1:$proxy_port$target"
}
for p in $(seq 10); do
    scramble $((9000000 + p))
    [ "$(get_status "/brimble/top1.php?first_name=Seed$p&last_name=L&addr=A&country=NZ&score=$scrambled")" = 200 ] ||
        fail "seed $p not stored"
done
check_places() {
    local p status
    for p in $(seq 10); do
        scramble $((9000000 + p))
        status=$(get_status "/brimble/top2.php?first_name=Seed$p&last_name=L&addr=A&country=NZ&score=$scrambled")
        [ "$status" = 200 ] && [ "$(cat "$work/body")" = $((11 - p)) ] ||
            fail "the place of Seed$p through the balancer: $status '$(cat "$work/body")', expected $((11 - p))"
    done
}
check_places

echo "$proxy_port" >"$work/port"
: >"$work/ok.log"
"$client" --port-file "$work/port" --log "$work/ok.log" --threads "$threads" --prefix fleet \
    --gateway-errors 1 >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
# Place queries side by side with the stream, all through the kills: each
# one answered 200 must give the exact place (a 502-504 from the balancer
# losing its server mid-request is allowed).
(
    asked=0
    while kill -0 "$client_pid" 2>/dev/null && [ "$asked" -lt 5000 ]; do
        p=$((asked % 10 + 1))
        scramble $((9000000 + p))
        answer=$(curl -sS --noproxy '*' --max-time 10 -w ' %{http_code}' \
            "http://127.0.0.1:$proxy_port/brimble/top2.php?first_name=Seed$p&last_name=L&addr=A&country=NZ&score=$scrambled" \
            2>/dev/null) || answer="- transport"
        case "$answer" in
        "$((11 - p)) 200") echo right ;;
        *" 502" | *" 503" | *" 504" | "- transport") echo lost ;;
        *) echo "wrong Seed$p: '$answer'" ;;
        esac
        asked=$((asked + 1))
    done
) >"$work/places.log" &
places_pid=$!
RANDOM=$$
for ((k = 1; k <= kills; k++)); do
    sleep "1.$((RANDOM % 10))"
    victim=$((RANDOM % 3))
    stop_pid "${server_pids[$victim]}" KILL
    sleep 0.$((RANDOM % 5))
    start_server $victim
    # Once the balancer sees it again, every place is still exact.
    sleep 0.3
    check_places
done
sleep 1
kill -TERM "$client_pid"
client_status=0
wait "$client_pid" || client_status=$?
client_pid=
[ "$client_status" -eq 0 ] || fail "the client saw answers other than 200 and 502-504: $(head -n 3 "$work/client.err")"
wait "$places_pid" || true
places_pid=
right=$(grep -c '^right' "$work/places.log" || true)
echo "fleet: place queries during the kills: $right exact, $(grep -c '^lost' "$work/places.log" || true) lost at a kill"
! grep -q '^wrong' "$work/places.log" || fail "a place answered during the kills was wrong: $(grep -m 3 '^wrong' "$work/places.log")"
[ "$right" -gt 0 ] || fail "no place query was answered during the kills"

sql "SELECT convert_from(first_name, 'UTF8') FROM submissions WHERE first_name <> ALL (SELECT convert_to('Seed' || g, 'UTF8') FROM generate_series(1, 10) g)" |
    LC_ALL=C sort >"$work/stored.sorted"
LC_ALL=C sort "$work/ok.log" >"$work/ok.sorted"
ok=$(wc -l <"$work/ok.sorted")
lost=$(LC_ALL=C comm -23 "$work/ok.sorted" "$work/stored.sorted" | wc -l)
doubled=$(LC_ALL=C uniq -d "$work/stored.sorted" | wc -l)
echo "fleet: $kills kills; client: $(tail -n 1 "$work/client.out"); stored: $(wc -l <"$work/stored.sorted")"
[ "$ok" -gt 100 ] || fail "only $ok submissions were answered 200"
[ "$lost" -eq 0 ] || fail "$lost submissions answered 200 are not stored"
[ "$doubled" -eq 0 ] || fail "$doubled submissions are stored twice"
check_places
echo "fleet: every one of $ok submissions answered 200 is stored once; the places are exact"

# The rate limit across the fleet: 5 per window for one client address, so
# the sixth submission is refused whichever server it reaches.
stop_pid "$proxy_pid" KILL
proxy_pid=
stop_servers
server_options=(--rate-limit 5 --rate-window 600)
for i in 0 1 2; do start_server $i; done
start_proxy
seen=
for n in $(seq 9); do
    scramble $((100 + n))
    seen+="$(get_status "/brimble/top1.php?first_name=Limited$n&last_name=L&addr=A&country=NZ&score=$scrambled" \
        --interface 127.0.0.40) "
done
[ "$seen" = "200 200 200 200 200 429 429 429 429 " ] || fail "the rate limit through the balancer: $seen"
# Another address has its own allowance.
scramble 999
[ "$(get_status "/brimble/top1.php?first_name=Other&last_name=L&addr=A&country=NZ&score=$scrambled" \
    --interface 127.0.0.41)" = 200 ] || fail "another address was refused"
# X-Forwarded-For from anyone but the balancer is not believed: straight to
# a server, the address over its limit stays over it.
scramble 998
status=$(curl -sS --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code}' --interface 127.0.0.40 \
    -H 'X-Forwarded-For: 192.0.2.77' \
    "http://127.0.0.1:${server_ports[0]}/brimble/top1.php?first_name=Spoof&last_name=L&addr=A&country=NZ&score=$scrambled")
[ "$status" = 429 ] || fail "a forged X-Forwarded-For was believed: $status"
# Through the balancer: a forged header, one or two field lines of it, is
# not taken for the client's address, with the README's recipe and with a
# balancer that passes the client's header on and adds its own after it.
forge_through_balancer() { # what
    local n status
    for n in 1 2 3; do
        scramble $((990 + n))
        status=$(get_status "/brimble/top1.php?first_name=Forged$n$RANDOM&last_name=L&addr=A&country=NZ&score=$scrambled" \
            --interface 127.0.0.40 -H "X-Forwarded-For: 192.0.2.$n" -H "X-Forwarded-For: 198.51.100.$n, 203.0.113.$n")
        [ "$status" = 429 ] || fail "a forged X-Forwarded-For through the balancer ($1) was believed: $status"
    done
}
forge_through_balancer "the README's recipe"
stop_pid "$proxy_pid" KILL
proxy_pid=
proxy_forwarding='    option forwardfor'
start_proxy
forge_through_balancer "option forwardfor alone"
stop_pid "$proxy_pid" KILL
proxy_pid=
proxy_forwarding='    http-request set-header X-Forwarded-For %[src]'
start_proxy
forge_through_balancer "set-header"
# The address the balancer set is the one limited: another is still served.
scramble 997
[ "$(get_status "/brimble/top1.php?first_name=Other2&last_name=L&addr=A&country=NZ&score=$scrambled" \
    --interface 127.0.0.42 -H 'X-Forwarded-For: 127.0.0.40')" = 200 ] ||
    fail "through set-header, a client forging the limited address was refused"
echo "fleet: the rate limit holds across three servers: $seen; a forged X-Forwarded-For through the balancer is not believed"
echo "fleet: PASS"
