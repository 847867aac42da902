// Any bytes as a clip file: the reader and both loaders must refuse or load
// them without reading outside what they hold, and a loaded clip must play.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "sound/clips.h"
#include "support/test_support.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        makeTempGameDir();
        return startHeadlessSound() == 1;
    }();
    if (!ready)
        return 0;
    writeGameFile("level1/fuzz.bmc", std::vector<uint8_t>(data, data + size));
    SoundClip clip = loadClip("level1\\fuzz.bmc");
    loopClip(clip, 0, 0);
    SoundClip clip3d = load3dClip("LEVEL1\\fuzz.bmc");
    playClip(clip3d, 0, 0);
    clockAdvanceMs(2);
    releaseClip(clip);
    releaseClip(clip3d);
    virtualOutputClearCapture();
    return 0;
}
