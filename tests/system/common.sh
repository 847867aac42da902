# Pieces shared by the score server's whole-process tests; sourced.

# The six score key values the server starts with (scores/online_defaults.h).
key=(23 61 7 112 45 90)

# Sends the signal and reaps the process; the shell's note of a killed job
# goes nowhere.
stop_pid() { # pid signal
    {
        if [ -n "$1" ] && kill -0 "$1"; then
            kill "-$2" "$1" || true
        fi
        [ -n "$1" ] && wait "$1" || true
    } 2>/dev/null
}

# The port in the server's start-up line ("... listening on 127.0.0.1:PORT,
# ..."), read from the file its standard error went to; empty until it is there.
listening_port() { # file
    sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$1"
}

# The score text as the game sends it: each byte plus its key value, then
# percent-encoded. Sets $scrambled.
scramble() { # digits
    local digits=$1 i byte
    scrambled=
    for ((i = 0; i < ${#digits}; i++)); do
        printf -v byte '%d' "'${digits:i:1}"
        printf -v byte '%%%02X' $(((byte + key[i % 6]) % 256))
        scrambled+=$byte
    done
}

# Percent-encoding as the game does it: every byte other than ASCII letters,
# digits, "-", ".", "_" and "~" as %XX (call with LC_ALL=C for byte-wise
# work on UTF-8). Sets $encoded.
encode() { # text
    local text=$1 i c code
    encoded=
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case "$c" in
        [A-Za-z0-9._~-]) encoded+=$c ;;
        *) printf -v code '%%%02X' "'$c"; encoded+=$code ;;
        esac
    done
}
