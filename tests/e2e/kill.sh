#!/usr/bin/env bash
# best.dat survives kill -9 around a match's end. Each trial starts the game
# on the best.dat the last trial left, starts a match, ends it with Esc and
# kills the process at a random moment: in the first 15 ms after Esc, in
# the first 300 ms (the score is written then), or during game over and the
# final score (0.3 to 3 s). Afterwards best.dat must be scrambled and hold
# either the list from before the match or the list after it; a kill a
# second or more after Esc comes long after the score was written, so there
# it must hold the list after, and so must at least one trial in all.
#
#   kill.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR [TRIALS]
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init kill "$@"
TRIALS=${4:-20}

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
start_xvfb
RANDOM=$$

KEPT_BEFORE=0
KEPT_AFTER=0
ROUNDS=1
for trial in $(seq "$TRIALS"); do
    BEFORE=$(read_best "$GAME/best.dat")
    # A full list of zeros would no longer change: begin a new one.
    if [ "$(echo "$BEFORE" | wc -w)" -ge 10 ]; then
        : > "$GAME/best.dat"
        BEFORE=$(read_best "$GAME/best.dat")
        ROUNDS=$((ROUNDS + 1))
    fi
    AFTER_WANT=$(next_list "$BEFORE" 0)

    case $((trial % 3)) in
    0) DELAY=$(calc "$((RANDOM % 150)) / 10000") ;;       # 0 to 15 ms
    1) DELAY=$(calc "$((RANDOM % 3000)) / 10000") ;;      # 0 to 300 ms
    2) DELAY=$(calc "0.3 + $((RANDOM % 2700)) / 1000") ;; # game over, final score
    esac
    PLAY=$(calc "0.2 + $((RANDOM % 800)) / 1000")

    start_game "$GAME" "$CAP"
    wait_window > /dev/null
    xdotool key ctrl Return   # skip the intro, start a match
    sleep "$PLAY"
    xdotool key Escape &
    ESC_PID=$!
    sleep "$DELAY"
    kill -9 "$GAME_PID" 2> /dev/null || fail "trial $trial: the game had already ended"
    wait "$GAME_PID" 2> /dev/null || true
    GAME_PID=""
    wait "$ESC_PID" 2> /dev/null || true

    [ -f "$GAME/best.dat" ] || fail "trial $trial (kill ${DELAY} s after Esc): best.dat is gone"
    GOT=$(read_best "$GAME/best.dat")
    best_is_scrambled "$GAME/best.dat" ||
        fail "trial $trial (kill ${DELAY} s after Esc): best.dat is left plain"
    if [ "$GOT" = "$BEFORE" ]; then
        ! at_least "$DELAY" 1 ||
            fail "trial $trial (kill ${DELAY} s after Esc): the match's score 0 was never written, best.dat still holds \"$BEFORE\""
        KEPT_BEFORE=$((KEPT_BEFORE + 1))
    elif [ "$GOT" = "$AFTER_WANT" ]; then
        KEPT_AFTER=$((KEPT_AFTER + 1))
    else
        fail "trial $trial (kill ${DELAY} s after Esc): best.dat holds \"$GOT\"; before \"$BEFORE\", after \"$AFTER_WANT\""
    fi
done
[ "$KEPT_AFTER" -gt 0 ] || fail "no trial found the match's score 0 in best.dat"
note "passed: $TRIALS kills, best.dat held the list before in $KEPT_BEFORE and the list after in $KEPT_AFTER ($ROUNDS lists grown)"
