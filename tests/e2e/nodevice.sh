#!/usr/bin/env bash
# No sound device at all: start-up shows "DSound not created", then "Error in
# second initialisation", each a box captioned "Error!" that waits for OK;
# afterwards the main window stays open and takes keys until it is closed
# (Alt+F4), and the program then ends with status 0. Each box is also one
# line on standard error with the reason in plain words.
#
#   nodevice.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR [noserver]
# Without noserver SDL is given an audio driver that does not exist; with it,
# SDL chooses for itself on a machine with no sound server and no sound card
# (a private, empty runtime directory). A Windows game (brimble.exe) runs
# under Wine with Wine's sound drivers turned off, and its error log is read
# as well.
# With KEEP_WORK set, the screenshots stay in the work directory.
set -euo pipefail
. "$(dirname "$0")/harness.sh"
MODE=${4:-nodriver}
e2e_init "nodevice-$MODE" "$1" "$2" "$3"

GAME="$WORK/game"
copy_game "$GAME"
start_xvfb
if [[ "$BRIMBLE" == *.exe ]]; then
    # The Windows game under Wine with every sound driver of Wine's
    # turned off: no sound device at all.
    export WINEDLLOVERRIDES="winepulse.drv,winealsa.drv,wineoss.drv=d;mscoree,mshtml="
    start_game "$GAME" "$WORK/out.raw" ""
    WHY="CoCreateInstance\\(MMDeviceEnumerator\\)|GetDefaultAudioEndpoint"
elif [ "$MODE" = noserver ]; then
    mkdir -m 700 "$WORK/run"
    export XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK"
    unset PULSE_SERVER PIPEWIRE_REMOTE
    start_game "$GAME" "$WORK/out.raw" ""
    WHY="SDL_OpenAudioDevice|SDL_InitSubSystem"
else
    start_game "$GAME" "$WORK/out.raw" nonexistent
    WHY="SDL_InitSubSystem\\(SDL_INIT_AUDIO\\) failed: Audio target 'nonexistent' not available"
fi

# look_at N ID WIDTH HEIGHT X Y: a screenshot while the box is up; the box
# must be drawn (not one flat colour) where it stands.
look_at() {
    import -window root "$WORK/screen$1.png"
    convert "$WORK/screen$1.png" -crop "${3}x${4}+$5+$6" +repage "$WORK/box$1.png"
    local colours
    colours=$(identify -format '%k' "$WORK/box$1.png")
    [ "$colours" -ge 3 ] || fail "box $1 is blank in the screenshot ($colours colours)"
    note "box $1: ${3}x$4 at $5,$6, $colours colours"
}

read -r ID1 W1 H1 X1 Y1 < <(error_box none) || fail "no \"Error!\" box appeared"
sleep 0.3
look_at 1 "$ID1" "$W1" "$H1" "$X1" "$Y1"
# The program waits for the box: no second one yet.
[ "$(window_tree | grep -c '"Error!"')" = 1 ] || fail "two boxes at once"
xdotool key --window "$ID1" Return

read -r ID2 W2 H2 X2 Y2 < <(error_box "$ID1 $W1 $H1") || fail "the second \"Error!\" box did not appear"
sleep 0.3
look_at 2 "$ID2" "$W2" "$H2" "$X2" "$Y2"
# "Error in second initialisation" is the longer text: its box is wider.
[ "$W2" -gt "$W1" ] || fail "the second box (${W2} wide) is not wider than the first (${W1} wide)"
compare -metric AE "$WORK/box1.png" "$WORK/box2.png" null: > /dev/null 2>&1 && fail "the two boxes look alike"
xdotool key --window "$ID2" Return
for _ in $(seq 100); do window_tree | grep '"Error!"' > /dev/null || break; sleep 0.05; done
window_tree | grep '"Error!"' > /dev/null && fail "a box is still up after OK"

# Standard error: each box's text as one line, with why.
for text in "DSound not created" "Error in second initialisation"; do
    grep -Eq "^brimble: $text: .*($WHY)" "$WORK/game.log" ||
        fail "no line \"brimble: $text: ...\" with the reason on standard error"
done
note "standard error: $(grep -m 1 "^brimble: " "$WORK/game.log" | cut -c1-150)"
# A Windows program has no standard error to read: the same lines, with the
# time, in brimble.log beside the player's files (here, the game's folder).
if [[ "$BRIMBLE" == *.exe ]]; then
    for text in "DSound not created" "Error in second initialisation"; do
        tr -d '\r' < "$GAME/brimble.log" | grep -E "^[0-9-]+ [0-9:]+ brimble: $text: .*($WHY)" > /dev/null ||
            fail "no line \"brimble: $text: ...\" in brimble.log"
    done
    note "brimble.log: $(tr -d '\r' < "$GAME/brimble.log" | head -n 1 | cut -c1-150)"
fi

# The main window stays open and takes keys.
WID=$(wait_window)
xdotool windowfocus --sync "$WID"
xdotool key Down Up Return Escape ctrl
sleep 1
kill -0 "$GAME_PID" 2> /dev/null || fail "the program ended after keys"
xdotool search --onlyvisible --name '^Brimble$' > /dev/null || fail "the window is gone after keys"
import -window root "$WORK/screen3.png"

# Alt+F4 closes it; the program ends with status 0.
xdotool key alt+F4
wait_exit 5
[ "$STATUS" != running ] || fail "the program did not end after Alt+F4"
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
note "passed: \"Error!\" boxes of ${W1}x$H1 and ${W2}x$H2 seen and dismissed, the window took keys, Alt+F4 ended it with status 0"
