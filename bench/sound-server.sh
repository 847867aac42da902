#!/usr/bin/env bash
# The game on a real sound server, measured as a player hears it: the
# server's own latency figure for the game's stream and its count of
# underruns over a span of play in the menu (with or without a CPU load on
# every core), key to ear (Down in the menu to the item's first sample in
# the monitor recording of the sink), and the time the sound takes to come
# back after a server restart, beside the moment a fresh client is first
# heard (the floor). Uses the servers of the whole-program tests.
#
#   bench/sound-server.sh BUILD_DIR SERVER DRIVER FIGURE [ARGS]
#     SERVER pulse | pipewire; DRIVER pulseaudio | pipewire
#     FIGURE underruns SECONDS LOAD(0|1) | ear PRESSES LOAD(0|1) | recovery RESTARTS
#            | idle SECONDS
#
# idle: wake-ups a second (voluntary context switches of all threads) and
# CPU time (the scheduler's per-thread counters) of the game in the menu with
# only the music playing, beside a plain SDL client (brimble-plain-client:
# a tone) with the same server buffer, each for SECONDS alone on the server,
# with the server's own CPU time in each span. The peer asks for SDL's own
# period; with SDL's pipewire driver, whose period is the server's buffer,
# for the game's (1920 frames, 40 ms cycles).
set -euo pipefail
BUILD=$(readlink -f "$1")
SERVER=$2
DRIVER=$3
FIGURE=$4
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../tests/e2e/harness.sh"
. "$HERE/../tests/e2e/servers.sh"
e2e_init "bench-$SERVER-$DRIVER" "$BUILD/game/brimble" "$BUILD/tools/brimble-clip" "$BUILD/tests/e2e/brimble-ear"
server_init "$SERVER"
LOAD_PIDS=()
stop_load() { local p; for p in "${LOAD_PIDS[@]}"; do kill "$p" 2> /dev/null || true; done; LOAD_PIDS=(); }
start_load() {  # start_load SECONDS: a busy loop on every core, each ending by itself
    local i
    for i in $(seq "$(nproc)"); do timeout "$1" sh -c 'while :; do :; done' & LOAD_PIDS+=($!); done
}
trap 'stop_load; server_cleanup' EXIT

server_start_logged() {
    if [ "$SERVER" = pulse ]; then
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-level=debug \
            --log-target=file:"$WORK/pulse.log" -L "module-null-sink sink_name=null" -L module-native-protocol-unix \
            > /dev/null 2>&1 &
        SERVER_PIDS+=($!)
        wait_for 10 pactl info || fail "PulseAudio did not start"
    else
        server_start
    fi
    wait_for 10 fresh_client_heard || fail "no fresh client heard"
}
underruns_so_far() {
    if [ "$SERVER" = pulse ]; then
        grep -c "Implicit underrun of 'Brimble'" "$WORK/pulse.log" || true
    else
        echo 0   # PipeWire 0.3.65 has no batch report of its xruns
    fi
}
server_latency() {
    if [ "$SERVER" = pipewire ]; then
        # The graph's cycle (quantum) that the game's node asked for.
        pw-dump 2> /dev/null | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    p = (o.get("info") or {}).get("props") or {}
    if p.get("application.name") == "Brimble" and "node.latency" in p:
        q, r = p["node.latency"].split("/")
        print("node.latency %s = %.1f ms per cycle" % (p["node.latency"], 1000.0 * int(q) / int(r)))
        break' || true
        return
    fi
    pactl list sink-inputs 2> /dev/null | awk '/Buffer Latency/ { b = $3 } /Sink Latency/ { s = $3 } END { printf "buffer %.1f ms + sink %.1f ms", b / 1000, s / 1000 }'
}

# proc_counts PID: voluntary context switches and ns on a CPU, summed over
# the process's threads.
proc_counts() {
    local t v=0 ns=0 a
    for t in /proc/"$1"/task/*; do
        a=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2> /dev/null) || continue
        [ -n "$a" ] || continue
        v=$((v + a))
        ns=$((ns + $(cut -d' ' -f1 "$t/schedstat" 2> /dev/null || echo 0)))
    done
    echo "$v $ns"
}
# thread_wakes PID: each thread's name and voluntary context switches.
thread_wakes() {
    local t
    for t in /proc/"$1"/task/*; do
        printf '%s/%s %s\n' "$(tr ' ' _ < "$t/comm")" "${t##*/}" "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
    done 2> /dev/null | sort
}
# idle_span WHAT PID SECONDS: prints WHAT's wake-ups a second, its share of a
# core and the server's share over SECONDS, with each thread's wake-ups.
idle_span() {
    local c0 c1 s0 s1 t0 t1 th0 th1 server
    server=${SERVER_PIDS[0]}
    th0=$(thread_wakes "$2")
    c0=$(proc_counts "$2"); s0=$(proc_counts "$server"); t0=$(now)
    sleep "$3"
    c1=$(proc_counts "$2"); s1=$(proc_counts "$server"); t1=$(now)
    th1=$(thread_wakes "$2")
    awk -v what="$1" -v c0="$c0" -v c1="$c1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" 'BEGIN {
        split(c0, a); split(c1, b); split(s0, x); split(s1, y); d = t1 - t0
        printf "%s: %.1f wake-ups a second, %.3f%% of one core; the server %.3f%% (%.1f s)\n",
            what, (b[1] - a[1]) / d, (b[2] - a[2]) / d / 1e7, (y[2] - x[2]) / d / 1e7, d }'
    join <(echo "$th0") <(echo "$th1") | awk -v d="$3" '{ printf "    thread %s: %.1f a second\n", $1, ($3 - $2) / d }'
}

start_xvfb
copy_game "$WORK/game"
server_start_logged
if [ "$FIGURE" = idle ]; then
    # The peer first, alone on the server, with the game's buffer.
    PEER_PERIOD=0
    [ "$DRIVER" = pipewire ] && PEER_PERIOD=1920
    PULSE_LATENCY_MSEC=80 SDL_AUDIODRIVER="$DRIVER" "$BUILD/bench/brimble-plain-client" $PEER_PERIOD > "$WORK/plain.out" 2>&1 &
    PLAIN_PID=$!
    sleep 3
    PEER=$(idle_span "plain SDL client ($(head -n 1 "$WORK/plain.out"), PULSE_LATENCY_MSEC 80)" "$PLAIN_PID" "${5:-10}")
    kill "$PLAIN_PID"; wait "$PLAIN_PID" 2> /dev/null || true
fi
start_game "$WORK/game" "$WORK/unused.raw" "$DRIVER"
WID=$(wait_window)
xdotool windowfocus --sync "$WID"
sleep 1
xdotool key ctrl
sleep 3

case "$FIGURE" in
idle)
    sleep 2   # the prompt has ended: only the music plays
    echo "idle in the menu, $SERVER with SDL's $DRIVER driver:"
    idle_span "the game" "$GAME_PID" "${5:-10}"
    echo "$PEER"
    ;;
underruns)
    SECONDS_SPAN=${5:-600}
    [ "${6:-0}" = 1 ] && start_load "$((SECONDS_SPAN + 5))"
    B=$(underruns_so_far)
    LAT=$(server_latency)
    record_start span
    END=$(($(date +%s) + SECONDS_SPAN))
    while [ "$(date +%s)" -lt "$END" ]; do xdotool key Down; sleep 2; done   # the menu's items over the music
    A=$(underruns_so_far)
    stop_load
    # Heard: the music never falls to digital silence by itself, so every run
    # of 1 ms or more of exact zeros in the monitor is a dropout.
    HEARD=$(sox $(f32) -r $REC_RATE -c 1 "$WORK/span.f32" -t dat - trim 0.5 | awk '
        NR > 2 { a = $2 < 0 ? -$2 : $2; if (a < 1e-7) z++; else { if (z >= 16) n++; z = 0 } } END { print n + 0 }')
    SERVER_COUNT="server's own count $((A - B))"
    [ "$SERVER" = pulse ] || SERVER_COUNT="no count of the server's own"
    echo "underruns, $SERVER with SDL's $DRIVER driver, ${SECONDS_SPAN} s of menu play, load ${6:-0}: $SERVER_COUNT; dropouts heard in the monitor $HEARD; server latency $LAT"
    ;;
ear)
    PRESSES=${5:-300}
    [ "${6:-0}" = 1 ] && start_load "$((PRESSES / 2 + 30))"
    record_start ear
    FIRST=$(record_first_data ear) || fail "no recording"
    LAT=$(server_latency)
    : > "$WORK/presses"
    for i in $(seq "$PRESSES"); do
        sleep "0.$((35 + RANDOM % 10))"
        now >> "$WORK/presses"
        xdotool key Down
    done
    sleep 1.5
    stop_load
    rec_8k ear "$WORK/ear8k.f32"
    # Every start of every item in the recording, in wall-clock seconds.
    for item in start_game test_speakers learn_game_sounds final_score view_top_10 send_score quit arrows; do
        find_clip "$WORK/ear8k.f32" "menu/$item" 0.5 0.3
    done | awk -v f="$FIRST" '{ printf "%.6f\n", $1 + f }' | sort -n > "$WORK/onsets"
    # Each press to the first item start after it (before the next press).
    awk 'NR == FNR { on[n++] = $1; next } { p[m++] = $1 }
         END { j = 0; for (i = 0; i < m; i++) { while (j < n && on[j] < p[i]) j++;
               nx = (i + 1 < m) ? p[i + 1] : 1e18; if (j < n && on[j] < nx) print (on[j] - p[i]) * 1000 } }' \
        "$WORK/onsets" "$WORK/presses" | sort -n > "$WORK/ms"
    N=$(wc -l < "$WORK/ms")
    awk -v n="$N" -v presses="$PRESSES" -v lat="$LAT" -v load="${6:-0}" -v s="$SERVER" -v d="$DRIVER" '
        { v[NR] = $1 } END {
            printf "key to ear, %s with SDL %s driver, load %s: %d of %d presses heard: median %.1f ms, p99 %.1f ms, max %.1f ms; server latency %s\n",
                s, d, load, n, presses, v[int((n + 1) / 2)], v[int(n * 0.99 + 0.999)], v[n], lat }' "$WORK/ms"
    ;;
recovery)
    RESTARTS=${5:-10}
    : > "$WORK/recovery"
    for i in $(seq "$RESTARTS"); do
        server_kill
        sleep 1
        T0=$(now)
        server_start_logged
        record_start "r$i"
        F=$(record_first_data "r$i") || fail "no recording after restart $i"
        sleep 3
        S=$(first_sound "r$i" 0)
        # The floor: when a fresh client was first heard, from the restart.
        echo "$(calc "$F - $T0") ${S:-99}" >> "$WORK/recovery"
    done
    FLOOR=$(cut -d' ' -f1 "$WORK/recovery" | sort -n | awk '{ f[NR] = $1 } END { print f[int((NR + 1) / 2)] }')
    sort -k2 -n "$WORK/recovery" | awk -v s="$SERVER" -v d="$DRIVER" -v floor="$FLOOR" '{ r[NR] = $2 } END {
        n = NR;
        printf "recovery after %d restarts, %s with SDL %s driver: the game heard again at median %.2f s (max %.2f s) after a fresh client is first heard; that client first heard at median %.2f s after the restart began\n",
            n, s, d, r[int((n + 1) / 2)], r[n], floor }'
    ;;
esac
xdotool key Escape
wait_exit 10
