#!/usr/bin/env bash
# The three Debian packages as a player and an operator get them. Built with
# cpack from the build tree (and refused without dpkg-shlibdeps), checked
# with lintian (no error, no warning), desktop-file-validate and
# appstreamcli, their dependencies and their one version read back; then
# installed for real with apt-get into a throw-away root: this script runs
# in a private mount and network namespace in which /usr, /etc, /var and
# /run are overlays whose changes land in the work folder, so dpkg, the
# maintainer scripts and the game see an ordinary system while the machine
# itself stays as it was. (An overlay over the machine rather than a
# debootstrap chroot: it costs seconds, not minutes and a mirror, and the
# libraries the packages need are already there; the dependencies
# themselves are checked on the packages' control fields.)
#
# In the root: the installed game is played as an ordinary user (the intro
# heard from the installed recordings, a match recorded in the per-user
# best.dat); the operator enables the score server, which takes scores;
# the packages are upgraded to a bumped version (the player's files byte
# for byte, the server stopped before and started after, its rows kept),
# removed (state and links kept), installed again (the server back with its
# rows) and purged (no file, link, state or record of them left).
#
# There is no systemd in the namespace: a small stand-in systemctl in
# /usr/sbin plays the service manager (it records every call, runs
# the unit's ExecStart as a dynamic user would, with STATE_DIRECTORY, and
# forwards unit-file verbs to the real systemctl working offline), and
# /run/systemd/system says systemd runs, so the real deb-systemd-helper and
# deb-systemd-invoke of init-system-helpers take their systemd paths.
#
#   package.sh BUILD_DIR BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
set -euo pipefail
if [ -z "${BRIMBLE_PACKAGE_NAMESPACE:-}" ]; then
    unshare --mount --net true || { echo "package: FAILED: no private mount and network namespace (unshare needs root)" >&2; exit 1; }
    exec unshare --mount --net --propagation private env BRIMBLE_PACKAGE_NAMESPACE=1 bash "$0" "$@"
fi
. "$(dirname "$0")/harness.sh"
BUILD_DIR=$(readlink -f "$1")
shift
e2e_init package "$@"
chmod 755 "$WORK"
# Besides the harness's clean-up: the server, if it still runs, and the
# overlays, before their folders go.
package_cleanup() {
    local pid
    pid=$(cat /run/brimble-score-server.service.pid 2> /dev/null) && kill -9 "$pid" 2> /dev/null
    for dir in run var etc usr; do mountpoint -q "/$dir" && umount -l "/$dir"; done
    e2e_cleanup
}
trap package_cleanup EXIT

PLAYER=65534
UNIT=brimble-score-server.service
WANTS=/etc/systemd/system/multi-user.target.wants/$UNIT
PORT=8642   # the unit's port; this namespace has a network of its own

# --- the packages and their checks -------------------------------------------
VERSION=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
[ -n "$VERSION" ] || fail "no CPACK_PACKAGE_VERSION in $BUILD_DIR/CPackConfig.cmake"
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/pkg" > "$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
ARCH=$(dpkg --print-architecture)
GAME_DEB=$WORK/pkg/brimble_${VERSION}_$ARCH.deb
DATA_DEB=$WORK/pkg/brimble-data_${VERSION}_all.deb
SERVER_DEB=$WORK/pkg/brimble-score-server_${VERSION}_$ARCH.deb
for deb in "$GAME_DEB" "$DATA_DEB" "$SERVER_DEB"; do
    [ -f "$deb" ] || fail "cpack made $(cd "$WORK/pkg" && echo *.deb), not $(basename "$deb")"
    note "$(basename "$deb"): $(($(stat -c %s "$deb") / 1024)) KiB, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
    [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "$(basename "$deb") has version $(dpkg-deb -f "$deb" Version)"
done

# Dependencies: dpkg-shlibdeps found the libraries; libcurl is named by hand
# (the game opens it itself); the game takes its own data and no database.
depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
for want in libc6 libsdl2-2.0-0 libsamplerate0 libmysofa1 libcurl4 brimble-data; do
    depends "$GAME_DEB" | grep -x "$want" > /dev/null || fail "brimble does not depend on $want: $(dpkg-deb -f "$GAME_DEB" Depends)"
done
dpkg-deb -f "$GAME_DEB" Depends | grep "brimble-data (= $VERSION)" > /dev/null || fail "brimble does not take brimble-data $VERSION"
! depends "$GAME_DEB" | grep 'libpq\|sqlite' > /dev/null || fail "brimble depends on a database: $(dpkg-deb -f "$GAME_DEB" Depends)"
for want in libc6 libsqlite3-0 libpqxx-6.4; do
    depends "$SERVER_DEB" | grep -x "$want" > /dev/null || fail "brimble-score-server does not depend on $want"
done
[ "$(dpkg-deb -f "$DATA_DEB" Architecture)" = all ] || fail "brimble-data is not Architecture: all"
! dpkg-deb -c "$GAME_DEB" | grep '\.bmc$' > /dev/null || fail "brimble holds recordings"
for deb in "$GAME_DEB" "$DATA_DEB"; do
    ! dpkg-deb -c "$deb" | grep 'sbin/\|systemd' > /dev/null || fail "$(basename "$deb") holds the server"
done
dpkg-deb -f "$GAME_DEB" Recommends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -x libspeechd2 > /dev/null ||
    fail "brimble does not recommend libspeechd2 (the screen-reader setting opens it): $(dpkg-deb -f "$GAME_DEB" Recommends)"
note "brimble depends: $(dpkg-deb -f "$GAME_DEB" Depends); recommends: $(dpkg-deb -f "$GAME_DEB" Recommends)"

lintian --fail-on error,warning "$GAME_DEB" "$DATA_DEB" "$SERVER_DEB" > "$WORK/lintian.log" 2>&1 ||
    { cat "$WORK/lintian.log" >&2; fail "lintian reports errors or warnings"; }
grep -v 'running with root privileges' "$WORK/lintian.log" | sed 's/^/package: lintian: /' || true

# Without dpkg-shlibdeps, cpack refuses and says why (here it is hidden
# behind a file that cannot be run).
mount --bind /dev/null /usr/bin/dpkg-shlibdeps
STATUS=0
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/refused" > "$WORK/refused.log" 2>&1) || STATUS=$?
umount /usr/bin/dpkg-shlibdeps
[ "$STATUS" != 0 ] && grep -q 'need dpkg-shlibdeps' "$WORK/refused.log" && ! ls "$WORK"/refused/*.deb > /dev/null 2>&1 ||
    fail "cpack without dpkg-shlibdeps gave status $STATUS: $(tail -3 "$WORK/refused.log")"

# --- the throw-away root -------------------------------------------------------
mkdir "$WORK/overlay"
for dir in usr etc var run; do
    mkdir -p "$WORK/overlay/$dir.upper" "$WORK/overlay/$dir.work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$WORK/overlay/$dir.upper,workdir=$WORK/overlay/$dir.work" "/$dir"
done
ip link set lo up
mkdir -p /run/systemd/system
# A container's policy-rc.d forbids starting services; this root allows it.
rm -f /usr/sbin/policy-rc.d

CALLS=$WORK/systemctl.calls
JOURNAL=$WORK/journal
touch "$CALLS" "$JOURNAL"
chmod 666 "$JOURNAL"
cat > /usr/sbin/systemctl <<EOF
#!/bin/bash
# A stand-in service manager for the throw-away root of the package test.
calls=$CALLS journal=$JOURNAL port=$PORT
EOF
cat >> /usr/sbin/systemctl <<'EOF'
echo "systemctl $*" >> "$calls"
args=() now=0
for a in "$@"; do
    case "$a" in --system|--quiet|-q|--no-block|--no-reload|--) ;; --now) now=1 ;; *) args+=("$a") ;; esac
done
verb=${args[0]} unit=${args[1]:-}
unit=${unit%.service}.service
pidfile=/run/$unit.pid
active() { [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2> /dev/null; }
start() {
    active && return 0
    # As systemd lays out StateDirectory= for a DynamicUser=yes unit: the
    # folder in /var/lib/private, a link to it in /var/lib. (Here
    # /var/lib/private may be passed through; systemd opens it for the
    # unit in the unit's own mount namespace.)
    local uid=61234 name=${unit%.service} exec
    mkdir -p /var/lib/private && chmod 0711 /var/lib/private
    [ -d /var/lib/private/$name ] || install -d -m 0700 -o $uid -g $uid /var/lib/private/$name
    [ -L /var/lib/$name ] || ln -s private/$name /var/lib/$name
    exec=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/$unit)
    # The server keeps no descriptor of dpkg's or apt's.
    for fd in $(ls /proc/$BASHPID/fd); do [ "$fd" -le 2 ] || eval "exec $fd>&-"; done 2> /dev/null
    STATE_DIRECTORY=/var/lib/$name setsid setpriv --reuid=$uid --regid=$uid --clear-groups \
        bash -c "exec $exec" >> "$journal" 2>&1 < /dev/null &
    echo $! > "$pidfile"
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
        active || break
        sleep 0.1
    done
    echo "systemctl: $unit did not start" >&2
    return 1
}
stop() {
    active || { rm -f "$pidfile"; return 0; }
    local pid; pid=$(cat "$pidfile")
    kill -TERM "$pid"
    for _ in $(seq 200); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    rm -f "$pidfile"
}
case "$verb" in
    daemon-reload) ;;
    is-active) active ;;
    start) start ;;
    stop) stop ;;
    restart) stop && start ;;
    try-restart) ! active || { stop && start; } ;;
    enable|disable|is-enabled|mask|unmask)
        /usr/bin/systemctl --root=/ "$verb" "$unit" || exit
        if [ $now = 1 ]; then
            case "$verb" in enable) start ;; disable) stop ;; esac
        fi ;;
    *) echo "systemctl: $verb is not played here" >&2; exit 1 ;;
esac
EOF
chmod 755 /usr/sbin/systemctl

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -q -y --no-install-recommends \
        -o APT::Sandbox::User=root "$@" > "$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log" >&2; fail "apt-get $*"; }
}
calls_since() { tail -n +"$(($1 + 1))" "$CALLS"; }
ncalls() { wc -l < "$CALLS"; }
server_pid() { cat /run/$UNIT.pid 2> /dev/null || true; }
server_up() { local p; p=$(server_pid); [ -n "$p" ] && kill -0 "$p" 2> /dev/null; }
top_ten() { curl -s "http://127.0.0.1:$PORT/brimble/top10.json"; }

# --- install -------------------------------------------------------------------
apt_get install "$WORK"/pkg/brimble*.deb
for p in brimble brimble-data brimble-score-server; do
    [ "$(dpkg-query -W -f '${db:Status-Abbrev}${Version}' $p)" = "ii $VERSION" ] || fail "$p is not installed at $VERSION"
done
[ ! -e "$WANTS" ] || fail "the first install enabled the server"
! server_up || fail "the first install started the server"
grep -qx 'systemctl --system daemon-reload' "$CALLS" || fail "the install did not reload systemd"
grep -qx "$WANTS" /var/lib/systemd/deb-systemd-helper-enabled/$UNIT.dsh-also ||
    fail "the link the unit may get is not recorded for the purge"

# The installed files, and their one version.
[ -x /usr/games/brimble ] || fail "no /usr/games/brimble"
[ -f /usr/share/games/brimble/menu/arrows.bmc ] || fail "no recordings in /usr/share/games/brimble"
[ ! -e /usr/share/games/brimble/best.dat ] || fail "the package ships a player's best.dat"
DESKTOP=/usr/share/applications/io.github.brimble.brimble.desktop
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate: $DESKTOP"
icon=$(sed -n 's/^Icon=//p' "$DESKTOP")
[ -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no 48x48 icon named $icon"
META=/usr/share/metainfo/io.github.brimble.brimble.metainfo.xml
appstreamcli validate --no-net "$META" > "$WORK/appstream.log" 2>&1 || { cat "$WORK/appstream.log" >&2; fail "appstreamcli validate"; }
grep -q "<release version=\"$VERSION\"" "$META" || fail "the metainfo's release is not $VERSION"
for size in 16 32 48 64 128 256; do
    png=/usr/share/icons/hicolor/${size}x$size/apps/brimble.png
    file "$png" | grep "PNG image data, $size x $size" > /dev/null || fail "the ${size}x$size icon is not a PNG of that size"
    # Compressed: a flat-coloured icon takes a small part of its raw RGB size
    # (stored, it took more than all of it), past the PNG chunks of its own.
    [ "$(stat -c %s "$png")" -lt $((size * size * 3 / 10 + 100)) ] || fail "the ${size}x$size icon is $(stat -c %s "$png") bytes"
done
for page in man6/brimble.6.gz man8/brimble-score-server.8.gz; do
    zcat "/usr/share/man/$page" | man -l -Tutf8 - > /dev/null 2>&1 || fail "$page does not format"
    zcat "/usr/share/man/$page" | grep "^\.TH .* \"brimble $VERSION\"" > /dev/null || fail "$page is not of version $VERSION"
done
for p in brimble brimble-data brimble-score-server; do
    [ "$(dpkg-parsechangelog -l /usr/share/doc/$p/changelog.gz -S Version)" = "$VERSION" ] ||
        fail "the changelog of $p does not open with $VERSION"
    grep -q PLACEHOLDER /usr/share/doc/$p/copyright || fail "the copyright of $p lost its licence placeholder"
done
[ "$(env -u DISPLAY /usr/sbin/brimble-score-server --version)" = "brimble-score-server $VERSION" ] ||
    fail "the server's --version: $(/usr/sbin/brimble-score-server --version)"

# --- the player ------------------------------------------------------------------
# The player reaches the game through a link in a folder of their own.
mkdir -p "$WORK/home/bin" "$WORK/capture"
ln -s /usr/games/brimble "$WORK/home/bin/brimble"
chown -R $PLAYER:$PLAYER "$WORK/home" "$WORK/capture" "$WORK/elsewhere"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
BEST="$XDG_DATA_HOME/brimble/best.dat"

out=$(env -u DISPLAY setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" --help) || fail "--help exited $?"
[[ "$out" == *"usage: brimble"* ]] || fail "--help printed \"$out\""
out=$(env -u DISPLAY setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" --version) || fail "--version exited $?"
[ "$out" = "brimble $VERSION" ] || fail "--version printed \"$out\""
STATUS=0
env -u DISPLAY setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups "$HOME/bin/brimble" --fullscreen > "$WORK/out.txt" 2> "$WORK/err.txt" || STATUS=$?
[ "$STATUS" = 2 ] && [ ! -s "$WORK/out.txt" ] && grep -q "usage: brimble" "$WORK/err.txt" ||
    fail "an unknown option gave status $STATUS and \"$(cat "$WORK/out.txt" "$WORK/err.txt")\""
[ ! -e "$XDG_DATA_HOME" ] || fail "the command line alone made the per-user folder"

# Xvfb taking clients of another user.
Xvfb -displayfd 3 -ac -screen 0 640x480x24 -nolisten tcp 3> "$WORK/display" > /dev/null 2> "$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' < "$WORK/display")"

GAME_SRC=/usr/share/games/brimble   # the clips the player hears are the installed ones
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
heard menu/arrows "$T" 5 0.6 1.5 > /dev/null
sleep 1.2
T=$(key_at "$CAP" Down)
heard menu/start_game "$T" 5 > /dev/null
sleep 0.3
T=$(key_at "$CAP" Return)
MUSIC=$(heard level1/bgrn "$T" 5 0.6 2)
sleep 1
T=$(key_at "$CAP" Escape)
OVER=$(heard game/say_game_over "$T" 5)
heard menu/start_game "$OVER" 15 > /dev/null
AFTER=$(read_best "$BEST")
[ "$AFTER" = "0 0" ] || fail "the per-user best.dat holds \"$AFTER\", not \"0 0\""
best_is_scrambled "$BEST" || fail "the per-user best.dat is not scrambled"
T=$(key_at "$CAP" Escape)
wait_exit 15
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
! grep -q "not recorded" "$WORK/game.log" || fail "the game said: $(cat "$WORK/game.log")"
kill "$XVFB_PID" 2> /dev/null || true
XVFB_PID=""
dpkg --verify brimble brimble-data > "$WORK/verify.log" 2>&1 || { cat "$WORK/verify.log" >&2; fail "playing changed installed files"; }
[ "$(ls "$XDG_DATA_HOME/brimble")" = "best.dat" ] || fail "the per-user folder holds $(ls "$XDG_DATA_HOME/brimble")"
printf 'Ann\nPlayer\n1 Road\nNZ\n' | setpriv --reuid=$PLAYER --regid=$PLAYER --clear-groups tee "$XDG_DATA_HOME/brimble/config.dat" > /dev/null
cp -p "$BEST" "$WORK/best.before"
cp -p "$XDG_DATA_HOME/brimble/config.dat" "$WORK/config.before"
note "played through a link: intro at $INTRO s from the installed recordings, match music at $MUSIC s, best.dat \"$AFTER\" per user"

# --- the operator enables the server; scores arrive -----------------------------
systemctl enable --now brimble-score-server > "$WORK/enable.log" 2>&1 || fail "systemctl enable --now: $(cat "$WORK/enable.log")"
[ -L "$WANTS" ] || fail "enabling made no link"
server_up || fail "the enabled server is not running: $(tail -3 "$JOURNAL")"
# Scores as the game sends them: the digits with the default key added.
scramble() {
    local key=(23 61 7 112 45 90) digits=$1 i byte out=""
    for ((i = 0; i < ${#digits}; i++)); do
        printf -v byte '%d' "'${digits:i:1}"
        printf -v byte '%%%02X' $(((byte + key[i % 6]) % 256))
        out+=$byte
    done
    echo "$out"
}
for s in 125 4711; do
    [ "$(curl -s -o /dev/null -w '%{http_code}' \
        "http://127.0.0.1:$PORT/brimble/top1.php?first_name=Ann$s&last_name=P&addr=A&country=NZ&score=$(scramble $s)")" = 200 ] ||
        fail "the server did not take the score $s"
done
ROWS=$(top_ten)
[[ "$ROWS" == *4711* && "$ROWS" == *125* ]] || fail "the server's top ten: $ROWS"
[ -f /var/lib/private/brimble-score-server/scores.db ] || fail "no scores.db in the state folder"

# --- upgrade to a bumped version -------------------------------------------------
# The same packages with the next version: what the maintainer scripts do
# is what an upgrade tests.
NEXT=$VERSION.1
dpkg --compare-versions "$NEXT" gt "$VERSION" || fail "$NEXT does not follow $VERSION"
mkdir "$WORK/next"
for deb in "$GAME_DEB" "$DATA_DEB" "$SERVER_DEB"; do
    tree=$WORK/next/tree
    dpkg-deb -R "$deb" "$tree"
    sed -i "s/^Version: .*/Version: $NEXT/; s/brimble-data (= $VERSION)/brimble-data (= $NEXT)/" "$tree/DEBIAN/control"
    dpkg-deb -Zgzip -z1 -b "$tree" "$WORK/next/$(basename "${deb/_${VERSION}_/_${NEXT}_}")" > /dev/null
    rm -rf "$tree"
done
OLD_PID=$(server_pid)
MARK=$(ncalls)
apt_get install "$WORK"/next/brimble*.deb
for p in brimble brimble-data brimble-score-server; do
    [ "$(dpkg-query -W -f '${db:Status-Abbrev}${Version}' $p)" = "ii $NEXT" ] || fail "$p was not upgraded to $NEXT"
done
calls_since "$MARK" > "$WORK/upgrade.calls"
awk -v u="$UNIT" '$0 ~ "stop " u { s = NR } $0 ~ "start " u && s { ok = 1 } END { exit !ok }' "$WORK/upgrade.calls" ||
    fail "the upgrade did not start the server after stopping it: $(cat "$WORK/upgrade.calls")"
server_up || fail "the server is not running after the upgrade: $(tail -3 "$JOURNAL")"
[ "$(server_pid)" != "$OLD_PID" ] || fail "the server was not restarted by the upgrade"
[ "$(top_ten)" = "$ROWS" ] || fail "the server's rows changed in the upgrade: $(top_ten)"
cmp "$BEST" "$WORK/best.before" && cmp "$XDG_DATA_HOME/brimble/config.dat" "$WORK/config.before" ||
    fail "the upgrade changed the player's files"
[ -L "$WANTS" ] || fail "the upgrade lost the server's link"

# --- remove: stopped, forgotten by systemd, its state and links kept -------------
MARK=$(ncalls)
apt_get remove brimble brimble-data brimble-score-server
calls_since "$MARK" | grep "stop $UNIT" > /dev/null || fail "the removal did not stop the server"
calls_since "$MARK" | grep -x 'systemctl --system daemon-reload' > /dev/null || fail "the removal did not reload systemd"
! server_up || fail "the server runs after the removal"
[ ! -e /usr/games/brimble ] && [ ! -e /usr/sbin/brimble-score-server ] || fail "the removal left the programs"
[ -f /var/lib/private/brimble-score-server/scores.db ] || fail "the removal deleted the scores"
[ -L "$WANTS" ] || fail "the removal deleted the operator's link"

# Installed again, the server finds itself enabled, with its rows.
apt_get install "$WORK"/next/brimble*.deb
server_up || fail "the server did not come back when installed again"
[ "$(top_ten)" = "$ROWS" ] || fail "installed again, the server holds $(top_ten)"

# --- purge: nothing left ---------------------------------------------------------
dpkg-query -L brimble brimble-data brimble-score-server | sort -u > "$WORK/files"
apt_get purge brimble brimble-data brimble-score-server
! server_up || fail "the server runs after the purge"
! dpkg-query -W brimble brimble-data brimble-score-server > /dev/null 2>&1 || fail "dpkg still knows a package"
left=""
while read -r f; do
    [ -d "$f" ] && [ ! -L "$f" ] && continue   # folders shared with the system
    if [ -e "$f" ] || [ -L "$f" ]; then left+=" $f"; fi
    ! dpkg -S "$f" 2> /dev/null | grep brimble > /dev/null || left+=" (dpkg -S) $f"
done < "$WORK/files"
for f in /usr/share/games/brimble /usr/share/doc/brimble /usr/share/doc/brimble-data /usr/share/doc/brimble-score-server \
         "$WANTS" /var/lib/brimble-score-server /var/lib/private/brimble-score-server \
         /var/lib/systemd/deb-systemd-helper-enabled/$UNIT.dsh-also \
         /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/$UNIT; do
    if [ -e "$f" ] || [ -L "$f" ]; then left+=" $f"; fi
done
[ -z "$left" ] || fail "the purge left:$left"
find /etc /var/lib -name '*brimble*' > "$WORK/found"
[ ! -s "$WORK/found" ] || fail "the purge left: $(tr '\n' ' ' < "$WORK/found")"
cmp "$BEST" "$WORK/best.before" || fail "the purge touched the player's best.dat"

note "passed: 3 packages, lintian without errors or warnings, refused without dpkg-shlibdeps; installed with apt (server left disabled), played as a player; enabled, 2 scores; upgraded $VERSION -> $NEXT (stop, start, rows and player's files kept); removed (state and link kept), installed again (server back with its rows), purged (nothing left)"
