#!/usr/bin/env bash
# The installer, as a player without administrator rights runs it: /S
# installs into %LOCALAPPDATA%\Programs\Brimble with a Start-menu entry and
# an uninstaller in HKCU's Add/Remove Programs; the game started from there
# plays a match and keeps its score in best.dat beside itself; the silent
# uninstall takes the game, the entry and the key away and leaves best.dat.
#
#   installer.sh BRIMBLE.exe BRIMBLE_CLIP BRIMBLE_EAR SETUP.exe   (BRIMBLE_WINE_RUN, WINEPREFIX set)
set -euo pipefail
. "$(dirname "$0")/../e2e/harness.sh"
e2e_init installer "$1" "$2" "$3"
SETUP=$(readlink -f "$4")
[ -f "$SETUP" ] || fail "no installer at $4 (scripts/build-windows.sh makes it)"
# The test's own prefix, so that what it installs leaves with it.
cp -a "$WINEPREFIX" "$WORK/prefix"
export WINEPREFIX="$WORK/prefix"
trap 'WINEPREFIX="$WORK/prefix" wineserver -k 2> /dev/null; e2e_cleanup' EXIT
USERDIR="$WINEPREFIX/drive_c/users/$(id -un)"
INST="$USERDIR/AppData/Local/Programs/Brimble"
LINK="$USERDIR/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Brimble.lnk"
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimble'
wine() { "$BRIMBLE_WINE_RUN" "$WINEPREFIX" "$@"; }

# The display first: the prefix's desktop starts with its first program.
start_xvfb
wine "$SETUP" /S
[ -f "$INST/brimble.exe" ] || fail "nothing installed in $INST"
[ -f "$INST/resources/splash.bmp" ] && [ -f "$INST/menu/start_game.bmc" ] || fail "the data are not installed"
[ -f "$LINK" ] || fail "no Start-menu entry"
wine reg query "$KEY" /v UninstallString 2>&1 | grep 'uninstall.exe' > /dev/null || fail "no uninstaller in Add/Remove Programs"

CAP="$WORK/out.raw"
start_game "$INST" "$CAP"
wait_window > /dev/null
heard game/game_intro 0 10 0.6 1.5 > /dev/null
T=$(key_at "$CAP" ctrl)
heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
T=$(key_at "$CAP" Return)
heard level1/bgrn "$T" 5 0.6 2 > /dev/null
sleep 1
T=$(key_at "$CAP" Escape)
OVER=$(heard game/say_game_over "$T" 5)
heard score/say_final_score "$OVER" 8 > /dev/null
xdotool key alt+F4
wait_exit 10
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
KEPT=$(read_best "$INST/best.dat")
[ "$KEPT" = "$(next_list 0 0)" ] || fail "the installed game's best.dat holds \"$KEPT\""
SUM=$(md5sum < "$INST/best.dat")

# NSIS's uninstaller runs from a copy of itself and returns at once.
wine "$INST/uninstall.exe" /S
for _ in $(seq 200); do [ -f "$INST/brimble.exe" ] || break; sleep 0.1; done
[ ! -f "$INST/brimble.exe" ] || fail "the game is still there after the uninstall"
sleep 0.5
[ ! -d "$INST/menu" ] && [ ! -f "$LINK" ] || fail "the uninstall left the data or the Start-menu entry"
wine reg query "$KEY" > /dev/null 2>&1 && fail "the Add/Remove Programs entry is still there"
[ -f "$INST/best.dat" ] && [ "$SUM" = "$(md5sum < "$INST/best.dat")" ] || fail "best.dat did not survive the uninstall"
note "passed: installed silently into $INST, played (best.dat \"$KEPT\"), uninstalled with best.dat kept: $(ls "$INST" | tr '\n' ' ')"
