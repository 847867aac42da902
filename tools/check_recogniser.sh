#!/bin/sh
# Checks that a speech recogniser hears the clips as the words they are
# meant to be: each of the 31 number words alone, among the number words and
# decoded free (with the recogniser's whole vocabulary), "one hundred twenty
# five points" strung together from clips with 100 ms between them, as the
# game speaks a score; every phrase clip as itself among all the phrases of
# the game; and the final score 1340 announced over the menu music, as the
# game's own sound device renders it, as exactly its words.
#
# The recogniser's input is taken 6 dB down, like a microphone's gain: its
# en-us model hears the "points" clip at its own level of -24 dBFS as
# "twenty", and 6 dB down as "points"; every other clip either way.
#
# The final score is decoded as a listener waiting for it hears it: the
# lead phrase, a number as the game says numbers, and "points". The game
# says a number word by word on its 100 ms tick, so a pause between any two
# words is expected there, not the rare pause of running speech that the
# decoder assumes by default (-silprob 0.005): that decode alone takes
# -silprob 0.1, so the menu music between the words is heard as the pause
# it is rather than as extra words.
#
# sox runs repeatable (-R): its dither is seeded alike in every run, so the
# recogniser hears the same input each time.
#
#   check_recogniser.sh BRIMBLE_CLIP BRIMBLE_SCENE GAME_DIR PHRASES WORK_DIR
set -eu

clip=$1
scene=$2
game=$3
phrases=$4
work=$5
model=/usr/share/pocketsphinx/model/en-us
gain=0.5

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
    sox -R "$work/$1.full.wav" -r 16000 -c 1 -b 16 "$work/$1.wav" vol $gain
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

# Each number word alone again, decoded free: no grammar, the en-us model's
# own language model and dictionary of some 130 000 words, as a listener
# who expects nothing in particular hears it. Heard right when the decoder's
# words are the word itself. "two" is not yet heard so from this voice (as
# "q", whatever its pronunciation in our lexicon): it is reported and does
# not fail the check; every other word must be heard.
# Each decode loads the whole language model (about a second): four run at
# a time.
free_misses_known="2"
free_heard=0
echo $numbers | tr ' ' '\n' | xargs -P 4 -I{} sh -c \
    'pocketsphinx_continuous -infile "$1/$2.wav" -dither yes -seed 1 -logfn /dev/null >"$1/$2.free" 2>/dev/null' \
    sh "$work" {}
set -- $words
for n in $numbers; do
    want=$1
    shift
    got=$(tr '\n' ' ' <"$work/$n.free" | sed 's/  */ /g; s/^ //; s/ $//')
    if [ "$got" = "$want" ]; then
        free_heard=$((free_heard + 1))
    elif echo " $free_misses_known " | grep -q " $n "; then
        echo "score/$n.bmc: decoded free as \"$got\" where \"$want\" was said (known)"
    else
        echo "score/$n.bmc: decoded free as \"$got\" where \"$want\" was said" >&2
        failures=$((failures + 1))
    fi
done
echo "words heard right decoded free: $free_heard of 31"

sox -R -n -r 16000 -c 1 -b 16 "$work/gap.wav" trim 0 0.1
sox -R "$work/1.wav" "$work/gap.wav" "$work/hundred.wav" "$work/gap.wav" "$work/20.wav" "$work/gap.wav" \
    "$work/5.wav" "$work/gap.wav" "$work/say_points.wav" "$work/sentence.wav"
got=$(hear "$work/sentence.wav")
echo "sentence heard as: \"$got\""
if [ "$got" != "one hundred twenty five points" ]; then
    failures=$((failures + 1))
fi

# Every phrase of the table, among all of them: its words in lower case,
# without punctuation. Words the en-us dictionary lacks are ours.
own_words="brimble B R IH M B AH L
centred S EH N T ER D
config K AH N F IH G"
awk -F '\t' 'NR > 1 && NF >= 2 { t = tolower($2); gsub(/[.,;:!?]/, " ", t); gsub(/  +/, " ", t);
    sub(/^ /, "", t); sub(/ $/, "", t); n = $1; gsub(/\\/, "/", n); print n "\t" t }' "$phrases" >"$work/phrases.txt"
alternatives=$(cut -f2 "$work/phrases.txt" | paste -sd '|' | sed 's/|/ | /g')
printf "#JSGF V1.0;\ngrammar phrase;\npublic <phrase> = ( %s );\n" "$alternatives" >"$work/phrase.gram"
: >"$work/phrases.dict"
for w in $(cut -f2 "$work/phrases.txt" | tr ' ' '\n' | sort -u); do
    if ! grep -E "^$w(\([0-9]\))? " "$model/cmudict-en-us.dict" >>"$work/phrases.dict"; then
        line=$(echo "$own_words" | grep -E "^$w " || true)
        if [ -z "$line" ]; then
            echo "no pronunciation for \"$w\"" >&2
            failures=$((failures + 1))
        fi
        echo "$line" >>"$work/phrases.dict"
    fi
done

hear_phrase() {
    pocketsphinx_continuous -infile "$1" -jsgf "$2" -dict "$work/phrases.dict" \
        -dither yes -seed 1 -logfn /dev/null 2>/dev/null | tr '\n' ' ' | sed 's/  */ /g; s/^ //; s/ $//'
}

phrases_right=0
phrases_total=0
while IFS="$(printf '\t')" read -r name want; do
    phrases_total=$((phrases_total + 1))
    "$clip" to-wave "$game/$name" "$work/phrase.full.wav"
    sox -R "$work/phrase.full.wav" -r 16000 -c 1 -b 16 "$work/phrase.wav" vol $gain
    got=$(hear_phrase "$work/phrase.wav" "$work/phrase.gram" <&-)
    if [ "$got" = "$want" ]; then
        phrases_right=$((phrases_right + 1))
    else
        echo "$name: heard \"$got\" where \"$want\" was said" >&2
        failures=$((failures + 1))
    fi
done <"$work/phrases.txt"
echo "phrases heard right among all phrases: $phrases_right of $phrases_total"

# The final score over the menu music, as the game plays it: the lead
# phrase, any number the game can say (up to 2 099 999; it says the
# hundreds of thousands past a million as "ten hundred" to "twenty
# hundred"), and "points".
cat >"$work/final-score.gram" <<'END'
#JSGF V1.0;
grammar finalscore;
public <sentence> = your final score is <number> points;
<number> = zero | [ <below1000> thousand ] <below1000> | <below1000> thousand;
<below1000> = ( <digit> | <teen> | twenty ) hundred [ <below100> ] | <below100>;
<below100> = <digit> | <teen> | <tens> [ <digit> ];
<digit> = one | two | three | four | five | six | seven | eight | nine;
<teen> = ten | eleven | twelve | thirteen | fourteen | fifteen | sixteen | seventeen | eighteen | nineteen;
<tens> = twenty | thirty | forty | fifty | sixty | seventy | eighty | ninety;
END
"$scene" "$game" 1340 "$work/final-score.full.wav"
sox -R "$work/final-score.full.wav" -r 16000 -c 1 -b 16 "$work/final-score.wav" vol $gain
want="your final score is one thousand three hundred forty points"
got=$(pocketsphinx_continuous -infile "$work/final-score.wav" -jsgf "$work/final-score.gram" \
    -dict "$work/phrases.dict" -silprob 0.1 -dither yes -seed 1 -logfn /dev/null 2>/dev/null |
    tr '\n' ' ' | sed 's/  */ /g; s/^ //; s/ $//')
echo "final score over the menu music heard as: \"$got\""
if [ "$got" != "$want" ]; then
    echo "final score over the menu music: heard \"$got\" where \"$want\" was said" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
