#!/bin/bash
# The long forms of the score server's whole-process tests: many kills on
# SQLite and on a throw-away PostgreSQL cluster, 40 s of PostgreSQL sessions
# terminated under a stream of submissions, and a long wrk run with the
# server's memory sampled throughout.
#
#   long.sh [BUILD-DIR] [--kills N] [--seconds N] [--connections N] [--rss-slack-mb N]
#
# Defaults: BUILD-DIR build, 200 kills per store, a 60 s wrk run over 16
# connections, 16 MB of allowed memory growth. The server and
# system_submission_client must be built in BUILD-DIR. Prints each part's
# figures and ends with "long: PASS" when every part passed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    build=$(cd "$1" && pwd)
    shift
fi
kills=200
seconds=60
connections=16
slack_mb=16
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
    case "$1" in
    --kills) kills=$2 ;;
    --seconds) seconds=$2 ;;
    --connections) connections=$2 ;;
    --rss-slack-mb) slack_mb=$2 ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
    esac
    shift 2
done
server=$build/server/brimble-score-server
client=$build/tests/system/system_submission_client
for program in "$server" "$client"; do
    [ -x "$program" ] || { echo "$0: $program is not built" >&2; exit 1; }
done

cluster=$(mktemp -d)
chmod 711 "$cluster" # the cluster runs as the postgres user when this is root
trap 'rm -rf "$cluster"' EXIT

failed=0
"$here/kill-restart.sh" "$server" "$client" --kills "$kills" --threads 4 || failed=1
"$here/kill-restart.sh" "$server" "$client" --kills "$kills" --threads 4 \
    --store postgresql --pg-cluster "$cluster/pg" || failed=1
"$here/pg-stall.sh" "$server" "$client" --terminate-seconds 40 || failed=1
"$here/sqlite-lock.sh" "$server" || failed=1
"$here/rate-limit.sh" "$server" || failed=1
"$here/load.sh" "$server" --seconds "$seconds" --connections "$connections" --rss-slack-mb "$slack_mb" \
    --keep-samples "$cluster/rss" || failed=1
if [ -s "$cluster/rss" ]; then
    echo "memory samples (seconds, kB), every tenth:"
    awk 'NR % 10 == 1' "$cluster/rss" | tr '\n' ';' | sed 's/;$/\n/'
fi
if [ "$failed" -ne 0 ]; then
    echo "long: FAIL"
    exit 1
fi
echo "long: PASS"
