#include "menus/game_over.h"

#include "shell/modes.h"
#include "speech/announcements.h"

SoundClip MessageClip = nullptr;

static void releaseMessageClip()
{
    if (MessageClip) {
        releaseClip(MessageClip);
        MessageClip = nullptr;
    }
}

void startGameOver()
{
    releaseMessageClip();
    MessageClip = loadClip("game\\say_game_over.bmc");
    if (MessageClip) {
        playClip(MessageClip, 0, 0);
        ActiveFlag = 1;
    }
}

void gameOverTick()
{
    if (clipIsPlaying(MessageClip))
        return;
    ActiveFlag = 0;
    releaseMessageClip();
    GameMode = ModeFinalScore;
    startAnnouncement(1);
}

int gameOverKey(int vk)
{
    if (vk == KeyCtrl) {
        releaseMessageClip();   // a clip released while playing falls silent
        GameMode = ModeFinalScore;
        startAnnouncement(1);
    }
    return 1;
}

void playExitMessage()
{
    releaseMessageClip();
    MessageClip = loadClip("game\\exit_game.bmc");
    if (MessageClip)
        playClipAndWait(MessageClip, 0, 0);
    releaseMessageClip();
}
