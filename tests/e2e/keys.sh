#!/usr/bin/env bash
# The player's own keys, in the real program: a settings.txt beside best.dat
# gives Space to skipping the intro and to choosing, J and K to the menu's
# ring and Q to ending the match. The run: Space skips the intro; Down (given
# away) says nothing, J says test speakers and K start game again; Space
# starts the match (Alt+3 and Alt+Down before it turn the music down, and
# settings.txt gets the new volume below the player's lines); Esc (given
# away) leaves it going, Q ends it: game over, the final score, the menu;
# Esc quits with the goodbye. Then a mapping that gives two menu actions one
# key is refused with one line on standard error, and Ctrl, the game's own
# key, skips the intro. About 40 s.
#
#   keys.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init keys "$@"

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
cat > "$GAME/settings.txt" <<'SETTINGS'
# laptop keys
key.intro.skip = Space
key.menu.next = J
key.menu.previous = K
key.menu.choose = Space
key.match.end = Q
SETTINGS
start_xvfb
start_game "$GAME" "$CAP"
wait_window > /dev/null

INTRO=$(heard game/game_intro 0 10 0.6 1.5)
sleep 1
T=$(key_at "$CAP" space)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
# After the prompt the menu says its first item by itself.
ITEM=$(heard menu/start_game "$PROMPT" 12)
sleep 0.5
T=$(key_at "$CAP" Down)
await_clip "$CAP" menu/test_speakers "$T" 2 > /dev/null && fail "Down, given away, still moved through the menu"
T=$(key_at "$CAP" j)
heard menu/test_speakers "$T" 5 > /dev/null
sleep 0.5
T=$(key_at "$CAP" k)
heard menu/start_game "$T" 5 > /dev/null
sleep 0.5
# Alt+3 and Alt+Down: the music 3 dB down, written back a moment later
# below the player's own lines.
xdotool key alt+3 alt+Down
sleep 3
grep -qx "volume.music = -3" "$GAME/settings.txt" || fail "the volume was not written back: $(cat "$GAME/settings.txt")"
head -n 6 "$GAME/settings.txt" | grep -x "key.match.end = Q" > /dev/null || fail "the player's lines were not kept: $(cat "$GAME/settings.txt")"
sleep 0.5
T=$(key_at "$CAP" space)
MUSIC=$(heard level1/bgrn "$T" 5 0.6 2)
sleep 1
T=$(key_at "$CAP" Escape)
await_clip "$CAP" game/say_game_over "$T" 2.5 > /dev/null && fail "Esc, given away, still ended the match"
T=$(key_at "$CAP" q)
OVER=$(heard game/say_game_over "$T" 5)
LEAD=$(heard score/say_final_score "$OVER" 8)
heard menu/start_game "$LEAD" 12 > /dev/null
T=$(key_at "$CAP" Escape)
wait_exit 15
[ "$STATUS" = 0 ] || fail "exit status $STATUS after Esc in the menu"
heard game/exit_game "$T" 1 > /dev/null
# SDL's disk driver says two lines of its own; the game says nothing.
OWN=$(grep -v "disk i/o audio driver\|Writing to file" "$WORK/game.log" || true)
[ -z "$OWN" ] || fail "the good settings file gave lines on standard error: $OWN"
note "the remapped keys played a match (intro at $INTRO s, match music at $MUSIC s, game over at $OVER s)"

# Two actions of the menu on one key: refused in one line, the defaults kept.
printf 'key.menu.next = J\nkey.menu.choose = J\n' > "$GAME/settings.txt"
start_game "$GAME" "$CAP"
wait_window > /dev/null
heard game/game_intro 0 10 0.6 1.5 > /dev/null
sleep 1
T=$(key_at "$CAP" ctrl)
heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
T=$(key_at "$CAP" Escape)
wait_exit 15
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
OWN=$(grep -v "disk i/o audio driver\|Writing to file" "$WORK/game.log" || true)
LINES=$(printf '%s\n' "$OWN" | grep -c . || true)
[ "$LINES" = 1 ] && printf '%s\n' "$OWN" | grep "menu.next and menu.choose would both be J" > /dev/null ||
    fail "the refused mapping gave $LINES lines, not the one line naming it"
note "passed: remapped keys heard doing their actions, given-away keys doing nothing, a clash refused: $OWN"
