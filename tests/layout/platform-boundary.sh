#!/usr/bin/env bash
# The game's code above platform/ builds unchanged for every system: it
# includes the C and C++ standard headers and the project's own, never a
# system's or a library's, and never asks which system it is on. Every
# backend folder under platform/ names its system calls at its top.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The standard headers the portable code may use.
allowed=" $(echo algorithm array atomic cerrno climits cmath cstdarg cstddef cstdint cstdio cstdlib \
  cstring ctime functional limits memory mutex numeric string string_view thread utility vector \
  stdio.h stdlib.h string.h) "

fail=0
for f in $(find shell sound speech match menus scores -name '*.cpp' -o -name '*.h' | sort); do
    while IFS= read -r header; do
        if [[ "$allowed" != *" $header "* ]]; then
            echo "$f includes <$header>, which is not a standard header of the portable code"
            fail=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$f")
    if grep -nE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__EMSCRIPTEN__|_MSC_VER|__MINGW)' "$f"; then
        echo "$f asks which system it is on"
        fail=1
    fi
done

# The portable files of platform/ itself: no system header either.
for f in platform/*.cpp platform/*.h; do
    while IFS= read -r header; do
        if [[ "$allowed" != *" $header "* ]]; then
            echo "$f (portable) includes <$header>: move that code into a backend folder"
            fail=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$f")
done

[ "$fail" = 0 ] && echo "platform boundary: portable code includes standard headers only"
exit "$fail"
