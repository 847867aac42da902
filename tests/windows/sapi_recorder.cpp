// A stand-in for SAPI's SpVoice class for the Windows tests: a COM server
// that the test registers in its Wine prefix under SpVoice's class id, so
// that the game's own CoCreateInstance and Speak calls reach it. Wine 8.0's
// ISpVoice::Speak is only a stub (it returns E_NOTIMPL), so its real voice
// cannot be driven; this one speaks nothing and appends every Speak call,
// in order, to the file named by BRIMBLE_SAPI_RECORD, one line each:
// "say FLAGS TEXT" (flags in hex, the text as UTF-8), "purge FLAGS", or
// "wait MS" for WaitUntilDone (answered at once: nothing is being said).
// Every other ISpVoice call answers E_NOTIMPL, as Wine's do.
#define CINTERFACE
#include <windows.h>
#include <sapi.h>

#include <cstdio>
#include <cstdlib>

static LONG Objects = 0;

static void record(const char* line)
{
    wchar_t path[1024];
    if (!GetEnvironmentVariableW(L"BRIMBLE_SAPI_RECORD", path, 1024))
        return;
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD put = 0;
    WriteFile(h, line, (DWORD)strlen(line), &put, nullptr);
    CloseHandle(h);
}

struct Voice {
    ISpVoiceVtbl* vtbl;
    LONG refs;
};

static HRESULT STDMETHODCALLTYPE voiceQuery(ISpVoice* self, REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISpVoice)) {
        InterlockedIncrement(&((Voice*)self)->refs);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE voiceAddRef(ISpVoice* self)
{
    return (ULONG)InterlockedIncrement(&((Voice*)self)->refs);
}

static ULONG STDMETHODCALLTYPE voiceRelease(ISpVoice* self)
{
    LONG left = InterlockedDecrement(&((Voice*)self)->refs);
    if (left == 0) {
        free(self);
        InterlockedDecrement(&Objects);
    }
    return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE voiceSpeak(ISpVoice*, LPCWSTR text, DWORD flags, ULONG* stream)
{
    static char line[4096];
    int n = snprintf(line, sizeof line, text ? "say %lx " : "purge %lx", (unsigned long)flags);
    if (text)
        n += WideCharToMultiByte(CP_UTF8, 0, text, -1, line + n, (int)sizeof line - n - 2, nullptr, nullptr) - 1;
    if (n < 0 || n > (int)sizeof line - 2)
        return E_INVALIDARG;
    line[n] = '\n';
    line[n + 1] = 0;
    record(line);
    if (stream)
        *stream = 1;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE voiceWait(ISpVoice*, ULONG ms)
{
    char line[40];
    snprintf(line, sizeof line, "wait %lu\n", (unsigned long)ms);
    record(line);
    return S_OK;
}

// Any other method: the Windows x64 convention lets the caller clean up, so
// one function that looks at no argument serves every slot.
static HRESULT STDMETHODCALLTYPE voiceNotImplemented()
{
    return E_NOTIMPL;
}

static ISpVoiceVtbl VoiceTable;

static ISpVoiceVtbl* voiceTable()
{
    if (!VoiceTable.Speak) {
        void** slot = (void**)&VoiceTable;
        for (size_t i = 0; i < sizeof VoiceTable / sizeof(void*); i++)
            slot[i] = (void*)voiceNotImplemented;
        VoiceTable.QueryInterface = voiceQuery;
        VoiceTable.AddRef = voiceAddRef;
        VoiceTable.Release = voiceRelease;
        VoiceTable.Speak = voiceSpeak;
        VoiceTable.WaitUntilDone = voiceWait;
    }
    return &VoiceTable;
}

static HRESULT STDMETHODCALLTYPE factoryQuery(IClassFactory* self, REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE factoryAddRef(IClassFactory*)
{
    return 2;
}

static ULONG STDMETHODCALLTYPE factoryRelease(IClassFactory*)
{
    return 1;
}

static HRESULT STDMETHODCALLTYPE factoryCreate(IClassFactory*, IUnknown* outer, REFIID iid, void** out)
{
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    Voice* v = (Voice*)calloc(1, sizeof(Voice));
    if (!v)
        return E_OUTOFMEMORY;
    v->vtbl = voiceTable();
    v->refs = 1;
    InterlockedIncrement(&Objects);
    record("made\n");
    HRESULT hr = voiceQuery((ISpVoice*)v, iid, out);
    voiceRelease((ISpVoice*)v);
    return hr;
}

static HRESULT STDMETHODCALLTYPE factoryLock(IClassFactory*, BOOL)
{
    return S_OK;
}

static IClassFactoryVtbl FactoryTable = {factoryQuery, factoryAddRef, factoryRelease, factoryCreate, factoryLock};
static IClassFactory Factory = {&FactoryTable};

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!IsEqualCLSID(clsid, CLSID_SpVoice)) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factoryQuery(&Factory, iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return Objects == 0 ? S_OK : S_FALSE;
}
