// The speech-text layer of Windows (platform/speech_text.h) over SAPI 5's
// ISpVoice, which speaks with the voice and rate the player chose in the
// system's speech settings. The voice lives on a thread of its own, in its
// own multi-threaded COM apartment, so the game's thread never enters COM:
// say and cancel put a request in a queue and return at once; the thread
// hands each to ISpVoice::Speak, asynchronous, so that phrases queue behind
// each other in the voice as the recordings do, and a cancel purges the
// voice's queue and what it is saying.
//
// SAPI rather than UI Automation notifications: a notification
// (UiaRaiseNotificationEvent, Windows 10 1709 or later, with a provider of
// our own on the window) is spoken only by a screen reader that is running
// and reads them, in its own voice and rate; ISpVoice speaks on every
// Windows, reader or none, with the voice and rate of the system's speech
// settings (Control Panel, Speech: Text to Speech). A player whose screen
// reader runs hears this voice beside the reader's, not through it.
#include "platform/speech_text.h"

#include "platform/win32/wide_text.h"

#include <windows.h>
#include <sapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// How long open waits for the voice to be made on its thread: SAPI loads
// its engine on the first CoCreateInstance (tens of ms on Windows 10). A
// voice that takes longer counts as missing; the game falls back to its
// recordings rather than hold up its start.
constexpr int OpenWaitMs = 3000;
// How long close lets the voice finish what it is saying: the voice speaks
// inside this process and ends with it, and the game's last words (the
// goodbye, as long as its recording, which has played to its end) would be
// cut off at exit by a voice slower than the recording.
constexpr int FinishWaitMs = 3000;
// And how much longer it waits for the thread to let go of the voice.
constexpr int ReleaseWaitMs = 500;

enum class Request { Say, Cancel, Quit };

struct Pending {
    Request request;
    std::wstring text;
};

// Shared between the game's thread and the voice's thread, under Lock.
static std::mutex Lock;
static std::condition_variable Wake;
static std::deque<Pending> Queue;
static bool Answered = false;   // the thread has said whether the voice is made
static bool Made = false;       // ...and whether it was
static bool Finished = true;    // the thread has let go of the voice (or none ran)
static char Why[256];
static bool Running = false;    // game thread only: a thread is running

static void answer(bool made, const char* format, HRESULT hr)
{
    std::lock_guard<std::mutex> hold(Lock);
    snprintf(Why, sizeof Why, format, (unsigned long)hr);
    Answered = true;
    Made = made;
    Wake.notify_all();
}

// Each failed Speak once on standard error, by its code: the voice may lose
// its engine or its output while the game plays, and the game goes on.
static void reportOnce(HRESULT hr, HRESULT* last)
{
    if (hr == *last)
        return;
    *last = hr;
    fprintf(stderr, "brimble: the system voice refused a phrase (SAPI error 0x%08lx)\n", (unsigned long)hr);
}

static void voiceThread()
{
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ISpVoice* voice = nullptr;
    HRESULT hr = SUCCEEDED(com) ? CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, (void**)&voice)
                                : com;
    if (FAILED(hr)) {
        answer(false, "the system voice (SAPI's SpVoice) could not be made: error 0x%08lx", hr);
    } else {
        // An empty purge says whether this SAPI speaks at all: it fails on
        // one that has the class but no speaking behind it.
        hr = voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        if (FAILED(hr))
            answer(false, "the system voice cannot speak: SAPI error 0x%08lx", hr);
        else
            answer(true, "", S_OK);
    }
    HRESULT last = S_OK;
    for (bool quit = FAILED(hr); !quit;) {
        Pending next;
        {
            std::unique_lock<std::mutex> hold(Lock);
            Wake.wait(hold, [] { return !Queue.empty(); });
            next = std::move(Queue.front());
            Queue.pop_front();
        }
        if (next.request == Request::Quit) {
            quit = true;
            hr = voice->WaitUntilDone(FinishWaitMs);
            if (hr == S_FALSE)   // still speaking when the time is up
                hr = voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        } else if (next.request == Request::Cancel) {
            hr = voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        } else {
            // Plain text: a phrase is never read as SAPI's XML markup.
            hr = voice->Speak(next.text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr);
        }
        if (FAILED(hr))
            reportOnce(hr, &last);
    }
    if (voice)
        voice->Release();
    if (SUCCEEDED(com))
        CoUninitialize();
    std::lock_guard<std::mutex> hold(Lock);
    Finished = true;
    Wake.notify_all();
}

static void put(Request request, std::wstring text)
{
    std::lock_guard<std::mutex> hold(Lock);
    Queue.push_back(Pending{request, std::move(text)});
    Wake.notify_all();
}

static int sapiOpen(char* why, int whySize)
{
    if (Running)
        return 1;
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (!Finished) {
            snprintf(why, (size_t)whySize, "the system voice of the last open has not let go yet");
            return 0;
        }
        Queue.clear();
        Answered = Made = Finished = false;
        Why[0] = 0;
    }
    std::thread(voiceThread).detach();
    std::unique_lock<std::mutex> hold(Lock);
    if (!Wake.wait_for(hold, std::chrono::milliseconds(OpenWaitMs), [] { return Answered; })) {
        // The thread quits by itself once the voice is made.
        Queue.push_back(Pending{Request::Quit, {}});
        snprintf(why, (size_t)whySize, "the system voice did not answer within %d ms", OpenWaitMs);
        return 0;
    }
    if (!Made) {
        snprintf(why, (size_t)whySize, "%s", Why);
        return 0;
    }
    Running = true;
    return 1;
}

static void sapiSay(const char* text)
{
    if (!Running || !text || !text[0])
        return;
    std::wstring wide = wideOf(text);
    if (!wide.empty())
        put(Request::Say, std::move(wide));
}

static void sapiCancel()
{
    if (Running)
        put(Request::Cancel, {});
}

static void sapiClose()
{
    if (!Running)
        return;
    Running = false;
    put(Request::Quit, {});
    std::unique_lock<std::mutex> hold(Lock);
    Wake.wait_for(hold, std::chrono::milliseconds(FinishWaitMs + ReleaseWaitMs), [] { return Finished; });
}

const SpeechTextLayer SystemSpeechText = {sapiOpen, sapiSay, sapiCancel, sapiClose};
