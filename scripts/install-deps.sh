#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing Brimble
# need, and only those that are missing.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  libsdl2-dev libmysofa-dev libsamplerate0-dev libcurl4-openssl-dev
  libcpp-httplib-dev libsqlite3-dev libpqxx-dev
  googletest libgtest-dev libbenchmark-dev libopenal-dev
  # recordings, generated at build time
  festival festvox-us-slt-hts sox pocketsphinx pocketsphinx-en-us imagemagick
  # the real program under test: X server, keys, screenshots
  xvfb xauth xdotool x11-utils x11-xserver-utils xfonts-base
  # real sound servers for the whole-program tests (never pipewire-alsa or
  # pipewire-audio-client-libraries: they remove pulseaudio)
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus
  # the score server's tests and benchmark
  postgresql chromium wrk curl sqlite3
  # fuzzing
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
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
