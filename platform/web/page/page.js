// The game's page: starts the WebAssembly game (brimble.js) and is the
// system below it, as platform/web/ sees it through library_brimble.js:
// the keys of the game's element, the picture, the dialogs, the sound output
// (an AudioWorklet fed with periods rendered from the mixer), the site's
// files fetched on demand and ahead, the player's files in localStorage, the
// live regions that hand the game's phrases to the player's screen reader,
// and fetch() for the score server. The names of the build's files come from
// the body's data attributes (scripts/build-web.sh writes them).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const config = document.body.dataset;
  const GameFolder = '/game/';
  const PlayerFolder = '/player/';
  const StorePrefix = 'brimble:';
  // The mixer's period (platform/audio_output.h): the page renders whole ones.
  const PeriodFrames = 240;
  const Rate = 48000;
  // Frames rendered ahead of what the worklet has taken: the page's share of
  // the key-to-sound delay (docs/performance.md). It starts at LeadFrames:
  // 45 ms underran often enough on a machine loaded 2.3 times over to spoil
  // a recognised word; 80 ms is the desktop's own sound-server buffer. Where
  // the main thread is seen late (the worklet's queue came within
  // NearFrames of running dry, or ran dry), the lead grows at once to what
  // that stall drained plus a quarter again and MarginFrames, up to
  // MaxLeadFrames; with no such stall for HoldMs it shrinks again by a
  // period every ShrinkMs, played out, never cut, down to LeadFrames. On
  // two cores each running a busy loop the main thread was still held
  // 60-370 ms now and then (long tasks of the browser's own and of the
  // game's loading), and the browser's output takes its buffer's worth of
  // quanta from the worklet at once (2048 frames with the tests' flag).
  // No more is kept up front, not even while the rest of the site's files
  // come (the intro, when the player's first key comes): 160 ms then made
  // Ctrl's prompt come 0.75 s after the key on two loaded cores.
  const LeadFrames = 16 * PeriodFrames;
  const MaxLeadFrames = 60 * PeriodFrames;
  const NearFrames = 2 * PeriodFrames;
  const MarginFrames = 4 * PeriodFrames;
  const HoldMs = 15000;
  const ShrinkMs = 500;
  // No period taken for this long while the output should play: the mixer
  // goes on in time without it (output_gap.h).
  const StallMs = 100;
  // How many site files are fetched at once ahead of use: while the game
  // starts, as many as the browser opens to one server (six over HTTP/1.1);
  // while it plays, few, so that a file it asks for is not kept waiting.
  const StartFetches = 6;
  const AheadFetches = 2;

  const page = {};
  // With ?bench in the address the page keeps what its benchmark reads
  // (bench/web/bench.js): the keys' time stamps, each render's first frame,
  // the worklet's clock, and the game's timing trace.
  const benchMode = new URLSearchParams(location.search).has('bench');
  // With ?scriptprocessor the page plays through the ScriptProcessor, as it
  // must where a worklet cannot run (tests/web/fallback.sh hears it).
  const forceScriptProcessor = new URLSearchParams(location.search).has('scriptprocessor');
  const bench = {keys: [], renders: [], clock: [], firstSoundFrame: -1};
  let Module = null;
  let manifest = null;
  let lowerNames = new Map();
  const inFlight = new Map();
  let aheadStarted = false;

  // ---- The page's words: the status line and the live region.

  function status(text) {
    $('status').textContent = text;
  }
  page.announce = function (text) {
    const notice = $('notice');
    notice.textContent = '';
    // A fresh node so that the same words twice are said twice.
    const line = document.createElement('p');
    line.textContent = text;
    notice.appendChild(line);
  };

  // ---- The game's speech as text, for the player's screen reader: each
  // phrase a new paragraph in a live region (aria-atomic false, additions
  // only), so that each is announced alone and the same words twice are
  // announced twice, where setting the same text again would change nothing.
  // The polite region queues behind what the screen reader is saying; the
  // assertive one, for a phrase that follows a cancel, cuts in. A cancel
  // empties both (removals are not announced), so nothing stale is left
  // for a screen reader that has not read it yet. The last few paragraphs
  // stay, for a screen reader that reads the region late.
  const SpeechKept = 8;
  page.speechOpen = function () {
    return !!$('speech-polite') && !!$('speech-assertive');
  };
  page.speechSay = function (text, interrupt) {
    const region = $(interrupt ? 'speech-assertive' : 'speech-polite');
    const line = document.createElement('p');
    line.textContent = text;
    region.appendChild(line);
    while (region.childElementCount > SpeechKept) region.firstElementChild.remove();
  };
  page.speechCancel = function () {
    $('speech-polite').textContent = '';
    $('speech-assertive').textContent = '';
  };

  // ---- Keys.

  const NamedKeys = {
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, ControlLeft: 17, ControlRight: 17,
    Enter: 13, NumpadEnter: 13, Escape: 27, Space: 32, Tab: 9, Backspace: 8, ShiftLeft: 16,
    ShiftRight: 16, AltLeft: 18, AltRight: 18, Pause: 19, CapsLock: 20, PageUp: 33, PageDown: 34,
    End: 35, Home: 36, Insert: 45, Delete: 46, MetaLeft: 91, MetaRight: 92, ContextMenu: 93,
    NumpadMultiply: 106, NumpadAdd: 107, NumpadSubtract: 109, NumpadDecimal: 110, NumpadDivide: 111,
    NumLock: 144, ScrollLock: 145, PrintScreen: 44,
  };

  // The virtual-key code of a key event (platform/keymap.h): letters by the
  // layout's character, as SDL maps them on the desktop; the rest by place.
  function virtualKey(e) {
    if (e.key && e.key.length === 1) {
      const c = e.key.toUpperCase();
      if (c >= 'A' && c <= 'Z') return c.charCodeAt(0);
    }
    if (NamedKeys[e.code]) return NamedKeys[e.code];
    let m = /^Key([A-Z])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(e.code);
    if (m) return 48 + Number(m[1]);
    m = /^Numpad([0-9])$/.exec(e.code);
    if (m) return 96 + Number(m[1]);
    m = /^F([0-9]+)$/.exec(e.code);
    if (m && Number(m[1]) >= 1 && Number(m[1]) <= 24) return 111 + Number(m[1]);
    return 0;
  }

  // Modifier bits as keymap.h has them.
  function modBits(e) {
    return (e.shiftKey ? 0x0003 : 0) | (e.ctrlKey ? 0x00C0 : 0) | (e.altKey ? 0x0300 : 0);
  }

  // The game's own keys, whose browser action is prevented: the arrows,
  // Ctrl, Enter, Esc, Y and N, Alt+A, and the volume keys Alt+1 to Alt+4
  // and Alt+Up/Down (shell/volume_keys.h). Chrome and Firefox on Linux (and
  // ChromeOS) switch tabs with Alt and a digit: a page may keep those keys
  // (they are not among the browsers' reserved ones, such as Ctrl+T and
  // Ctrl+W), and does while the game has the focus. Everything else (Tab, F5, Ctrl+L, Alt+Left, the
  // screen reader's keys) stays the browser's, though the game hears it.
  function isGameKey(vk, e) {
    if (e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey &&
        (vk === 65 || (vk >= 49 && vk <= 52) || vk === 38 || vk === 40))
      return true;
    if (e.altKey || e.metaKey) return false;
    if ((vk === 89 || vk === 78) && !e.ctrlKey) return true;
    return vk === 17 || vk === 13 || vk === 27 || (vk >= 37 && vk <= 40);
  }

  function onKey(e, down) {
    if (!Module || !gameRunning) return;
    if (benchMode && down) bench.keys.push(e.timeStamp);
    const vk = virtualKey(e);
    if (!vk) return;
    const taken = Module._brimbleWebKey(vk, modBits(e), down ? 1 : 0);
    // A key the player gave to the game in settings.txt is kept from the
    // browser too (Space would scroll, '/' find in the page), but for Tab,
    // so that the keyboard can always leave the game.
    if (isGameKey(vk, e) || (taken === 2 && vk !== 9 && !e.ctrlKey && !e.metaKey)) e.preventDefault();
  }

  // ---- The picture and the dialogs.

  page.caption = function (caption) {
    document.title = caption;
  };
  page.showWindow = function () {
    $('game').hidden = false;
  };
  page.drawPicture = function (path) {
    const url = siteUrl(path);
    if (!url) return false;
    $('picture').src = url;
    return true;
  };
  page.ended = function () {
    gameRunning = false;
    status('Brimble has ended. Reload the page to play again.');
  };

  let focusBefore = null;
  function openDialog(id) {
    const box = $(id);
    focusBefore = document.activeElement;
    box.hidden = false;
    $(id + '-ok').focus();
  }
  function closeDialog(id) {
    const box = $(id);
    if (box.hidden) return;
    box.hidden = true;
    (focusBefore && focusBefore.isConnected ? focusBefore : $('game')).focus();
    focusBefore = null;
  }

  // An error box: the game waits until it is dismissed.
  page.showMessage = function (text, caption, done) {
    $('message-caption').textContent = caption;
    $('message-text').textContent = text;
    openDialog('message');
    const finish = () => {
      closeDialog('message');
      $('message-ok').onclick = null;
      $('message').onkeydown = null;
      done();
    };
    $('message-ok').onclick = finish;
    $('message').onkeydown = (e) => {
      if (e.key === 'Escape' || e.key === 'Enter') {
        e.preventDefault();
        finish();
      }
    };
  };

  // The About box: its keys go to the game (Enter and Esc close it there),
  // its OK button is the window's OK.
  page.aboutOpen = function (lines) {
    const text = $('about-text');
    text.textContent = '';
    for (const line of lines) {
      const p = document.createElement('p');
      p.textContent = line;
      text.appendChild(p);
    }
    openDialog('about');
    $('about-ok').onclick = () => Module._brimbleWebAboutOk();
    return true;
  };
  page.aboutClose = function () {
    closeDialog('about');
  };

  // ---- Waits of the game's code.

  let wakeEvent = null, wakeTimer = 0;
  page.waitEvent = function (ms, wakeUp) {
    wakeEvent = wakeUp;
    if (ms >= 0) wakeTimer = setTimeout(wakeWaiter, ms);
  };
  function wakeWaiter() {
    const wake = wakeEvent;
    wakeEvent = null;
    clearTimeout(wakeTimer);
    if (wake) wake();
  }
  page.eventArrived = function () {
    // Called from inside the game's code: the wait ends once it has returned.
    if (wakeEvent) queueMicrotask(wakeWaiter);
  };
  page.sleep = function (ms, wakeUp) {
    setTimeout(wakeUp, ms);
  };

  // ---- Files.

  function siteUrl(path) {
    if (!path.startsWith(GameFolder)) return null;
    const entry = manifest.files[path.slice(GameFolder.length)];
    return entry ? entry.url : null;
  }
  function inFileSystem(path) {
    try {
      return Module.FS.isFile(Module.FS.stat(path).mode);
    } catch (e) {
      return false;
    }
  }
  page.resolve = function (path) {
    if (path.startsWith(GameFolder)) {
      if (siteUrl(path)) return path;
      return lowerNames.get(path.toLowerCase()) || null;
    }
    if (path.startsWith(PlayerFolder)) {
      if (inFileSystem(path)) return path;
      let names = [];
      try { names = Module.FS.readdir(PlayerFolder); } catch (e) { return null; }
      const wanted = path.slice(PlayerFolder.length).toLowerCase();
      const found = names.find((n) => n.toLowerCase() === wanted);
      return found ? PlayerFolder + found : null;
    }
    return null;
  };
  page.known = function (path) {
    return !!siteUrl(path) || inFileSystem(path);
  };
  function fetchInto(path) {
    if (inFileSystem(path)) return Promise.resolve(true);
    if (inFlight.has(path)) return inFlight.get(path);
    const url = siteUrl(path);
    if (!url) return Promise.resolve(false);
    const entry = manifest.files[path.slice(GameFolder.length)];
    const done = fetch(url).then((r) => {
      if (!r.ok) throw new Error(url + ': ' + r.status);
      return r.arrayBuffer();
    }).then((bytes) => (entry.opus ? clipOfOpus(bytes, entry.opus) : new Uint8Array(bytes))).then((bytes) => {
      Module.FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
      Module.FS.writeFile(path, bytes);
      return true;
    }).catch((e) => {
      console.error('brimble: ' + e.message);
      return false;
    }).finally(() => inFlight.delete(path));
    inFlight.set(path, done);
    return done;
  }
  page.fetchFile = fetchInto;

  // A clip that travelled as Opus, decoded by the browser and written back
  // as the clip file: its 44-byte head as stored, then exactly its frames
  // as 16-bit PCM at the recordings' rate (48 kHz, Opus's own), little-endian
  // as the clip file has them (typed arrays are in the machine's order, and
  // WebAssembly runs only on little-endian ones). The conversion runs on the
  // main thread, which also renders the sound: done in one piece, a music
  // loop (2.3 million samples) held it 40-85 ms on an idle core and several
  // times that on a loaded one, longer than the worklet's queue lasts, so it
  // goes ConvertSlice samples at a time with a yield between.
  const ConvertSlice = 1 << 16;
  const yieldToPage = () => new Promise((r) => setTimeout(r, 0));
  async function clipOfOpus(bytes, opus) {
    const decoder = new OfflineAudioContext(opus.channels, Math.max(opus.frames, 1), Rate);
    const sound = await decoder.decodeAudioData(bytes);
    const head = fromBase64(opus.head);
    const pcm = new Int16Array(opus.frames * opus.channels);
    for (let c = 0; c < opus.channels; c++) {
      const data = sound.getChannelData(Math.min(c, sound.numberOfChannels - 1));
      const n = Math.min(opus.frames, data.length);
      for (let from = 0; from < n; from += ConvertSlice) {
        if (from > 0) await yieldToPage();
        const to = Math.min(n, from + ConvertSlice);
        for (let i = from; i < to; i++) {
          const v = data[i];
          pcm[i * opus.channels + c] = Math.round((v > 1 ? 1 : v < -1 ? -1 : v) * 32767);
        }
      }
    }
    const clip = new Uint8Array(head.length + pcm.length * 2);
    clip.set(head);
    clip.set(new Uint8Array(pcm.buffer), head.length);
    return clip;
  }

  // Once the game's first sound is rendered (its start-up clips are in and
  // the intro plays), the rest of the site's files come, a few at a time, in
  // the order of files.json, so that they never share the link with the
  // clips the intro waits for; a file the game asks for first is fetched at
  // once. A game that makes no sound gets them after AheadAnywayMs.
  const AheadAnywayMs = 10000;
  setTimeout(() => { if (manifest && Module) startAhead(); }, AheadAnywayMs);
  function fetchAll(names, inParallel) {
    const rest = names.map((n) => GameFolder + n);
    const next = () => {
      while (rest.length) {
        const path = rest.shift();
        if (!inFileSystem(path)) return fetchInto(path).then(next);
      }
      return null;
    };
    for (let i = 0; i < inParallel; i++) next();
  }
  function startAhead() {
    if (aheadStarted) return;
    aheadStarted = true;
    fetchAll(Object.keys(manifest.files).filter((n) => !manifest.files[n].start), AheadFetches);
  }

  // The player's files: each one the exact bytes in localStorage, as base64.
  function storeKey(path) {
    return StorePrefix + path.slice(PlayerFolder.length);
  }
  function toBase64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  }
  function fromBase64(text) {
    const s = atob(text);
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  }
  function loadPlayerFiles() {
    Module.FS.mkdirTree(PlayerFolder);
    let storage = null;
    try {
      storage = window.localStorage;
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i);
        if (key.startsWith(StorePrefix) && !key.slice(StorePrefix.length).includes('/'))
          Module.FS.writeFile(PlayerFolder + key.slice(StorePrefix.length), fromBase64(storage.getItem(key)));
      }
    } catch (e) {
      page.announce('This browser keeps nothing for this page (' + e.name + '): scores will not be kept.');
    }
  }
  page.storeSave = function (path, bytes) {
    try {
      window.localStorage.setItem(storeKey(path), toBase64(bytes));
    } catch (e) {
      const why = "the browser's storage refused it (" + e.name + ')';
      const what = path.endsWith('config.dat') ? 'Your details' :
        path.endsWith(SettingsName) ? 'Your settings' : 'Your scores';
      page.announce(what + ' could not be saved: ' + why + '.');
      return why;
    }
    Module.FS.writeFile(path, bytes);
    return null;
  };

  // The details form: config.dat's four lines (first name, last name,
  // address, country), kept as the player's other files.
  const DetailFields = ['first-name', 'last-name', 'address', 'country'];
  function showDetails() {
    let lines = [];
    try {
      const kept = window.localStorage.getItem(StorePrefix + 'config.dat');
      if (kept) lines = new TextDecoder().decode(fromBase64(kept)).split('\n');
    } catch (e) {
      lines = [];
    }
    DetailFields.forEach((id, i) => { $(id).value = lines[i] || ''; });
  }
  function saveDetails(e) {
    e.preventDefault();
    const text = DetailFields.map((id) => $(id).value.replace(/[\r\n]+/g, ' ')).join('\n') + '\n';
    const bytes = new TextEncoder().encode(text);
    if (Module && gameRunning) {
      if (!page.storeSave(PlayerFolder + 'config.dat', bytes)) page.announce('Your details are saved.');
      return;
    }
    try {
      window.localStorage.setItem(StorePrefix + 'config.dat', toBase64(bytes));
      page.announce('Your details are saved.');
    } catch (err) {
      page.announce("Your details could not be saved: the browser's storage refused them (" + err.name + ').');
    }
  }

  // The settings form: settings.txt as plain text. The game reads it as it
  // starts, and keeps in memory what it read to write the volumes back: so
  // the form's text is saved and the game started again with it, never
  // saved under a running game that would write its own copy over it.
  const SettingsName = 'settings.txt';
  function showSettings() {
    let text = '';
    try {
      const kept = window.localStorage.getItem(StorePrefix + SettingsName);
      if (kept) text = new TextDecoder().decode(fromBase64(kept));
    } catch (e) {
      text = '';
    }
    $('settings-text').value = text;
  }
  function saveSettings(e) {
    e.preventDefault();
    let text = $('settings-text').value.replace(/\r\n?/g, '\n');
    if (text && !text.endsWith('\n')) text += '\n';
    try {
      window.localStorage.setItem(StorePrefix + SettingsName, toBase64(new TextEncoder().encode(text)));
    } catch (err) {
      page.announce("Your settings could not be saved: the browser's storage refused them (" + err.name + ').');
      return;
    }
    page.announce('Your settings are saved. The game starts again with them.');
    location.reload();
  }

  // What the game says of settings.txt as it reads it (a line skipped, keys
  // refused), shown and said on the page, where its standard error is not
  // seen, without the player's folder of the page's file system; every line
  // also goes to the console.
  function gameError(text) {
    console.error(text);
    const m = /^brimble: (.*\bsettings\.txt\b.*)$/.exec(text);
    if (!m) return;
    const line = document.createElement('p');
    line.textContent = m[1].split(PlayerFolder + SettingsName).join(SettingsName);
    $('settings-report').appendChild(line);
  }

  // ---- HTTP: the path and query of the URL, on the page's own origin.

  page.httpGet = function (url, capacity, statusOnly, connectMs, totalMs) {
    const m = /^[a-zA-Z][a-zA-Z0-9+.-]*:\/\/[^/?#]*([^#]*)/.exec(url);
    if (!m) return Promise.resolve(null);
    const target = m[1] || '/';
    const abort = new AbortController();
    let replied = false;
    const noReply = setTimeout(() => { if (!replied) abort.abort(); }, connectMs);
    const overall = setTimeout(() => abort.abort(), totalMs);
    const end = (value) => {
      clearTimeout(noReply);
      clearTimeout(overall);
      return value;
    };
    return fetch(target, {signal: abort.signal, cache: 'no-store', redirect: 'manual', credentials: 'omit'})
      .then(async (r) => {
        replied = true;
        if (statusOnly) {
          abort.abort();
          return end(new Uint8Array(0));
        }
        if (!r.body) return end(new Uint8Array(0));
        const reader = r.body.getReader();
        const pieces = [];
        let have = 0;
        for (;;) {
          const {done, value} = await reader.read();
          if (done) break;
          pieces.push(value);
          have += value.length;
          if (capacity > 0 && have >= capacity) {
            abort.abort();
            break;
          }
        }
        const all = new Uint8Array(have);
        let at = 0;
        for (const p of pieces) { all.set(p, at); at += p.length; }
        return end(all);
      })
      .catch(() => end(null));
  };

  // ---- Sound.

  // lead: the frames rendered ahead now; maxLead the most it has been;
  // stalls the last few times the worklet's queue came near running dry.
  const audio = {ctx: null, node: null, kind: 'none', sent: 0, taken: 0, underruns: 0, silentFrames: 0,
                 lastTakenMs: 0, pumping: false, gap: false, lead: LeadFrames, maxLead: LeadFrames,
                 lastStallMs: 0, lastShrinkMs: 0, stallLead: 0, stallSilence: 0, stalls: []};
  page.audio = audio;

  async function makeAudio() {
    const ctx = new AudioContext({sampleRate: Rate, latencyHint: 'interactive'});
    audio.ctx = ctx;
    // A worklet needs a secure context (https, or the loopback address);
    // elsewhere the deprecated ScriptProcessor renders on the main thread.
    if (ctx.audioWorklet && !forceScriptProcessor) {
      await ctx.audioWorklet.addModule(config.worklet);
      const node = new AudioWorkletNode(ctx, 'brimble-output',
        {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.port.onmessage = (e) => {
        // The worklet's clock: frame taken - 128 began at context time
        // time (once frames flow); kept again whenever an underrun moved it on.
        if (benchMode && e.data.taken > 128 &&
            (!bench.clock.length || bench.clock[bench.clock.length - 1].underruns !== e.data.underruns))
          bench.clock.push(e.data);
        // (Before any frame is taken, and at the end of a gap, the queue is
        // empty for want of a start, not for a late main thread.)
        if (e.data.taken > 0 && !audio.gap) fitLead(e.data.low, e.data.silentFrames);
        taken(e.data.taken, e.data.underruns, e.data.silentFrames);
      };
      audio.node = node;
      audio.kind = 'worklet';
    } else {
      const node = ctx.createScriptProcessor(1024, 0, 2);
      node.onaudioprocess = (e) => processDirect(e.outputBuffer);
      audio.node = node;
      audio.kind = 'scriptprocessor';
    }
    audio.node.connect(ctx.destination);
  }

  function renderPeriods(count) {
    const frames = count * PeriodFrames;
    const at = Module._brimbleWebRenderBuffer(frames);
    if (benchMode && bench.renders.length < 200000) bench.renders.push([performance.now(), audio.sent]);
    Module._brimbleWebRender(at, frames);
    const out = Module.HEAPF32.slice(at >> 2, (at >> 2) + frames * 2);
    if (!aheadStarted && out.some((v) => v !== 0)) {
      if (benchMode) bench.firstSoundFrame = audio.sent;
      startAhead();
    }
    return out;
  }

  function pump() {
    if (!audio.pumping) return;
    while (audio.sent - audio.taken < audio.lead) {
      const period = renderPeriods(1);
      audio.node.port.postMessage(period, [period.buffer]);
      audio.sent += PeriodFrames;
    }
  }

  function taken(total, underruns, silentFrames) {
    audio.taken = total;
    audio.underruns = underruns;
    audio.silentFrames = silentFrames;
    audio.lastTakenMs = performance.now();
    audio.gap = false;
    pump();
  }

  // The lead after a message whose queue fell as low as low frames (below
  // zero: that many played as silence).
  function fitLead(low, silentFrames) {
    if (!audio.pumping) return;
    const now = performance.now();
    if (low < NearFrames) {
      // The messages of one stall come together once it is over, each
      // measured against the lead before it; what ran dry is the lead and
      // all the silence played since.
      if (!audio.stallLead) {
        audio.stallLead = audio.lead;
        audio.stallSilence = audio.silentFrames;
      }
      const drained = low >= 0 ? audio.stallLead - low : audio.stallLead + silentFrames - audio.stallSilence;
      const wanted = Math.ceil((drained * 1.25 + MarginFrames) / PeriodFrames) * PeriodFrames;
      audio.lead = Math.min(MaxLeadFrames, Math.max(audio.lead, wanted));
      audio.maxLead = Math.max(audio.maxLead, audio.lead);
      audio.lastStallMs = now;
      audio.stalls.push({ms: Math.round(now), low: low, lead: audio.lead});
      if (audio.stalls.length > 50) audio.stalls.shift();
      return;
    }
    audio.stallLead = 0;
    if (audio.lead > LeadFrames && now - audio.lastStallMs > HoldMs && now - audio.lastShrinkMs > ShrinkMs) {
      audio.lead -= PeriodFrames;
      audio.lastShrinkMs = now;
    }
  }

  function processDirect(buffer) {
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    if (!audio.pumping) {
      left.fill(0);
      right.fill(0);
      return;
    }
    const frames = buffer.length;
    const at = Module._brimbleWebRenderBuffer(frames);
    Module._brimbleWebRender(at, frames);
    const mixed = Module.HEAPF32.subarray(at >> 2, (at >> 2) + frames * 2);
    for (let i = 0; i < frames; i++) {
      left[i] = mixed[2 * i];
      right[i] = mixed[2 * i + 1];
    }
    audio.lastTakenMs = performance.now();
    audio.gap = false;
  }

  // The watchdog: while nothing is taken (a suspended context, a device
  // gone), the mixer is pulled silently in time.
  setInterval(() => {
    if (!audio.pumping || !Module) return;
    const now = performance.now();
    if (now - audio.lastTakenMs > StallMs) {
      audio.gap = true;
      Module._brimbleWebGap(audio.lastTakenMs);
      if (audio.kind === 'worklet') audio.sent = audio.taken;   // what was queued is lost
    }
  }, 20);

  page.audioOpen = function () {
    if (!audio.ctx) return false;
    audio.pumping = true;
    audio.lastTakenMs = performance.now();
    if (audio.kind === 'worklet') pump();
    return true;
  };
  page.audioClose = function () {
    audio.pumping = false;
  };

  // ---- Start.

  let gameRunning = false;

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error('cannot load ' + src));
      document.head.appendChild(s);
    });
  }

  // Whether sound may start without a key: the browser's autoplay policy
  // where it tells (navigator.getAutoplayPolicy), else whether the context
  // runs, or starts when asked, within StartWaitMs. A context allowed to run
  // can take more than a second to say so on a loaded machine: 300 ms
  // showed the gate to a page that was allowed to play.
  const StartWaitMs = 3000;
  async function soundMayStart() {
    if (audio.ctx.state === 'running') return true;
    if (navigator.getAutoplayPolicy) {
      const policy = navigator.getAutoplayPolicy(audio.ctx);
      if (policy === 'allowed') {
        audio.ctx.resume();
        return true;
      }
      if (policy === 'disallowed') return false;
    }
    const asked = audio.ctx.resume().then(() => true, () => false);
    const moment = new Promise((r) => setTimeout(() => r(false), StartWaitMs));
    await Promise.race([asked, moment]);
    return audio.ctx.state === 'running';
  }

  function waitForFirstKey() {
    status('Press any key to start.');
    $('game').setAttribute('aria-description', 'Press any key to start.');
    return new Promise((resolve) => {
      const start = (e) => {
        if (e.type === 'keydown' && (e.key === 'Tab' || e.ctrlKey && e.key !== 'Control' || e.altKey || e.metaKey ||
                                     /^F[0-9]+$/.test(e.key)))
          return;   // the browser's keys stay the browser's
        if (e.type === 'keydown') e.preventDefault();
        document.removeEventListener('keydown', start, true);
        $('game').removeEventListener('click', start);
        $('game').removeAttribute('aria-description');
        audio.ctx.resume();
        resolve();
      };
      document.addEventListener('keydown', start, true);
      $('game').addEventListener('click', start);
    });
  }

  function watchFocus() {
    let reported = document.hasFocus();
    const check = () => {
      const ours = document.hasFocus() && !!document.activeElement &&
                   document.activeElement.closest('#game, #message, #about') !== null;
      if (ours !== reported && gameRunning) {
        reported = ours;
        Module._brimbleWebFocus(ours ? 1 : 0);
      }
    };
    document.addEventListener('focusin', () => setTimeout(check, 0));
    document.addEventListener('focusout', () => setTimeout(check, 0));
    window.addEventListener('blur', () => setTimeout(check, 0));
    window.addEventListener('focus', () => setTimeout(check, 0));
  }

  async function start() {
    const game = $('game');
    showDetails();
    $('details-form').addEventListener('submit', saveDetails);
    $('settings').addEventListener('toggle', () => { if ($('settings').open) showSettings(); });
    $('settings-form').addEventListener('submit', saveSettings);
    game.addEventListener('keydown', (e) => onKey(e, true));
    game.addEventListener('keyup', (e) => onKey(e, false));
    $('about').addEventListener('keydown', (e) => {
      // Enter and Esc are the game's; Enter must not click OK as well.
      if (e.key === 'Enter') e.preventDefault();
      onKey(e, true);
    });
    $('about').addEventListener('keyup', (e) => onKey(e, false));
    game.focus();
    status('Loading the game…');
    const filesReply = fetch(config.files).then((r) => r.json());
    const moduleScript = loadScript(config.module);
    await makeAudio();
    manifest = await filesReply;
    for (const name of Object.keys(manifest.files))
      lowerNames.set((GameFolder + name).toLowerCase(), GameFolder + name);
    await moduleScript;
    Module = await window.createBrimble({
      page: page,
      locateFile: (name) => (name.endsWith('.wasm') ? config.wasm : name),
      preRun: [(m) => { if (benchMode) m.ENV.BRIMBLE_TIMING_TRACE = '/trace'; }],
      print: (text) => console.log(text),
      printErr: gameError,
    });
    Module.FS.mkdirTree(GameFolder);
    fetchAll(Object.keys(manifest.files).filter((n) => manifest.files[n].start), StartFetches);
    if (!(await soundMayStart())) await waitForFirstKey();
    // Read when the game starts, not when the page opened.
    loadPlayerFiles();
    status('Brimble is running. Keep the focus on the game and play by ear.');
    game.focus();
    watchFocus();
    gameRunning = true;
    window.brimble = {audio: audio, started: performance.now(), bench: bench, module: Module};
    Module.callMain([]);
  }

  start().catch((e) => {
    status('The game could not start: ' + e.message);
    page.announce('The game could not start: ' + e.message);
  });
})();
