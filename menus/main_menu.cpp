#include "menus/main_menu.h"
#include "sound/clip_table.h"

#include "match/match.h"
#include "scores/send_score.h"
#include "shell/modes.h"
#include "sound/speaker_test.h"
#include "speech/announcements.h"
#include "speech/number_bank.h"
#include "menus/learn_sounds.h"

SoundClip MenuClips[MenuClipCount] = {};
int32_t MenuIndex = 0;

const char* const MenuClipNames[MenuClipCount] = {
    "menu\\arrows.bmc",
    "menu\\start_game.bmc",
    "menu\\test_speakers.bmc",
    "menu\\learn_game_sounds.bmc",
    "menu\\final_score.bmc",
    "menu\\view_top_10.bmc",
    "menu\\send_score.bmc",
    "menu\\quit.bmc",
    "menu\\bgrn.bmc",
};

int loadMenuClips()
{
    return loadClipTable(MenuClips, MenuClipNames, MenuClipCount);
}

void releaseMenuClips()
{
    releaseClipTable(MenuClips, MenuClipCount);
}

int startMenu()
{
    MenuIndex = MenuPrompt;
    loopClip(MenuClips[MenuMusic], 0, 0);
    playClip(MenuClips[MenuPrompt], 0, 0);
    return 1;
}

void stopMenuClips()
{
    for (int i = 0; i < MenuMusic; i++)
        stopClip(MenuClips[i]);
}

void stopMenuMusic()
{
    stopClip(MenuClips[MenuMusic]);
}

void speakMenuItem()
{
    stopMenuClips();
    if (MenuIndex >= 0 && MenuIndex < MenuMusic)
        playClip(MenuClips[MenuIndex], 0, 0);
}

void menuTick()
{
    if (clipIsPlaying(MenuClips[MenuPrompt]))
        return;
    if (ActiveFlag && MenuIndex == MenuPrompt) {
        ActiveFlag = 0;
        MenuIndex = MenuStartGame;
        speakMenuItem();
    }
}

void returnToMenu()
{
    GameMode = ModeMenu;
    if (MenuClips[MenuMusic] && !clipIsLooping(MenuClips[MenuMusic]))
        loopClip(MenuClips[MenuMusic], 0, 0);
    speakMenuItem();
}

// Enter on the current position. 0 only for quit.
static int chooseMenuItem()
{
    switch (MenuIndex) {
    case MenuPrompt:
    case MenuStartGame:
        MenuIndex = MenuStartGame;
        stopMenuClips();
        stopMenuMusic();
        GameMode = ModePlaying;
        if (startMatch() == 0) {
            GameMode = ModeMenu;
            returnToMenu();
        }
        return 1;
    case MenuTestSpeakers:
        GameMode = ModeTestSpeakers;
        stopMenuClips();
        if (runSpeakerTest() == 0)
            GameMode = ModeMenu;
        return 1;
    case MenuLearnSounds:
        GameMode = ModeLearnSounds;
        stopMenuClips();
        if (startLearnSounds() == 0)
            GameMode = ModeMenu;
        return 1;
    case MenuFinalScore:
        GameMode = ModeFinalScore;
        stopMenuClips();
        startAnnouncement(1);
        return 1;
    case MenuViewTop10:
        GameMode = ModeTopScores;
        stopMenuClips();
        startAnnouncement(2);
        return 1;
    case MenuSendScore:
        if (MatchScore == 0) {
            playNotEnough();
            return 1;
        }
        GameMode = ModeSendScore;
        stopMenuClips();
        if (startSendScore() == 0)
            GameMode = ModeMenu;
        return 1;
    case MenuQuit:
        stopMenuClips();
        stopMenuMusic();
        return 0;
    }
    return 1;
}

int menuKey(int vk)
{
    switch (vk) {
    case KeyDown:
        MenuIndex = (MenuIndex <= MenuPrompt || MenuIndex >= MenuQuit) ? MenuStartGame : MenuIndex + 1;
        speakMenuItem();
        return 1;
    case KeyUp:
        if (MenuIndex == MenuPrompt)
            MenuIndex = MenuStartGame;
        else
            MenuIndex = MenuIndex <= MenuStartGame ? MenuQuit : MenuIndex - 1;
        speakMenuItem();
        return 1;
    case KeyEnter:
        return chooseMenuItem();
    case KeyEsc:
        stopMenuClips();
        stopMenuMusic();
        return 0;
    }
    return 1;
}
