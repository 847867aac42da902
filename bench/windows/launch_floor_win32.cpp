// The peer of the Windows game's launch and drop-out figures: the least a
// Windows program does to be heard, on the same calls as the game. It opens
// a 215 x 228 window and the default output through WASAPI in shared mode
// (48 kHz float stereo, 40 ms buffer, event-driven, filled in 5 ms periods
// from a thread of its own), and plays a 440 Hz tone at once, until the
// window is closed or SECONDS (first argument, default 10) have passed.
#include <windows.h>
#include <audioclient.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

static std::atomic<bool> Stop{false};

static void play()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                (void**)&devices)) ||
        FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) ||
        FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&client)))
        return;
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = 48000;
    f.Format.wBitsPerSample = 32;
    f.Format.nBlockAlign = 8;
    f.Format.nAvgBytesPerSec = 48000 * 8;
    f.Format.cbSize = sizeof f - sizeof f.Format;
    f.Samples.wValidBitsPerSample = 32;
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    UINT32 frames = 0;
    if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 400000, 0, &f.Format,
                                  nullptr)) ||
        FAILED(client->SetEventHandle(event)) || FAILED(client->GetBufferSize(&frames)) ||
        FAILED(client->GetService(__uuidof(IAudioRenderClient), (void**)&render)) || FAILED(client->Start()))
        return;
    double phase = 0;
    while (!Stop.load()) {
        UINT32 padding = 0;
        if (FAILED(client->GetCurrentPadding(&padding)))
            break;
        while (frames - padding >= 240) {
            BYTE* data = nullptr;
            if (FAILED(render->GetBuffer(240, &data)))
                break;
            float* out = (float*)data;
            for (int i = 0; i < 240; i++, phase += 440.0 / 48000) {
                out[2 * i] = out[2 * i + 1] = (float)(0.25 * sin(2 * M_PI * phase));
            }
            render->ReleaseBuffer(240, 0);
            padding += 240;
        }
        WaitForSingleObject(event, 20);
    }
    client->Stop();
}

static LRESULT CALLBACK windowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 10;
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrimbleFloor";
    RegisterClassW(&wc);
    RECT r{0, 0, 215, 228};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND wnd = CreateWindowExW(0, L"BrimbleFloor", L"Brimble floor", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(wnd, SW_SHOW);
    std::thread sound(play);
    SetTimer(wnd, 1, (UINT)seconds * 1000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER)
            break;
        DispatchMessageW(&m);
    }
    Stop.store(true);
    sound.join();
    return 0;
}
