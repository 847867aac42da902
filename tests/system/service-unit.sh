#!/bin/bash
# The score server's systemd unit as systemd reads it: `systemd-analyze
# verify` (which needs no running systemd) must have nothing to say about it,
# with ExecStart pointed at the server just built, and the hardening an
# operator relies on must be there.
#
#   service-unit.sh UNIT SERVER
#
# Exit status 77 (skipped) when systemd-analyze is not installed.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 UNIT SERVER" >&2; exit 2; }
unit=$1
server=$(readlink -f "$2")
command -v systemd-analyze >/dev/null || { echo "$0: systemd-analyze is not installed" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The man page is installed with the package, not here: --man=no.
sed "s|^ExecStart=[^ ]*brimble-score-server|ExecStart=$server|" "$unit" >"$work/brimble-score-server.service"
status=0
systemd-analyze verify --man=no "$work/brimble-score-server.service" >"$work/verify.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/verify.out" ]; then
    echo "service-unit: FAIL: systemd-analyze verify (status $status):" >&2
    cat "$work/verify.out" >&2
    exit 1
fi
missing=
for setting in 'DynamicUser=yes' 'StateDirectory=brimble-score-server' 'ProtectSystem=strict' \
    'NoNewPrivileges=yes' 'Restart=on-failure' 'ExecStart=.* --database \${STATE_DIRECTORY}/scores.db'; do
    grep -Eq "^$setting" "$unit" || missing+=" $setting"
done
[ -z "$missing" ] || { echo "service-unit: FAIL: missing:$missing" >&2; exit 1; }
echo "service-unit: PASS (systemd-analyze verify has nothing to say)"
