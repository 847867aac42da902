#!/usr/bin/env bash
# Installs the Debian packages of the sets named on the command line, and
# only those that are missing:
#
#   scripts/install-deps.sh player        what ./play.sh needs: build the game,
#                                         the score server and the recordings
#   scripts/install-deps.sh player test   and everything ./test.sh runs besides
#   scripts/install-deps.sh --list SET... the packages, one a line, installing nothing
#
# One dpkg-query call answers which are there, so a run with nothing to
# install takes a few hundredths of a second.
set -euo pipefail

# set     packages                                          what for
TABLE='
player  g++ cmake ninja-build pkg-config                    # the tool chain
player  libsdl2-dev libmysofa-dev libsamplerate0-dev        # the game: window, sound, HRTF, rates
player  libcurl4-openssl-dev                                # the game: the online submission
player  libspeechd-dev                                      # the game: speech through the screen reader
player  libboost-dev libsqlite3-dev libpqxx-dev            # the score server: Beast over Asio, its stores
player  festival festvox-us-slt-hts sox                     # the recordings, spoken and resampled at build time
player  zlib1g-dev                                          # the icons, compressed PNG files
test    googletest libgtest-dev libbenchmark-dev            # unit tests
test    libopenal-dev                                       # the peer of the mixing benchmark
test    pocketsphinx pocketsphinx-en-us imagemagick         # hearing and seeing what the game does
test    xvfb xauth xdotool x11-utils x11-xserver-utils xfonts-base  # the real program under a virtual X server
test    postgresql chromium wrk curl sqlite3                # tests and benchmark of the score server
test    libcpp-httplib-dev                                  # fake and test servers of the tests
test    haproxy systemd                                     # the fleet test of the score server, its unit check
test    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus  # real sound servers (never pipewire-alsa: it removes pulseaudio)
test    clang libclang-rt-14-dev                            # fuzzing
test    speech-dispatcher speech-dispatcher-espeak-ng espeak-ng  # speech through a real speech-dispatcher
test    emscripten brotli opus-tools nodejs                  # the game in the browser: built, compressed, driven in Chromium (nodejs brings npm, for axe-core)
test    dpkg-dev lintian desktop-file-utils appstream file man-db iproute2  # the Debian packages, their checks and the namespace of their test
test    g++-mingw-w64-x86-64-posix mingw-w64-tools nsis zip unzip  # the Windows game, its zip and installer
test    wine wine64                                         # the tests of the Windows game, under Wine
'

LIST=0
if [ "${1:-}" = "--list" ]; then
    LIST=1
    shift
fi
[ $# -gt 0 ] || { echo "usage: scripts/install-deps.sh [--list] player|test..." >&2; exit 2; }

wanted=()
for set in "$@"; do
    case "$set" in
        player|test) ;;
        *) echo "install-deps: no set named $set (player, test)" >&2; exit 2 ;;
    esac
    while read -r name rest; do
        [ "$name" = "$set" ] || continue
        rest=${rest%%#*}
        # shellcheck disable=SC2206  # the packages are words
        wanted+=($rest)
    done <<< "$TABLE"
done

if [ "$LIST" = 1 ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

# Installed packages print "ii "; unknown ones only a complaint on stderr.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${wanted[@]}" 2>/dev/null |
    sed -n 's/^ii *|//p' | tr '\n' ' ' || true) "
missing=()
for p in "${wanted[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
