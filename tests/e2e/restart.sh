#!/usr/bin/env bash
# The game on a real sound server that dies and comes back. The server runs
# as in a player's session (its own runtime directory, a null sink, parec on
# its monitor); the game starts with the given SDL audio driver. Heard from
# the monitor: the intro, the prompt and a menu item. Then the server is
# killed with SIGKILL during the menu music and started again: the game goes
# on, is heard again within one second of the moment a fresh client is first
# heard there, and takes keys (the item spoken after the next key is
# heard). A third restart in the menu, with only the music playing: the
# return is clean (its first 40 ms continue the music heard after it, so
# nothing queued before the new server played comes first, and no step
# between neighbouring samples is larger than the music's own). The same
# during a match, with Esc and the game-over clip. The game's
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
window_tree | grep '"Error!"' > /dev/null && fail "start-up showed an error message"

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
#
# back REC: the game's first sound in REC after a restart, which must come
# within one second of the fresh client; prints when. The keys that follow
# wait for it: the game tries the server every 500 ms and runs its clips on
# silently until it is back, so an item asked for before that moment starts
# in the outage and is heard without its beginning (with a busy loop on
# every core the game came back 0.1-0.5 s after the fresh client, and a
# "test speakers" begun at 0.09 s was heard from 0.21 s on, too little of it
# to be recognised).
back() {
    local t= deadline
    deadline=$(calc "$(now) + 3")
    while at_least "$deadline" "$(now)"; do
        t=$(first_sound "$1" 0)
        [ -n "$t" ] && break
        sleep 0.1
    done
    [ -n "$t" ] || fail "the game was not heard in $1 within 3 s after the restart"
    at_least 1.0 "$t" || fail "the game was heard again ${t} s after a fresh client was first heard"
    note "back in $1 at $t s of the fresh client" >&2
    echo "$t"
}

restart_server() {
    server_kill
    sleep 1.5
    kill -0 "$GAME_PID" 2> /dev/null || fail "the game ended when the server died"
    server_start
    record_start "$1"
    record_first_data "$1" > /dev/null || fail "no recording after the restart"
}

# During the menu music. The next key after the return moves on to "test
# speakers".
sleep 0.5
restart_server rec1
MUSIC=$(back rec1)
T=$(record_seconds rec1)
xdotool key Down
SPEAKERS=$(heard rec1 menu/test_speakers "$T" 6 0.5)
note "after the restart in the menu: the game's first sound at $MUSIC s of the fresh client, the item at $SPEAKERS s"
echo "recovery menu $MUSIC" >> "$WORK/figures"

# return_clean REC: the game's first second in REC, after a restart with
# only the menu music playing. Where its first 40 ms sit in the music must
# follow from where the music sits later on (the clearest of four 200 ms
# stretches from 0.1 s to 0.9 s on): no more than 25 ms behind, or up to
# 150 ms ahead, as a dropout of a loaded machine in between delays what
# follows by its length. The old fault was 40-65 ms of the mix as it stood
# two seconds earlier, queued before the new server played. And its
# largest step between neighbouring samples in the first
# 100 ms must stay within 1.5 times the largest anywhere in the music's own
# clip, recorded the same way (16 kHz mono), unless a dropout of the server
# (1 ms or more of exact zeros, which a fade-in never makes) falls there.
return_clean() {
    local a music="$WORK/bgrn_twice.f32" loop ret="$WORK/return.f32" later head natural from best=
    a=$(first_sound "$1" 0)
    [ -n "$a" ] || fail "the game was not heard after the third restart"
    loop=$(clip_seconds menu/bgrn)
    sox "$(clip_wave menu/bgrn)" $(f32) -r "$EAR_RATE" -c 1 "$music" repeat 1
    rec_8k "$1" "$ret" "$a"
    for from in 0.1 0.3 0.5 0.7; do
        sox $(f32) -r "$EAR_RATE" -c 1 "$ret" $(f32) "$WORK/later.f32" trim "$from" 0.2
        "$EAR" find "$music" "$WORK/later.f32" 0.6 "$EAR_RATE" | sort -k2 -nr | head -n 1 | sed "s/^/$from /"
    done | sort -k3 -nr > "$WORK/later"
    read -r from later best < "$WORK/later" || true
    [ -n "$best" ] || fail "the music after the return was not found in menu/bgrn"
    sox $(f32) -r "$EAR_RATE" -c 1 "$ret" $(f32) "$WORK/head.f32" trim 0 0.04
    head=$("$EAR" find "$music" "$WORK/head.f32" 0.6 "$EAR_RATE" | awk -v want="$(calc "$later - $from")" -v loop="$loop" '
        { for (k = -1; k <= 1; k++) { d = $1 - want - k * loop; if (d >= -0.025 && d <= 0.15) { print $1, $2; exit } } }')
    [ -n "$head" ] || fail "the first 40 ms of the return at $a s are not the music that follows them (old sound first; the music $from s on is at $later s of menu/bgrn)"
    natural=$(sox "$(clip_wave menu/bgrn)" -r $REC_RATE -c 1 -t dat - | awk '
        NR > 2 { if (NR > 3) { d = $2 - p; if (d < 0) d = -d; if (d > m) m = d } p = $2 } END { print m + 0 }')
    sox $(f32) -r $REC_RATE -c 1 "$WORK/$1.f32" -t dat - trim "$a" 0.1 | awk -v at="$a" -v m="$natural" '
        NR > 2 { if (NR > 3) { d = $2 - p; if (d < 0) d = -d; if (d > s) s = d } p = $2
                 if ($2 == 0) { if (++z == 16) drop++ } else z = 0 }
        END { printf "return at %.3f s: largest step %.4f in its first 100 ms, %.4f in the whole music clip%s\n", at, s, m,
                  drop ? " (a dropout of the server there: the step not judged)" : ""; exit !(drop || s <= 1.5 * m) }' > "$WORK/steps" ||
        fail "a click at the return: $(cat "$WORK/steps")"
    note "clean $(cat "$WORK/steps"); its first 40 ms continue the music (at $head)"
}

# A third restart in the menu, keys left alone until the return is judged.
sleep 1.5
restart_server rec3
sleep 1.8
return_clean rec3
T=$(record_seconds rec3)

# During a match: Up to "start game", Enter, the match music; restart; Esc
# ends the match and "game over" is heard within one second.
xdotool key Up
heard rec3 menu/start_game "$T" 5 > /dev/null
sleep 0.3
T=$(record_seconds rec3)
xdotool key Return
heard rec3 level1/bgrn "$T" 6 0.4 2 > /dev/null   # music under the first dropouts of a fresh graph
sleep 1
restart_server rec2
MATCH=$(back rec2)
T=$(record_seconds rec2)
xdotool key Escape
OVER=$(heard rec2 game/say_game_over "$T" 6 0.5)
note "after the restart in a match: the game's first sound at $MATCH s of the fresh client, \"game over\" at $OVER s"
MENU=$(heard rec2 menu/start_game "$OVER" 15)

# A new default device: the sound follows it. The next item is heard from
# the new sink's monitor.
pactl load-module module-null-sink sink_name=other > /dev/null || fail "cannot add a second sink"
pactl set-default-sink other
# The server (or its session manager) moves the stream; on a loaded machine
# that may take longer than a second, and a key pressed before it would be
# heard from the old sink. The game's stream is on the new one first.
stream_on_sink() {
    local idx
    idx=$(pactl list short sinks 2> /dev/null | awk -v n="$1" '$2 == n { print $1 }')
    [ -n "$idx" ] && pactl list short sink-inputs 2> /dev/null | awk -v i="$idx" '$2 == i { n++ } END { exit !n }'
}
wait_for 10 stream_on_sink other || fail "the game's stream did not move to the new default sink: $(pactl list short sink-inputs 2>&1)"
rm -f "$WORK/other.f32"
parec -d other.monitor --format=float32le --rate=$REC_RATE --channels=1 --latency-msec=$REC_LATENCY_MS --raw \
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
note "passed: heard through $SERVER with SDL's $DRIVER driver across three server restarts (back at $MUSIC s and $MATCH s after a fresh client; the menu item at $SPEAKERS s, game over at $OVER s), menu at $MENU s, followed the new default sink, goodbye, status 0"
