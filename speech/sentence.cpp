/*
 * Turns a number into a list of NumberBank indexes ended by -1, and plays that list one clip at a
 * time without waiting. buildSentence fills the shared Sentence, the caller sets SentenceCursor to
 * 0, and repeated calls of speakSentenceStep move it along.
 */
#include "speech/sentence.h"

#include "match/match.h"
#include "scores/best_scores.h"
#include "speech/announcements.h"
#include "speech/number_bank.h"

int32_t Sentence[SentenceLength] = {};
int32_t SentenceCursor = 0;

// 25300 becomes the lead-in, 20, 5, BankThousand, 3, BankHundred, BankPoints.
void composeSentence(int32_t leadIn, int32_t number, int32_t* out)
{
    int pos = 0;
    auto append = [&](int32_t x) { out[pos++] = x; };

    append(leadIn);
    int32_t n = number;
    if (n < 0)
        n = 0;
    if (n > SentenceMaxNumber)
        n = SentenceMaxNumber;
    const int32_t said = n;

    if (n / 100000 > 0) {
        append(n / 100000);
        append(BankHundred);
        n %= 100000;
    }
    if (n / 10000 >= 2) {
        append(n / 10000 + BankTensOffset);
        n %= 10000;
        // With no thousands digit to follow, as in 20000, the word thousand has to come straight
        // after the tens.
        if (n < 1000)
            append(BankThousand);
        if (n / 1000 > 0) {
            append(n / 1000);
            append(BankThousand);
            n %= 1000;
        }
    } else {
        if (n / 1000 > 0)
            append(n / 1000);
        // Anything past the lead-in counts thousands here, so 100000 still gets its thousand after
        // "one hundred".
        if (pos > 1)
            append(BankThousand);
        n %= 1000;
    }
    if (n / 100 > 0) {
        append(n / 100);
        append(BankHundred);
        n %= 100;
    }
    if (n > 19) {
        append(n / 10 + BankTensOffset);
        if (n % 10 > 0)
            append(n % 10);
    } else {
        // Appends 0 for a round number such as 300; the check below takes it off again.
        append(n);
    }
    // Zero is said only for the number 0 itself.
    if (said > 0 && out[pos - 1] == 0)
        pos--;
    append(BankPoints);
    // Ends the sentence and wipes what a longer one before it left behind.
    while (pos < SentenceLength)
        out[pos++] = -1;
}

void buildSentence(int kind)
{
    if (kind == AnnounceBestScores) {
        if (BrowseIndex > LastScoreIndex) {
            Sentence[0] = BankReturnToMenu;
            Sentence[1] = -1;
            return;
        }
        // The -1 for an index outside the table is raised to 0 by composeSentence and is heard as
        // zero points.
        int32_t n = (BrowseIndex >= 0 && BrowseIndex < ScoreSlots) ? ScoreTable[BrowseIndex] : -1;
        composeSentence(BankScoreArrows, n, Sentence);
        return;
    }
    composeSentence(BankSayFinalScore, MatchScore, Sentence);
}

static SoundClip clipOfEntry(int32_t entry)
{
    return (entry >= 0 && entry < NumberBankSize) ? NumberBank[entry] : nullptr;
}

// Entry 0 is never started here: the caller plays it, or leaves it silent and the first step
// passes on to entry 1.
int speakSentenceStep()
{
    if (SentenceCursor < 0 || SentenceCursor >= SentenceLength || Sentence[SentenceCursor] == -1)
        return SentenceOver;
    if (clipIsPlaying(clipOfEntry(Sentence[SentenceCursor])))
        return SentenceSpeaking;
    SentenceCursor++;
    // SentenceEnded comes once; the cursor then rests on the end, and further calls return
    // SentenceOver.
    if (SentenceCursor >= SentenceLength || Sentence[SentenceCursor] == -1)
        return SentenceEnded;
    playClip(clipOfEntry(Sentence[SentenceCursor]), 0, 0);
    return SentenceSpeaking;
}
