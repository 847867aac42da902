// The default sound device through WASAPI in shared mode (output_kinds.h):
// 48 kHz float stereo (16-bit where the device takes no float), the mixer
// pulled in its 5 ms periods from a thread of ours that the device's event
// wakes, the stream named after the game in the system's volume mixer.
//
// WASAPI rather than DirectSound: under Wine both end in the same sound
// server, and WASAPI had the fewer drop-outs there (docs/performance.md);
// DirectSound's own mixing thread adds a second buffer on top of ours.
//
// One thread of ours owns the device from open to close. It opens the
// default output, fills it, and watches it: a device that reports itself
// invalidated (unplugged, disabled), a change of the default output
// (IMMNotificationClient), or a device that stops asking for frames, is
// released and the default output opened again every ReopenEveryMs. While
// no device plays, the thread pulls the mixer on the platform clock
// (output_gap.h), so clips end and loop as if heard; a device that plays
// again fades in from where the voices then stand. The game thread only
// starts and stops the thread and waits at most FirstOpenWaitMs for the
// first answer.
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/output_gap.h"
#include "platform/timing_trace.h"
#include "platform/win32/output_kinds.h"

#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

// The device's buffer for our stream. Under Wine into PulseAudio, 40 ms
// played without drop-outs on an idle machine where 20 ms did not; the
// mixer keeps its 5 ms periods, so a key still reaches it within one.
static constexpr int BufferMs = 40;
// As the SDL output on Linux: a period not asked for in StallMs (beyond the
// device's own period) starts the silent gap; a device steady for SteadyMs
// that then asks for nothing in WatchdogMs, or a fresh one silent for
// FreshWatchdogMs, is taken as gone.
static constexpr int StallMs = 50;
static constexpr int WatchdogMs = 400;
static constexpr int SteadyMs = 1000;
static constexpr int FreshWatchdogMs = 3000;
static constexpr int ReopenEveryMs = 500;
static constexpr int FirstOpenWaitMs = 2000;
// Wake-ups without the device's event: often during a gap, so that clip
// statuses move in small steps.
static constexpr int GapStepMs = 5;
static constexpr int DeviceWaitMs = 20;

struct Device {
    IMMDevice* endpoint = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    HANDLE event = nullptr;
    UINT32 frames = 0;
    bool isFloat = true;
    int64_t openedMs = 0;
    int64_t framesPlayed = 0;
};

static std::thread Owner;
static std::atomic<bool> Stopping{false};
static std::atomic<bool> DefaultChanged{false};
static std::mutex AnswerLock;
static std::condition_variable Answered;
static int FirstAnswer = -1;   // -1 none yet, 0 failed, 1 opened
static char FirstFailure[256];
static bool Running = false;

// Told by the system when the default output changes.
struct DefaultWatch : IMMNotificationClient {
    LONG refs = 1;
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)InterlockedDecrement(&refs); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMMNotificationClient)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override
    {
        if (flow == eRender && role == eConsole)
            DefaultChanged.store(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};
static DefaultWatch Watch;

static void release(Device& d)
{
    if (d.client)
        d.client->Stop();
    if (d.render)
        d.render->Release();
    if (d.client)
        d.client->Release();
    if (d.endpoint)
        d.endpoint->Release();
    if (d.event)
        CloseHandle(d.event);
    d = Device{};
}

static void formatOf(WAVEFORMATEXTENSIBLE* f, bool isFloat)
{
    memset(f, 0, sizeof *f);
    f->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f->Format.nChannels = OutputChannels;
    f->Format.nSamplesPerSec = OutputRate;
    f->Format.wBitsPerSample = isFloat ? 32 : 16;
    f->Format.nBlockAlign = (WORD)(OutputChannels * f->Format.wBitsPerSample / 8);
    f->Format.nAvgBytesPerSec = OutputRate * f->Format.nBlockAlign;
    f->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    f->Samples.wValidBitsPerSample = f->Format.wBitsPerSample;
    f->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f->SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
}

// Opens and starts the default output. Owner thread.
static HRESULT openDefault(IMMDeviceEnumerator* devices, Device& d, const char** step)
{
    *step = "IMMDeviceEnumerator::GetDefaultAudioEndpoint";
    HRESULT hr = devices->GetDefaultAudioEndpoint(eRender, eConsole, &d.endpoint);
    if (FAILED(hr))
        return hr;
    *step = "IMMDevice::Activate";
    hr = d.endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&d.client);
    if (FAILED(hr))
        return hr;
    *step = "IAudioClient::Initialize (48000 Hz stereo, shared)";
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
    WAVEFORMATEXTENSIBLE f;
    for (bool isFloat : {true, false}) {
        formatOf(&f, isFloat);
        hr = d.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, (REFERENCE_TIME)BufferMs * 10000, 0,
                                  &f.Format, nullptr);
        d.isFloat = isFloat;
        if (SUCCEEDED(hr))
            break;
        // A failed Initialize leaves the client unusable: start afresh.
        d.client->Release();
        d.client = nullptr;
        if (FAILED(d.endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&d.client)))
            return hr;
    }
    if (FAILED(hr))
        return hr;
    *step = "IAudioClient::SetEventHandle";
    d.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hr = d.client->SetEventHandle(d.event);
    if (FAILED(hr))
        return hr;
    *step = "IAudioClient::GetBufferSize";
    hr = d.client->GetBufferSize(&d.frames);
    if (FAILED(hr))
        return hr;
    *step = "IAudioClient::GetService(IAudioRenderClient)";
    hr = d.client->GetService(__uuidof(IAudioRenderClient), (void**)&d.render);
    if (FAILED(hr))
        return hr;
    // How the system's volume mixer lists the stream.
    IAudioSessionControl* session = nullptr;
    if (SUCCEEDED(d.client->GetService(__uuidof(IAudioSessionControl), (void**)&session))) {
        session->SetDisplayName(L"Brimble", nullptr);
        session->Release();
    }
    *step = "IAudioClient::Start";
    hr = d.client->Start();
    d.openedMs = clockNowMs();
    return hr;
}

static int64_t LastPeriodMs = 0;

// Fills what the device has room for, one period at a time; S_OK, or the
// device's failure.
static HRESULT fill(Device& d)
{
    UINT32 padding = 0;
    HRESULT hr = d.client->GetCurrentPadding(&padding);
    if (FAILED(hr))
        return hr;
    float period[OutputPeriodFrames * OutputChannels];
    while (d.frames - padding >= (UINT32)OutputPeriodFrames) {
        BYTE* data = nullptr;
        hr = d.render->GetBuffer(OutputPeriodFrames, &data);
        if (FAILED(hr))
            return hr;
        traceMark(TracePeriodBegin);
        outputGapEnd();
        mixerRender(period, OutputPeriodFrames);
        outputGapFadeIn(period, OutputPeriodFrames);
        if (d.isFloat) {
            memcpy(data, period, sizeof period);
        } else {
            int16_t* out = (int16_t*)data;
            for (int i = 0; i < OutputPeriodFrames * OutputChannels; i++) {
                float v = period[i] * 32767.0f;
                out[i] = (int16_t)(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : (int)v);
            }
        }
        hr = d.render->ReleaseBuffer(OutputPeriodFrames, 0);
        if (FAILED(hr))
            return hr;
        traceMark(TracePeriodEnd);
        padding += OutputPeriodFrames;
        d.framesPlayed += OutputPeriodFrames;
        LastPeriodMs = clockNowMs();
    }
    return S_OK;
}

// Whether a device that reports nothing has stopped playing all the same.
static bool silentTooLong(const Device& d, int64_t now)
{
    bool steady = d.framesPlayed >= (int64_t)SteadyMs * OutputFramesPerMs;
    int64_t since = LastPeriodMs > d.openedMs ? LastPeriodMs : d.openedMs;
    return now - since > (steady ? WatchdogMs : FreshWatchdogMs);
}

static void answer(int result)
{
    std::lock_guard<std::mutex> hold(AnswerLock);
    if (FirstAnswer < 0) {
        FirstAnswer = result;
        Answered.notify_all();
    }
}

static void ownerMain()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* devices = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  (void**)&devices);
    if (FAILED(hr)) {
        snprintf(FirstFailure, sizeof FirstFailure, "CoCreateInstance(MMDeviceEnumerator) failed (0x%08lx)",
                 (unsigned long)hr);
        answer(0);
        if (SUCCEEDED(com))
            CoUninitialize();
        return;
    }
    devices->RegisterEndpointNotificationCallback(&Watch);
    Device d;
    bool first = true;
    int64_t nextOpenMs = 0;
    LastPeriodMs = clockNowMs();
    while (!Stopping.load()) {
        int64_t now = clockNowMs();
        if (!d.client && now >= nextOpenMs) {
            DefaultChanged.store(false);
            const char* step = "";
            hr = openDefault(devices, d, &step);
            if (FAILED(hr)) {
                release(d);
                if (first)
                    snprintf(FirstFailure, sizeof FirstFailure, "%s failed (0x%08lx)", step, (unsigned long)hr);
                nextOpenMs = now + ReopenEveryMs;
            } else {
                if (!first)
                    fprintf(stderr, "brimble: the sound output is open again (WASAPI)\n");
            }
            if (first)
                answer(d.client ? 1 : 0);
            if (first && !d.client)
                break;   // no sound device at all: the game says so and ends
            first = false;
        }
        if (d.client) {
            hr = fill(d);
            const char* lost = FAILED(hr) ? (hr == AUDCLNT_E_DEVICE_INVALIDATED ? "the device was removed"
                                                                                  : "the device failed")
                               : DefaultChanged.load()        ? "the default output changed"
                               : silentTooLong(d, clockNowMs()) ? "it asks for no more sound"
                                                                : nullptr;
            if (lost) {
                fprintf(stderr, "brimble: the sound output stopped (%s); opening the default output again every %d ms\n",
                        lost, ReopenEveryMs);
                release(d);
                nextOpenMs = clockNowMs();
            }
        }
        now = clockNowMs();
        if (now - LastPeriodMs > StallMs + OutputPeriodFrames / OutputFramesPerMs) {
            outputGapBegin(LastPeriodMs);
            outputGapCatchUp(now);
        }
        if (d.client && !outputGapActive())
            WaitForSingleObject(d.event, DeviceWaitMs);
        else if (d.client)
            WaitForSingleObject(d.event, GapStepMs);
        else
            systemClockSleepMs(GapStepMs);
    }
    release(d);
    outputGapEnd();
    devices->UnregisterEndpointNotificationCallback(&Watch);
    devices->Release();
    if (SUCCEEDED(com))
        CoUninitialize();
}

int wasapiOutputOpen()
{
    if (Running)
        return 0;
    Stopping.store(false);
    FirstAnswer = -1;
    FirstFailure[0] = 0;
    Owner = std::thread(ownerMain);
    std::unique_lock<std::mutex> lock(AnswerLock);
    Answered.wait_for(lock, std::chrono::milliseconds(FirstOpenWaitMs), [] { return FirstAnswer >= 0; });
    if (FirstAnswer == 0) {
        lock.unlock();
        Owner.join();
        failureSet("%s", FirstFailure);
        return 0;
    }
    // Open, or still opening: the game starts, silently until the device plays.
    Running = true;
    return 1;
}

void wasapiOutputClose()
{
    if (!Running)
        return;
    Stopping.store(true);
    Owner.join();
    Running = false;
}
