#!/usr/bin/env bash
# No X error ends the game; the X server's end still does.
#  1. On a loaded machine (a busy loop on every core the test may use),
#     ROUNDS times (12 unless given): the game starts without a sound device,
#     its two error boxes are shown and closed with OK, and the main window
#     is closed with Alt+F4 at once. Each time the program must end with
#     status 0 and log no X error. (The close used to race with a request
#     SDL sent for the window on its other connection: BadWindow, status 1,
#     in about 1 of 20 closes.)
#  2. After the boxes, another client destroys the game's main window: every
#     request of the game for it fails from then on. The game must go on,
#     log each error as one line, and end with status 0 when asked to quit.
#  3. The X server is killed under the running game: it ends with status 1.
#
#   xerrors.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init xerrors "$1" "$2" "$3"
ROUNDS=${4:-12}

GAME="$WORK/game"
copy_game "$GAME"
cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
LOAD_PIDS=()
stop_load() { for pid in "${LOAD_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done; }
trap 'stop_load; e2e_cleanup' EXIT
for cpu in $cpus; do
    taskset -c "$cpu" timeout 300 bash -c 'while :; do :; done' &
    LOAD_PIDS+=($!)
done
start_xvfb

errors=0
for round in $(seq "$ROUNDS"); do
    start_game "$GAME" "$WORK/out.raw" nonexistent
    read -r ID1 W1 H1 _ < <(error_box none) || fail "round $round: no \"Error!\" box appeared"
    xdotool key --window "$ID1" Return
    read -r ID2 _ < <(error_box "$ID1 $W1 $H1") || fail "round $round: the second \"Error!\" box did not appear"
    xdotool key --window "$ID2" Return
    WID=$(wait_window)
    xdotool windowfocus --sync "$WID" key alt+F4
    wait_exit 20
    [ "$STATUS" != running ] || fail "round $round: the program did not end after Alt+F4"
    [ "$STATUS" = 0 ] || fail "round $round: exit status $STATUS"
    if grep -q "X error" "$WORK/game.log"; then
        errors=$((errors + 1))
        sed 's/^/game: /' "$WORK/game.log" >&2
    fi
done
[ "$errors" = 0 ] || fail "$errors of $ROUNDS rounds logged an X error"
note "$ROUNDS rounds of two boxes and Alt+F4 under a busy loop on each of $(echo "$cpus" | wc -l) cores: each ended with status 0 and no X error"
stop_load

# 2. The main window destroyed by another client.
start_game "$GAME" "$WORK/out.raw" nonexistent
read -r ID1 W1 H1 _ < <(error_box none) || fail "no \"Error!\" box appeared"
xdotool key --window "$ID1" Return
read -r ID2 _ < <(error_box "$ID1 $W1 $H1") || fail "the second \"Error!\" box did not appear"
xdotool key --window "$ID2" Return
WID=$(wait_window)
xdotool windowclose "$WID"
sleep 1
kill -0 "$GAME_PID" 2> /dev/null || { wait_exit 1; fail "the game ended when its window was destroyed (status $STATUS)"; }
kill -TERM "$GAME_PID"
wait_exit 10
[ "$STATUS" != running ] || fail "the game did not end on SIGTERM after its window was destroyed"
[ "$STATUS" = 0 ] || fail "the game whose window was destroyed ended with status $STATUS"
lines=$(grep -c '^brimble: X error ignored: ' "$WORK/game.log" || true)
[ "$lines" -ge 1 ] || fail "no X error was logged for the destroyed window"
grep -v '^brimble: ' "$WORK/game.log" | grep -i 'X Error' > /dev/null && fail "an X error was reported other than in one line of ours"
note "a destroyed main window: $lines X error(s) logged, e.g. \"$(grep -m 1 '^brimble: X error ignored: ' "$WORK/game.log")\"; status 0"

# 3. The X server gone: Xlib's I/O error ends the game with status 1.
start_game "$GAME" "$WORK/out.raw" nonexistent
read -r ID1 W1 H1 _ < <(error_box none) || fail "no \"Error!\" box appeared"
xdotool key --window "$ID1" Return
read -r ID2 _ < <(error_box "$ID1 $W1 $H1") || fail "the second \"Error!\" box did not appear"
xdotool key --window "$ID2" Return
wait_window > /dev/null
kill "$XVFB_PID"
wait "$XVFB_PID" 2> /dev/null || true
XVFB_PID=""
wait_exit 10
[ "$STATUS" != running ] || fail "the game still runs after the X server ended"
[ "$STATUS" = 1 ] || fail "the game ended with status $STATUS when the X server ended, not 1"
note "passed: the X server's end ended the game with status 1"
