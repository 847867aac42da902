#!/usr/bin/env bash
# The game on a real sound server that dies and comes back. The server runs
# as in a player's session (its own runtime directory, a null sink, parec on
# its monitor); the game starts with the given SDL audio driver. Heard from
# the monitor: the intro, the prompt and a menu item. Then the server is
# killed with SIGKILL during the menu music and started again: the game goes
# on (it takes keys, the menu moves on), and the item spoken after the next
# key is heard within one second of the moment a fresh client is first heard
# there. The same during a match, with Esc and the game-over clip. The game's
# stream is listed as "Brimble" with the role "game"; when another sink
# becomes the default, the sound is heard there; Esc in the menu plays the
# goodbye and the program ends with status 0.
#
#   restart.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR SERVER DRIVER
#     SERVER: pulse (PulseAudio) or pipewire (PipeWire, WirePlumber, pipewire-pulse)
#     DRIVER: SDL's audio driver, pulseaudio or pipewire
set -euo pipefail
. "$(dirname "$0")/harness.sh"
. "$(dirname "$0")/servers.sh"
SERVER=$4
DRIVER=$5
e2e_init "restart-$SERVER-$DRIVER" "$1" "$2" "$3"
server_init "$SERVER"

GAME="$WORK/game"
copy_game "$GAME"
start_xvfb
server_start
wait_for 10 fresh_client_heard || fail "a fresh client was not heard from the monitor"
record_start rec0
record_first_data rec0 > /dev/null || fail "no recording from the monitor"

start_game "$GAME" "$WORK/no-disk-output.raw" "$DRIVER"
WID=$(wait_window)
window_tree | grep -q '"Error!"' && fail "start-up showed an error message"

# heard REC NAME AFTER TIMEOUT [CORRELATION [LENGTH]]: the clip's start in the
# recording, or fail.
heard() {
    local t
    t=$(await_rec "$@") || fail "\"$2\" was not heard in $1 after $3 s"
    note "heard $2 in $1 at $t s" >&2
    echo "$t"
}

heard rec0 game/game_intro 0 10 0.5 1.5 > /dev/null
PROPS=$(stream_properties)
for want in 'application.name = "Brimble"' 'media.role = "game"' 'media.name = "Brimble"'; do
    grep -qF "$want" <<< "$PROPS" || fail "the game's stream lacks $want: $(grep -E 'application.name|media.role|media.name' <<< "$PROPS" | tr -s ' \n' ' ')"
done
xdotool windowfocus --sync "$WID"
xdotool key ctrl
T=$(record_seconds rec0)
heard rec0 menu/arrows "$T" 5 0.6 1.5 > /dev/null
sleep 1.2
T=$(record_seconds rec0)
xdotool key Down
heard rec0 menu/start_game "$T" 5 > /dev/null

# restart_server REC: kills the server (the game is left without a device),
# keeps pressing nothing for a while, starts it again and a fresh recording
# REC; returns once REC has its first data (the moment a fresh client is
# first heard).
restart_server() {
    server_kill
    sleep 1.5
    kill -0 "$GAME_PID" 2> /dev/null || fail "the game ended when the server died"
    server_start
    record_start "$1"
    record_first_data "$1" > /dev/null || fail "no recording after the restart"
}

# During the menu music. The next key after the restart moves on to "test
# speakers", which must be heard within one second of the fresh client.
sleep 0.5
restart_server rec1
xdotool key Down
SPEAKERS=$(heard rec1 menu/test_speakers 0 6 0.5)
at_least 1.0 "$SPEAKERS" || fail "\"test speakers\" began ${SPEAKERS} s after a fresh client was first heard"
MUSIC=$(first_sound rec1 0)
note "after the restart in the menu: the game's first sound at ${MUSIC:-?} s of the fresh client, the item at $SPEAKERS s"
echo "recovery menu $MUSIC" >> "$WORK/figures"

# During a match: Up to "start game", Enter, the match music; restart; Esc
# ends the match and "game over" is heard within one second.
sleep 0.8
xdotool key Up
T=$(record_seconds rec1)
heard rec1 menu/start_game "$T" 5 > /dev/null
sleep 0.3
T=$(record_seconds rec1)
xdotool key Return
heard rec1 level1/bgrn "$T" 6 0.4 2 > /dev/null   # music under the first dropouts of a fresh graph
sleep 1
restart_server rec2
xdotool key Escape
OVER=$(heard rec2 game/say_game_over 0 6 0.5)
at_least 1.0 "$OVER" || fail "\"game over\" began ${OVER} s after a fresh client was first heard"
note "after the restart in a match: \"game over\" at $OVER s of the fresh client"
MENU=$(heard rec2 menu/start_game "$OVER" 15)

# A new default device: the sound follows it. The next item is heard from
# the new sink's monitor.
pactl load-module module-null-sink sink_name=other > /dev/null || fail "cannot add a second sink"
pactl set-default-sink other
sleep 1
rm -f "$WORK/other.f32"
parec -d other.monitor --format=float32le --rate=$REC_RATE --channels=1 --latency-msec=20 --raw \
    > "$WORK/other.f32" 2> /dev/null &
RECORD_PIDS+=($!)
record_first_data other > /dev/null || fail "no recording from the new default sink"
sleep 0.3
xdotool key Down
heard other menu/test_speakers 0 5 0.5 > /dev/null

# Esc in the menu: the goodbye, then status 0.
sleep 0.8
T=$(record_seconds other)
xdotool key Escape
wait_exit 15
[ "$STATUS" != running ] || fail "the program did not end after Esc in the menu"
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
heard other game/exit_game "$T" 3 0.6 1.5 > /dev/null
note "passed: heard through $SERVER with SDL's $DRIVER driver across two server restarts (menu item at $SPEAKERS s, game over at $OVER s after a fresh client), menu at $MENU s, followed the new default sink, goodbye, status 0"
