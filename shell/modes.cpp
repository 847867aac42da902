#include "shell/modes.h"

#include "match/match.h"
#include "menus/game_over.h"
#include "menus/intro.h"
#include "menus/learn_sounds.h"
#include "menus/main_menu.h"
#include "scores/send_score.h"
#include "shell/key_bindings.h"
#include "sound/speaker_test.h"
#include "speech/announcements.h"

int32_t GameMode = ModeIntro;
int32_t ActiveFlag = 0;
int32_t StraightArrows = 0;

int dispatchKey(int vk)
{
    switch (GameMode) {
    case ModeIntro:
        introKey(vk);
        return 1;
    case ModeMenu:
        if (menuKey(vk) == 0) {
            playExitMessage();
            return 0;
        }
        return 1;
    case ModeTestSpeakers:
        speakerTestKey(vk);
        return 1;
    case ModeLearnSounds:
        learnSoundsKey(vk);
        return 1;
    case ModeFinalScore:
    case ModeTopScores:
        announcementKey(vk);
        return 1;
    case ModeSendScore:
        sendScoreKey(vk);
        return 1;
    case ModeGameOver:
        gameOverKey(vk);
        return 1;
    case ModePlaying:
        matchKey(vk);
        return 1;
    }
    return 1;
}

void dispatchKeyUp(int vk)
{
    if (GameMode == ModePlaying)
        matchKeyUp(vk);
}

void dispatchTick()
{
    switch (GameMode) {
    case ModeIntro:
        introTick();
        break;
    case ModeMenu:
        menuTick();
        break;
    case ModeFinalScore:
    case ModeTopScores:
        announcementTick();
        break;
    case ModeGameOver:
        gameOverTick();
        break;
    case ModePlaying:
        matchTick();
        break;
    }
}

static int exchangeArrows(int vk)
{
    if (StraightArrows == 0) {
        if (vk == KeyLeft)
            return KeyRight;
        if (vk == KeyRight)
            return KeyLeft;
    }
    return vk;
}

int routeKeyDown(int vk)
{
    return dispatchKey(exchangeArrows(keyBindingsTranslate(GameMode, vk)));
}

void routeKeyUp(int vk)
{
    dispatchKeyUp(exchangeArrows(keyBindingsTranslate(GameMode, vk)));
}

void routeTick(int timerId)
{
    if (ActiveFlag == 1 && timerId == TickTimerId)
        dispatchTick();
}
