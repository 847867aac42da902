#!/usr/bin/env bash
# The player's own settings in the Windows game, started as Explorer starts
# it (no standard streams: what it says goes to brimble.log). settings.txt
# beside brimble.exe, made in Notepad (CR LF): Space skips the intro, J
# moves down the menu, the music 3 dB down, no HRTF, speech both as
# recordings and as text, and one bad line. SAPI's voice is a stand-in
# registered in the prefix (sapi_recorder.cpp; Wine's own cannot speak),
# which writes down every text it is given.
#
# The run: the intro, skipped with Space; the menu's prompt and first item;
# the music measured (-3 dB of its recording); Alt+3 Alt+Down Alt+Down
# (system keys: neither the window menu nor a beep takes them) and the
# music measured again, 6 dB lower; a lone Alt, and J still moves to test
# speakers; Enter, and the speaker test's words are panned (hrtf = none);
# settings.txt written back with the player's lines as they were and the
# music at -9; Esc quits with the goodbye. Then brimble.log holds the bad
# line, and the texts the voice was given are, in order, those of the
# recordings heard. Then with Wine's own voice, which cannot speak, the
# screen reader's setting gives its one line and the recordings. About 45 s.
#
#   settings.sh BRIMBLE.exe BRIMBLE_CLIP BRIMBLE_EAR SAPI_RECORDER.dll   (BRIMBLE_WINE_RUN, WINEPREFIX set)
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
e2e_init winsettings "$1" "$2" "$3"
RECORDER=$(readlink -f "$4")
PHRASES=$(dirname "$0")/../../tools/speech/phrases.tsv

# SpVoice's class in this prefix is the stand-in for the test's length.
VOICE_KEY='HKLM\Software\Classes\CLSID\{96749377-3391-11D2-9EE3-00C04F797396}\InprocServer32'
reg() { "$BRIMBLE_WINE_RUN" "$WINEPREFIX" reg "$@"; }
WINE_VOICE=$(reg query "$VOICE_KEY" /ve | tr -d '\r' | awk -F'REG_SZ' '/REG_SZ/ { sub(/^ +/, "", $2); print $2 }')
[ -n "$WINE_VOICE" ] || fail "the prefix has no SpVoice class"
restore() {
    [ -n "$GAME_PID" ] && WINEPREFIX="$WINEPREFIX" wineserver -k 2> /dev/null
    reg add "$VOICE_KEY" /ve /d "$WINE_VOICE" /f > /dev/null 2>&1 || true
    e2e_cleanup
}
trap restore EXIT
reg add "$VOICE_KEY" /ve /d "Z:$RECORDER" /f > /dev/null

GAME="$WORK/game"
CAP="$WORK/out.raw"
SAID="$WORK/voice.txt"
copy_game "$GAME"
rm -f "$GAME/brimble.log" "$GAME/settings.txt"
printf '%s\r\n' "# laptop keys, quieter music" "key.intro.skip = Space" "key.menu.next = J" "volume.music = -3" \
    "hrtf = none" "speech = both" "volume.effects = loud" > "$GAME/settings.txt"

# The game as Explorer starts it: start /unix gives it no standard input,
# output nor error.
start_unattached() {
    WINEPREFIX="$WINEPREFIX" wineserver -k 2> /dev/null || true
    WINEPREFIX="$WINEPREFIX" wineserver -w 2> /dev/null || true
    rm -f "$CAP"
    (cd "$WORK/elsewhere" && exec env BRIMBLE_OUTPUT_FILE="Z:$CAP" BRIMBLE_SAPI_RECORD="Z:$SAID" \
        "$BRIMBLE_WINE_RUN" "$WINEPREFIX" start /wait /unix "$GAME/brimble.exe" > "$WORK/game.log" 2>&1) &
    GAME_PID=$!
    wait_window > /dev/null
}

start_xvfb
start_unattached

INTRO=$(heard game/game_intro 0 10 0.6 1.5)
sleep 1
T=$(key_at "$CAP" space)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
ITEM=$(heard menu/start_game "$PROMPT" 12)

# The music's level: the capture's against the recording's at the same
# place, over a second where nothing else sounds.
# (The music starts with the prompt, in the same period: menus/main_menu.cpp.)
MUSIC_AT=$PROMPT
LOOP=$(clip_seconds menu/bgrn)
rms() { awk '/RMS lev dB/ { print $4 }'; }
music_db() {
    local at=$1 off
    while ! at_least "$(capture_seconds "$CAP")" "$(calc "$at + 1.05")"; do sleep 0.1; done
    off=$(calc "($at - $MUSIC_AT) - int(($at - $MUSIC_AT) / $LOOP) * $LOOP")
    at_least "$LOOP" "$(calc "$off + 1")" || off=$(calc "$off - 1")   # (the window inside the recording)
    calc "$(sox $(f32) -r 48000 -c 2 "$CAP" -n trim "$at" 1 stats 2>&1 | rms) - $(sox "$(clip_wave menu/bgrn)" -n trim "$off" 1 stats 2>&1 | rms)"
}
QUIET=$(calc "$ITEM + $(clip_seconds menu/start_game) + 0.2")
BEFORE=$(music_db "$QUIET")
T=$(key_at "$CAP" alt+3 alt+Down alt+Down)
xdotool key alt   # alone: the key that opens a window's menu
AFTER=$(music_db "$(calc "$T + 0.8")")
STEP=$(calc "$AFTER - $BEFORE")
# The menu's music plays at its recording's level: the file's -3 is heard.
awk -v b="$BEFORE" -v s="$STEP" 'BEGIN { exit !(b > -3.2 && b < -2.8 && s > -6.2 && s < -5.8) }' ||
    fail "the music stood at $BEFORE dB of its recording (the file says -3), and two steps down moved it by $STEP dB, not -6"
T=$(key_at "$CAP" j)
heard menu/test_speakers "$T" 5 > /dev/null

# The speaker test with no HRTF: each word panned, so that the left and the
# right channel are the same sound at two levels (a correlation of 1 in
# every 50 ms where a word sounds), where an HRTF's two ears differ.
T=$(key_at "$CAP" Return)
BACK=$(heard menu/test_speakers "$(calc "$T + 1")" 15)
SAME=$(sox $(f32) -r 48000 -c 2 "$CAP" -t dat -r 8000 - trim "$T" "$(calc "$BACK - $T")" | awk '
    NR > 2 { l += $2 * $2; r += $3 * $3; lr += $2 * $3
             if (++n == 400) { if ((l + r) / 800 > 1e-4) print lr / sqrt(l * r); n = l = r = lr = 0 } }' |
    sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "none" }')
[ "$SAME" != none ] && at_least "$SAME" 0.99 ||
    fail "the speaker test's words were not plainly panned (left-right correlation $SAME; hrtf = none)"

sleep 2.5
EXPECTED=$(printf '%s\r\n' "# laptop keys, quieter music" "key.intro.skip = Space" "key.menu.next = J" \
    "volume.music = -9" "hrtf = none" "speech = both" "volume.effects = loud")
[ "$(cat "$GAME/settings.txt")" = "$EXPECTED" ] ||
    fail "settings.txt was not written back as expected: $(od -c "$GAME/settings.txt" | head -20)"

T=$(key_at "$CAP" Escape)
BYE=$(heard game/exit_game "$T" 5)
wait_exit 15
[ "$STATUS" = 0 ] || fail "exit status $STATUS after Esc in the menu"

# What the game said, in brimble.log: the bad line, and nothing else.
LOG=$(tr -d '\r' < "$GAME/brimble.log" 2> /dev/null || true)
[ "$LOG" = "brimble: settings.txt line 7: volume.effects = loud: a volume is 0 (the recordings' level) down to -45 in steps of 3, or mute; skipped" ] ||
    fail "brimble.log does not hold the one bad line: $LOG"

# The texts the voice was given, against the recordings heard, in order:
# the intro cut short by the key (its text cancelled), the prompt, the
# first item, the volume keys' answers, the next item (again after the
# speaker test, whose placed words are effects, never text), the goodbye; the
# voice was purged when it was made, and let finish at the end.
text_of() { CLIP=$1 awk -F'\t' '$1 == ENVIRON["CLIP"] { print $2 }' "$PHRASES"; }
WANT=$(printf '%s\n' "made" "purge 2" "say 11 $(text_of 'game\game_intro.bmc')" "purge 2" \
    "say 11 $(text_of 'menu\arrows.bmc')" "say 11 $(text_of 'menu\start_game.bmc')" \
    "say 11 music volume, -3 dB" "say 11 music -6 dB" "say 11 music -9 dB" \
    "say 11 $(text_of 'menu\test_speakers.bmc')" "say 11 $(text_of 'menu\test_speakers.bmc')" \
    "say 11 $(text_of 'game\exit_game.bmc')" "wait 3000")
GOT=$(cat "$SAID" 2> /dev/null || true)
[ "$GOT" = "$WANT" ] || fail "the voice was given:
$GOT
and not, as the recordings heard (intro $INTRO s, prompt $PROMPT s, item $ITEM s, goodbye $BYE s):
$WANT"
SAYS=$(grep -c '^say' "$SAID")

# Wine's own SpVoice: made, but its Speak is a stub (E_NOTIMPL in Wine
# 8.0), so the screen reader's setting falls back to the recordings with
# its one line, and the intro is heard.
reg add "$VOICE_KEY" /ve /d "$WINE_VOICE" /f > /dev/null
printf 'speech = screen-reader\r\n' > "$GAME/settings.txt"
rm -f "$GAME/brimble.log" "$SAID"
start_unattached
heard game/game_intro 0 10 0.6 1.5 > /dev/null
WINEPREFIX="$WINEPREFIX" wineserver -k 2> /dev/null || true
wait_exit 10
FALLBACK=$(tr -d '\r' < "$GAME/brimble.log" 2> /dev/null || true)
[ "$FALLBACK" = "brimble: no speech through the screen reader (the system voice cannot speak: SAPI error 0x80004001); the recordings speak" ] ||
    fail "with Wine's own voice, brimble.log does not hold the one line of the fallback: $FALLBACK"
[ ! -e "$SAID" ] || fail "Wine's own voice was not the one made"

note "passed: the music $BEFORE then $AFTER dB of its recording (a step of $STEP dB for two of -3); the speaker test panned (left-right correlation $SAME); settings.txt written back; the bad line in brimble.log; $SAYS texts to SAPI's voice in the recordings' order; Wine's own voice refused with one line"
