#!/usr/bin/env bash
# The Debian package as a player gets it: built with cpack from the build
# tree, checked with lintian (no error), desktop-file-validate and
# appstreamcli, unpacked with dpkg-deb -x into a temporary root, and the
# unpacked game run as an ordinary user through a symbolic link, under a
# virtual X server with SDL's disk audio driver and a fresh HOME. The
# command line answers without a window; the intro is heard from the
# installed recordings; the per-user best.dat is laid out empty; a match
# ended with Esc records its score there, scrambled; nothing in the
# unpacked tree changes.
#
#   package.sh BUILD_DIR BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
. "$(dirname "$0")/harness.sh"
BUILD_DIR=$(readlink -f "$1")
shift
e2e_init package "$@"
chmod 755 "$WORK"

PLAYER=65534

# --- the package and its checks ----------------------------------------------
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/pkg" > "$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
DEB=$(ls "$WORK"/pkg/*.deb)
note "built $(basename "$DEB"): $(($(stat -c %s "$DEB") / 1024)) KiB, installed $(dpkg-deb -f "$DEB" Installed-Size) KiB"
note "depends: $(dpkg-deb -f "$DEB" Depends)"
# The game opens libcurl itself at its first request: no executable names it,
# so the package must.
dpkg-deb -f "$DEB" Depends | grep -q 'libcurl4' || fail "the package does not depend on libcurl4"
lintian --fail-on error "$DEB" > "$WORK/lintian.log" 2>&1 || { cat "$WORK/lintian.log" >&2; fail "lintian reports errors"; }
grep -v 'running with root privileges' "$WORK/lintian.log" | sed 's/^/package: lintian: /' || true

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
GAME_SRC="$ROOT/usr/share/games/brimble"   # the clips the player hears are the installed ones
[ -x "$ROOT/usr/games/brimble" ] || fail "no usr/games/brimble in the package"
[ -f "$GAME_SRC/menu/arrows.bmc" ] || fail "no recordings in usr/share/games/brimble"
[ ! -e "$GAME_SRC/best.dat" ] || fail "the package ships a player's best.dat"
for f in "$ROOT"/usr/share/applications/*.desktop; do
    desktop-file-validate "$f" || fail "desktop-file-validate: $f"
    icon=$(sed -n 's/^Icon=//p' "$f")
    [ -f "$ROOT/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no 48x48 icon named $icon"
done
appstreamcli validate --no-net "$ROOT"/usr/share/metainfo/*.metainfo.xml > "$WORK/appstream.log" 2>&1 ||
    { cat "$WORK/appstream.log" >&2; fail "appstreamcli validate"; }
for size in 16 32 48 64 128 256; do
    file "$ROOT/usr/share/icons/hicolor/${size}x$size/apps/brimble.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size}x$size icon is not a PNG of that size"
done
for page in man6/brimble.6.gz man8/brimble-score-server.8.gz; do
    [ -f "$ROOT/usr/share/man/$page" ] || fail "no manual page $page"
    zcat "$ROOT/usr/share/man/$page" | man -l -Tutf8 - > /dev/null 2>&1 || fail "$page does not format"
done

snapshot() { (cd "$ROOT" && find . -printf '%p %y %m %s %T@ %l\n' | sort && find . -type f -exec md5sum {} + | sort); }
snapshot > "$WORK/tree.before"

# The player reaches the game through a link in a folder of their own.
mkdir -p "$WORK/home/bin" "$WORK/capture"
ln -s "$ROOT/usr/games/brimble" "$WORK/home/bin/brimble"
chown -R $PLAYER:$PLAYER "$WORK/home" "$WORK/capture" "$WORK/elsewhere"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
BEST="$XDG_DATA_HOME/brimble/best.dat"

# --- the command line, with no display to open a window on -------------------
out=$(env -u DISPLAY setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" --help) || fail "--help exited $?"
[[ "$out" == *"usage: brimble"* ]] || fail "--help printed \"$out\""
out=$(env -u DISPLAY setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" --version) || fail "--version exited $?"
[ "$out" = "brimble $(dpkg-deb -f "$DEB" Version)" ] || fail "--version printed \"$out\""
STATUS=0
env -u DISPLAY setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" --fullscreen > "$WORK/out.txt" 2> "$WORK/err.txt" || STATUS=$?
[ "$STATUS" = 2 ] && [ ! -s "$WORK/out.txt" ] && grep -q "usage: brimble" "$WORK/err.txt" ||
    fail "an unknown option gave status $STATUS and \"$(cat "$WORK/out.txt" "$WORK/err.txt")\""
[ ! -e "$XDG_DATA_HOME" ] || fail "the command line alone made the per-user folder"

# --- a match, heard ------------------------------------------------------------
# Xvfb taking clients of another user.
Xvfb -displayfd 3 -ac -screen 0 640x480x24 -nolisten tcp 3> "$WORK/display" > /dev/null 2> "$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' < "$WORK/display")"

CAP="$WORK/capture/out.raw"
(cd "$WORK/elsewhere" && exec env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$CAP" \
    setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" > "$WORK/game.log" 2>&1) &
GAME_PID=$!
wait_window > /dev/null

INTRO=$(heard game/game_intro 0 10 0.6 1.5)
[ -f "$BEST" ] && [ ! -s "$BEST" ] || fail "the per-user best.dat was not laid out empty"
[ "$(stat -c %U "$BEST")" = "$(id -nu $PLAYER)" ] || fail "the per-user best.dat is not the player's"
sleep 1
T=$(key_at "$CAP" ctrl)
PROMPT=$(heard menu/arrows "$T" 5 0.6 1.5)
sleep 1.2
T=$(key_at "$CAP" Down)
heard menu/start_game "$T" 5 > /dev/null
sleep 0.3
T=$(key_at "$CAP" Return)
MUSIC=$(heard level1/bgrn "$T" 5 0.6 2)
sleep 1
T=$(key_at "$CAP" Escape)
OVER=$(heard game/say_game_over "$T" 5)
MENU=$(heard menu/start_game "$OVER" 15)
AFTER=$(read_best "$BEST")
[ "$AFTER" = "0 0" ] || fail "the per-user best.dat holds \"$AFTER\", not \"0 0\""
best_is_scrambled "$BEST" || fail "the per-user best.dat is not scrambled"
T=$(key_at "$CAP" Escape)
wait_exit 15
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
! grep -q "not recorded" "$WORK/game.log" || fail "the game said: $(cat "$WORK/game.log")"

# --- the unpacked tree is as it was ------------------------------------------
snapshot > "$WORK/tree.after"
diff "$WORK/tree.before" "$WORK/tree.after" > "$WORK/tree.diff" || { cat "$WORK/tree.diff" >&2; fail "the unpacked tree changed"; }
[ "$(ls "$XDG_DATA_HOME/brimble")" = "best.dat" ] || fail "the per-user folder holds $(ls "$XDG_DATA_HOME/brimble")"

note "passed: lintian without errors, desktop entry, metainfo, icons, manual pages; --help, --version, status 2; intro at $INTRO s from the installed recordings through a link; match music at $MUSIC s; best.dat \"$AFTER\" per user; unpacked tree unchanged"
