#!/usr/bin/env bash
# Under pipefail, a reader that leaves a pipe early (grep -q at its first
# match) can kill the writer with SIGPIPE and fail the whole pipeline, or
# hide a match: now and then, as the writer's timing goes. The project's
# scripts read a pipe to its end instead (grep PATTERN > /dev/null).
set -euo pipefail
cd "$(dirname "$0")/../.."
found=$(git ls-files '*.sh' | xargs grep -l 'pipefail' | xargs grep -nE '\|[[:space:]]*grep[[:space:]]+-[a-zA-Z]*q' || true)
if [ -n "$found" ]; then
    echo "a pipe read with grep -q in a pipefail script:"
    echo "$found"
    exit 1
fi
echo "no pipe is left early in a pipefail script"
