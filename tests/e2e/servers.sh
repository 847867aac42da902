# Real sound servers for the whole-program tests; sourced after harness.sh.
#
# Each server runs as in a player's session, but private to the test: its
# own runtime directory (mode 700), configuration and state directories, a
# null sink named "null" as the only output, and (for PipeWire) a session
# bus of its own. What the sink plays is recorded from its monitor with
# parec, float32 mono at REC_RATE, one recording per server start (a
# recording ends when its server dies).
#
#   server_init KIND        KIND: pulse or pipewire; sets the environment
#   server_start            starts it; returns when pactl answers (then probe
#                           with fresh_client_heard before connecting)
#   server_kill             kill -9 of every server process
#   record_start NAME       parec on null.monitor into $WORK/NAME.f32
#   record_first_data NAME  waits for the recording's first bytes; prints when (now)
#   record_seconds NAME     seconds recorded so far
#   rec_8k NAME OUT [FROM]  the recording as an 8 kHz search signal

REC_RATE=16000
# The recorder's buffer, as long as the game's own (its ServerBufferMs). A
# stream's latency sets the sound server's cycle: PipeWire runs its graph at
# the smallest any stream asks for, and PulseAudio's null sink follows what
# its monitor's readers ask. A 20 ms recorder made PipeWire's graph run in
# 10.7 ms cycles where the game asks for 40 ms, and with a busy loop on every
# core the cycles this machine woke late for (by up to 10 ms, even at
# real-time priority) were dropouts in the monitor: 5-20 in the game's first
# 10 s, 0-9 with this buffer. A player's server runs at the game's cycle.
# (A recorder stopped by a kill loses at most this much of its end.)
REC_LATENCY_MS=80
SERVER_PIDS=()
RECORD_PIDS=()
DBUS_PID=""

server_init() {
    SERVER_KIND=$1
    export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" XDG_STATE_HOME="$WORK/state"
    export HOME="$WORK/home"
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER PULSE_RUNTIME_PATH
    if [ "$SERVER_KIND" = pipewire ]; then
        mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
        cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/10-null-sink.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "null" media.class = "Audio/Sink"
               audio.position = [ FL FR ] audio.rate = 48000 monitor.channel-volumes = true
               object.linger = true priority.driver = 2000 priority.session = 2000 } }
]
CONF
        DBUS_PID=$(dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --fork --print-pid)
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    fi
    trap server_cleanup EXIT
}

server_cleanup() {
    local p
    for p in "${RECORD_PIDS[@]}" "${SERVER_PIDS[@]}"; do kill -9 "$p" 2> /dev/null || true; done
    [ -n "$DBUS_PID" ] && kill "$DBUS_PID" 2> /dev/null
    e2e_cleanup
}

# wait_for SECONDS COMMAND...: retries the command every 50 ms.
wait_for() {
    local tries=$(($1 * 20))
    shift
    for _ in $(seq "$tries"); do "$@" > /dev/null 2>&1 && return 0; sleep 0.05; done
    return 1
}

# The readiness probe: a fresh client records a few periods from the monitor.
fresh_client_heard() {
    [ "$(timeout 4 parec -d null.monitor --raw --latency-msec=20 2> /dev/null | head -c 3840 | wc -c)" = 3840 ]
}

server_start() {
    local n=${#SERVER_PIDS[@]}
    if [ "$SERVER_KIND" = pulse ]; then
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$WORK/pulse$n.log" \
            -L "module-null-sink sink_name=null" -L module-native-protocol-unix > /dev/null 2>&1 &
        SERVER_PIDS+=($!)
        wait_for 10 pactl info || fail "PulseAudio did not start"
    else
        pipewire > "$WORK/pipewire$n.log" 2>&1 &
        SERVER_PIDS+=($!)
        wait_for 10 pw-cli info 0 || fail "PipeWire did not start"
        wireplumber > "$WORK/wireplumber$n.log" 2>&1 &
        SERVER_PIDS+=($!)
        wait_for 10 sh -c 'pw-metadata -n default 0 default.audio.sink | grep -q null' ||
            fail "WirePlumber did not choose the null sink"
        pipewire-pulse > "$WORK/pipewire-pulse$n.log" 2>&1 &
        SERVER_PIDS+=($!)
        wait_for 10 pactl info || fail "pipewire-pulse did not start"
    fi
}

server_kill() {
    local p
    for p in "${RECORD_PIDS[@]}" "${SERVER_PIDS[@]}"; do kill -9 "$p" 2> /dev/null || true; done
    for p in "${RECORD_PIDS[@]}" "${SERVER_PIDS[@]}"; do wait "$p" 2> /dev/null || true; done
    RECORD_PIDS=()
    SERVER_PIDS=()
    rm -f "$XDG_RUNTIME_DIR"/pulse/pid
}

record_start() {
    rm -f "$WORK/$1.f32"
    parec -d null.monitor --format=float32le --rate=$REC_RATE --channels=1 --latency-msec=$REC_LATENCY_MS --raw \
        > "$WORK/$1.f32" 2> /dev/null &
    RECORD_PIDS+=($!)
}

record_first_data() {
    local i
    for i in $(seq 200); do
        [ -s "$WORK/$1.f32" ] && { now; return 0; }
        sleep 0.01
    done
    return 1
}

record_seconds() { calc "$(stat -c %s "$WORK/$1.f32" 2> /dev/null || echo 0) / ($REC_RATE * 4)"; }

rec_8k() {
    sox $(f32) -r $REC_RATE -c 1 "$WORK/$1.f32" $(f32) -r "$EAR_RATE" -c 1 "$2" ${3:+trim "$3"}
}

# await_rec NAME CLIP AFTER TIMEOUT [CORRELATION [LENGTH]]: waits until the
# clip is heard in the recording at or after AFTER seconds; prints where.
await_rec() {
    local deadline need seg="$WORK/await_rec.f32" t
    deadline=$(calc "$(now) + $4")
    need=${6:-$(clip_seconds "$2")}
    while at_least "$deadline" "$(now)"; do
        if at_least "$(record_seconds "$1")" "$(calc "$3 + $need + 0.05")"; then
            rec_8k "$1" "$seg"
            t=$(first_after "$seg" "$2" "$3" "${5:-0.6}" ${6:-})
            if [ -n "$t" ]; then echo "$t"; return 0; fi
        fi
        sleep 0.2
    done
    return 1
}

# first_sound NAME AFTER: the first moment after AFTER seconds at which the
# recording is not silent (above -60 dBFS over 10 ms).
first_sound() {
    sox $(f32) -r $REC_RATE -c 1 "$WORK/$1.f32" -t dat - trim "$2" 2> /dev/null | awk -v from="$2" '
        NR > 2 && !done { a = $2 < 0 ? -$2 : $2; if (a > 0.001) { print from + $1; done = 1 } }' || true
}

# The game's stream as the server lists it (pactl, both servers).
stream_properties() { pactl list sink-inputs 2> /dev/null; }
