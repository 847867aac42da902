#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a set
# time. Usage: fuzz/run.sh [SECONDS_PER_TARGET] (default 10).
# Prints executions and findings per target; exits non-zero on any finding.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMBLE_FUZZ=ON -DBRIMBLE_RECORDINGS=OFF > "$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" >> "$build.log" 2>&1 || { tail -50 "$build.log"; exit 1; }

status=0
printf '%-28s %12s %8s\n' target executions findings
for bin in "$build"/fuzz/*_fuzz; do
  name=$(basename "$bin")
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus"
  seeds="fuzz/seeds/${name%_fuzz}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work/corpus/" 2>/dev/null
  log="$work/log.txt"
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$OLDPWD/$bin" -max_total_time="$seconds" \
     -print_final_stats=1 -rss_limit_mb=4096 -timeout=10 corpus > log.txt 2>&1)
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  findings=$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | wc -l)
  [ $rc -ne 0 ] && [ "$findings" -eq 0 ] && findings=1
  printf '%-28s %12s %8s\n' "$name" "${execs:-0}" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    tail -30 "$log"
  fi
done
exit $status
