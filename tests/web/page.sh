#!/usr/bin/env bash
# The page as a player with a keyboard and a screen reader meets it, with
# Chromium's own autoplay rule (no flag): "Press any key to start" on the
# page and in its status region, nothing heard until a key, the intro after
# it. axe-core finds no violation, on the gate and with the About dialog
# open. Tab and Ctrl+L stay the browser's (not prevented; Tab moves the
# focus on), the game's keys are prevented. Alt+A opens the About box as an
# alertdialog with the focus on OK; Esc closes it and the focus comes back.
# The details form keeps config.dat. A match is played by ear (the desktop
# tests' player, its keys sent to the page): the final score it hears is the
# one in the page's best.dat. The menu ring is heard in order to "send
# score"; Y sends those details: the submission is stored in the score
# server's database with the right fields and that score, and the place is
# heard.
#
#   page.sh SITE SCORE_SERVER BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR AXE_JS
set -euo pipefail
# The player by ear presses as soon as it hears: it needs the browser's own
# short output buffer (with 2048 frames it returned no ball in three
# matches running; with the browser's own, one in its first match in five
# runs of five).
BRIMBLE_WEB_BUFFER=${BRIMBLE_WEB_BUFFER:-0}
. "$(dirname "$0")/../e2e/harness.sh"
. "$(dirname "$0")/../e2e/servers.sh"
. "$(dirname "$0")/common.sh"
AXE=$(readlink -f "$6")
web_init web.page "${@:1:5}"
web_start

page open "$ORIGIN/play/" > /dev/null
page wait "document.getElementById('status').textContent === 'Press any key to start.'" 15 > /dev/null
[ "$(page_text "document.getElementById('status').getAttribute('role')")" = status ] ||
    fail "the gate's words are not in a status region"
OPENED=$(capture_seconds "$CAP")

# axe-core in the page itself: no violation of any rule it runs (the
# details form open).
page script "$AXE" > /dev/null
page eval "document.getElementById('details').open = true" > /dev/null
axe_check() {
    local found
    found=$(page_text "axe.run(document).then(r => r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target.join(' ')).join(', ')).join('; '))")
    [ -z "$found" ] || fail "axe-core found violations $1: $found"
    note "axe-core: no violations $1"
}
axe_check "on the gate"

# The player's details for the submission, through the page's form; kept
# as config.dat's four lines.
page eval "(() => { const v = {'first-name': 'Jane', 'last-name': 'Doe', address: '1 Main Street, Springfield', country: 'Ireland'}; for (const id in v) document.getElementById(id).value = v[id]; document.querySelector('#details-form button').click(); })()" > /dev/null
page wait "document.getElementById('notice').textContent === 'Your details are saved.'" 5 > /dev/null
stored_file config.dat "$WORK/config.dat"
printf 'Jane\nDoe\n1 Main Street, Springfield\nIreland\n' | cmp -s - "$WORK/config.dat" ||
    fail "the details form kept \"$(cat "$WORK/config.dat")\""
sleep 2
LEVEL=$(sox $(f32) -r 48000 -c 2 "$CAP" -n trim "$OPENED" stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
at_least 0.0001 "$LEVEL" || fail "sound before any key (peak $LEVEL)"

page eval "window.seen = []; document.addEventListener('keydown', e => seen.push(e.key + (e.ctrlKey ? '+ctrl' : '') + ':' + e.defaultPrevented))" > /dev/null
T=$(web_key Space)
INTRO=$(heard game/game_intro "$T" 15 0.6 1.5)
note "the intro began $(calc "$INTRO - $T") s after the first key"

sleep 1
page key Tab > /dev/null
[ "$(page_text "document.activeElement.id")" != game ] || fail "Tab did not move the focus on"
page key Tab shift > /dev/null
[ "$(page_text "document.activeElement.id")" = game ] || fail "Shift+Tab did not bring the focus back"
page key l ctrl > /dev/null
T=$(web_key Control)
heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
SEEN=$(page_text "seen.join(' ')")
note "key events: $SEEN"
for want in "Tab:false" "l+ctrl:false" "Control:true"; do
    [[ " $SEEN " == *" $want "* ]] || fail "no \"$want\" among the key events ($SEEN)"
done

# The About box.
page key a alt > /dev/null
page wait "!document.getElementById('about').hidden" 5 > /dev/null
[ "$(page_text "document.activeElement.id + ' ' + document.getElementById('about').getAttribute('role')")" = "about-ok alertdialog" ] ||
    fail "the About box is not an alertdialog with the focus on OK"
[ "$(page_text "document.getElementById('about-text').textContent")" = "BrimbleVersion 1.0Copyright (C) the Brimble developers" ] ||
    fail "the About box does not hold the game's lines"
axe_check "with the About box open"
page key Escape > /dev/null
page wait "document.getElementById('about').hidden && document.activeElement.id === 'game'" 5 > /dev/null

# A match played by ear: the desktop tests' player hears the page's sound
# and presses its keys in the page (through the xdotool of this folder).
# A match that scores nothing is a fair outcome of playing by ear (the
# page's sound comes later than the desktop's, so the player's presses lag
# more): up to three matches, until one scores.
SCORE=0
for attempt in 1 2 3; do
    sleep 0.5
    if [ "$attempt" = 1 ]; then
        T=$(web_key ArrowDown)
        heard menu/start_game "$T" 5 > /dev/null
    fi
    T=$(web_key Enter)
    START=$(heard level1/bgrn "$T" 10 0.6 2)
    PLAYED=$(WORK=$WORK PATH="$WEB_DIR:$PATH" "$EAR" play "$CAP" 30 1)
    OVER=$(heard game/say_game_over "$START" 10)
    LEAD=$(heard score/say_final_score "$OVER" 8)
    MENU=$(heard menu/start_game "$LEAD" 15)
    SAID=$(recognise_score "$CAP" "$(calc "$LEAD + $(clip_seconds score/say_final_score) + $AFTER_LEAD")" "$(calc "$MENU - 0.05")")
    SCORE=$(words_to_number "$SAID")
    note "the bot by ear, match $attempt: $PLAYED; its final score heard as \"$SAID\" = $SCORE"
    [ "$SCORE" != none ] || fail "the bot's match was heard to score \"$SAID\""
    stored_file best.dat "$WORK/best.dat"
    BEST=$(read_best "$WORK/best.dat")
    [[ " $BEST " == *" $SCORE "* ]] || fail "the page's best.dat holds \"$BEST\", without the spoken $SCORE"
    [ "$SCORE" -gt 0 ] && break
done
[ "$SCORE" -gt 0 ] || fail "three matches by ear scored nothing"

# The rest of the ring in order, down to "send score".
sleep 0.5
for item in test_speakers learn_game_sounds final_score view_top_10 send_score; do
    T=$(web_key ArrowDown)
    heard "menu/$item" "$T" 5 > /dev/null
    sleep 0.4
done
T=$(web_key Enter)
heard game/check_connected "$T" 5 0.6 1.5 > /dev/null
T=$(web_key y)
heard game/sending_score "$T" 5 0.6 1 > /dev/null
wait_for 10 sh -c "[ \"\$(sqlite3 '$WORK/scores.db' 'SELECT COUNT(*) FROM submissions')\" = 1 ]" ||
    fail "no submission was stored"
ROW=$(sqlite3 "$WORK/scores.db" "SELECT CAST(first_name AS TEXT), CAST(last_name AS TEXT), CAST(address AS TEXT), CAST(country AS TEXT), score FROM submissions")
[ "$ROW" = "Jane|Doe|1 Main Street, Springfield|Ireland|$SCORE" ] || fail "the stored submission is \"$ROW\""
note "stored: $ROW"
heard game/made_it "$T" 15 > /dev/null
note "passed: the gate, no sound before the first key, the intro after it, axe-core clean twice, Tab and Ctrl+L the browser's, the About box, the ring in order, the submission stored and its place heard"
