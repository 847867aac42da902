#!/usr/bin/env bash
# No display to show the window on: the program says so on standard error
# and ends with status 1 before any sound is made, whichever way the display
# is missing. Each case runs with SDL's disk audio driver, whose output file
# would hold any sound the program made.
#
#   nodisplay.sh BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/harness.sh"
e2e_init nodisplay "$@"

# name | environment for the game
CASES=(
    "no display at all|-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"
    "SDL's offscreen driver|-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen"
    "SDL's dummy driver|-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy"
    "an X display nobody serves|-u WAYLAND_DISPLAY DISPLAY=:99999 SDL_VIDEODRIVER=x11"
)
for c in "${CASES[@]}"; do
    name=${c%%|*}
    read -ra vars <<< "${c#*|}"
    rm -f "$WORK/out.raw"
    STATUS=0
    (cd "$WORK/elsewhere" && timeout 10 env "${vars[@]}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/out.raw" \
        "$BRIMBLE" > "$WORK/game.log" 2>&1) || STATUS=$?
    [ "$STATUS" = 1 ] || fail "$name: exit status $STATUS, not 1"
    grep -q "^brimble: the game's window cannot be shown: there is no X or Wayland display" "$WORK/game.log" ||
        fail "$name: no message on standard error"
    [ ! -s "$WORK/out.raw" ] || fail "$name: the program made sound ($(stat -c %s "$WORK/out.raw") bytes)"
    note "$name: status 1, \"$(grep '^brimble:' "$WORK/game.log" | cut -c1-60)...\", no sound"
done
note "passed: ${#CASES[@]} cases"
