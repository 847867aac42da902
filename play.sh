#!/usr/bin/env bash
# Installs what is missing, builds Brimble, starts the local score server
# (left running for the next game) and starts the game.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build

if [ -x build/server/brimble-score-server ] && ! (exec 3<>/dev/tcp/127.0.0.1/8642) 2>/dev/null; then
  mkdir -p "$HOME/.local/share/brimble"
  nohup build/server/brimble-score-server --database "$HOME/.local/share/brimble/scores.db" \
    > "$HOME/.local/share/brimble/score-server.log" 2>&1 &
fi

exec build/game/brimble
