#!/usr/bin/env bash
# The game's error box in the page: a site whose file list lacks a clip the
# start-up loads (menu/arrows.bmc) makes the game say "Error in second
# initialisation", caption "Error!", as on the desktop: an alertdialog named
# by its caption and described by its text, with the focus moved to its OK;
# axe-core finds no violation with it open; Enter dismisses it and the
# focus comes back to the game. The same line goes to the console.
#
#   error.sh SITE SCORE_SERVER BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR AXE_JS
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
. "$(dirname "$0")/../e2e/servers.sh"
. "$(dirname "$0")/common.sh"
AXE=$(readlink -f "$6")
web_init web.error "${@:1:5}"
cp -r "$SITE" "$WORK/site"
list=$(ls "$WORK/site"/files.*.json)
sed -i "s|\"menu/arrows.bmc\":|\"menu/arrows-gone.bmc\":|" "$list"
rm -f "$list.gz" "$list.br"
grep -q arrows-gone "$list" || fail "could not take menu/arrows.bmc out of the file list"
SITE="$WORK/site"
web_start --autoplay-policy=no-user-gesture-required

page open "$ORIGIN/play/" > /dev/null
page wait "!document.getElementById('message').hidden" 20 > /dev/null
BOX=$(page_text "(() => { const m = document.getElementById('message'); const by = (a) => document.getElementById(m.getAttribute(a)).textContent; return [m.getAttribute('role'), by('aria-labelledby'), by('aria-describedby'), document.activeElement.id].join('|'); })()")
[ "$BOX" = "alertdialog|Error!|Error in second initialisation|message-ok" ] || fail "the error box reads \"$BOX\""
page script "$AXE" > /dev/null
FOUND=$(page_text "axe.run(document).then(r => r.violations.map(v => v.id).join(' '))")
[ -z "$FOUND" ] || fail "axe-core found violations with the error box open: $FOUND"
page key Enter > /dev/null
page wait "document.getElementById('message').hidden && document.activeElement.id === 'game'" 5 > /dev/null
note "passed: \"$BOX\", axe-core clean, Enter dismissed it and the focus came back"
