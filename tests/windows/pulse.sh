#!/usr/bin/env bash
# The Windows game through Wine's real sound path: WASAPI, Wine's winepulse
# driver, a private PulseAudio server whose only output is a null sink. The
# intro is heard in the sink's monitor, Ctrl cuts it and the prompt follows;
# the stream is listed under the game's name. Also prints how long the game
# took from its start to its first sound there.
#
#   pulse.sh BRIMBLE.exe BRIMBLE_CLIP BRIMBLE_EAR   (BRIMBLE_WINE_RUN, WINEPREFIX set)
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
. "$(dirname "$0")/../e2e/servers.sh"
e2e_init pulse "$1" "$2" "$3"
server_init pulse

GAME="$WORK/game"
copy_game "$GAME"
start_xvfb
server_start
wait_for 10 fresh_client_heard || fail "a fresh client was not heard from the monitor"
record_start rec0
record_first_data rec0 > /dev/null || fail "no recording from the monitor"

heard() {
    local t
    t=$(await_rec "$@") || fail "\"$2\" was not heard in $1 after $3 s"
    note "heard $2 in $1 at $t s" >&2
    echo "$t"
}

STARTED=$(record_seconds rec0)
start_game "$GAME" "" ""
WID=$(wait_window)
xwininfo -root -tree | grep '"Error!"' > /dev/null && fail "start-up showed an error message"
# The intro, by a piece from 4 s into it: a stream that winepulse starts
# late on a loaded machine has the intro's first seconds go by silently, in
# time, as the game keeps its clips running while no device plays.
sox "$(clip_wave game/game_intro)" $(f32) -r "$EAR_RATE" -c 1 "$WORK/intro_piece.f32" trim 4 1.5
INTRO=""
for _ in $(seq 60); do
    rec_8k rec0 "$WORK/rec0_8k.f32"
    INTRO=$("$EAR" find "$WORK/rec0_8k.f32" "$WORK/intro_piece.f32" 0.5 "$EAR_RATE" 2> /dev/null |
        awk -v t="$STARTED" '$1 >= t { print $1; exit }' || true)   # too short a recording yet: nothing
    [ -n "$INTRO" ] && break
    sleep 0.25
done
[ -n "$INTRO" ] || fail "the intro was not heard in the monitor"
note "the intro's 4 s point heard $(calc "$INTRO - $STARTED") s after the start (Wine's start-up included)"
PROPS=$(stream_properties)
grep -qiE 'application.name = "brimble' <<< "$PROPS" ||
    fail "the stream is not listed under the game's name: $(grep -E 'application.name|media.name' <<< "$PROPS" | tr -s ' \n' ' ')"
note "stream: $(grep -E 'application.name|media.name' <<< "$PROPS" | tr -s ' \n' ' ')"
xdotool windowfocus --sync "$WID"
sleep 1
T=$(record_seconds rec0)
xdotool key ctrl
heard rec0 menu/arrows "$T" 5 0.6 1.5 > /dev/null
xdotool key alt+F4
wait_exit 10
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
note "passed: the intro and the prompt heard through WASAPI and winepulse"
