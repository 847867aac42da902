#!/bin/bash
# Starts or stops a throw-away PostgreSQL cluster for the server's tests.
#   pg-cluster.sh start DIR [PORT]   PORT 0 or absent: a free port is chosen
#   pg-cluster.sh stop DIR
# The cluster listens only on 127.0.0.1 (and a socket inside DIR), trusts its
# one user "brimble", and keeps nothing durable. "start" writes its URL to
# DIR/url. Run as root, the cluster runs as the "postgres" user; when that
# user cannot reach DIR (a build under /root, say), the cluster lives in a
# folder under /tmp named in DIR/home.
set -euo pipefail

usage() {
    echo "usage: $0 start DIR [PORT] | stop DIR" >&2
    exit 2
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
port=${3:-0}

pg_bin=${PG_BIN:-}
if [ -z "$pg_bin" ]; then
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
    echo "$0: no PostgreSQL server programs found (install the postgresql package)" >&2
    exit 1
fi

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    local home=$dir
    [ -f "$dir/home" ] && home=$(cat "$dir/home")
    if [ -f "$home/data/postmaster.pid" ]; then
        as_owner "$pg_bin/pg_ctl" -D "$home/data" -m immediate -w -t 30 stop >/dev/null || true
    fi
    [ "$home" != "$dir" ] && rm -rf "$home"
    rm -rf "$dir"
}

port_is_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

case "$command" in
start)
    stop_cluster
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    home=$dir
    if [ "$(id -u)" -eq 0 ]; then
        id postgres >/dev/null 2>&1 || { echo "$0: running as root needs the postgres user" >&2; exit 1; }
        chown postgres "$dir"
        if ! runuser -u postgres -- test -w "$dir"; then
            home=$(mktemp -d /tmp/brimble-pg.XXXXXX)
            chown postgres "$home"
            echo "$home" >"$dir/home"
        fi
    fi
    as_owner "$pg_bin/initdb" -D "$home/data" -U brimble -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }

    tries=0
    while :; do
        tries=$((tries + 1))
        chosen=$port
        if [ "$chosen" = 0 ]; then
            chosen=$((20000 + RANDOM % 30000))
            while port_is_taken "$chosen"; do chosen=$((20000 + RANDOM % 30000)); done
        fi
        if as_owner "$pg_bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $chosen -c unix_socket_directories=$home -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
            start >/dev/null; then
            break
        fi
        if [ "$port" != 0 ] || [ "$tries" -ge 5 ]; then
            cat "$home/server.log" >&2 || true
            exit 1
        fi
    done
    echo "postgresql://brimble@127.0.0.1:$chosen/postgres" >"$dir/url"
    echo "PostgreSQL test cluster on 127.0.0.1:$chosen"
    ;;
stop)
    stop_cluster
    ;;
*)
    usage
    ;;
esac
