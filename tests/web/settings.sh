#!/usr/bin/env bash
# The player's own settings in the browser. With no settings.txt, Alt+3 and
# Alt+Down twice turn the music down: heard in the page's capture 6 dB down
# against its level before, the speech as before; the keys' browser action
# is prevented (Chromium on Linux switches tabs with Alt and a digit), and
# a first settings.txt is in the browser's storage moments later. The page's
# settings form shows it; the player adds "speech = screen-reader", Space
# for the menu's next item (kept from the browser, which would scroll) and a
# bad line and saves, and the game starts again with them: the music still 6 dB
# down, the bad line reported on the page and skipped, the recorded speech
# silent in the capture while the music plays, and the page's live regions
# given, in order, the texts of the phrases the recordings would have said
# and the volume keys' answers, each a fresh element (the same answer twice
# announced twice), the intro's cut by Ctrl as the regions emptied and the
# prompt after it assertive; the browser's accessibility tree shows the
# regions live; axe-core finds no violation with the form open. About 37 s.
#
#   settings.sh SITE SCORE_SERVER BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR AXE_JS
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
. "$(dirname "$0")/../e2e/servers.sh"
. "$(dirname "$0")/common.sh"
AXE=$(readlink -f "$6")
web_init web.settings "${@:1:5}"
web_start --autoplay-policy=no-user-gesture-required
page preload "$WEB_DIR/speech-log.js" > /dev/null

# The level of the capture against a clip, in dB: music_level FROM is 1.5 s
# of the capture from FROM against the menu's music (looped, wherever in it
# that stretch lies); speech_level NAME AT is the clip NAME heard at AT.
# What is compared is always one level against another of the same clip in
# the same run, so what the browser's path does to a clip cancels out.
sox "$(clip_wave menu/bgrn)" "$(clip_wave menu/bgrn)" $(f32) -r "$EAR_RATE" -c 1 "$WORK/music.f32"
level_of() {
    local got
    got=$("$EAR" gain "$1" "$WORK/piece.f32") || fail "no level of $1 found"
    awk -v g="$got" -v what="$2" 'BEGIN { split(g, f, " "); if (f[2] < 0.8) { print "far from " what " (correlation " f[2] ")" > "/dev/stderr"; exit 1 } print f[3] }' ||
        fail "the capture does not hold $2 there"
}
music_level() {
    capture_8k "$CAP" "$WORK/piece.f32" "$1" 1.5
    level_of "$WORK/music.f32" "the menu's music at $1 s"
}
speech_level() {
    capture_8k "$CAP" "$WORK/piece.f32" "$(calc "$2 + 0.01")" "$(calc "$(clip_seconds "$1") - 0.05")"
    level_of "$(clip_8k "$1")" "$1 at $2 s"
}
# within DB WANT GOT: |GOT - WANT| <= DB
within() { awk -v d="$1" -v w="$2" -v g="$3" 'BEGIN { exit !((g - w) <= d && (w - g) <= d) }'; }

# The phrase of a clip as the recordings were made from it.
PHRASES="$(dirname "$0")/../../tools/speech/phrases.tsv"
phrase() {
    local text
    text=$(CLIP=$1 awk -F'\t' '$1 == ENVIRON["CLIP"] { print $2 }' "$PHRASES")
    [ -n "$text" ] || fail "no phrase for $1 in $PHRASES"
    echo "$text"
}

page open "$ORIGIN/play/" > /dev/null
# The intro is only the way in: the game runs once its output has taken a
# second of sound. Twice in about twenty loaded runs the intro was not
# found within 15 s; what the page had played is then said, and Ctrl still
# leads to the menu, which is heard below.
page wait "!!window.brimble && brimble.audio.taken > 48000" 20 > /dev/null
if ! await_clip "$CAP" game/game_intro 0 10 0.6 1.5 > /dev/null; then
    note "the intro was not heard: $(capture_seconds "$CAP") s captured, the page's output $(page_text "JSON.stringify({taken: brimble.audio.taken, underruns: brimble.audio.underruns, kind: brimble.audio.kind})")"
fi
sleep 1
T=$(web_key Control)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
ITEM=$(heard menu/start_game "$PROMPT" 12)
# The music alone, after the item.
sleep 2.5
M0=$(music_level "$(calc "$(capture_seconds "$CAP") - 2")")
S0=$(speech_level menu/start_game "$ITEM")
note "the game's own volumes: music $M0 dB, speech $S0 dB against the clips"
[ "$(page_text "localStorage.getItem('brimble:settings.txt')")" = null ] || fail "a settings.txt before any key"
REPORT=$(page_text "document.getElementById('settings-report').textContent")
[ -z "$REPORT" ] || fail "with no settings.txt the page reported: $REPORT"

# Alt+3 (music) and Alt+Down twice: 6 dB down, heard at once; none of the
# keys left to the browser.
page eval "window.seen = []; document.addEventListener('keydown', e => seen.push(e.key + (e.altKey ? '+alt' : '') + ':' + e.defaultPrevented))" > /dev/null
page key 3 alt > /dev/null
page key ArrowDown alt > /dev/null
page key ArrowDown alt > /dev/null
SEEN=$(page_text "seen.join(' ')")
[ "$SEEN" = "3+alt:true ArrowDown+alt:true ArrowDown+alt:true" ] || fail "the volume keys reached the page as: $SEEN"
# The ticks that answer the keys stand far above the quiet music: the
# stretch measured begins a second after them, for the browser's delay.
sleep 2.6
M1=$(music_level "$(calc "$(capture_seconds "$CAP") - 1.6")")
within 0.2 "$(calc "$M0 - 6")" "$M1" || fail "the music at $M1 dB after two steps down from $M0 dB"
T=$(web_key ArrowDown)
heard menu/test_speakers "$T" 5 > /dev/null
sleep 0.5
T=$(web_key ArrowUp)
ITEM=$(heard menu/start_game "$T" 5)
S1=$(speech_level menu/start_game "$ITEM")
# The word is 0.6 s long with the music under it, which leaks into its level
# by up to about 0.12 dB (seen: 0.01-0.12 dB between the two); a step is 3.
within 0.3 "$S0" "$S1" || fail "the speech at $S1 dB after the music's keys, $S0 dB before"
note "after Alt+3, Alt+Down, Alt+Down: music $M1 dB, speech $S1 dB"

# The first settings.txt, in the browser's storage.
page wait "/volume\\.music = -6\\n/.test(atob(localStorage.getItem('brimble:settings.txt') || ''))" 6 > /dev/null ||
    fail "no settings.txt with the music's volume in the browser's storage"
stored_file settings.txt "$WORK/settings.txt"
grep -qx "volume.music = -6" "$WORK/settings.txt" || fail "settings.txt holds: $(cat "$WORK/settings.txt")"

# The settings form shows it; the player adds three lines and saves; the page
# loads again and the game starts with the file.
page eval "document.getElementById('settings').open = true" > /dev/null
page wait "document.getElementById('settings-text').value.includes('volume.music = -6')" 5 > /dev/null
page script "$AXE" > /dev/null
FOUND=$(page_text "axe.run(document).then(r => r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target.join(' ')).join(', ')).join('; '))")
[ -z "$FOUND" ] || fail "axe-core found violations with the settings form open: $FOUND"
page eval "window.beforeSaving = true; const t = document.getElementById('settings-text'); t.value += 'speech = screen-reader\\nkey.menu.next = Space\\nvolume.effect = -3\\n'; document.querySelector('#settings-form button').click()" > /dev/null
page wait "!window.beforeSaving && !!window.brimble" 20 > /dev/null
RELOADED=$(capture_seconds "$CAP")
stored_file settings.txt "$WORK/settings.txt"
printf 'speech = screen-reader\nkey.menu.next = Space\nvolume.effect = -3\n' | cmp -s - <(tail -n 3 "$WORK/settings.txt") ||
    fail "the form saved: $(cat "$WORK/settings.txt")"

# The bad line: one line on the page, skipped; the good ones applied.
page wait "document.getElementById('settings-report').textContent !== ''" 10 > /dev/null
REPORT=$(page_text "document.getElementById('settings-report').textContent")
[[ "$REPORT" == "settings.txt line 5: volume.effect = -3: no setting of that name; skipped" ]] ||
    fail "the page reported: $REPORT"
note "reported on the page: $REPORT"

# The intro's text, then Ctrl: the prompt and the first item.
page wait "spoken.length >= 1" 15 > /dev/null
sleep 1
T=$(web_key Control)
page wait "spoken.some(s => s.text === '$(phrase 'menu\start_game.bmc')')" 15 > /dev/null
sleep 1.5
M2=$(music_level "$(calc "$(capture_seconds "$CAP") - 1.6")")
within 0.2 "$(calc "$M0 - 6")" "$M2" || fail "the music at $M2 dB after the reload, the game's own $M0 dB"
note "after the reload: music $M2 dB"
page key 1 alt > /dev/null
page key 1 alt > /dev/null
# Space, the player's key for the menu's next item, kept from the browser.
page eval "window.seen = []; document.addEventListener('keydown', e => seen.push(e.code + ':' + e.defaultPrevented))" > /dev/null
T=$(web_key Space)
page wait "spoken.some(s => s.text === '$(phrase 'menu\test_speakers.bmc')')" 5 > /dev/null
[ "$(page_text "seen.join(' ')")" = "Space:true" ] || fail "Space, the player's key, reached the page as: $(page_text "seen.join(' ')")"
sleep 1.5
for clip in game/game_intro menu/arrows menu/start_game menu/test_speakers; do
    if await_clip "$CAP" "$clip" "$RELOADED" 0.5 > /dev/null; then fail "$clip was heard with the speech going to the screen reader"; fi
done

SPOKEN=$(page_text "spoken.map(s => s.region + ': ' + s.text + (s.fresh || s.text === '<cancel>' ? '' : ' (not fresh)')).join('\n')")
WANT=$(printf '%s\n' "polite: $(phrase 'game\game_intro.bmc')" "polite: <cancel>" \
    "assertive: $(phrase 'menu\arrows.bmc')" "polite: $(phrase 'menu\start_game.bmc')" \
    "polite: master volume, 0 dB" "polite: master volume, 0 dB" "polite: $(phrase 'menu\test_speakers.bmc')")
[ "$SPOKEN" = "$WANT" ] || fail "the live regions were given:
$SPOKEN
and not:
$WANT"
# As the browser hands the regions to a screen reader: live, each addition
# on its own, not hidden from the accessibility tree though unseen.
for region in polite assertive; do
    AX=$(page ax "#speech-$region" | node -e 'let s = ""; process.stdin.on("data", d => s += d).on("end", () => {
        const n = JSON.parse(s), p = {};
        for (const q of n.properties || []) p[q.name] = q.value.value;
        console.log([n.ignored, p.live, p.atomic, p.relevant, (n.childIds || []).length > 0].join(" "));
    })')
    [ "$AX" = "false $region false additions true" ] ||
        fail "the $region region in the accessibility tree: ignored, live, atomic, relevant, has text = $AX"
done
note "passed: the music 6 dB down by the keys (${M0} -> ${M1} dB, after the reload ${M2} dB), the speech unchanged (${S0}, ${S1} dB), settings.txt stored, edited on the page and applied, its bad line reported, the recorded speech silent and its $(echo "$WANT" | wc -l) texts given to the live regions in order"
