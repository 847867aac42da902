#!/bin/bash
# Loads the top-ten page of a running score server in headless Chromium and
# checks what the browser made of it: the title, the language, the table with
# its column headers and rows, escaped names, and no personal data.
#   page-in-chromium.sh PATH-TO-brimble-score-server
# Exit 77 (skipped) only when no Chromium is installed.
set -euo pipefail

server=${1:?usage: $0 PATH-TO-brimble-score-server}
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "chromium is not installed" >&2
    exit 77
fi

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

key=(3 1 4 1 5 9)
# The output file exists before the server starts: the background shell
# opens its redirection only when it gets to run, which on a busy machine
# can be after the first look below.
: >"$work/server.out"
"$server" --port 0 --database "$work/scores.db" --key "$(IFS=,; echo "${key[*]}")" >>"$work/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$port" ] || { cat "$work/server.out" >&2; exit 1; }

# Percent-encodes every byte but letters, digits and -._~ , as the game does.
encode() {
    local text=$1 out= i c
    LC_ALL=C
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case "$c" in
        [A-Za-z0-9._~-]) out+=$c ;;
        *) out+=$(printf '%%%02X' "'$c") ;;
        esac
    done
    printf '%s' "$out"
}

# The score text, each byte raised by the key and percent-encoded.
scramble() {
    local digits=$1 out= i byte
    for ((i = 0; i < ${#digits}; i++)); do
        byte=$(( ($(printf '%d' "'${digits:i:1}") + key[i % 6]) % 256 ))
        out+=$(printf '%%%02X' "$byte")
    done
    printf '%s' "$out"
}

submit() {
    curl -sS --fail -o /dev/null --noproxy '*' "http://127.0.0.1:$port/brimble/top1.php?first_name=$(encode "$1")&last_name=$(encode "$2")&addr=$(encode "$3")&country=$(encode "$4")&score=$(scramble "$5")"
}
submit "Ann" "Secretson" "7 Hidden Lane" "New Zealand" 1200
submit "<i>Bo</i>" "Privateer" "9 Quiet Road" "UK & Ireland" 3400
submit "Cy" "Unseen" "1 Back Alley" "US" 800

flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
       --disable-sync --disable-dev-shm-usage "--user-data-dir=$work/profile")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 60 "$browser" "${flags[@]}" --dump-dom "http://127.0.0.1:$port/" >"$work/dom.html" 2>"$work/chromium.log" || {
    cat "$work/chromium.log" >&2
    exit 1
}

failed=0
expect() {
    if ! grep -qF -- "$1" "$work/dom.html"; then
        echo "the page lacks: $1" >&2
        failed=1
    fi
}
refuse() {
    if grep -qF -- "$1" "$work/dom.html"; then
        echo "the page shows: $1" >&2
        failed=1
    fi
}
expect '<html lang="en">'
expect '<title>Brimble: the ten best scores</title>'
expect '<caption>'
expect '<th scope="col">Place</th><th scope="col">First name</th><th scope="col">Country</th><th scope="col">Score</th>'
expect '<tr><td>1</td><td>&lt;i&gt;Bo&lt;/i&gt;</td><td>UK &amp; Ireland</td><td>3400</td></tr>'
expect '<tr><td>2</td><td>Ann</td><td>New Zealand</td><td>1200</td></tr>'
expect '<tr><td>3</td><td>Cy</td><td>US</td><td>800</td></tr>'
refuse '<i>'
for secret in Secretson Privateer Unseen Hidden Quiet Alley; do refuse "$secret"; done
if [ "$failed" -ne 0 ]; then
    cat "$work/dom.html" >&2
    exit 1
fi
echo "the page shows the table of three players"
