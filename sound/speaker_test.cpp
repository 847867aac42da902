/*
 * Loads the four clips of SpeakerTestPlaces with a 3D control each, then places and plays them one
 * at a time, each to its end. Everything is loaded before the first sound, so a failed load leaves
 * nothing half played. SpeakerTestClips holds the clips and controls only while runSpeakerTest is
 * at work.
 */
#include "sound/speaker_test.h"

#include "menus/main_menu.h"
#include "platform/clock.h"

SpeakerTestClip SpeakerTestClips[SpeakerTestClipCount] = {};

// Ahead a little to the left and right, then behind on the left and right;
// each inside the minimum distance, so only the direction differs.
const SpeakerTestPlace SpeakerTestPlaces[SpeakerTestClipCount] = {
    {"TestSpk\\f_left.bmc", -1.0f, 0.0f, 5.0f},
    {"TestSpk\\f_right.bmc", 1.0f, 0.0f, 5.0f},
    {"TestSpk\\f_left1.bmc", -8.0f, 0.0f, -5.0f},
    {"TestSpk\\f_right1.bmc", 8.0f, 0.0f, -5.0f},
};

static void releaseSpeakerTestClips()
{
    // Null slots are skipped, so a table filled only up to a failure can be released too.
    for (SpeakerTestClip& record : SpeakerTestClips) {
        if (record.control) {
            release3dControl(record.control);
            record.control = nullptr;
        }
        if (record.clip) {
            releaseClip(record.clip);
            record.clip = nullptr;
        }
    }
}

int runSpeakerTest()
{
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        SpeakerTestClip& record = SpeakerTestClips[i];
        record.clip = load3dClip(SpeakerTestPlaces[i].file);
        if (!record.clip) {
            releaseSpeakerTestClips();
            return 0;
        }
        record.control = get3dControl(record.clip);
        if (!record.control) {
            releaseSpeakerTestClips();
            return 0;
        }
    }
    for (int i = 0; i < SpeakerTestClipCount; i++) {
        const SpeakerTestPlace& place = SpeakerTestPlaces[i];
        // The farthest places, (±8, 0, -5), are about 9.4 away, still under the minimum distance
        // of 10.
        set3dMinDistance(SpeakerTestClips[i].control, SpeakerTestMinDistance);
        set3dPosition(SpeakerTestClips[i].control, place.x, place.y, place.z);
        playClipAndWait(SpeakerTestClips[i].clip, 0, 0);
        clockSleepMs(SpeakerTestPauseMs);
    }
    // The failure returns above do not call returnToMenu; only a finished test does.
    releaseSpeakerTestClips();
    returnToMenu();
    return 1;
}

int speakerTestKey(int)
{
    return 1;
}
