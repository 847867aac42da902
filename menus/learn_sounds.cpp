#include "menus/learn_sounds.h"
#include "sound/clip_table.h"

#include "menus/main_menu.h"
#include "shell/modes.h"

SoundClip LearnClips[LearnClipCount] = {};
int32_t LearnIndex = 0;

const char* const LearnClipNames[LearnClipCount] = {
    "learn\\1.bmc",
    "learn\\2.bmc",
    "learn\\3.bmc",
    "learn\\4.bmc",
    "learn\\5.bmc",
    "Level1\\ball.bmc",
    "Level1\\blow.bmc",
    "Level1\\err.bmc",
    "Level1\\miss.bmc",
};

constexpr int LearnBackItem = 4;

void releaseLearnClips()
{
    releaseClipTable(LearnClips, LearnClipCount);
}

void stopLearnClips()
{
    stopClipTable(LearnClips, LearnClipCount);
}

void speakLearnItem()
{
    stopLearnClips();
    if (LearnIndex >= 0 && LearnIndex < LearnItemCount)
        playClip(LearnClips[LearnIndex], 0, 0);
}

int startLearnSounds()
{
    LearnIndex = 0;
    if (!loadClipTable(LearnClips, LearnClipNames, LearnClipCount))
        return 0;
    playClip(LearnClips[0], 0, 0);
    return 1;
}

static int leaveLearnSounds()
{
    stopLearnClips();
    releaseLearnClips();
    returnToMenu();
    return 0;
}

int learnSoundsKey(int vk)
{
    switch (vk) {
    case KeyDown:
        LearnIndex = LearnIndex >= LearnBackItem ? 0 : LearnIndex + 1;
        speakLearnItem();
        return 1;
    case KeyUp:
        LearnIndex = LearnIndex <= 0 ? LearnBackItem : LearnIndex - 1;
        speakLearnItem();
        return 1;
    case KeyEnter:
        if (LearnIndex == LearnBackItem)
            return leaveLearnSounds();
        stopLearnClips();
        if (LearnIndex == 0)
            loopClip(LearnClips[LearnFirstSound], 0, 0);
        else if (LearnIndex > 0 && LearnIndex < LearnBackItem)
            playClip(LearnClips[LearnFirstSound + LearnIndex], 0, 0);
        return 1;
    case KeyEsc:
        return leaveLearnSounds();
    }
    return 1;
}
