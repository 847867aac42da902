#!/usr/bin/env bash
# Runs the test suite, or a part of it, several times in a row and prints how
# often each test passed, to find the tests that fail only now and then: on a
# loaded machine (--load: a busy loop on every core the tests may use) or on
# a small one (--cores N: the tests and the load pinned to N cores).
#
#   scripts/flake-sweep.sh [--runs N] [--label REGEX | --regex REGEX | --test-sh]
#                          [--load] [--cores N] [--jobs N] [--keep DIR] [BUILD_DIR]
#
# Without --label or --regex a run is the build directory's whole ctest
# suite in ./test.sh's order: everything but e2e and system in parallel,
# then the e2e and system tests one after another. --label and --regex run
# the tests ctest selects with -L or -R (in parallel unless they are e2e or
# system tests). --test-sh runs ./test.sh itself (both builds, fuzzing and
# the benchmark smoke run; the sanitizer build's tests are counted under
# "build-asan/"). Every run's whole output is kept in the sweep directory
# (printed at the end; --keep names it), so a failure seen once can be read
# afterwards. Exit status 0 when every test passed in every run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

runs=10 label= regex= test_sh=0 load=0 cores= jobs= keep= build=build
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --label) label=$2; shift 2 ;;
    --regex) regex=$2; shift 2 ;;
    --test-sh) test_sh=1; shift ;;
    --load) load=1; shift ;;
    --cores) cores=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "flake-sweep: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
[ "$test_sh" = 1 ] || [ -f "$build/CTestTestfile.cmake" ] ||
    { echo "flake-sweep: $build is not a configured build directory" >&2; exit 2; }
build=$(readlink -f "$build")

# The CPUs this process may use, one number a line ("0-3,8" expanded).
allowed_cpus() {
    taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }'
}
cpus=$(allowed_cpus)
if [ -n "$cores" ]; then
    [ "$(echo "$cpus" | wc -l)" -ge "$cores" ] || { echo "flake-sweep: fewer than $cores CPUs here" >&2; exit 2; }
    cpus=$(echo "$cpus" | head -n "$cores")
fi
cpu_list=$(echo "$cpus" | paste -sd,)
ncpus=$(echo "$cpus" | wc -l)
jobs=${jobs:-$ncpus}
pin=(taskset -c "$cpu_list")

sweep=${keep:-$(mktemp -d /tmp/brimble-flake-sweep-XXXXXX)}
mkdir -p "$sweep"
load_pids=()
stop_load() {
    local pid
    for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    load_pids=()
}
trap stop_load EXIT
if [ "$load" = 1 ]; then
    for cpu in $cpus; do
        taskset -c "$cpu" bash -c 'while :; do :; done' &
        load_pids+=($!)
    done
fi

# One run's ctest calls; their output goes to the run's log.
one_run() {
    if [ "$test_sh" = 1 ]; then
        "${pin[@]}" ./test.sh
    elif [ -n "$label$regex" ]; then
        local select=(${label:+-L "$label"} ${regex:+-R "$regex"})
        local serial=0 names
        names=$(cd "$build" && ctest -N "${select[@]}" | sed -n 's/^ *Test *#[0-9]*: //p')
        echo "$names" | grep -E '^(e2e|system)\.' > /dev/null && serial=1
        if [ "$serial" = 1 ]; then
            (cd "$build" && "${pin[@]}" ctest --output-on-failure "${select[@]}")
        else
            (cd "$build" && "${pin[@]}" ctest --output-on-failure -j "$jobs" "${select[@]}")
        fi
    else
        (cd "$build" && "${pin[@]}" ctest --output-on-failure -j "$jobs" -LE 'e2e|system') || true
        (cd "$build" && "${pin[@]}" ctest --output-on-failure -L 'e2e|system')
    fi
}

echo "flake-sweep: $runs run(s) on CPUs $cpu_list ($ncpus), -j $jobs$([ "$load" = 1 ] && echo ", a busy loop on each"); logs in $sweep"
for run in $(seq "$runs"); do
    start=$(date +%s.%N)
    status=0
    one_run > "$sweep/run$run.log" 2>&1 || status=$?
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
    failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*' "$sweep/run$run.log" || true)
    echo "flake-sweep: run $run: ${seconds} s, status $status, $failed test(s) failed"
    echo "$seconds" > "$sweep/run$run.seconds"
done
stop_load

# Each test's result lines of every run: "Test #N: NAME ...  Passed" or
# "***Failed" / "***Timeout" / "Not Run" / "***Skipped"; the names of a
# build directory other than build/ are prefixed with it.
cat "$sweep"/run*.log | awk '
    /^Test project / { n = split($3, p, "/"); prefix = (p[n] == "build" ? "" : p[n] "/") }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
        name = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
        name = prefix name
        runs[name]++
        if ($0 ~ /Passed/) pass[name]++
        else if ($0 ~ /Skipped/) skip[name]++
    }
    END {
        for (name in runs) {
            bad = runs[name] - pass[name] - skip[name]
            printf "%-5s %3d/%-3d %s%s\n", bad ? "FLAKY" : "ok", pass[name], runs[name], name,
                   skip[name] ? " (" skip[name] " skipped)" : ""
        }
    }' | sort -k1,1 -k3,3 > "$sweep/summary.txt"
cat "$sweep/summary.txt"
total=$(wc -l < "$sweep/summary.txt")
flaky=$(grep -c '^FLAKY' "$sweep/summary.txt" || true)
echo "flake-sweep: $total test(s), $flaky with a failure; run times (s): $(for r in $(seq "$runs"); do cat "$sweep/run$r.seconds"; done | paste -sd' ')"
echo "flake-sweep: logs in $sweep"
[ "$flaky" = 0 ] && [ "$total" -gt 0 ]
