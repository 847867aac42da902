// The peer of the game's page in the browser benchmarks: the least page that
// sounds and answers a key, built with the same emscripten. A tone starts as
// the page loads (the browser's own oscillator); a key handled in the
// WebAssembly program (emscripten's HTML5 key callback) retunes it at the
// next render quantum. It keeps what bench/web/bench.js reads in
// window.tone: the context, the keys' time stamps and each retune's
// context time.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

EM_JS(void, toneStart, (), {
    const ctx = new AudioContext({sampleRate : 48000, latencyHint : 'interactive'});
    const osc = ctx.createOscillator();
    osc.frequency.value = 440;
    osc.connect(ctx.destination);
    osc.start();
    window.tone = {ctx : ctx, osc : osc, startContextTime : ctx.currentTime, keys : [], changes : []};
    addEventListener('keydown', function(e) { window.tone.keys.push(e.timeStamp); }, true);
});

EM_JS(void, toneRetune, (double hz), {
    const t = window.tone;
    t.osc.frequency.setValueAtTime(hz, t.ctx.currentTime);
    t.changes.push(t.ctx.currentTime);
});

static EM_BOOL onKey(int, const EmscriptenKeyboardEvent* e, void*)
{
    toneRetune(e->keyCode == 38 ? 660.0 : 330.0);
    return EM_TRUE;
}

int main()
{
    toneStart();
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    return 0;
}
