#!/usr/bin/env bash
# The page's other output, the ScriptProcessor that plays where an
# AudioWorklet cannot run (a page that is not a secure context), forced with
# ?scriptprocessor: the intro is heard, Ctrl skips it and the menu's prompt
# is heard, as through the worklet.
#
#   fallback.sh SITE SCORE_SERVER BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
. "$(dirname "$0")/../e2e/servers.sh"
. "$(dirname "$0")/common.sh"
web_init web.fallback "$@"
web_start --autoplay-policy=no-user-gesture-required

page open "$ORIGIN/play/?scriptprocessor" > /dev/null
INTRO=$(heard game/game_intro 0 15 0.6 1.5)
[ "$(page_text "brimble.audio.kind")" = scriptprocessor ] || fail "the page did not play through the ScriptProcessor"
sleep 1
T=$(web_key Control)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
note "passed: the intro at $INTRO s and the prompt $(calc "$PROMPT - $T") s after Ctrl, through the ScriptProcessor"
