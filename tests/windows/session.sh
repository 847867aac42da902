#!/usr/bin/env bash
# The Windows game's own windows and the end of a session: Alt+A opens the
# About window over the main one (seen, with its lines drawn), Enter closes
# it and the game's keys work again; then the session ends (Wine's
# wineboot --end-session sends WM_QUERYENDSESSION and WM_ENDSESSION) and
# the game ends at once, without its goodbye, with status 0.
#
#   session.sh BRIMBLE.exe BRIMBLE_CLIP BRIMBLE_EAR   (BRIMBLE_WINE_RUN, WINEPREFIX set)
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
e2e_init session "$@"

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
start_xvfb
start_game "$GAME" "$CAP"
wait_window > /dev/null
heard game/game_intro 0 10 0.6 1.5 > /dev/null
T=$(key_at "$CAP" ctrl)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
heard menu/start_game "$PROMPT" 10 > /dev/null   # the first item, after the prompt

xdotool key alt+a
ABOUT=""
for _ in $(seq 100); do
    ABOUT=$(xwininfo -root -tree | awk '/"About Brimble"/ { print $1; exit }')
    [ -n "$ABOUT" ] && break
    sleep 0.05
done
[ -n "$ABOUT" ] || fail "Alt+A showed no About window"
sleep 0.3
import -window "$ABOUT" "$WORK/about.png"
COLOURS=$(identify -format '%k' "$WORK/about.png")
[ "$COLOURS" -ge 3 ] || fail "the About window is blank ($COLOURS colours)"
xdotool key Return
for _ in $(seq 100); do xwininfo -root -tree | grep '"About Brimble"' > /dev/null || break; sleep 0.05; done
xwininfo -root -tree | grep '"About Brimble"' > /dev/null && fail "Enter did not close the About window"
sleep 0.5
T=$(key_at "$CAP" Down)
heard menu/test_speakers "$T" 5 > /dev/null

"$BRIMBLE_WINE_RUN" "$WINEPREFIX" wineboot --end-session
T=$(capture_seconds "$CAP")
wait_exit 10
[ "$STATUS" != running ] || fail "the game did not end with the session"
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
capture_8k "$CAP" "$WORK/end.f32" "$T"
[ -z "$(find_clip "$WORK/end.f32" game/exit_game 0.6 1)" ] || fail "the goodbye played at the end of the session"
note "passed: the About window ($COLOURS colours) opened with Alt+A and closed with Enter; the session's end ended the game, status 0"
