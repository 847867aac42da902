#!/bin/bash
# Idle connections against the score server: opens N connections to it that
# never send a byte, then times one ordinary request. On the event-driven
# front an idle connection holds no thread, so the request is answered at
# once at any N (under the connection caps: all N come from 127.0.0.1, so N
# stays below --max-per-address, 32 by default). Not run by ctest;
# probes.sh checks the same with 600 slow and idle connections.
#
#   idle-connections.sh SERVER [N] [THREADS]
#
# THREADS is handed to the server's --threads (default: the server's own);
# N defaults to 2 * the number of processors. Exit status 1 when the request
# took more than a second.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 SERVER [N] [THREADS]" >&2; exit 2; }
server=$1
idle=${2:-$((2 * $(nproc)))}
threads=${3:-}
work=$(mktemp -d)
server_pid=
cleanup() {
    {
        if [ -n "$server_pid" ]; then kill -TERM "$server_pid" || true; wait "$server_pid" || true; fi
    } 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

: >"$work/server.out"   # there before the first look, however late the server starts
"$server" --port 0 --database "$work/scores.db" ${threads:+--threads "$threads"} >>"$work/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 500); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$work/server.out")
    [ -n "$port" ] && break
    sleep 0.01
done
[ -n "$port" ] || { echo "$0: the server did not start" >&2; exit 1; }

for ((i = 0; i < idle; i++)); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$port"
done
sleep 0.2
took=$(curl -sS --noproxy '*' --max-time 30 -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/brimble/top10.json")
echo "with $idle idle connections open, one request took $took s"
awk -v t="$took" 'BEGIN { exit (t > 1.0) }'
