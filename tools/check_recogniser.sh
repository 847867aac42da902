#!/bin/sh
# Checks that a speech recogniser hears the number clips as the words they
# are meant to be: each of the 31 number words alone, and "one hundred
# twenty five points" strung together from clips with 100 ms between them,
# as the game speaks a score.
#
#   check_recogniser.sh BRIMBLE_CLIP GAME_DIR WORK_DIR
set -eu

clip=$1
game=$2
work=$3
model=/usr/share/pocketsphinx/model/en-us

command -v pocketsphinx_continuous >/dev/null || { echo "pocketsphinx is not installed" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

numbers="0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 30 40 50 60 70 80 90 hundred thousand say_points"
words="zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen
seventeen eighteen nineteen twenty thirty forty fifty sixty seventy eighty ninety hundred thousand points"

# A grammar of any sequence of the number words, and their pronunciations.
{
    echo "#JSGF V1.0;"
    echo "grammar numbers;"
    printf "public <numbers> = ( %s )+;\n" "$(echo $words | sed 's/ / | /g')"
} >"$work/numbers.gram"
for w in $words; do
    grep -E "^$w(\([0-9]\))? " "$model/cmudict-en-us.dict"
done >"$work/numbers.dict"

# Clip file -> 16 kHz mono WAVE, the rate the acoustic model is made for.
to16k() {
    "$clip" to-wave "$game/score/$1.bmc" "$work/$1.full.wav"
    sox "$work/$1.full.wav" -r 16000 -c 1 -b 16 "$work/$1.wav"
}

hear() {
    pocketsphinx_continuous -infile "$1" -jsgf "$work/numbers.gram" -dict "$work/numbers.dict" \
        -dither yes -seed 1 -logfn /dev/null 2>/dev/null | tr '\n' ' ' | sed 's/  */ /g; s/^ //; s/ $//'
}

failures=0
heard=0
set -- $words
for n in $numbers; do
    want=$1
    shift
    to16k "$n"
    got=$(hear "$work/$n.wav")
    if [ "$got" = "$want" ]; then
        heard=$((heard + 1))
    else
        echo "score/$n.bmc: heard \"$got\" where \"$want\" was said" >&2
        failures=$((failures + 1))
    fi
done
echo "words heard right: $heard of 31"

sox -n -r 16000 -c 1 -b 16 "$work/gap.wav" trim 0 0.1
sox "$work/1.wav" "$work/gap.wav" "$work/hundred.wav" "$work/gap.wav" "$work/20.wav" "$work/gap.wav" \
    "$work/5.wav" "$work/gap.wav" "$work/say_points.wav" "$work/sentence.wav"
got=$(hear "$work/sentence.wav")
echo "sentence heard as: \"$got\""
if [ "$got" != "one hundred twenty five points" ]; then
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
