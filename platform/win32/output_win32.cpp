// The system's output (platform/audio_output.h) on Windows: the default
// device through WASAPI, unless the environment names a file in
// BRIMBLE_OUTPUT_FILE. Then the mixed frames go to that file instead, as
// headerless 48 kHz float stereo from the first frame, one 5 ms period at a
// time on a fixed grid of real-time deadlines (like SDL's disk driver on
// Linux), so that a test under Wine hears exactly what the mixer made, at
// the time it made it, whatever Wine's sound path does.
#include "platform/audio_output.h"

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/timing_trace.h"
#include "platform/win32/output_kinds.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

static int Which = 0;   // 0 none, 1 WASAPI, 2 the file

int outputSystemOpen()
{
    if (Which)
        return 0;
    traceStart();
    const char* file = getenv("BRIMBLE_OUTPUT_FILE");
    if (file && file[0]) {
        if (!fileOutputOpen(file))
            return 0;
        Which = 2;
        return 1;
    }
    if (!wasapiOutputOpen())
        return 0;
    Which = 1;
    return 1;
}

void outputSystemClose()
{
    if (Which == 1)
        wasapiOutputClose();
    else if (Which == 2)
        fileOutputClose();
    Which = 0;
}

static FILE* OutFile = nullptr;
static std::thread Writer;
static std::atomic<bool> WriterStop{false};

static void writerMain()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    float period[OutputPeriodFrames * OutputChannels];
    int64_t startNs = systemClockNowNs();
    const int64_t periodNs = (int64_t)OutputPeriodFrames * 1000000000 / OutputRate;
    for (int64_t k = 0; !WriterStop.load(); k++) {
        traceMark(TracePeriodBegin);
        mixerRender(period, OutputPeriodFrames);
        traceMark(TracePeriodEnd);
        fwrite(period, sizeof period, 1, OutFile);
        fflush(OutFile);
        int64_t waitNs = startNs + (k + 1) * periodNs - systemClockNowNs();
        if (waitNs > 0)
            systemClockSleepMs((int)((waitNs + 999999) / 1000000));
    }
}

int fileOutputOpen(const char* path)
{
    std::wstring wide = wideOf(path);
    OutFile = wide.empty() ? nullptr : _wfopen(wide.c_str(), L"wb");
    if (!OutFile) {
        failureSet("cannot write the sound output file %s", path);
        return 0;
    }
    WriterStop.store(false);
    Writer = std::thread(writerMain);
    return 1;
}

void fileOutputClose()
{
    WriterStop.store(true);
    if (Writer.joinable())
        Writer.join();
    if (OutFile)
        fclose(OutFile);
    OutFile = nullptr;
}
