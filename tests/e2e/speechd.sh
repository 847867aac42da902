#!/usr/bin/env bash
# Speech through the player's screen reader, for real: speech-dispatcher in
# user mode (its own socket in a private runtime directory) speaking with
# espeak-ng into the null sink of a private PulseAudio, the game set to
# "speech = screen-reader" in its settings.txt. The game's own sound goes to
# SDL's disk driver, so the monitor holds only what speech-dispatcher says.
# After the intro is cut short and the menu has said its first item, Down
# and Up: "test speakers" and then "start game" are recognised from the
# monitor, each among every item of the menu; and the
# game's own capture holds the menu music but no recorded speech. About 30 s.
#
#   speechd.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/harness.sh"
. "$(dirname "$0")/servers.sh"
e2e_init speechd "$@"
server_init pulse
SD_PID=""
speechd_cleanup() {
    [ -n "$SD_PID" ] && kill "$SD_PID" 2> /dev/null
    server_cleanup
}
trap speechd_cleanup EXIT

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
echo "speech = screen-reader" > "$GAME/settings.txt"
start_xvfb
server_start
wait_for 10 fresh_client_heard || fail "a fresh client was not heard from the monitor"
record_start rec0
record_first_data rec0 > /dev/null || fail "no recording from the monitor"

# The player's speech-dispatcher, where libspeechd looks for it.
SOCKET="$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
mkdir -p "$(dirname "$SOCKET")" "$WORK/speechd-log"
speech-dispatcher -s -t 0 -c unix_socket -S "$SOCKET" -L "$WORK/speechd-log" > "$WORK/speechd.out" 2>&1 &
SD_PID=$!
wait_for 10 test -S "$SOCKET" || fail "speech-dispatcher did not open its socket"

start_game "$GAME" "$CAP"
WID=$(wait_window)
sleep 2
xdotool windowfocus --sync "$WID"
xdotool key ctrl
# The prompt's silent recording, then the first item said by itself.
sleep "$(calc "$(clip_seconds menu/arrows) + $(clip_seconds menu/start_game) + 1.5")"

# The menu's phrases as a grammar, and the recogniser over a stretch of the
# monitor.
DIR="$WORK/sphinx"
mkdir -p "$DIR"
{
    echo "#JSGF V1.0;"
    echo "grammar menu;"
    echo "public <item> = start game | test speakers | learn game sounds | final score | view top ten | send score | quit;"
} > "$DIR/menu.gram"
for w in start game test speakers learn sounds final score view top ten send quit; do
    grep -E "^$w(\([0-9]\))? " "$SPHINX_MODEL/cmudict-en-us.dict"
done > "$DIR/menu.dict"
# The stretch is cut to its sound (the voice's silence between phrases is
# digital zero), levelled and padded with silence, as the recogniser hears
# a phrase best; no dither, so the same sound gives the same words.
said_between() {
    sox $(f32) -r "$REC_RATE" -c 1 "$WORK/rec0.f32" -r 16000 -b 16 -e signed-integer "$DIR/piece.wav" \
        trim "$1" "$(calc "$2 - $1")" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse \
        gain -n -6 pad 0.5 0.5 2> /dev/null
    pocketsphinx_continuous -infile "$DIR/piece.wav" -jsgf "$DIR/menu.gram" -dict "$DIR/menu.dict" \
        -logfn /dev/null 2> /dev/null | tr '\n' ' ' | sed 's/ *$//'
}

for step in "Down test speakers" "Up start game"; do
    read -r key want <<< "$step"
    T=$(record_seconds rec0)
    xdotool key "$key"
    sleep 2.5
    # The recording's length lags what it holds by up to its latency: the
    # stretch begins half a second early, long after the phrase before.
    GOT=$(said_between "$(calc "$T - 0.5")" "$(record_seconds rec0)")
    note "after $key at $T s the monitor said \"$GOT\""
    [ "$GOT" = "$want" ] || fail "the screen reader was heard saying \"$GOT\", not \"$want\""
done

# The recordings played silently in the game's own output, the music not.
capture_8k "$CAP" "$WORK/game.f32" 0
[ -z "$(find_clip "$WORK/game.f32" menu/test_speakers 0.6)" ] || fail "the recorded speech was heard in the game's output"
sox "$(clip_wave menu/bgrn)" $(f32) -r "$EAR_RATE" -c 1 "$WORK/menu_music.f32" trim 1 1.5
[ -n "$("$EAR" find "$WORK/game.f32" "$WORK/menu_music.f32" 0.6 "$EAR_RATE")" ] || fail "the menu music was not heard"
xdotool key Escape
wait_exit 15
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
note "passed: speech-dispatcher said each item as the game moved to it; the recordings were silent"
