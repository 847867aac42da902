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

# The other builds (the Windows game with its packages and tests, the
# browser game's site, the sanitizer build, the fuzz targets) go on behind
# the tests of this one, in
# the idle scheduling class: they take only the processor time that the
# tests leave unused, above all while the real-time tests below wait on the
# clock (on 2 cores that hides most of these builds' 20-odd minutes). No
# test waits on them for the processor: a runnable test always goes first.
# build-later/windows.done says the Windows game is built, web.done the
# site, builds.end that they are over (with their status).
later=$top/build-later
rm -rf "$later"
mkdir -p "$later"
later_builds() {
    BRIMBLE_WINDOWS_TESTS=ON scripts/build-windows.sh build-windows build
    touch build-later/windows.done
    # (The web label's first test, web.site, lays the site out again from
    # this build in a few seconds.)
    scripts/build-web.sh build
    touch build-later/web.done
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMBLE_WERROR=ON -DBRIMBLE_SANITIZE=ON > /dev/null
    cmake --build build-asan -j "$jobs"
    if [ -x fuzz/run.sh ]; then
        fuzz/run.sh --build-only
    fi
    touch build-later/all.done
}
# Each background part is a process group of its own (job control, set -m),
# ended with the run, but stays in this session: the kernel shares the
# processor fairly between sessions (autogroups) before it looks at a
# process's class, so a build in a session of its own (setsid) would take
# its full share from the tests.
set -m
chrt --idle 0 bash -c "set -euo pipefail; trap 'echo \$? > build-later/builds.end' EXIT; jobs=$jobs
    $(declare -f later_builds); later_builds" \
    > "$later/builds.log" 2>&1 < /dev/null &
builds_pid=$!
set +m
trap 'kill -- -"$builds_pid" 2> /dev/null || true' EXIT
builds_failed() {
    tail -n 60 "$later/builds.log" >&2
    echo "test.sh: the builds behind the tests failed (whole log: $later/builds.log)" >&2
    exit 1
}

# Fast tests in parallel.
(cd build && ctest --output-on-failure -j "$jobs" -LE 'e2e|system|web')

# The tests that run in real time, one after another, so that they cannot
# skew what each other hears: the game's (e2e), the score server's
# (system), the Windows game's under Wine (one Wine prefix for all of them)
# and the browser game's (web), each once its build is there.
#
# await_build NAME: until build-later/NAME.done is there; status 2 when
# the builds ended without it. A test that waits for a build gives it the
# processor: the builds leave the idle class (on a machine that is busy
# anyway, with the flake sweep's busy loops for instance, the idle class
# would get almost nothing). Every 2 s, for the compilers started since.
await_build() {
    local pid
    while [ ! -e "build-later/$1.done" ]; do
        [ ! -e build-later/builds.end ] || return 2
        for pid in $(ps -e -o pid=,pgid= | awk -v g="$builds_pid" '$2 == g { print $1 }'); do
            chrt --other -p 0 "$pid" > /dev/null 2>&1 || true
        done
        sleep 2
    done
}
(cd build && ctest --output-on-failure -L e2e)
(cd build && ctest --output-on-failure -L system)
await_build windows || builds_failed
(cd build-windows/cross && ctest --output-on-failure -j "$jobs" -L windows)
await_build web || builds_failed
(cd build && ctest --output-on-failure -L web)
await_build all || true
wait "$builds_pid" || builds_failed

if [ -x fuzz/run.sh ]; then
  fuzz/run.sh "${BRIMBLE_FUZZ_SECONDS:-5}"
fi
if [ -x bench/run-all.sh ]; then
  bench/run-all.sh --smoke build
fi

# The sanitizer build: unit and server tests. Its summary closes the run.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp \
  ctest --output-on-failure -j "$jobs" -L 'unit|server')
