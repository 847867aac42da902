#!/usr/bin/env bash
# A score sent from the Windows game, through WinINet, to the real score
# server on loopback: a match played by ear until it has points, the
# send-score item, Y; the server stores the submission with the player's
# details from config.dat (written with Windows line ends, as Notepad
# saves it) and the score the game spoke, and the place it answers is heard.
#
#   submit.sh BRIMBLE.exe BRIMBLE_CLIP BRIMBLE_EAR SCORE_SERVER
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
e2e_init submit "$1" "$2" "$3"
SERVER=$(readlink -f "$4")

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
printf 'Zoë\r\nŁukasiewicz\r\n12 Harbour Road, Cork\r\nÉire\r\n' > "$GAME/config.dat"

"$SERVER" --port 0 --database "$WORK/scores.db" 2> "$WORK/server.log" &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2> /dev/null; e2e_cleanup' EXIT
for _ in $(seq 100); do grep -q "listening on" "$WORK/server.log" && break; sleep 0.05; done
PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$WORK/server.log")
[ -n "$PORT" ] || fail "the score server did not start: $(cat "$WORK/server.log")"
export BRIMBLE_SCORE_SERVER=127.0.0.1:$PORT

start_xvfb
start_game "$GAME" "$CAP"
wait_window > /dev/null
heard game/game_intro 0 10 0.6 1.5 > /dev/null
T=$(key_at "$CAP" ctrl)
heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
T=$(key_at "$CAP" Return)
START=$(heard level1/bgrn "$T" 5 0.6 2)
PLAYED=$("$EAR" play "$CAP" 21 1)
OVER=$(heard game/say_game_over "$START" 10)
LEAD=$(heard score/say_final_score "$OVER" 8)
MENU=$(heard menu/start_game "$LEAD" 15)
SAID=$(recognise_score "$CAP" "$(calc "$LEAD + $(clip_seconds score/say_final_score) - 0.02")" "$(calc "$MENU - 0.05")")
SCORE=$(words_to_number "$SAID")
note "played by ear: $PLAYED; the final score heard as \"$SAID\""
at_least "$SCORE" 1 || fail "the match scored nothing (heard \"$SAID\"): nothing to send"

# Start game is item 1, send score item 6.
sleep 1.5
for _ in 1 2 3 4 5; do
    T=$(key_at "$CAP" Down)
    sleep 0.4
done
heard menu/send_score "$T" 5 > /dev/null
sleep 0.8
T=$(key_at "$CAP" Return)
heard game/check_connected "$T" 5 0.6 1.5 > /dev/null
T=$(key_at "$CAP" y)
SENT=$(heard game/sending_score "$T" 5 0.6 1)
MADE=$(heard game/made_it "$SENT" 10 0.6 1)
heard score/1 "$MADE" 5 > /dev/null   # the first score of a fresh server is the best

ROW=$(sqlite3 -separator '|' "$WORK/scores.db" \
    "SELECT CAST(first_name AS TEXT), CAST(last_name AS TEXT), CAST(address AS TEXT), CAST(country AS TEXT), score FROM submissions")
WANT="Zoë|Łukasiewicz|12 Harbour Road, Cork|Éire|$SCORE"
[ "$ROW" = "$WANT" ] || fail "the server stored \"$ROW\", not \"$WANT\""
xdotool key alt+F4
wait_exit 10
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
note "passed: $SCORE points sent to 127.0.0.1:$PORT, stored as \"$ROW\", place 1 heard"
