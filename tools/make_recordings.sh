#!/bin/sh
# Makes every recording of the game into a fresh tree of clip folders.
#
#   make_recordings.sh TOOL_DIR PHRASES OUT_DIR
#
# TOOL_DIR holds brimble-speech-finish and brimble-synth; PHRASES is the
# table of speech clips (clip name TAB text, with an optional TAB and
# speaking rate, 1 being the voice's own; first line a heading), and
# lexicon.scm beside it holds our words for the voice. The speech is made in
# one festival run, resampled once to the game's output rate with sox's
# very-high-quality converter, then trimmed and levelled; music and effects
# come from the synthesiser, which runs meanwhile. Every clip is made at
# 48000 Hz, so the game plays its samples as they are stored. The loudness of
# every clip is written to OUT_DIR/levels.txt.
set -eu

tools=$1
phrases=$2
out=$3

command -v festival >/dev/null || { echo "make_recordings: festival is not installed" >&2; exit 1; }
command -v sox >/dev/null || { echo "make_recordings: sox is not installed" >&2; exit 1; }

# The game's output rate: every clip is stored at it.
rate=48000

rm -rf "$out"
mkdir -p "$out/raw"
for folder in score game level1 menu learn TestSpk; do
    mkdir -p "$out/clips/$folder"
done

"$tools/brimble-synth" "$out/clips" >"$out/synth-levels.txt" &
synth=$!

# One festival script for all speech: each row becomes raw/NNN.wav.
awk -F '\t' -v raw="$out/raw" -v clips="$out/clips" '
    NR == 1 { next }
    NF < 2 { next }
    {
        text = $2
        gsub(/\\/, "\\\\", text)
        gsub(/"/, "\\\"", text)
        name = $1
        gsub(/\\/, "/", name)
        file = sprintf("%s/%03d.wav", raw, NR - 1)
        rate = (NF >= 3 && $3 != "") ? sprintf("%.3f", $3 + 0) : "1.0"
        printf "(set! hts_engine_params (append voice_params (list (list \"-r\" %s))))\n", rate > (raw "/batch.scm")
        printf "(utt.save.wave (SynthText \"%s\") \"%s\" (quote riff))\n", text, file > (raw "/batch.scm")
        printf "%s\t%s/%s\n", file, clips, name > (raw "/list.txt")
    }' "$phrases"

(
    echo "(voice_cmu_us_slt_arctic_hts)"
    echo "(set! voice_params hts_engine_params)"
    cat "$(dirname "$phrases")/lexicon.scm"
    cat "$out/raw/batch.scm"
) >"$out/raw/speech.scm"
festival -b "$out/raw/speech.scm" || { echo "make_recordings: festival failed (is festvox-us-slt-hts installed?)" >&2; exit 1; }

# The voice speaks at 32000 Hz. One conversion each, done here at build time:
# band-limited (rate -v), no dither (the levelling requantises), with the
# gain lowered where the conversion would clip.
while IFS="$(printf '\t')" read -r file clip; do
    sox -D -G "$file" -r "$rate" "${file%.wav}-out.wav" rate -v
    mv "${file%.wav}-out.wav" "$file"
done <"$out/raw/list.txt"

"$tools/brimble-speech-finish" "$out/raw/list.txt" >"$out/speech-levels.txt"
wait "$synth"

cat "$out/speech-levels.txt" "$out/synth-levels.txt" | sed "s|$out/clips/||" >"$out/levels.txt"
count=$(find "$out/clips" -name '*.bmc' | wc -l)
if [ "$count" -ne 68 ]; then
    echo "make_recordings: made $count clips where 68 are due" >&2
    exit 1
fi
rm -rf "$out/raw"
