#!/usr/bin/env bash
# A quit request of the session (SIGTERM, SIGINT, as when the desktop logs
# out) ends the program in every state without the goodbye: in the menu, and
# with the About box open, where the window's own close does nothing. The
# program exits within a second, with status 0.
#
#   quit.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init quit "$@"

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
start_xvfb
GOODBYE_S=$(clip_seconds game/exit_game)

about_open() { window_tree | grep '"About Brimble"' > /dev/null; }

for round in "TERM menu" "TERM about" "INT about"; do
    set -- $round
    SIGNAL=$1 STATE=$2
    start_game "$GAME" "$CAP"
    wait_window > /dev/null
    xdotool key ctrl   # the intro cut short: the menu
    sleep 0.5
    if [ "$STATE" = about ]; then
        xdotool key alt+a
        for _ in $(seq 100); do about_open && break; sleep 0.05; done
        about_open || fail "$round: the About box did not open"
    fi
    SENT_AT=$(now)
    kill -s "$SIGNAL" "$GAME_PID"
    wait_exit 5
    TOOK=$(calc "$(now) - $SENT_AT")
    [ "$STATUS" != running ] || fail "$round: the program still runs 5 s after SIG$SIGNAL"
    [ "$STATUS" = 0 ] || fail "$round: exit status $STATUS after SIG$SIGNAL"
    # Within a second, so without the goodbye, which is played to its end.
    at_least 1 "$TOOK" || fail "$round: the program took $TOOK s to end after SIG$SIGNAL"
    note "$round: ended ${TOOK} s after SIG$SIGNAL, status 0, no goodbye (${GOODBYE_S} s)"
done
note "passed"
