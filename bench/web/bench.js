// The browser benchmarks, each beside the tone page in the same run
// (bench/web/run.sh starts the two score servers and passes their origins):
//   navigation to the first sound heard, on loopback and at 10 Mbit/s
//   (Chromium's network throttling), each from a cold profile;
//   the bytes that came before it;
//   key to sound: a key event's time stamp to the output time of the first
//   period that holds the sound it started (from getOutputTimestamp), for
//   the game's menu (Down: the next item's clip) and the tone (a retune).
// Prints the report and one @figure line per figure (bench_report.h's form).
//
//   node bench.js GAME_ORIGIN TONE_ORIGIN [--smoke]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {Browser} = require('../../tests/web/cdp.js');

const [gameOrigin, toneOrigin] = process.argv.slice(2);
const smoke = process.argv.includes('--smoke');
const KeyPresses = smoke ? 3 : 12;
const Rate = 48000;

// Page code: the output time (performance.now() ms) of a context time.
const OutputTimeOf = `(ctx, t) => { const ts = ctx.getOutputTimestamp();
  return ts.performanceTime + (t - ts.contextTime) * 1000; }`;

// The game page: the output time of frame f through the worklet's clock.
const GameFrameTime = `(f) => { const b = brimble.bench; let c = b.clock[0];
  for (const e of b.clock) if (e.taken - 128 <= f) c = e;
  return (${OutputTimeOf})(brimble.audio.ctx, c.time + (f - (c.taken - 128)) / ${Rate}); }`;

async function withBrowser(work) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brimble-bench-chromium-'));
  const b = new Browser();
  b.launch(profile, ['--autoplay-policy=no-user-gesture-required']);
  try {
    await b.attach();
    return await work(b);
  } finally {
    await b.send('Browser.close').catch(() => {});
    await Promise.race([b.exited, new Promise((r) => setTimeout(r, 3000))]);
    b.child.kill('SIGKILL');
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

async function until(b, expression, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const v = await b.evaluate(expression);
    if (v) return v;
    if (Date.now() > end) throw new Error('not within ' + seconds + ' s: ' + expression);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Navigation to the first sound: ms since the navigation began, and the
// bytes that had come over the network by then.
async function firstSound(kind, kbits) {
  return withBrowser(async (b) => {
    await b.throttle(kbits);
    if (kind === 'game') {
      await b.open(gameOrigin + '/play/?bench');
      await until(b, 'window.brimble && brimble.bench.firstSoundFrame >= 0 && brimble.bench.clock.length > 0', 60);
      await sleep(300);
      return b.evaluate(`(() => { const at = (${GameFrameTime})(brimble.bench.firstSoundFrame);
        const bytes = performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
          .filter((e) => e.responseEnd <= at).reduce((s, e) => s + e.transferSize, 0);
        return {ms: at, bytes}; })()`);
    }
    await b.open(toneOrigin + '/play/');
    await until(b, 'window.tone && tone.ctx.state === "running" && tone.ctx.getOutputTimestamp().contextTime > 0', 60);
    return b.evaluate(`(() => { const at = (${OutputTimeOf})(tone.ctx, tone.startContextTime);
      const bytes = performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
        .reduce((s, e) => s + e.transferSize, 0);
      return {ms: at, bytes}; })()`);
  });
}

// Key to sound, ms for each press.
async function keyToSound(kind) {
  return withBrowser(async (b) => {
    if (kind === 'game') {
      await b.open(gameOrigin + '/play/?bench');
      await until(b, 'window.brimble && brimble.bench.firstSoundFrame >= 0', 60);
      await sleep(1500);
      await b.keyEvent('keyDown', 'Control', []);
      await b.keyEvent('keyUp', 'Control', []);
      await sleep(3000);   // the prompt
      for (let i = 0; i < KeyPresses; i++) {
        await b.keyEvent('keyDown', 'ArrowDown', []);
        await b.keyEvent('keyUp', 'ArrowDown', []);
        await sleep(700);
      }
      return b.evaluate(`(() => {
        const m = brimble.module, b = brimble.bench, trace = [];
        for (let i = 0; i < m._brimbleWebTraceCount(); i++)
          trace.push([m._brimbleWebTraceKind(i), m._brimbleWebTraceSeconds(i) * 1000]);
        const frameTime = ${GameFrameTime};
        return b.keys.slice(-${KeyPresses}).map((k) => {
          const down = trace.find((e) => e[0] === 1 && e[1] >= k);
          const clip = down && trace.find((e) => e[0] === 2 && e[1] >= down[1]);
          const render = clip && b.renders.find((r) => r[0] >= clip[1]);
          return render ? frameTime(render[1]) - k : null;
        }).filter((v) => v !== null); })()`);
    }
    await b.open(toneOrigin + '/play/');
    await until(b, 'window.tone && tone.ctx.state === "running"', 60);
    await sleep(1000);
    for (let i = 0; i < KeyPresses; i++) {
      const key = i % 2 ? 'ArrowDown' : 'ArrowUp';
      await b.keyEvent('keyDown', key, []);
      await b.keyEvent('keyUp', key, []);
      await sleep(300);
    }
    return b.evaluate(`tone.keys.map((k, i) => (${OutputTimeOf})(tone.ctx, tone.changes[i]) - k)`);
  });
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

function figure(name, measured, unit, peer, peerName, goal, met) {
  const ratio = measured / peer;
  console.log(`@figure\t${name}\t${measured.toPrecision(3)} ${unit}\t${peer.toPrecision(3)} (${peerName})\t` +
              `${ratio.toPrecision(3)}\t${goal}\t${met ? 'yes' : 'NO'}`);
}

async function main() {
  for (const [label, kbits] of [['loopback', 0], ['10 Mbit/s', 10000]]) {
    const game = await firstSound('game', kbits), tone = await firstSound('tone', kbits);
    console.log(`navigation to the first sound, ${label}: game ${game.ms.toFixed(0)} ms (${game.bytes} bytes ` +
                `before it), tone page ${tone.ms.toFixed(0)} ms (${tone.bytes} bytes)`);
    figure(`web first sound ${label}`, game.ms, 'ms', tone.ms, 'tone page', kbits ? 'under 2000 ms' : '-',
           kbits ? game.ms < 2000 : true);
    if (!kbits) figure('web bytes before the first sound', game.bytes / 1024, 'KiB', tone.bytes / 1024, 'tone page',
                       '-', true);
  }
  const game = await keyToSound('game'), tone = await keyToSound('tone');
  console.log(`key to sound: game median ${median(game).toFixed(1)} ms (${game.map((v) => v.toFixed(0)).join(' ')}), ` +
              `tone page median ${median(tone).toFixed(1)} ms (${tone.map((v) => v.toFixed(0)).join(' ')})`);
  figure('web key to sound', median(game), 'ms', median(tone), 'tone page', '-', true);
}

main().catch((e) => { console.error(e); process.exit(1); });
