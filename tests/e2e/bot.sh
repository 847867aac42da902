#!/usr/bin/env bash
# The game played by ear: brimble-ear hears only the captured sound output
# and presses only keys through the X server. Each match lasts at least
# SECONDS (60 unless given); then Esc, game over and the final score, which
# the recogniser hears from the capture. Each match must return at least
# one ball in three; the score the game itself recorded (the entry the
# match added to best.dat) must be above zero, and the spoken score the
# recogniser hears must be exactly that number.
#
#   bot.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR [MATCHES [SECONDS]]
#
# Balls returned and missed are counted from the capture: the starts of the
# hit clip (level1/blow) and of the miss clip (level1/miss), found by
# normalised cross-correlation with the clips themselves, over the match.
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init bot "$1" "$2" "$3"
MATCHES=${4:-1}
SECONDS_OF_PLAY=${5:-60}

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
start_xvfb

heard() {
    local t
    t=$(await_clip "$CAP" "$@") || fail "\"$1\" was not heard after ${2} s of sound"
    echo "$t"
}
count() { find_clip "$WORK/match.f32" "$1" "$2" | wc -l; }

SUMMARY=""
for match in $(seq "$MATCHES"); do
    BEFORE=$(read_best "$GAME/best.dat")
    start_game "$GAME" "$CAP"
    wait_window > /dev/null
    heard game/game_intro 0 10 0.6 1.5 > /dev/null
    T=$(key_at "$CAP" ctrl)
    heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
    T=$(key_at "$CAP" Return)
    START=$(heard level1/bgrn "$T" 5 0.6 2)

    PLAYED=$("$EAR" play "$CAP" "$(calc "$SECONDS_OF_PLAY + 1")")
    OVER=$(heard game/say_game_over "$START" 10)
    LEAD=$(heard score/say_final_score "$OVER" 8)
    MENU=$(heard menu/start_game "$LEAD" 15)
    SAID=$(recognise_score "$CAP" "$(calc "$LEAD + $(clip_seconds score/say_final_score) - 0.02")" \
        "$(calc "$MENU - 0.05")")
    SCORE=$(words_to_number "$SAID")

    capture_8k "$CAP" "$WORK/match.f32" "$START" "$(calc "$OVER - $START")"
    HITS=$(count level1/blow 0.4)
    MISSES=$(count level1/miss 0.4)
    WRONG=$(count level1/err 0.4)
    RATE=$(calc "$HITS / ($HITS + $MISSES + 0.000001)")

    T=$(key_at "$CAP" Escape)
    wait_exit 15
    [ "$STATUS" = 0 ] || fail "match $match: exit status $STATUS"
    AFTER=$(read_best "$GAME/best.dat")

    LINE="match $match: $(calc "$OVER - $START") s, $HITS returned, $MISSES missed, $WRONG wrong presses (hit rate $RATE), heard \"$SAID\" = $SCORE, best.dat \"$BEFORE\" -> \"$AFTER\" ($PLAYED)"
    note "$LINE"
    SUMMARY+="$LINE"$'\n'
    at_least "$(calc "$OVER - $START")" "$SECONDS_OF_PLAY" || fail "match $match ended before $SECONDS_OF_PLAY s"
    at_least "$RATE" 0.3333 || fail "match $match: fewer than one ball in three returned"
    RECORDED=$(new_entry "$BEFORE" "$AFTER")
    [ -n "$RECORDED" ] || fail "match $match: best.dat gained no entry (\"$BEFORE\" -> \"$AFTER\")"
    [ "$AFTER" = "$(next_list "$BEFORE" "$RECORDED")" ] ||
        fail "match $match: best.dat holds \"$AFTER\" after \"$BEFORE\""
    at_least "$RECORDED" 1 || fail "match $match: the final score is zero"
    [ "$SCORE" = "$RECORDED" ] || fail "match $match: the game recorded $RECORDED, the final score was heard as \"$SAID\" ($SCORE); the pieces heard: $(paste -sd';' "$WORK/sphinx/pieces.txt")"
    best_is_scrambled "$GAME/best.dat" || fail "best.dat is not scrambled"
done
printf '%s' "$SUMMARY"
note "passed: $MATCHES match(es) played by ear"
