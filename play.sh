#!/usr/bin/env bash
# Installs what is missing of the player's packages, builds the game, its
# recordings and the score server (no tests), installs them into
# build/stage as an installed game is laid out, starts the local score
# server (left running for the next game) and starts the game.
#
# The game run from build/stage keeps the player's best.dat and config.dat
# per user, in ${XDG_DATA_HOME:-~/.local/share}/brimble, so that removing
# build/ loses no score. When nothing changed since the last run (no file of
# the source tree and no installed package), the package check and the
# build are skipped and the game starts at once.
set -euo pipefail
cd "$(dirname "$0")"

stamp=build/.play-done
if [ ! -f "$stamp" ] || [ /var/lib/dpkg/status -nt "$stamp" ] ||
    [ -n "$(find . -path './build*' -prune -o -path ./.git -prune -o -cnewer "$stamp" -print -quit)" ]; then
    rm -f "$stamp"
    scripts/install-deps.sh player
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBLE_TESTS=OFF > /dev/null
    fi
    cmake --build build --target brimble brimble-score-server recordings packaging-files
    cmake --install build --prefix "$PWD/build/stage" > /dev/null
    touch "$stamp"
fi

data=${XDG_DATA_HOME:-}
[[ "$data" == /* ]] || data=$HOME/.local/share
mkdir -p "$data/brimble"
# Scores and details kept beside an older build's game move to the player's folder once.
for f in best.dat config.dat; do
    if [ -s "build/game/$f" ] && [ ! -e "$data/brimble/$f" ]; then
        cp -p "build/game/$f" "$data/brimble/$f"
    fi
done

if ! (exec 3<>/dev/tcp/127.0.0.1/8642) 2>/dev/null; then
  nohup build/stage/sbin/brimble-score-server --database "$data/brimble/scores.db" \
    > "$data/brimble/score-server.log" 2>&1 &
fi

exec build/stage/games/brimble
