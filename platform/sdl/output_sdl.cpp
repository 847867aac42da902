// The real output over SDL, and its state without a device.
//
// Three threads meet here. SDL's audio thread calls fillPeriod for every
// period while a device plays. Our opener thread owns the SDL device: it
// opens the default output, and when that is gone closes it and opens the
// default output again every ReopenEveryMs until one plays; an open can
// block for many seconds (a server that never links the stream), which is
// why it never runs on the main thread. Our keeper thread watches the device
// (SDL reports it stopped after a device-removed event; some drivers only
// stop calling back) and, whenever the device has asked for nothing past
// what it holds (output_gap.h), pulls the mixer silently on the platform
// clock, so that clips go on as if heard while there is nothing to hear
// them on. While the device plays, the keeper sleeps on an alarm
// (platform/alarm.h) set to a moment after the device would count as
// stalled, which every period moves on: a device that plays steadily never
// wakes it.
// The main thread only starts and stops the two threads, and waits at most
// FirstOpenWaitMs at start-up for the first answer.
//
// Who renders is decided under RenderLock: the callback of the current
// device (its generation in the callback's user data), or the keeper during
// a gap. A device that plays again takes over at its next period, from where
// the voices then stand, and fades in; one opened again after a loss first
// fills its buffer with silence.
#include "platform/alarm.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/output_gap.h"
#include "platform/timing_trace.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>

// A device that played steadily for SteadyMs and then asked for nothing in
// WatchdogMs is taken as gone (SDL's pipewire driver reports nothing when
// the server dies; its callbacks simply stop). A fresh device gets
// FreshWatchdogMs: PulseAudio's null sink asks for its first data about 2 s
// after the server started.
static constexpr int WatchdogMs = 400;
static constexpr int SteadyMs = 1000;
static constexpr int FreshWatchdogMs = 3000;
// SDL's disk and dummy drivers are paced by a sleep of their own, not by a
// sound card or a server: their device cannot go away, and a thread of
// theirs that a loaded machine holds up is no lost device. Opening the disk
// driver again starts its file afresh: with two busy cores the watchdog did
// so after a stall of 400 ms (the capture then held 0.3 s of a 20 s run).
static const char* const UnfailingDrivers[] = {"disk", "dummy"};
// SDL's disk driver sleeps a whole period after writing each one, so its
// time runs slow whenever its thread is held up: with a busy loop on both
// of two cores, 4.8-5.8 s of sound in 10 s for an ordinary user (nice 0),
// and the game's own deadlines on the platform clock then cut its clips (a
// goodbye waited for its length and 1 s was written for 1.8 of its 2.7 s).
// Unless the player sets SDL_DISKAUDIODELAY, the driver is told not to
// sleep and its periods are paced here on a grid of platform-clock
// deadlines, as a sound card takes them: a period held up is followed at
// once by the next, so the file keeps real time; one held up by more than
// GapStallMs is given up (the keeper has run the mix on meanwhile, as for a
// dropout of a device).
static constexpr const char* DiskDriver = "disk";
// The pace of the attempts to open the default output again.
static constexpr int ReopenEveryMs = 500;
// How long start-up waits for the first open to answer; after that the game
// goes on silently and the sound comes when the open completes.
static constexpr int FirstOpenWaitMs = 2000;
// Keeper wake-ups: every KeeperGapStepMs during a gap, so that clip
// statuses move in small steps. While a device plays it sleeps until the
// device has counted as stalled (output_gap.h) for KeeperAlarmLateMs; only
// where the system gives no alarm does it look every KeeperIdleStepMs
// instead (how late a stall may then be seen: a stall seen late still
// begins its gap where the device's queue ran dry).
static constexpr int KeeperIdleStepMs = 100;
static constexpr int KeeperGapStepMs = 5;
// The alarm comes KeeperIdleStepMs after the device would count as stalled:
// as late as the looks every 100 ms once came at worst, so that a period
// made late by a loaded machine (SDL's disk driver, paced by its own thread,
// in the whole-program tests) is taken for a stall no more often than it was
// then. The gap still begins where the device's queue ran dry.
static constexpr int KeeperAlarmLateMs = KeeperIdleStepMs;
// The sound server's buffer for our stream, in ms (PulseAudio and
// pipewire-pulse take it from PULSE_LATENCY_MSEC). SDL's pulseaudio driver
// asks for one period only (5 ms), which underran hundreds of times a
// minute. Measured with a busy loop on every core (docs/performance.md):
// 20 ms underran a few times in 15 s; over 10 minutes of play, 40 ms still
// 29 times and 60 ms 5 times, under three times the load of one game; with
// one game and the load, 60 ms once and 80 ms never. The mixer keeps its
// 5 ms chunks; a key reaches the mixer at the device's next period, and
// the buffer is what the ear waits for on top.
static constexpr const char* ServerBufferMs = "80";
// SDL's pulseaudio driver wakes for every message of the server, whose
// requests come when a quarter of the buffer is free (80 ms: every 20 ms);
// with 5 ms periods the game woke ~160 times a second, a plain client with
// the same buffer ~90. A period a little shorter than one request takes
// each request in one call: measured side by side (docs/performance.md),
// 900 frames woke as often as the plain client, key to ear kept its median
// (+2.5 ms on average over five pairs, inside the spread of one setting's
// runs) and its p99 grew by up to 15 ms (a key may now wait for the next
// request); exactly one request (960) added ~15 ms to the median, as a
// request a little short of it then waits for the next one. The mixer renders
// in its own 5 ms chunks. ServerRequestShare is the server's share
// (PulseAudio and pipewire-pulse alike), ServerRequestSlack the part of a
// request left over (1/16: 60 frames of 960); the period stays between
// 5 ms and SDL pipewire driver's 40 ms whatever buffer a player asks for.
static constexpr int ServerRequestShare = 4;
static constexpr int ServerRequestSlack = 16;
// SDL's pipewire driver hands the server exactly one period per graph
// cycle and asks for a cycle of that length (node.latency), so its period is
// the server's buffer: 5 ms periods dropped out every few ms even unloaded,
// 20 ms ones 1360 times in 10 minutes under load, 40 ms ones 308 times.
static constexpr int PipeWirePeriodFrames = 1920;
// At shutdown, how long to wait for an opener that is inside a blocked open.
static constexpr int OpenerExitWaitMs = 1000;

static std::mutex RenderLock;             // the render: callback or gap
static uintptr_t CurrentGeneration = 0;   // the device whose callbacks render
static SDL_AudioDeviceID CurrentDevice = 0;  // its id
static std::atomic<int64_t> LastPeriodMs{0};
static std::atomic<int64_t> FramesSinceOpen{0};

static std::mutex DeviceLock;             // the fields below
static std::condition_variable OpenerWake;
static std::condition_variable OpenerAnswered;
static SDL_AudioDeviceID Device = 0;
static int64_t DeviceOpenedMs = 0;
static bool DeviceCanStop = true;         // false for the unfailing drivers

// The disk driver's grid: the frame, on the clock's timeline, at which the
// next period is due; -1 when SDL paces the device itself.
static std::atomic<int64_t> PaceNextFrame{-1};
static bool AudioInitialised = false;
static bool NeedOpen = false;
static int64_t NextOpenMs = 0;
static uintptr_t NextGeneration = 0;
static int FirstAnswer = -1;              // -1 none yet, 0 failed, 1 opened
static bool Stopping = false;
static bool OpenerDone = false;
static bool Running = false;

// The session's signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) are left to the
// main thread, whose wait on the window system they interrupt; one taken by
// a thread of ours would leave that wait, which has no time limit when the
// game is idle, asleep until the next event. (SDL's threads block them too.)
template <typename F>
static std::thread threadWithoutSessionSignals(F body)
{
    sigset_t session, before;
    sigemptyset(&session);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&session, sig);
    pthread_sigmask(SIG_BLOCK, &session, &before);
    std::thread t(body);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return t;
}

static std::thread Opener;
static std::thread Keeper;
static int KeeperAlarm = -1;              // -1: the keeper looks every KeeperIdleStepMs

// The keeper's next look while no gap runs: KeeperAlarmLateMs after the
// device, taking nothing more, would count as stalled. Called with
// RenderLock held, so the deadlines set from the callback and from the
// keeper come in order.
static void setKeeperAlarm()
{
    alarmSetMs(KeeperAlarm, outputGapDeviceDryMs() + GapStallMs + 1 + KeeperAlarmLateMs);
}

// Waits for the period's deadline on the disk driver's grid (see DiskDriver).
static void paceDiskPeriod(int frames)
{
    int64_t next = PaceNextFrame.load();
    if (next < 0)
        return;
    int64_t now = clockNowMs();
    if (now - next / OutputFramesPerMs > GapStallMs)
        next = now * OutputFramesPerMs;
    for (int64_t wait = next / OutputFramesPerMs - now; wait > 0; wait = next / OutputFramesPerMs - clockNowMs())
        clockSleepMs((int)wait);
    PaceNextFrame.store(next + frames);
}

static void SDLCALL fillPeriod(void* user, Uint8* stream, int bytes)
{
    float* out = (float*)stream;
    int frames = bytes / (int)(sizeof(float) * OutputChannels);
    paceDiskPeriod(frames);
    std::lock_guard<std::mutex> hold(RenderLock);
    if ((uintptr_t)user != CurrentGeneration) {
        memset(stream, 0, (size_t)bytes);
        return;
    }
    if (SDL_GetAudioDeviceStatus(CurrentDevice) != SDL_AUDIO_PLAYING) {
        // SDL goes on calling back for a device it found removed, at the
        // device's pace, playing nothing: the keeper is told at once, and
        // the gap begins where the device's queue ran dry.
        memset(stream, 0, (size_t)bytes);
        alarmRing(KeeperAlarm);
        return;
    }
    traceMark(TracePeriodBegin);
    int64_t now = clockNowMs();
    outputGapFillPeriod(out, frames, now);
    LastPeriodMs.store(now);
    FramesSinceOpen.fetch_add(frames);
    setKeeperAlarm();
    traceMark(TracePeriodEnd);
}

// The period asked of SDL's pulseaudio driver: a little less than the
// server's request for the buffer in PULSE_LATENCY_MSEC.
static int pulsePeriodFrames()
{
    const char* asked = getenv("PULSE_LATENCY_MSEC");
    int bufferMs = asked ? atoi(asked) : 0;
    if (bufferMs > 1000)
        bufferMs = 1000;
    int request = bufferMs * OutputFramesPerMs / ServerRequestShare;
    int period = request - request / ServerRequestSlack;
    if (period < OutputPeriodFrames)
        return OutputPeriodFrames;
    return period < PipeWirePeriodFrames ? period : PipeWirePeriodFrames;
}

// Opens the default output, paused, with the program's name and role
// (SDL_Init... and the hints are set by the caller). Opener thread.
static SDL_AudioDeviceID openDefault(uintptr_t generation)
{
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = OutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = OutputChannels;
    want.samples = OutputPeriodFrames;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && strcmp(driver, "pipewire") == 0)
        want.samples = PipeWirePeriodFrames;
    if (driver && strcmp(driver, "pulseaudio") == 0)
        want.samples = (Uint16)pulsePeriodFrames();
    bool paced = false;
    if (driver && strcmp(driver, DiskDriver) == 0) {
        setenv("SDL_DISKAUDIODELAY", "0", 0);   // a player's own setting wins
        paced = strcmp(getenv("SDL_DISKAUDIODELAY"), "0") == 0;
    }
    PaceNextFrame.store(paced ? clockNowMs() * OutputFramesPerMs : -1);
    want.callback = fillPeriod;
    want.userdata = (void*)generation;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

static bool driverCanStop(const char* driver)
{
    for (const char* name : UnfailingDrivers)
        if (driver && strcmp(driver, name) == 0)
            return false;
    return true;
}

// One attempt: drop what is left of the old device and SDL's audio state
// (its connection to a server that died is of no use), then open again.
static void openAttempt(bool first)
{
    std::unique_lock<std::mutex> lock(DeviceLock);
    SDL_AudioDeviceID old = Device;
    Device = 0;
    uintptr_t generation = ++NextGeneration;
    bool initialised = AudioInitialised;
    lock.unlock();

    if (old)
        SDL_CloseAudioDevice(old);
    if (!first && initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised = false;
    }
    if (!initialised)
        initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_AudioDeviceID id = initialised ? openDefault(generation) : 0;
    if (first && !id)
        failureSet("SDL_OpenAudioDevice (default output, %d Hz, float stereo) failed: %s", OutputRate,
                   SDL_GetError());

    lock.lock();
    AudioInitialised = initialised;
    if (id) {
        {
            std::lock_guard<std::mutex> hold(RenderLock);
            CurrentGeneration = generation;
            CurrentDevice = id;
            outputGapDeviceOpened(clockNowMs(), !first);
        }
        Device = id;
        DeviceOpenedMs = clockNowMs();
        DeviceCanStop = driverCanStop(SDL_GetCurrentAudioDriver());
        FramesSinceOpen.store(0);
        if (!first)
            fprintf(stderr, "brimble: the sound output is open again (SDL's %s driver)\n",
                    SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "unknown");
        NeedOpen = false;
        SDL_PauseAudioDevice(id, 0);
    } else {
        NextOpenMs = clockNowMs() + ReopenEveryMs;
    }
    if (first) {
        FirstAnswer = id ? 1 : 0;
        OpenerAnswered.notify_all();
    }
}

static void openerMain()
{
    openAttempt(true);
    std::unique_lock<std::mutex> lock(DeviceLock);
    while (!Stopping) {
        if (!NeedOpen) {
            OpenerWake.wait(lock);
            continue;
        }
        int64_t wait = NextOpenMs - clockNowMs();
        if (wait > 0) {
            OpenerWake.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        lock.unlock();
        openAttempt(false);
        lock.lock();
    }
    SDL_AudioDeviceID last = Device;
    Device = 0;
    lock.unlock();
    if (last)
        SDL_CloseAudioDevice(last);
    lock.lock();
    OpenerDone = true;
    OpenerAnswered.notify_all();
}

// Whether the open device is gone: SDL says it stopped (a removed device),
// or, on a driver whose device can go away, it stopped asking for periods.
// Called with DeviceLock held.
static bool deviceGone(int64_t now)
{
    if (SDL_GetAudioDeviceStatus(Device) != SDL_AUDIO_PLAYING)
        return true;
    if (!DeviceCanStop)
        return false;
    bool steady = FramesSinceOpen.load() >= (int64_t)SteadyMs * OutputFramesPerMs;
    int64_t since = LastPeriodMs.load();
    if (since < DeviceOpenedMs)
        since = DeviceOpenedMs;
    return now - since > (steady ? WatchdogMs : FreshWatchdogMs);
}

// Until the keeper's next look: a gap's step, or the alarm.
static void keeperSleep(bool gap)
{
    if (KeeperAlarm < 0) {
        clockSleepMs(gap ? KeeperGapStepMs : KeeperIdleStepMs);
        return;
    }
    if (gap) {
        std::lock_guard<std::mutex> hold(RenderLock);
        alarmSetMs(KeeperAlarm, clockNowMs() + KeeperGapStepMs);
    }
    alarmWait(KeeperAlarm);
}

static void keeperMain()
{
    for (;;) {
        int64_t now = clockNowMs();
        bool gap;
        {
            std::lock_guard<std::mutex> hold(RenderLock);
            gap = outputGapWatch(now);
            if (!gap)
                setKeeperAlarm();
        }
        // try_lock: the opener may be closing a device, which takes a while;
        // the gap must not wait for it.
        std::unique_lock<std::mutex> lock(DeviceLock, std::try_to_lock);
        if (lock.owns_lock()) {
            if (Stopping)
                return;
            if (Device && !NeedOpen && deviceGone(now)) {
                bool removed = SDL_GetAudioDeviceStatus(Device) != SDL_AUDIO_PLAYING;
                fprintf(stderr, "brimble: the sound output stopped (%s); opening the default output again every %d ms\n",
                        removed ? "SDL reports the device removed" : "it asks for no more sound", ReopenEveryMs);
                {
                    std::lock_guard<std::mutex> hold(RenderLock);
                    CurrentGeneration = 0;   // the old device's callbacks render nothing now
                }
                NeedOpen = true;
                NextOpenMs = now;
                OpenerWake.notify_all();
            }
            lock.unlock();
        }
        keeperSleep(gap);
    }
}

int outputSystemOpen()
{
    if (Running)
        return 0;
    traceStart();
    // How the desktop's sound settings list the game's stream.
    SDL_SetHint(SDL_HINT_APP_NAME, "Brimble");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brimble");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Brimble");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
    // SDL's pulseaudio driver passes no role of its own: libpulse adds
    // PULSE_PROP_* to the client's properties, which the stream inherits.
    setenv("PULSE_PROP_media.role", "game", 0);
    setenv("PULSE_LATENCY_MSEC", ServerBufferMs, 0);   // a player's own setting wins
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        failureSet("SDL_InitSubSystem(SDL_INIT_AUDIO) failed: %s", SDL_GetError());
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(DeviceLock);
        AudioInitialised = true;
        Device = 0;
        NeedOpen = false;
        FirstAnswer = -1;
        Stopping = false;
        OpenerDone = false;
    }
    {
        std::lock_guard<std::mutex> hold(RenderLock);
        CurrentGeneration = 0;
        outputGapDeviceOpened(clockNowMs(), false);
    }
    LastPeriodMs.store(clockNowMs());
    Opener = threadWithoutSessionSignals(openerMain);

    std::unique_lock<std::mutex> lock(DeviceLock);
    OpenerAnswered.wait_for(lock, std::chrono::milliseconds(FirstOpenWaitMs), [] { return FirstAnswer >= 0; });
    if (FirstAnswer == 0) {
        Stopping = true;
        OpenerWake.notify_all();
        lock.unlock();
        Opener.join();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        AudioInitialised = false;
        return 0;
    }
    if (FirstAnswer < 0) {
        // Still opening: the game starts without sound and the keeper
        // advances it; a failed open is retried at the usual pace.
        NeedOpen = true;
        NextOpenMs = clockNowMs() + ReopenEveryMs;
    }
    lock.unlock();
    {
        std::lock_guard<std::mutex> hold(RenderLock);   // the callback reads it
        KeeperAlarm = alarmOpen();
    }
    Keeper = threadWithoutSessionSignals(keeperMain);
    Running = true;
    return 1;
}

void outputSystemClose()
{
    if (!Running)
        return;
    std::unique_lock<std::mutex> lock(DeviceLock);
    Stopping = true;
    OpenerWake.notify_all();
    lock.unlock();
    alarmRing(KeeperAlarm);
    Keeper.join();
    int alarm;
    {
        // The device's callbacks may go on until the opener has closed it.
        std::lock_guard<std::mutex> hold(RenderLock);
        alarm = KeeperAlarm;
        KeeperAlarm = -1;
    }
    alarmClose(alarm);
    lock.lock();
    bool done = OpenerAnswered.wait_for(lock, std::chrono::milliseconds(OpenerExitWaitMs), [] { return OpenerDone; });
    lock.unlock();
    if (done) {
        Opener.join();
        if (AudioInitialised)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        // The opener is inside an open that does not return: leave it and
        // SDL's audio state to the end of the process.
        Opener.detach();
    }
    AudioInitialised = false;
    {
        std::lock_guard<std::mutex> hold(RenderLock);
        CurrentGeneration = 0;
        outputGapEnd();
    }
    Running = false;
}
