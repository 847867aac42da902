#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix:
#   wine-run.sh PREFIX PROGRAM.exe ARGS...   the program, its status returned
#   wine-run.sh PREFIX --init                makes the prefix once per run
# Wine's own messages are silenced; the program's standard streams stay.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64   # Debian's wine64 alone: no 32-bit half in the prefix
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}   # no Mono or Gecko installer dialogs
if [ "${1:-}" = "--init" ]; then
    # A fresh prefix for every run; its wineserver stays up for the tests.
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot --init </dev/null 2>&1 | grep -v -e syswow64 -e "has been updated" -e "created the configuration" || true
    wineserver -w
    wineserver -p60 </dev/null >/dev/null 2>&1   # lingers a minute after its last program, so the tests share it
    # Wine's own processes (services, the desktop's explorer...) start with
    # the first program and live as long as the server: started here, they
    # hold no test's output open (ctest waits for that to close, which
    # made the first test after this one last a minute longer).
    wine cmd /c exit </dev/null >/dev/null 2>&1
    exit 0
fi
exec wine "$@"
