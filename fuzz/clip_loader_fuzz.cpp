// Any bytes as a clip file. The reader must hand them over whole with the
// head restored; both loaders must refuse a file that is shorter than its
// header or states more sample bytes than it holds, and whatever they do
// load must play, loop, retune and be placed without the mix going wrong.
#include "fuzz_support.h"

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "sound/clip_file.h"
#include "sound/clip_reader.h"
#include "sound/clips.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

static bool setUp()
{
    makeFuzzGameDir();
    return startFuzzSound() == 1;
}

static uint32_t littleEndian32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The buffer holds the stored bytes with the first ClipHeadBytes reversed.
static void checkReadBuffer(const uint8_t* data, size_t size)
{
    size_t held = size < (size_t)ClipReadBufferBytes ? size : (size_t)ClipReadBufferBytes;
    FUZZ_CHECK(ClipReadLength == (long)held);
    for (size_t i = 0; i < (size_t)ClipHeadBytes; i++) {
        size_t from = (size_t)ClipHeadBytes - 1 - i;
        if (from < held)
            FUZZ_CHECK(ClipReadBuffer[i] == data[from]);
    }
    if (held > (size_t)ClipHeadBytes)
        FUZZ_CHECK(memcmp(ClipReadBuffer + ClipHeadBytes, data + ClipHeadBytes, held - ClipHeadBytes) == 0);
}

// The mix stays finite whatever was loaded.
static void checkCapture()
{
    for (float x : virtualOutputCapture())
        FUZZ_CHECK(std::isfinite(x));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    FUZZ_CHECK(ready);

    writeFuzzFile("level1/fuzz.bmc", data, size);
    int read = readClipFile("Level1\\fuzz.bmc");
    FUZZ_CHECK(read == (size > 0 ? 1 : 0));
    if (read)
        checkReadBuffer(data, size);

    // The sample bytes the file states, from its plain part.
    bool holdsItsData = size >= (size_t)ClipHeaderBytes
        && littleEndian32(data + ClipDataSizeOffset) <= size - (size_t)ClipHeaderBytes;

    // Pan, volume and a position from the samples, so that odd settings are
    // tried as well (out-of-range ones must be refused, not obeyed).
    int32_t pan = size >= 48 ? (int16_t)(data[44] | (data[45] << 8)) : 0;
    int32_t volume = size >= 48 ? -(int32_t)(data[46] | (data[47] << 8)) / 4 : 0;

    SoundClip clip = loadClip("level1\\fuzz.bmc");
    if (!holdsItsData)
        FUZZ_CHECK(clip == nullptr);
    loopClip(clip, 0, 0);
    clockAdvanceMs(1);
    retuneClip(clip, pan, volume);

    SoundClip clip3d = load3dClip("LEVEL1\\FUZZ.BMC");
    if (!holdsItsData)
        FUZZ_CHECK(clip3d == nullptr);
    Clip3dControl control = get3dControl(clip3d);
    set3dMinDistance(control, 1.0f + (float)(pan & 7));
    set3dPosition(control, (float)pan / 1000.0f, 0.0f, (float)volume / 1000.0f);
    playClip(clip3d, 0, volume);
    clockAdvanceMs(2);
    checkCapture();

    FUZZ_CHECK(clipIsPlaying(clip) == 0);   // looping, not playing once
    stopClip(clip);
    FUZZ_CHECK(clipIsLooping(clip) == 0);
    release3dControl(control);
    releaseClip(clip);
    releaseClip(clip3d);
    virtualOutputClearCapture();
    return 0;
}
