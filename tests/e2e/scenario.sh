#!/usr/bin/env bash
# One whole run of the real program, heard as a player hears it: the intro,
# Ctrl to skip it, the menu prompt, Down and Up through the ring, Enter on
# start game, the match music and the first ball, Esc, game over, the final
# score spoken ("zero points", as the recogniser hears it), the menu again,
# Esc and the goodbye to its end; exit status 0; best.dat holds the new entry.
#
#   scenario.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init scenario "$@"

# E2E_GAME_FOLDER names the game's folder (a name in any language).
GAME="$WORK/${E2E_GAME_FOLDER:-game}"
CAP="$WORK/out.raw"
copy_game "$GAME"
BEFORE=$(read_best "$GAME/best.dat")
start_xvfb
start_game "$GAME" "$CAP"
wait_window > /dev/null
window_tree | grep '"Error!"' > /dev/null && fail "start-up showed an error message"


INTRO=$(heard game/game_intro 0 10 0.6 1.5)
at_least 0.5 "$INTRO" || fail "the intro began ${INTRO} s into the sound, not at once"

sleep 1
T=$(key_at "$CAP" ctrl)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
at_least "$(calc "$T + 0.4")" "$PROMPT" || fail "the prompt came $(calc "$PROMPT - $T") s after Ctrl"
# The intro is cut off: its later part is not heard after the prompt began.
capture_8k "$CAP" "$WORK/after_ctrl.f32" "$PROMPT"
INTRO_LATE=$(sox "$(clip_wave game/game_intro)" $(f32) -r "$EAR_RATE" -c 1 "$WORK/intro_late.f32" trim 3 1.5 &&
    "$EAR" find "$WORK/after_ctrl.f32" "$WORK/intro_late.f32" 0.6 "$EAR_RATE")
[ -z "$INTRO_LATE" ] || fail "the intro went on after Ctrl"

# The ring: from the prompt Down says start game, Down test speakers, Up
# start game again.
sleep 1.2
T=$(key_at "$CAP" Down)
heard menu/start_game "$T" 5 > /dev/null
sleep 0.5
T=$(key_at "$CAP" Down)
heard menu/test_speakers "$T" 5 > /dev/null
sleep 0.5
T=$(key_at "$CAP" Up)
heard menu/start_game "$T" 5 > /dev/null
sleep 0.3

# Enter on start game: the match music, then the first ball, faint at first.
T=$(key_at "$CAP" Return)
MUSIC=$(heard level1/bgrn "$T" 5 0.6 2)
BALL=$(ball_heard "$CAP" "$MUSIC" 8) || fail "no ball was heard in the match"
note "heard the first ball at $BALL s"
at_least "$(calc "$MUSIC + 3")" "$BALL" || fail "the first ball came $(calc "$BALL - $MUSIC") s into the match"

# Esc ends the match: game over, the final score, the menu again.
T=$(key_at "$CAP" Escape)
OVER=$(heard game/say_game_over "$T" 5)
LEAD=$(heard score/say_final_score "$OVER" 8)
MENU=$(heard menu/start_game "$LEAD" 12)
WORDS_FROM=$(calc "$LEAD + $(clip_seconds score/say_final_score) - 0.02")
SAID=$(recognise_score "$CAP" "$WORDS_FROM" "$(calc "$MENU - 0.05")")
note "the final score was heard as \"$SAID\""
[ "$SAID" = "zero points" ] || fail "the final score was heard as \"$SAID\", not \"zero points\""
# The menu music is back under the item, and goes on after it.
sox "$(clip_wave menu/bgrn)" $(f32) -r "$EAR_RATE" -c 1 "$WORK/menu_music.f32" trim 1 1.5
sleep 2.6
capture_8k "$CAP" "$WORK/menu_again.f32" "$MENU"
[ -n "$("$EAR" find "$WORK/menu_again.f32" "$WORK/menu_music.f32" 0.6 "$EAR_RATE")" ] || fail "the menu music did not come back"

AFTER=$(read_best "$GAME/best.dat")
WANT=$(next_list "$BEFORE" 0)
best_is_scrambled "$GAME/best.dat" || fail "best.dat is not scrambled"
[ "$AFTER" = "$WANT" ] || fail "best.dat holds \"$AFTER\", not \"$WANT\" (it held \"$BEFORE\")"

# Esc in the menu: the goodbye, to its very end, then the program ends.
T=$(key_at "$CAP" Escape)
wait_exit 15
[ "$STATUS" != running ] || fail "the program did not end after Esc in the menu"
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
BYE=$(heard game/exit_game "$T" 1)
BYE_END=$(calc "$BYE + $(clip_seconds game/exit_game)")
TOTAL=$(capture_seconds "$CAP")
at_least "$TOTAL" "$(calc "$BYE_END - 0.05")" ||
    fail "the sound ended at $TOTAL s, before the goodbye's end at $BYE_END s"
# Its last second is heard too, not just its start.
sox "$(clip_wave game/exit_game)" $(f32) -r "$EAR_RATE" -c 1 "$WORK/bye_end.f32" trim "$(calc "$(clip_seconds game/exit_game) - 1.2")" 1
capture_8k "$CAP" "$WORK/tail.f32" "$BYE"
[ -n "$("$EAR" find "$WORK/tail.f32" "$WORK/bye_end.f32" 0.6 "$EAR_RATE")" ] || fail "the goodbye's end was not heard"

note "passed: intro, prompt, ring, match music at $MUSIC s, ball at $BALL s, \"$SAID\", best.dat \"$BEFORE\" -> \"$AFTER\", goodbye to its end, status 0"
