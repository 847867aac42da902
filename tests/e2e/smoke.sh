#!/usr/bin/env bash
# The real program, as a player starts it: under a virtual X server with
# SDL's disk audio driver, started from another working directory. It must
# show the splash, speak the intro, take Ctrl, Down and Esc from the
# keyboard, play the goodbye to its end and exit with status 0.
#
#   smoke.sh BRIMBLE BRIMBLE_CLIP
set -euo pipefail

BRIMBLE=$(readlink -f "$1")
CLIP_TOOL=$(readlink -f "$2")
GAME_DIR=$(dirname "$BRIMBLE")
WORK=$(mktemp -d /tmp/brimble-smoke-XXXXXX)
XVFB_PID=""
GAME_PID=""

cleanup() {
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "smoke: $*" >&2
    [ -f "$WORK/game.log" ] && sed 's/^/game: /' "$WORK/game.log" >&2
    exit 1
}

# RMS amplitude of a sound file (or raw capture) between two seconds.
rms() {  # rms FILE-ARGS... -- FROM LENGTH
    local args=("${@:1:$#-2}") from=${*: -2:1} len=${*: -1}
    sox "${args[@]}" -n trim "$from" "$len" stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'
}
raw() { echo -t raw -r 48000 -e floating-point -b 32 -c 2 "$WORK/out.raw"; }
calc() { awk "BEGIN { print $* }"; }
seconds_of_raw() { calc "$(stat -c %s "$WORK/out.raw" 2>/dev/null || echo 0) / 384000"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0) }'; }

for clip in game_intro exit_game; do
    "$CLIP_TOOL" to-wave "$GAME_DIR/game/$clip.bmc" "$WORK/$clip.wav" > /dev/null ||
        fail "cannot read the clip game/$clip.bmc"
done
GOODBYE_S=$(soxi -D "$WORK/exit_game.wav")
INTRO_RMS=$(rms "$WORK/game_intro.wav" 0 1.5)
GOODBYE_RMS=$(rms "$WORK/exit_game.wav" 0 "$GOODBYE_S")

# A virtual X server on a display number that is free.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$WORK/display" 2> "$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' < "$WORK/display")"

mkdir "$WORK/elsewhere"
cd "$WORK/elsewhere"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/out.raw" \
    "$BRIMBLE" > "$WORK/game.log" 2>&1 &
GAME_PID=$!

WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^Brimble$' | head -n 1) || true
if [ -z "$WID" ]; then
    window_tree | grep '"Error!"' > /dev/null && fail "start-up showed an error message"
    fail "the window did not appear"
fi
if window_tree | grep '"Error!"' > /dev/null; then
    fail "start-up showed an error message"
fi

# The intro is heard from the start.
for _ in $(seq 100); do at_least "$(seconds_of_raw)" 1.6 && break; sleep 0.05; done
HEARD=$(rms $(raw) 0 1.5)
at_least "$HEARD" "$(calc "$INTRO_RMS * 0.2")" ||
    fail "the intro was not heard (RMS $HEARD, the clip's $INTRO_RMS)"

# The splash fills the window.
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" = 215 ] && [ "$HEIGHT" = 228 ] || fail "the window is ${WIDTH}x$HEIGHT, not 215x228"
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$WORK/shot.png"
DIFFERENT=$(compare -metric AE -fuzz 4% "$WORK/shot.png" "$GAME_DIR/resources/splash.bmp" null: 2>&1 || true)
[ "${DIFFERENT%% *}" -lt $((WIDTH * HEIGHT / 100)) ] 2>/dev/null ||
    fail "the window does not show the splash ($DIFFERENT pixels differ)"

# Ctrl skips the intro, Down walks the menu, Esc quits with the goodbye.
xdotool key ctrl
sleep 1.5
xdotool key Down
sleep 1
ESC_AT=$(date +%s.%N)
xdotool key Escape
for _ in $(seq 300); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$GAME_PID" 2>/dev/null && fail "the program did not exit after Esc"
ENDED_AT=$(date +%s.%N)
STATUS=0
wait "$GAME_PID" || STATUS=$?
GAME_PID=""
[ "$STATUS" = 0 ] || fail "exit status $STATUS"

TOOK=$(calc "$ENDED_AT - $ESC_AT")
at_least "$TOOK" "$(calc "$GOODBYE_S - 0.1")" ||
    fail "exited ${TOOK} s after Esc, before the ${GOODBYE_S} s goodbye could end"
TOTAL=$(seconds_of_raw)
TAIL=$(rms $(raw) "$(calc "$TOTAL - $GOODBYE_S")" "$(calc "$GOODBYE_S - 0.15")")
at_least "$TAIL" "$(calc "$GOODBYE_RMS * 0.2")" ||
    fail "the goodbye was not heard at the end (RMS $TAIL, the clip's $GOODBYE_RMS)"

echo "smoke: splash shown ($DIFFERENT of $((WIDTH * HEIGHT)) pixels differ), intro heard, goodbye of ${GOODBYE_S} s played; exited ${TOOK} s after Esc"
