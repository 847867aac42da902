#include "menus/intro.h"

#include "menus/main_menu.h"
#include "shell/modes.h"

SoundClip IntroClip = nullptr;

static void releaseIntroClip()
{
    if (IntroClip) {
        releaseClip(IntroClip);
        IntroClip = nullptr;
    }
}

void playIntro()
{
    releaseIntroClip();
    IntroClip = loadClip("game\\game_intro.bmc");
    if (IntroClip)
        playClip(IntroClip, 0, 0);
}

void introTick()
{
    if (clipIsPlaying(IntroClip))
        return;
    releaseIntroClip();
    GameMode = ModeMenu;
    startMenu();
}

void introKey(int vk)
{
    if (vk != KeyCtrl)
        return;
    stopClip(IntroClip);
    releaseIntroClip();
    GameMode = ModeMenu;
    startMenu();
}
