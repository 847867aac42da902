#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs them all at once,
# each in its own process for the same time. Usage:
#   fuzz/run.sh [SECONDS_PER_TARGET] (default 10)
#   fuzz/run.sh --build-only   (the targets built, none run)
# Prints one line per target with its executions and findings (crashes,
# leaks, time-outs, running out of memory, sanitizer reports); exits
# non-zero on any finding. A finding's input stays in the target's work
# folder, build-fuzz/fuzz-work/<target>/, and the end of its log is shown.
# BRIMBLE_FUZZ_BUILD names another build folder.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
seconds=${1:-10}
build=${BRIMBLE_FUZZ_BUILD:-build-fuzz}

# The fuzz targets and what they link, not the game's programs and tools
# (which the other builds compile and test).
targets=()
for src in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMBLE_FUZZ=ON -DBRIMBLE_RECORDINGS=OFF > "$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >> "$build.log" 2>&1 || { tail -50 "$build.log"; exit 1; }
[ "$build_only" = 0 ] || exit 0

# Inputs the targets read whole: config.dat up to past its 10000-byte limit.
max_len_of() {
  case "$1" in
    config_url) echo 12000 ;;
    clip_loader) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# UBSan stops at its first report, so that libFuzzer keeps the input.
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1

names=()
for bin in "$build"/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin" _fuzz)
  names+=("$name")
  work="$root/$build/fuzz-work/$name"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work/log.txt"
  mkdir -p "$work/corpus"
  [ -d "fuzz/seeds/$name" ] && cp -n "fuzz/seeds/$name"/* "$work/corpus/" 2>/dev/null
  dict=()
  [ -f "fuzz/dicts/$name.dict" ] && dict=(-dict="$root/fuzz/dicts/$name.dict")
  (cd "$work" && "$root/$bin" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
     -timeout=10 -max_len="$(max_len_of "$name")" -artifact_prefix="$work/" "${dict[@]}" corpus \
     > log.txt 2>&1; echo $? > rc.txt) &
done
wait

status=0
printf '%-16s %12s %8s\n' target executions findings
for name in "${names[@]}"; do
  work="$build/fuzz-work/$name"
  log="$work/log.txt"
  rc=$(cat "$work/rc.txt" 2>/dev/null || echo 1)
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  findings=$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | wc -l)
  reports=$(grep -c -E 'runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer|check failed:' "$log")
  [ "$findings" -eq 0 ] && [ "$reports" -gt 0 ] && findings=$reports
  [ "$rc" -ne 0 ] && [ "$findings" -eq 0 ] && findings=1
  printf '%-16s %12s %8s\n' "$name" "${execs:-0}" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    tail -40 "$log" | sed "s/^/  $name: /"
  fi
done
exit $status
