#include "speech/announcements.h"

#include "menus/main_menu.h"
#include "platform/clock.h"
#include "scores/best_scores.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "speech/sentence.h"

int32_t BrowseIndex = 0;

// The clips a key may cut off: the number words, the phrases and the closing entry.
constexpr int LastInterruptibleClip = 35;

// Sentence entry i; past the end of the array the sentence is over.
static int32_t sentenceEntry(int32_t i)
{
    return i >= 0 && i < SentenceLength ? Sentence[i] : -1;
}

static SoundClip bankClip(int32_t index)
{
    return index >= 0 && index < NumberBankSize ? NumberBank[index] : nullptr;
}

void startAnnouncement(int kind)
{
    if (kind == AnnounceBestScores)
        loadScoreTable();   // the list heard is the one on disk
    BrowseIndex = 0;
    buildSentence(kind);
    SentenceCursor = 0;
    playClip(NumberBank[kind == AnnounceFinalScore ? FinalScoreLeadIn : BestScoresLeadIn], 0, 0);
    ActiveFlag = 1;
}

void announcementTick()
{
    if (clipIsPlaying(NumberBank[FinalScoreLeadIn]) || clipIsPlaying(NumberBank[BestScoresLeadIn]))
        return;
    if (sentenceEntry(SentenceCursor) == -1) {
        ActiveFlag = 0;
        return;
    }
    if (clipIsPlaying(bankClip(sentenceEntry(SentenceCursor))))
        return;
    SentenceCursor++;
    if (sentenceEntry(SentenceCursor) != -1) {
        playClip(bankClip(sentenceEntry(SentenceCursor)), 0, 0);
        return;
    }
    // The sentence has just ended: a pause, and the final score hands back.
    clockSleepMs(EndOfSentencePauseMs);
    if (GameMode == ModeFinalScore) {
        GameMode = ModeMenu;
        returnToMenu();
    }
}

static int leaveToMenu()
{
    ActiveFlag = 0;
    GameMode = ModeMenu;
    returnToMenu();
    return 0;
}

// Says the entry at BrowseIndex from its first number word, without the lead-in.
static int sayBrowseEntry()
{
    ActiveFlag = 0;
    buildSentence(AnnounceBestScores);
    SentenceCursor = 0;
    if (sentenceEntry(0) == ClosingEntryClip) {
        playClip(NumberBank[ClosingEntryClip], 0, 0);
        return 1;
    }
    ActiveFlag = 1;
    return 1;
}

int announcementKey(int vk)
{
    if (GameMode == ModeFinalScore)
        return 1;   // the final score is never cut short
    if (clipIsPlaying(NumberBank[BestScoresLeadIn])) {
        stopClip(NumberBank[BestScoresLeadIn]);
        BrowseIndex = 0;
        return sayBrowseEntry();
    }
    for (int i = 0; i <= LastInterruptibleClip; i++)
        if (clipIsPlaying(NumberBank[i]))
            stopClip(NumberBank[i]);
    switch (vk) {
    case KeyEnter:
        if (BrowseIndex <= LastScoreIndex)
            return 1;   // the cut-off word is skipped; the sentence goes on
        return leaveToMenu();
    case KeyEsc:
        return leaveToMenu();
    case KeyUp:
        if (--BrowseIndex < 0)
            BrowseIndex = LastScoreIndex + 1;
        break;
    case KeyDown:
        if (++BrowseIndex > LastScoreIndex + 1)
            BrowseIndex = 0;
        break;
    default:
        break;   // the current entry is said again
    }
    return sayBrowseEntry();
}
