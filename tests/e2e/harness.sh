# Shared pieces of the whole-program tests; sourced, not run.
#
# The game runs from a copy of the built game directory, started from another
# working directory, under a virtual X server, with SDL's disk audio driver
# writing the mixed output (float32 stereo 48 kHz, paced in real time) to a
# capture file. Keys go in through xdotool; what the player hears is read
# back from the capture file while the game runs.
#
#   e2e_init NAME BRIMBLE BRIMBLE_CLIP BRIMBLE_EAR
# sets BRIMBLE, CLIP_TOOL, EAR, GAME_SRC and WORK (a fresh temporary
# directory, removed at exit) and installs the clean-up.

e2e_init() {
    E2E_NAME=$1
    BRIMBLE=$(readlink -f "$2")
    CLIP_TOOL=$(readlink -f "$3")
    EAR=$(readlink -f "$4")
    GAME_SRC=$(dirname "$BRIMBLE")
    WORK=$(mktemp -d "/tmp/brimble-$E2E_NAME-XXXXXX")
    XVFB_PID=""
    GAME_PID=""
    mkdir "$WORK/elsewhere" "$WORK/clips"
    trap e2e_cleanup EXIT
}

e2e_cleanup() {
    [ -n "$GAME_PID" ] && kill -9 "$GAME_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    if [ -n "${KEEP_WORK:-}" ]; then echo "$E2E_NAME: work kept in $WORK" >&2; else rm -rf "$WORK"; fi
}

fail() {
    echo "$E2E_NAME: FAILED: $*" >&2
    [ -s "$WORK/game.log" ] && sed 's/^/game: /' "$WORK/game.log" >&2
    # (Without the lines of the displays it tried that were taken.)
    [ -s "$WORK/xvfb.log" ] && grep -v -e 'SocketCreateListener() failed' -e 'server already running' "$WORK/xvfb.log" |
        tail -n 20 | sed 's/^/xvfb: /' >&2
    exit 1
}

note() { echo "$E2E_NAME: $*"; }

calc() { awk "BEGIN { printf \"%.4f\\n\", $* }"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0) }'; }
now() { date +%s.%N; }

# A virtual X server on a free display; sets DISPLAY. XVFB_WRAP, when set,
# is a command that starts it (e.g. "taskset -c 0").
start_xvfb() {
    ${XVFB_WRAP:-} Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$WORK/display" > /dev/null 2> "$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(tr -d '[:space:]' < "$WORK/display")"
    # The server answers before the game starts: a game that cannot open the
    # display says "x11 not available" and ends, which tells nothing of why.
    for _ in $(seq 100); do xwininfo -root > /dev/null 2>&1 && return 0; sleep 0.1; done
    fail "Xvfb on $DISPLAY does not answer"
}

# window_tree: the X server's whole tree of windows (xwininfo -root -tree).
# A window that closes while xwininfo walks the tree makes it fail ("Can't
# query window tree"); it is asked again then.
window_tree() {
    local tree
    for _ in $(seq 50); do
        if tree=$(xwininfo -root -tree 2> /dev/null); then
            printf '%s\n' "$tree"
            return 0
        fi
        sleep 0.02
    done
    fail "xwininfo could not read the tree of windows"
}

# error_box EXCEPT: waits for a window captioned "Error!" whose "ID WIDTH
# HEIGHT" is not EXCEPT (SDL shows the second box in the window of the
# first, resized to its text); prints "ID WIDTH HEIGHT X Y".
error_box() {
    local line
    for _ in $(seq 200); do
        line=$(window_tree | awk -v except="$1" '/"Error!"/ && $1 != except {
            for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+$/) { g = $i; break }
            split(g, a, /[x+]/); if ($1 " " a[1] " " a[2] != except) { print $1, a[1], a[2]; exit } }')
        if [ -n "$line" ]; then
            # Its size once settled: Wine maps a box at a size of its own
            # first and fits it to its text a moment later.
            [[ "${BRIMBLE:-}" == *.exe ]] && sleep 0.3
            eval "$(xwininfo -id "${line%% *}" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print "BOX_X=" x "; BOX_Y=" y "; BOX_W=" w "; BOX_H=" h }')"
            echo "${line%% *} $BOX_W $BOX_H $BOX_X $BOX_Y"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# copy_game DIR: a private copy of the game directory, so the build's own
# best.dat is never touched.
copy_game() {
    rm -rf "$1"
    cp -r "$GAME_SRC" "$1"
}

# start_game GAME_DIR CAPTURE [AUDIO_DRIVER]: starts the copy from another
# working directory; sets GAME_PID. The capture file starts empty. An empty
# AUDIO_DRIVER leaves the choice to SDL (and there is no capture).
#
# A Windows game (BRIMBLE ending in .exe) runs under Wine through
# $BRIMBLE_WINE_RUN in $WINEPREFIX, its own file output (BRIMBLE_OUTPUT_FILE,
# the same format) writing the capture; AUDIO_DRIVER "" leaves it Wine's
# sound path.
start_game() {
    if [[ "$BRIMBLE" == *.exe ]]; then
        # A wineserver left over from the test before still has that test's
        # desktop, on an X server that is gone: the game's window could not
        # be made on ours (CreateWindowExW failing now and then). Each game
        # starts with a wineserver of its own.
        WINEPREFIX="$WINEPREFIX" wineserver -k 2> /dev/null || true
        WINEPREFIX="$WINEPREFIX" wineserver -w 2> /dev/null || true
        local out=(BRIMBLE_OUTPUT_FILE="Z:$2")
        [ -n "${3-disk}" ] || out=(-u BRIMBLE_OUTPUT_FILE)
        rm -f "$2"
        (cd "$WORK/elsewhere" && exec env "${out[@]}" "$BRIMBLE_WINE_RUN" "$WINEPREFIX" \
            "$1/$(basename "$BRIMBLE")" > "$WORK/game.log" 2>&1) &
        GAME_PID=$!
        return
    fi
    local audio=(SDL_AUDIODRIVER="${3-disk}" SDL_DISKAUDIOFILE="$2")
    [ -n "${3-disk}" ] || audio=(-u SDL_AUDIODRIVER -u SDL_DISKAUDIOFILE)
    rm -f "$2"
    (cd "$WORK/elsewhere" && exec env "${audio[@]}" SDL_VIDEODRIVER=x11 \
        "$1/brimble" > "$WORK/game.log" 2>&1) &
    GAME_PID=$!
}

# wait_window: the game's main window id (fails after 20 s).
wait_window() {
    local wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Brimble$' 2>/dev/null | head -n 1) || true
    [ -n "$wid" ] || fail "the window did not appear"
    echo "$wid"
}

# wait_exit SECONDS: waits for the game to end; sets STATUS to its exit
# status, or to "running" if it still runs after SECONDS. (Not in a
# subshell: only this shell can wait for the game.)
wait_exit() {
    local i
    for i in $(seq $(($1 * 20))); do
        kill -0 "$GAME_PID" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$GAME_PID" 2>/dev/null; then STATUS=running; return; fi
    STATUS=0
    wait "$GAME_PID" || STATUS=$?
    GAME_PID=""
}

# Seconds of sound in a capture file so far.
capture_seconds() { calc "$(stat -c %s "$1" 2>/dev/null || echo 0) / 384000"; }

# Everything is compared at 8 kHz mono: wide enough for every clip's main
# energy, small enough for a quick search.
EAR_RATE=8000
f32() { echo -t raw -e floating-point -b 32; }

# capture_8k CAPTURE OUT [FROM [LENGTH]]: the capture from FROM seconds, mono.
capture_8k() {
    local trim=()
    [ -n "${3:-}" ] && trim=(trim "$3" ${4:+"$4"})
    sox $(f32) -r 48000 -c 2 "$1" $(f32) -r "$EAR_RATE" -c 1 "$2" "${trim[@]}"
}

# clip_wave NAME: the game's clip NAME (e.g. menu/start_game) as WAVE; prints
# the path.
clip_wave() {
    local out="$WORK/clips/${1//\//_}.wav"
    [ -f "$out" ] || "$CLIP_TOOL" to-wave "$GAME_SRC/$1.bmc" "$out" > /dev/null || fail "cannot read the clip $1"
    echo "$out"
}

# clip_8k NAME [LENGTH]: the clip as a search template; prints the path.
clip_8k() {
    local out="$WORK/clips/${1//\//_}${2:+_$2}.f32"
    [ -f "$out" ] || sox "$(clip_wave "$1")" $(f32) -r "$EAR_RATE" -c 1 "$out" ${2:+trim 0 "$2"}
    echo "$out"
}

clip_seconds() { soxi -D "$(clip_wave "$1")"; }

# find_clip SIGNAL_8K NAME [MIN_CORRELATION [TEMPLATE_LENGTH]]: "SECONDS
# CORRELATION" lines for each place the clip starts in the signal.
find_clip() {
    "$EAR" find "$1" "$(clip_8k "$2" ${4:-})" "${3:-0.6}" "$EAR_RATE"
}

# first_after SIGNAL_8K NAME AFTER [MIN_CORRELATION [TEMPLATE_LENGTH]]: the
# first start of the clip at or after AFTER seconds, or nothing.
first_after() {
    find_clip "$1" "$2" "${4:-0.6}" ${5:-} | awk -v t="$3" '$1 >= t - 0.02 { print $1; exit }'
}

# --- best.dat, read and written without the game's code ---------------------

BEST_KEY=(31 7 113 58 200 3 77 141 19 92)

# read_best FILE: the list of scores in the file, highest first, one line,
# space-separated ("0" for a file without a complete record).
read_best() {
    [ -f "$1" ] || { echo "missing"; return; }
    od -An -v -tu1 "$1" | awk -v key="${BEST_KEY[*]}" '
        BEGIN { split(key, k, " ") }
        { for (i = 1; i <= NF; i++) { b = $i; if (n < 100) b = (b - k[n % 10 + 1] + 256) % 256; plain[n++] = b } }
        END {
            out = ""
            for (r = 0; r + 7 <= n && r < 77; r += 7) {
                s = ""; sign = 1; j = r
                while (j < r + 6 && (plain[j] == 32 || plain[j] == 9)) j++
                if (j < r + 6 && (plain[j] == 45 || plain[j] == 43)) { if (plain[j] == 45) sign = -1; j++ }
                while (j < r + 6 && plain[j] >= 48 && plain[j] <= 57) { s = s sprintf("%c", plain[j]); j++ }
                out = out (out == "" ? "" : " ") (s == "" ? 0 : sign * s)
            }
            print (out == "" ? "0" : out)
        }'
}

# best_is_scrambled FILE: true unless the first record's digits stand
# plainly at the start of the file.
best_is_scrambled() {
    local first
    first=$(read_best "$1" | cut -d' ' -f1)
    [ "$(head -c ${#first} "$1")" != "$first" ] || [ ! -s "$1" ]
}

# new_entry "BEFORE" "AFTER": the score a match added to the list of
# best.dat, or nothing when the list is unchanged.
new_entry() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, x, " "); for (i = 1; i <= n; i++) left[x[i]]++
        m = split(b, y, " "); for (i = 1; i <= m; i++) if (left[y[i]] > 0) left[y[i]]--; else { print y[i]; exit } }'
}

# next_list "BEFORE" SCORE: the list a match of SCORE leaves after BEFORE.
next_list() {
    echo "$1" | awk -v s="$2" '{
        n = NF; for (i = 1; i <= n; i++) v[i] = $i
        if (n < 10) { n++; v[n] = -1 }
        if (s > v[n]) v[n] = s
        for (i = 1; i <= n; i++) for (j = i; j <= n; j++) if (v[i] < v[j]) { t = v[i]; v[i] = v[j]; v[j] = t }
        out = ""; for (i = 1; i <= n && v[i] >= 0; i++) out = out (i > 1 ? " " : "") v[i]; print out }'
}

# --- what the recogniser hears ---------------------------------------------

SPHINX_MODEL=/usr/share/pocketsphinx/model/en-us

# number_grammar DIR: a grammar of spoken scores ("<number> points"), one of
# any sequence of their words, and the pronunciations of the words, as
# DIR/score.gram, DIR/words.gram and DIR/score.dict.
number_grammar() {
    cat > "$1/score.gram" <<'GRAM'
#JSGF V1.0;
grammar score;
<digit> = one | two | three | four | five | six | seven | eight | nine;
<teen> = ten | eleven | twelve | thirteen | fourteen | fifteen | sixteen | seventeen | eighteen | nineteen;
<tens> = twenty | thirty | forty | fifty | sixty | seventy | eighty | ninety;
<below100> = <digit> | <teen> | <tens> [<digit>];
<below1000> = <digit> hundred [<below100>] | <below100>;
<number> = zero | <below1000> [thousand [<below1000>]];
public <score> = <number> points;
GRAM
    local w
    for w in zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen \
        sixteen seventeen eighteen nineteen twenty thirty forty fifty sixty seventy eighty ninety hundred \
        thousand points; do
        grep -E "^$w(\([0-9]\))? " "$SPHINX_MODEL/cmudict-en-us.dict"
    done > "$1/score.dict"
    {
        echo "#JSGF V1.0;"
        echo "grammar words;"
        echo "public <words> = ( zero | <digit> | <teen> | <tens> | hundred | thousand | points )+;"
        sed -n "/^<digit>/,/^<tens>/p" "$1/score.gram"
    } > "$1/words.gram"
}

# recognise_score CAPTURE FROM TO: the words the recogniser hears in the
# capture between two seconds. The game says a score one clip per tick and
# nothing else sounds meanwhile, so the output is exactly zero between two
# words (for up to 100 ms, and at least a few samples unless a word ends
# right on a tick): the stretch is cut at every run of 3 ms of zeros, and
# each piece is heard on its own with a grammar of any sequence of number
# words. A piece holding two joined words is heard as both. A piece shorter
# than WORD_PIECE_SECONDS is no word but a fragment of one: the tail of the
# phrase before the number (FROM is a little before its end), or the start
# of a word that an outage of a loaded machine cut off. The grammar would
# make a word of it all the same ("is" heard as "two" or "eight"), so it is
# not heard. Every piece and what was made of it is listed in
# $WORK/sphinx/pieces.txt.
# The shortest number word the game says lasts 0.39 s.
WORD_PIECE_SECONDS=0.15
recognise_score() {
    local dir="$WORK/sphinx" from=$2 pieces s e words="" got
    mkdir -p "$dir"
    : > "$dir/pieces.txt"
    [ -f "$dir/score.gram" ] || number_grammar "$dir"
    pieces=$(sox $(f32) -r 48000 -c 2 "$1" -t dat - trim "$from" "$(calc "$3 - $from")" remix 1 | awk '
        NR > 2 {
            a = $2 < 0 ? -$2 : $2
            if (a < 1e-6) { if (!quiet) { quiet = 1; qs = $1 } }
            else { if (!sound || (quiet && $1 - qs >= 0.003)) { if (sound) print s, qs; s = $1; sound = 1 } quiet = 0 }
        }
        END { if (sound) print s, (quiet ? qs : $1) }')
    while read -r s e; do
        [ -n "$s" ] || continue
        if ! at_least "$(calc "$e - $s")" "$WORD_PIECE_SECONDS"; then
            echo "$(calc "$from + $s") s, $(calc "$e - $s") s long: a fragment, not heard" >> "$dir/pieces.txt"
            continue
        fi
        sox $(f32) -r 48000 -c 2 "$1" -r 16000 -c 1 -b 16 -e signed-integer "$dir/piece.wav" \
            trim "$(calc "$from + $s - 0.005")" "$(calc "$e - $s + 0.01")" pad 0.2 0.2
        got=$(pocketsphinx_continuous -infile "$dir/piece.wav" -jsgf "$dir/words.gram" -dict "$dir/score.dict" \
            -dither yes -seed 1 -logfn /dev/null 2> /dev/null | tr '\n' ' ')
        words+=" $got"
        echo "$(calc "$from + $s") s, $(calc "$e - $s") s long: $got" >> "$dir/pieces.txt"
    done <<< "$pieces"
    echo "$words" | sed 's/  */ /g; s/^ //; s/ $//'
}

# words_to_number WORDS...: "one hundred twenty five points" -> 125.
words_to_number() {
    echo "$*" | awk '
        BEGIN {
            split("zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen", u, " ")
            for (i = 1; i <= 20; i++) val[u[i]] = i - 1
            split("twenty thirty forty fifty sixty seventy eighty ninety", t, " ")
            for (i = 1; i <= 8; i++) val[t[i]] = (i + 1) * 10
        }
        {
            total = 0; cur = 0; ok = NF > 0 && $NF == "points"
            for (i = 1; i < NF; i++) {
                if ($i in val) cur += val[$i]
                else if ($i == "hundred") cur *= 100
                else if ($i == "thousand") { total += cur * 1000; cur = 0 }
                else ok = 0
            }
            print ok ? total + cur : "none"
        }'
}

# await_clip CAPTURE NAME AFTER TIMEOUT [MIN_CORRELATION [TEMPLATE_LENGTH]]:
# waits, while the game runs, until the clip NAME is heard starting at or
# after AFTER seconds of the capture; prints where it starts. Fails quietly
# (status 1) once the capture holds TIMEOUT seconds of sound past AFTER, or
# past its length when the wait began if that is later, without the clip.
#
# TIMEOUT counts seconds of sound, not of the wall clock: SDL's disk driver
# sleeps a whole period after writing each one, so a thread held up by a
# loaded machine makes its time run slow (with a busy loop on both of two
# cores, the game as an ordinary user at nice 0 wrote 4.8-5.8 s of sound in
# 10 s; as root, at SDL's nice -20, 9.7 s). The game's clips and menus keep
# the device's time, as they would a sound card's. A capture that stops
# growing still fails, after AWAIT_WALL_FACTOR times TIMEOUT of the wall
# clock.
AWAIT_WALL_FACTOR=4
await_clip() {
    local deadline from need seg="$WORK/await.f32" t held enough
    deadline=$(calc "$(now) + $AWAIT_WALL_FACTOR * $4")
    from=$(calc "($3 > 0.1) ? $3 - 0.1 : 0")
    need=${6:-$(clip_seconds "$2")}
    held=$(capture_seconds "$1")
    enough=$(calc "(($held > $3) ? $held : $3) + $4")
    while at_least "$deadline" "$(now)"; do
        held=$(capture_seconds "$1")
        if at_least "$held" "$(calc "$from + $need + 0.05")"; then
            capture_8k "$1" "$seg" "$from"
            t=$(first_after "$seg" "$2" 0 "${5:-0.6}" ${6:-})
            if [ -n "$t" ]; then calc "$from + $t"; return 0; fi
            at_least "$held" "$enough" && return 1
        fi
        sleep 0.25
    done
    return 1
}

# heard NAME AFTER TIMEOUT [CORRELATION [LENGTH]]: the clip's start in the
# capture $CAP, or fail.
heard() {
    local t
    t=$(await_clip "$CAP" "$@") || fail "\"$1\" was not heard after ${2} s of sound"
    note "heard $1 at $t s" >&2
    echo "$t"
}

# key_at CAPTURE KEY...: presses keys in the focused window; prints how many
# seconds of sound the capture held when they went out.
key_at() {
    local cap=$1
    shift
    capture_seconds "$cap"
    xdotool key "$@"
}

# ball_heard CAPTURE AFTER TIMEOUT: waits until the band above 4 kHz, where
# in a match only the balls sound, stands above -70 dB on either side;
# prints the time. The match music stays below -80 dB there.
ball_heard() {
    local deadline t
    deadline=$(calc "$(now) + $3")
    while at_least "$deadline" "$(now)"; do
        t=$("$EAR" band "$1" | awk -v a="$2" '$1 >= a && ($2 > -70 || $3 > -70) { print $1; exit }')
        if [ -n "$t" ]; then echo "$t"; return 0; fi
        sleep 0.25
    done
    return 1
}
