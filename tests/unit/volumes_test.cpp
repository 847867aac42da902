// The player's volumes as heard in the capture: one clip of each category
// looping at once, each category turned down step by step against its own
// level at the default, the others unchanged; mute is silence; nothing goes
// above the recordings' level; the volume keys and their ticks.
#include "platform/keymap.h"
#include "platform/mixer.h"
#include "platform/window.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/volume_keys.h"
#include "sound/clips.h"
#include "sound/volumes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Looped {
    const char* name;
    VolumeCategory category;
    double hz;
};

// One clip of each category by its real name, each its own tone.
const Looped LoopedClips[] = {
    {"menu\\start_game.bmc", VolumeSpeech, 400.0},
    {"menu\\bgrn.bmc", VolumeMusic, 600.0},
    {"level1\\ball.bmc", VolumeEffects, 800.0},
};

class Volumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempGameDir();
        for (const Looped& l : LoopedClips)
            writeToneClip(l.name, l.hz, 500, 1, 48000);
        ASSERT_EQ(1, startHeadlessSound());
        for (int i = 0; i < 3; i++) {
            clips[i] = loadClip(LoopedClips[i].name);
            ASSERT_NE(nullptr, clips[i]);
            loopClip(clips[i], 0, -600);
        }
        advanceMs(100);
        for (int i = 0; i < 3; i++)
            atDefault[i] = measure(i);
    }
    void TearDown() override
    {
        releaseVolumeKeys();
        for (SoundClip c : clips)
            releaseClip(c);
        releaseSoundDevice();
        removeDir(dir);
    }
    // The level of clip i over the next 100 ms, after the ramp of a change.
    double measure(int i)
    {
        advanceMs(20);
        int64_t from = nowMs();
        advanceMs(100);
        return toneDb(LoopedClips[i].hz, from, nowMs());
    }
    std::string dir;
    SoundClip clips[3] = {};
    double atDefault[3] = {};
};

}  // namespace

TEST_F(Volumes, EachCategoryStepsDownAloneByThreeDecibels)
{
    for (int i = 0; i < 3; i++) {
        const VolumeCategory category = LoopedClips[i].category;
        for (int db = 0; db >= VolumeLowestDb; db -= VolumeStepDb) {
            volumeSetLevelDb(category, db);
            for (int j = 0; j < 3; j++) {
                double expected = atDefault[j] + (j == i ? db : 0);
                EXPECT_NEAR(expected, measure(j), 0.2)
                    << VolumeCategoryNames[category] << " at " << db << " dB, clip " << LoopedClips[j].name;
            }
        }
        volumeSetLevelDb(category, VolumeMuteDb);
        advanceMs(20);
        int64_t from = nowMs();
        advanceMs(100);
        EXPECT_LT(toneDb(LoopedClips[i].hz, from, nowMs()), -120.0) << "mute is silence";
        for (int j = 0; j < 3; j++) {
            if (j != i) {
                EXPECT_NEAR(atDefault[j], measure(j), 0.2);
            }
        }
        volumeSetLevelDb(category, 0);
        EXPECT_NEAR(atDefault[i], measure(i), 0.01) << "back at the default";
    }
}

TEST_F(Volumes, MasterMovesEveryCategoryAndAddsToEach)
{
    volumeSetLevelDb(VolumeMaster, -9);
    volumeSetLevelDb(VolumeMusic, -6);
    EXPECT_NEAR(atDefault[0] - 9, measure(0), 0.2);
    EXPECT_NEAR(atDefault[1] - 15, measure(1), 0.2);
    EXPECT_NEAR(atDefault[2] - 9, measure(2), 0.2);
    volumeSetLevelDb(VolumeMaster, VolumeMuteDb);
    advanceMs(20);
    int64_t from = nowMs();
    advanceMs(100);
    EXPECT_LT(rmsDb(from, nowMs()), -120.0);
}

TEST_F(Volumes, NothingGoesAboveTheRecordingsLevel)
{
    EXPECT_EQ(0, volumeStep(VolumeSpeech, 1));
    volumeSetLevelDb(VolumeMaster, 6);
    EXPECT_EQ(0, volumeLevelDb(VolumeMaster));
    for (int g = 0; g < MixerGroupCount; g++) {
        mixerSetGroupGain(g, 4.0f);
        EXPECT_EQ(1.0f, mixerGroupGain(g));
    }
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(atDefault[i], measure(i), 0.01);
    // At the default every group's gain is exactly 1.
    applyVolumes();
    for (int g = 0; g < MixerGroupCount; g++)
        EXPECT_EQ(1.0f, mixerGroupGain(g));
    EXPECT_EQ(1.0f, volumeGainOfDb(0));
    EXPECT_EQ(0.0f, volumeGainOfDb(VolumeMuteDb));
}

TEST_F(Volumes, TheKeysChooseStepAndTickAtTheNewLevel)
{
    // Alt+2 chooses speech; its tick is heard at speech's level.
    mainWindowEvent(WindowEvent{WindowEventKind::SystemKeyDown, '2'});
    EXPECT_EQ(VolumeSpeech, chosenVolume());
    const double tick = VolumeTickHz[VolumeSpeech];
    int64_t from = nowMs();
    advanceMs(VolumeTickMs);
    double first = toneDb(tick, from, nowMs());
    EXPECT_GT(first, -40.0);
    advanceMs(200);
    // Alt+Down twice: speech 6 dB down, its tick 3 dB under the one before.
    mainWindowEvent(WindowEvent{WindowEventKind::SystemKeyDown, VkDown});
    advanceMs(200);
    mainWindowEvent(WindowEvent{WindowEventKind::SystemKeyDown, VkDown});
    from = nowMs();
    advanceMs(VolumeTickMs);
    EXPECT_NEAR(first - 6.0, toneDb(tick, from, nowMs()), 0.3);
    EXPECT_EQ(-6, volumeLevelDb(VolumeSpeech));
    EXPECT_NEAR(atDefault[0] - 6, measure(0), 0.2);
    EXPECT_NEAR(atDefault[1], measure(1), 0.2);
    // Alt+Up: back a step. Alt+1 chooses master.
    mainWindowEvent(WindowEvent{WindowEventKind::SystemKeyDown, VkUp});
    EXPECT_EQ(-3, volumeLevelDb(VolumeSpeech));
    mainWindowEvent(WindowEvent{WindowEventKind::SystemKeyDown, '1'});
    EXPECT_EQ(VolumeMaster, chosenVolume());
    // The game's own keys never see them and go on as before.
    EXPECT_TRUE(clipIsLooping(clips[0]));
}
