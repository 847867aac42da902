#include "speech/announcements.h"

#include "menus/main_menu.h"
#include "platform/clock.h"
#include "scores/best_scores.h"
#include "shell/modes.h"
#include "speech/number_bank.h"
#include "speech/sentence.h"

int32_t BrowseIndex = 0;

// The warning that the final score was not recorded: loaded when it is said,
// released when it has been.
static SoundClip NotSavedClip = nullptr;

static void sayScoreNotSaved()
{
    NotSavedClip = loadClip(NotSavedClipName);
    if (!NotSavedClip)
        return;
    clockSleepMs(NotSavedLeadMs);
    playClipAndWait(NotSavedClip, 0, 0);
    releaseClip(NotSavedClip);
    NotSavedClip = nullptr;
}

// The clips a key may cut off: the number words, the phrases and the closing entry.
constexpr int LastInterruptibleClip = BankReturnToMenu;

void startAnnouncement(int kind)
{
    if (kind == AnnounceBestScores)
        loadScoreTable();   // the list heard is the one on disk
    BrowseIndex = 0;
    buildSentence(kind);
    SentenceCursor = 0;
    playClip(NumberBank[kind == AnnounceFinalScore ? BankSayFinalScore : BankScoreArrows], 0, 0);
    ActiveFlag = 1;
}

void announcementTick()
{
    if (clipIsPlaying(NumberBank[BankSayFinalScore]) || clipIsPlaying(NumberBank[BankScoreArrows]))
        return;
    switch (speakSentenceStep()) {
    case SentenceOver:
        ActiveFlag = 0;
        return;
    case SentenceSpeaking:
        return;
    }
    // The sentence has just ended: the warning of a score that was not
    // recorded, a pause, and the final score hands back.
    if (GameMode == ModeFinalScore && ScoreNotSaved)
        sayScoreNotSaved();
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
    if (Sentence[0] == BankReturnToMenu) {
        playClip(NumberBank[BankReturnToMenu], 0, 0);
        return 1;
    }
    ActiveFlag = 1;
    return 1;
}

int announcementKey(int vk)
{
    if (GameMode == ModeFinalScore)
        return 1;   // the final score is never cut short
    if (clipIsPlaying(NumberBank[BankScoreArrows])) {
        stopClip(NumberBank[BankScoreArrows]);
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
