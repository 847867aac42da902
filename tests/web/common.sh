# Shared pieces of the browser tests; sourced after tests/e2e/harness.sh and
# servers.sh, whose ears (heard, ball_heard, recognise_score, read_best) they
# reuse on the page's sound.
#
# The page comes from the real score server on loopback (--site, a fresh
# SQLite store); Debian's Chromium, headless, plays it to a private
# PulseAudio whose null sink (float32, 48 kHz, stereo, as the game mixes)
# is recorded from its monitor with parec into $CAP, the capture format of
# the desktop tests; keys go in through the DevTools protocol (cdp.js).
#
#   web_init NAME SITE SERVER BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
#   web_start [CHROMIUM_FLAGS...]  sound server, score server, recording, browser
#   page COMMAND...                one command of cdp.js; prints its value
#   web_key KEY [MODS...]          a key; prints the seconds of sound before it
#   browser_restart [FLAGS...]     the browser again, same profile

WEB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

web_init() {
    local name=$1
    SITE=$(readlink -f "$2")
    SCORE_SERVER=$(readlink -f "$3")
    shift 3
    e2e_init "$name" "$@"
    CAP="$WORK/out.raw"
    PROFILE="$WORK/profile"
    DRIVER_PID=""
    SCORE_PID=""
    server_init pulse
    trap web_cleanup EXIT
}

# The browser is asked to close (it ends its own helper processes), and
# killed if it has not within a few seconds; its profile goes before the
# rest of the work folder, once nothing writes there any more.
web_cleanup() {
    if [ -n "$DRIVER_PID" ] && kill -0 "$DRIVER_PID" 2> /dev/null; then
        echo quit >&"$TO_DRIVER" 2> /dev/null || true
        for _ in $(seq 50); do kill -0 "$DRIVER_PID" 2> /dev/null || break; sleep 0.1; done
        kill -9 "$DRIVER_PID" 2> /dev/null || true
    fi
    if [ -s "$WORK/chromium.pid" ]; then kill -9 "$(cat "$WORK/chromium.pid")" 2> /dev/null || true; fi
    if [ -n "$SCORE_PID" ]; then kill "$SCORE_PID" 2> /dev/null || true; fi
    if [ -z "${KEEP_WORK:-}" ]; then
        for _ in $(seq 30); do rm -rf "$PROFILE" 2> /dev/null && break; sleep 0.1; done
    fi
    server_cleanup
}

web_start_sound() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$WORK/pulse.log" \
        -L "module-null-sink sink_name=null format=float32le rate=48000 channels=2" \
        -L module-native-protocol-unix > /dev/null 2>&1 &
    SERVER_PIDS+=($!)
    wait_for 10 pactl info || fail "PulseAudio did not start"
    parec -d null.monitor --format=float32le --rate=48000 --channels=2 --latency-msec=20 --raw > "$CAP" 2> /dev/null &
    RECORD_PIDS+=($!)
    wait_for 5 test -s "$CAP" || fail "no recording from the monitor"
}

web_start_score_server() {
    "$SCORE_SERVER" --port 0 --database "$WORK/scores.db" --site "$SITE" --rate-limit 0 2> "$WORK/server.log" &
    SCORE_PID=$!
    wait_for 10 grep -q 'listening on' "$WORK/server.log" || fail "the score server did not start"
    PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.log" | head -1)
    ORIGIN="http://127.0.0.1:$PORT"
}

# The driver talks through two FIFOs, which helpers started by the test
# (the xdotool of this folder) open by name too.
#
# The browser's own output buffer is 2048 frames (43 ms) instead of its
# 10 ms: on this loaded machine (load 20-35 on 15 cores) its audio threads
# missed their 10 ms deadlines often enough to cut exact-silence gaps into
# the words the tests hear (five 10-13 ms gaps in three seconds of a match).
# What is tested is the game, not the scheduling of a shared machine; the
# benchmarks keep the browser's own buffer. (4096 frames gave no sound at
# all.) BRIMBLE_WEB_BUFFER sets another; 0 keeps the browser's own.
BrowserBufferFrames=${BRIMBLE_WEB_BUFFER:-2048}
browser_start() {
    rm -f "$WORK/to-driver" "$WORK/from-driver"
    mkfifo "$WORK/to-driver" "$WORK/from-driver"
    local buffer=""
    [ "$BrowserBufferFrames" = 0 ] || buffer="--audio-buffer-size=$BrowserBufferFrames"
    PROFILE="$PROFILE" CHROMIUM_FLAGS="$buffer $*" \
        CHROMIUM_PID_FILE="$WORK/chromium.pid" \
        node "$WEB_DIR/cdp.js" < "$WORK/to-driver" > "$WORK/from-driver" 2>> "$WORK/driver.log" &
    DRIVER_PID=$!
    exec {TO_DRIVER}> "$WORK/to-driver" {FROM_DRIVER}< "$WORK/from-driver"
}

browser_quit() {
    page quit > /dev/null
    wait "$DRIVER_PID" 2> /dev/null || true
    exec {TO_DRIVER}>&- {FROM_DRIVER}<&-
    DRIVER_PID=""
}

browser_restart() {
    browser_quit
    browser_start "$@"
}

web_start() {
    web_start_sound
    web_start_score_server
    browser_start "$@"
}

page() {
    local answer
    echo "$*" >&"$TO_DRIVER"
    IFS= read -r answer <&"$FROM_DRIVER" || fail "the browser driver ended ($(tail -3 "$WORK/driver.log"))"
    case "$answer" in
        ok\ *) echo "${answer#ok }" ;;
        *) fail "page $1: ${answer#error }" ;;
    esac
}

# The value of a page expression as plain text (JSON strings unquoted).
page_text() {
    page eval "$@" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const v=JSON.parse(s);console.log(typeof v==="string"?v:JSON.stringify(v))})'
}

# Where the score's words are listened for after the lead-in "your final
# score is" was found: 10 ms after its end. The desktop tests start 20 ms
# before it; heard through the browser and a sound server, the lead-in was
# now and then found up to 15 ms early (a side peak of its correlation), and
# its last syllable, then long enough to count, was heard as "eight".
AFTER_LEAD=0.01

web_key() {
    capture_seconds "$CAP"
    page key "$@" > /dev/null
}

# How the page's output has fared: its underruns, the silence they played,
# and how far ahead it renders (it renders further after its main thread
# was seen late).
output_state() {
    page_text "(a => a.underruns + ' underruns (' + (a.silentFrames / 48).toFixed(0) + ' ms of silence), lead ' + (a.lead / 48).toFixed(0) + ' ms now, ' + (a.maxLead / 48).toFixed(0) + ' ms at most')(brimble.audio)"
}

# A failing web test says first how the page's output fared, while the
# browser still runs.
eval "e2e_fail() $(declare -f fail | tail -n +2)"
# So that a failure tells the page's underruns from those below it (the
# browser's output, the sound server), it also lists the runs of exact
# silence of 10 ms or more in the capture's last 20 s: a run the worklet did
# not count came from below the page.
fail() {
    if [ -n "${DRIVER_PID:-}" ] && [ -z "${WEB_FAILING:-}" ]; then
        WEB_FAILING=1
        echo "$E2E_NAME: the page's output: $(output_state 2> /dev/null)" >&2
        echo "$E2E_NAME: silences of 10 ms or more in the capture's last 20 s: $(silent_runs 20 0.01)" >&2
    fi
    e2e_fail "$@"
}

# silent_runs SECONDS MIN: "AT s (LENGTH ms)" for each run of exact silence
# of at least MIN seconds in the capture's last SECONDS (the first 5 listed).
silent_runs() {
    local from
    from=$(calc "($(capture_seconds "$CAP") > $1) ? $(capture_seconds "$CAP") - $1 : 0")
    sox $(f32) -r 48000 -c 2 "$CAP" -t dat - trim "$from" remix 1 2> /dev/null | awk -v from="$from" -v min="$2" '
        NR > 2 {
            a = $2 < 0 ? -$2 : $2
            if (a < 1e-7) { if (!q) { q = 1; qs = $1 } }
            else { if (q && $1 - qs >= min) { n++; if (n <= 5) printf "%.3f s (%.0f ms) ", from + qs, ($1 - qs) * 1000 } q = 0 }
        }
        END { print n ? n " in all" : "none" }'
}

# The player's file NAME as the page keeps it (localStorage), into FILE.
stored_file() {
    page_text "localStorage.getItem('brimble:$1') || ''" | base64 -d > "$2"
}
