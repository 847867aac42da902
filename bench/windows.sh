#!/usr/bin/env bash
# The Windows game's figures under Wine, each beside a peer in the same run:
#   1. mixing cost: the cross-built mixer under Wine beside the native Linux
#      build of the same source (bench/mix_ours.cpp), best of ROUNDS runs
#      each, taking turns (the same CPU: expected within 1.2 x);
#   2. launch to first sound, through WASAPI, winepulse and a private
#      PulseAudio null sink: the game (its intro) beside the least Windows
#      program that opens the same window and output and plays at once
#      (bench/windows/launch_floor_win32.cpp), each started TRIES times in
#      turn, measured from outside on the sink's monitor (Wine's start-up
#      included in both);
#   3. drop-outs over SECONDS of each playing (the game in its menu, whose
#      music never falls silent; the floor's tone): runs of >= 1 ms of exact
#      digital silence in the monitor.
#
#   bench/windows.sh [--smoke] LINUX_BUILD WINDOWS_CROSS_BUILD
set -euo pipefail
SMOKE=0
if [ "${1:-}" = "--smoke" ]; then SMOKE=1; shift; fi
LINUX=$(cd "$1" && pwd)
CROSS=$(cd "$2" && pwd)
TOP=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=5 TRIES=5 SECONDS_OF_PLAY=120
[ "$SMOKE" = 1 ] && { ROUNDS=1; TRIES=1; SECONDS_OF_PLAY=5; }
export BRIMBLE_WINE_RUN=$TOP/tests/windows/wine-run.sh
export WINEPREFIX=$CROSS/wineprefix
[ -d "$WINEPREFIX/drive_c" ] || "$BRIMBLE_WINE_RUN" "$WINEPREFIX" --init
. "$TOP/tests/e2e/harness.sh"
. "$TOP/tests/e2e/servers.sh"
e2e_init bench-windows "$CROSS/game/brimble.exe" "$LINUX/tools/brimble-clip" "$LINUX/tests/e2e/brimble-ear"
wine() { "$BRIMBLE_WINE_RUN" "$WINEPREFIX" "$@"; }
min() { sort -g | head -n 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# 1. Mixing.
for _ in $(seq "$ROUNDS"); do
    "$LINUX/bench/brimble-bench-mix-ours" >> "$WORK/mix-linux"
    wine "$CROSS/tests/windows/brimble-bench-mix-ours.exe" | tr -d '\r' >> "$WORK/mix-wine"
done
for what in match voices32; do
    l=$(awk -v w=$what '$1 == w { print $2 }' "$WORK/mix-linux" | min)
    w=$(awk -v w=$what '$1 == w { print $2 }' "$WORK/mix-wine" | min)
    printf 'mixing (%s): Wine %.2f ns/frame, native Linux %.2f ns/frame, ratio %.2f\n' "$what" "$w" "$l" "$(calc "$w / $l")"
    printf '@figure\tmixing under Wine, %s\t%.3g ns/frame\t%.3g (native Linux build)\t%.3g\t<= 1.2 x\t%s\n' "$what" \
        "$w" "$l" "$(calc "$w / $l")" "$(at_least 1.2 "$(calc "$w / $l")" && echo yes || echo NO)"
done

# 2 and 3, on a private PulseAudio server.
server_init pulse
start_xvfb
server_start
wait_for 10 fresh_client_heard || fail "a fresh client was not heard from the monitor"
record_start rec
record_first_data rec > /dev/null || fail "no recording from the monitor"
GAME="$WORK/game"
copy_game "$GAME"

# first_after_launch FROM: seconds from FROM to the first sound after it.
first_after_launch() {
    local t=""
    for _ in $(seq 300); do
        t=$(first_sound rec "$1")
        [ -n "$t" ] && break
        sleep 0.05
    done
    [ -n "$t" ] || fail "nothing was heard within 15 s of a start"
    calc "$t - $1"
}
# silent_runs FROM LENGTH: runs of >= 1 ms of exact zeros in the recording.
silent_runs() {
    sox $(f32) -r $REC_RATE -c 1 "$WORK/rec.f32" -t dat - trim "$1" "$2" 2> /dev/null | awk -v need=$((REC_RATE / 1000)) '
        NR > 2 { if ($2 == 0) run++; else { if (run >= need) n++; run = 0 } } END { print n + 0 }'
}

for _ in $(seq "$TRIES"); do
    sleep 1
    FROM=$(record_seconds rec)
    start_game "$GAME" "" ""
    first_after_launch "$FROM" >> "$WORK/launch-game"
    kill "$GAME_PID" 2> /dev/null; wait "$GAME_PID" 2> /dev/null || true; GAME_PID=""
    sleep 1
    FROM=$(record_seconds rec)
    wine "$CROSS/tests/windows/brimble-launch-floor.exe" 3 &
    FLOOR_PID=$!
    first_after_launch "$FROM" >> "$WORK/launch-floor"
    wait "$FLOOR_PID" || true
done
G=$(median < "$WORK/launch-game")
F=$(median < "$WORK/launch-floor")
printf 'launch to first sound (median of %d): the game %.3f s, the minimal Win32 program %.3f s, difference %.3f s\n' \
    "$TRIES" "$G" "$F" "$(calc "$G - $F")"
printf '@figure\tlaunch to first sound under Wine\t%.3g s\t%.3g (minimal Win32 program)\t%.3g\t(report)\tyes\n' "$G" "$F" "$(calc "$G / $F")"

# Drop-outs: the game in its menu, then the floor's tone.
sleep 1
start_game "$GAME" "" ""
wait_window > /dev/null
await_rec rec game/game_intro "$(calc "$(record_seconds rec) - 3")" 15 0.5 1.5 > /dev/null || fail "no intro"
xdotool key ctrl
sleep 3
FROM=$(record_seconds rec)
sleep "$SECONDS_OF_PLAY"
GAME_RUNS=$(silent_runs "$FROM" "$SECONDS_OF_PLAY")
xdotool key alt+F4
wait_exit 10
sleep 1
wine "$CROSS/tests/windows/brimble-launch-floor.exe" $((SECONDS_OF_PLAY + 4)) &
FLOOR_PID=$!
sleep 2
FROM=$(record_seconds rec)
sleep "$SECONDS_OF_PLAY"
FLOOR_RUNS=$(silent_runs "$FROM" "$SECONDS_OF_PLAY")
wait "$FLOOR_PID" || true
printf 'drop-outs in %d s: the game %d, the minimal Win32 program %d (load average %s)\n' "$SECONDS_OF_PLAY" "$GAME_RUNS" \
    "$FLOOR_RUNS" "$(cut -d' ' -f1 /proc/loadavg)"
printf '@figure\tdrop-outs under Wine in %d s\t%d\t%d (minimal Win32 program)\t-\t(report)\tyes\n' "$SECONDS_OF_PLAY" \
    "$GAME_RUNS" "$FLOOR_RUNS"
