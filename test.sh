#!/usr/bin/env bash
# Installs what is missing, builds Brimble twice (warnings as errors; and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test:
# unit and server tests, the score server under faults and load, the real
# program under a virtual X server, a short fuzzing run and a benchmark smoke run.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

scripts/install-deps.sh player test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMBLE_WERROR=ON -DBRIMBLE_TESTS=ON > /dev/null
cmake --build build -j "$jobs"

# The other builds (the sanitizer build, the Windows game with its packages
# and tests, the fuzz targets) go on behind the tests of this one, in the
# idle scheduling class: they take only the processor time that the tests
# leave unused, above all while the real-time tests below wait on the clock
# (on 2 cores that hides most of these builds' 20-odd minutes). A test
# never waits for them: a runnable test process always goes first.
later_builds() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMBLE_WERROR=ON -DBRIMBLE_SANITIZE=ON > /dev/null
    cmake --build build-asan -j "$jobs"
    BRIMBLE_WINDOWS_TESTS=ON scripts/build-windows.sh build-windows build
    if [ -x fuzz/run.sh ]; then
        fuzz/run.sh --build-only
    fi
}
later_log=$top/build-later.log
setsid chrt --idle 0 bash -c "set -euo pipefail; jobs=$jobs; $(declare -f later_builds); later_builds" \
    > "$later_log" 2>&1 < /dev/null &
later_pid=$!
# (setsid gives the builds a process group of their own, ended with the run.)
trap 'kill -- -"$later_pid" 2> /dev/null || true' EXIT
wait_later_builds() {
    wait "$later_pid" || { tail -n 60 "$later_log" >&2; echo "test.sh: the later builds failed (whole log: $later_log)" >&2; exit 1; }
}

# Fast tests in parallel; the whole-process tests, which run in real time,
# one after another so that they cannot skew what each other hears.
(cd build && ctest --output-on-failure -j "$jobs" -LE 'e2e|system|web')
(cd build && ctest --output-on-failure -L 'e2e|system|web')

# The Windows game, cross-built with the Linux build's data, its zip and
# installer, and its tests under Wine (one Wine prefix for all of them).
wait_later_builds
(cd build-windows/cross && ctest --output-on-failure -j "$jobs" -L windows)

if [ -x fuzz/run.sh ]; then
  fuzz/run.sh "${BRIMBLE_FUZZ_SECONDS:-5}"
fi
if [ -x bench/run-all.sh ]; then
  bench/run-all.sh --smoke build
fi

# The sanitizer build: unit and server tests. Its summary closes the run.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp \
  ctest --output-on-failure -j "$jobs" -L 'unit|server')
