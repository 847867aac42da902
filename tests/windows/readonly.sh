#!/usr/bin/env bash
# The Windows game in a folder the player may not write (as under Program
# Files): it plays all the same, its player's files go to
# %APPDATA%\Brimble\ (made, with an empty best.dat, on the first run), a
# match's score is recorded there, and nothing in the game's folder changes.
# The folder is made read-only by a read-only bind mount in a mount
# namespace of the test's own (root ignores file modes), with a copy of the
# Wine prefix.
#
#   readonly.sh BRIMBLE.exe BRIMBLE_CLIP BRIMBLE_EAR   (BRIMBLE_WINE_RUN, WINEPREFIX set)
set -euo pipefail
if [ -z "${BRIMBLE_IN_NAMESPACE:-}" ]; then
    exec env BRIMBLE_IN_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/../e2e/harness.sh"
e2e_init readonly "$@"

GAME="$WORK/game"
CAP="$WORK/out.raw"
copy_game "$GAME"
rm -f "$GAME/brimble.log"
# Wine's server opens the files for its programs: this test's own copy of
# the prefix, so that its server starts here, inside the namespace, and
# sees the read-only mount.
cp -a "$WINEPREFIX" "$WORK/prefix"
export WINEPREFIX="$WORK/prefix"
PLAYER="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Brimble"
rm -rf "$PLAYER"
mount --bind "$GAME" "$GAME"
trap 'umount "$GAME" 2> /dev/null; e2e_cleanup' EXIT
mount -o remount,bind,ro "$GAME" "$GAME"
touch "$GAME/probe" 2> /dev/null && fail "the game folder is still writable"
SUMS=$(cd "$GAME" && find . -type f | sort | xargs md5sum)

start_xvfb
start_game "$GAME" "$CAP"
wait_window > /dev/null
heard game/game_intro 0 10 0.6 1.5 > /dev/null
sleep 1
T=$(key_at "$CAP" ctrl)
heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
sleep 1.2
T=$(key_at "$CAP" Down)
heard menu/start_game "$T" 5 > /dev/null
sleep 0.5
T=$(key_at "$CAP" Return)
heard level1/bgrn "$T" 5 0.6 2 > /dev/null
sleep 1
T=$(key_at "$CAP" Escape)
OVER=$(heard game/say_game_over "$T" 5)
heard score/say_final_score "$OVER" 8 > /dev/null
xdotool key alt+F4
wait_exit 10
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
WINEPREFIX="$WORK/prefix" wineserver -k 2> /dev/null || true

[ -f "$PLAYER/best.dat" ] || fail "no best.dat in %APPDATA%\\Brimble ($PLAYER)"
AFTER=$(read_best "$PLAYER/best.dat")
WANT=$(next_list 0 0)
[ "$AFTER" = "$WANT" ] || fail "%APPDATA%\\Brimble\\best.dat holds \"$AFTER\", not \"$WANT\""
[ "$SUMS" = "$(cd "$GAME" && find . -type f | sort | xargs md5sum)" ] || fail "the game folder changed"
grep -q "cannot be kept\|not recorded" "$WORK/game.log" && fail "the game said: $(grep -m1 "cannot be kept\|not recorded" "$WORK/game.log")"
note "passed: a read-only game folder left as it was, the score in %APPDATA%\\Brimble\\best.dat (\"$AFTER\")"
