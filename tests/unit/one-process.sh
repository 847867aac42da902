#!/usr/bin/env bash
# Runs every unit test in one process in a shuffled order, as a debugger or
# --gtest_filter runs them, and keeps what a failure needs to be found again:
# the seed of the order, the names of the failing tests with their own
# output, and the whole log, kept in LOG_DIR (one file per failed run, never
# overwritten by the next run).
#
#   one-process.sh BRIMBLE_TESTS LOG_DIR
# BRIMBLE_SHUFFLE_SEED chooses the order (a random one otherwise).
set -euo pipefail
tests=${1:?usage: $0 BRIMBLE_TESTS LOG_DIR}
dir=${2:?usage: $0 BRIMBLE_TESTS LOG_DIR}
mkdir -p "$dir"
# GoogleTest takes seeds from 1 to 99999.
seed=${BRIMBLE_SHUFFLE_SEED:-$((($(od -An -N4 -tu4 /dev/urandom) % 99999) + 1))}
log="$dir/one-process-$(date -u +%Y%m%dT%H%M%S)-$$-seed$seed.log"
status=0
"$tests" --gtest_shuffle --gtest_random_seed="$seed" --gtest_output="xml:${log%.log}.xml" > "$log" 2>&1 || status=$?
if [ "$status" = 0 ]; then
    echo "all passed in one process, shuffled with seed $seed"
    rm -f "$log" "${log%.log}.xml"
    exit 0
fi
echo "one-process run FAILED (status $status), shuffled with seed $seed; the same order again:"
echo "  BRIMBLE_SHUFFLE_SEED=$seed $0 $tests $dir"
echo "the whole log: $log"
failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/.]*\) (.*/\1/p' "$log" | sort -u)
if [ -z "$failed" ]; then
    # A crash or a hang: the test that was running is the last one started.
    echo "no test reported a failure; the last one started:"
    grep '^\[ RUN      \]' "$log" | tail -n 1
    tail -n 40 "$log"
    exit 1
fi
for name in $failed; do
    echo "---- $name"
    awk -v t="$name" '$0 == "[ RUN      ] " t { on = 1 } on { print } on && index($0, "[  FAILED  ] " t " (") == 1 { exit }' "$log"
done
exit 1
