// A small driver of Debian's Chromium over the DevTools protocol on
// --remote-debugging-pipe (file descriptors 3 and 4, NUL-separated JSON),
// for the browser tests and benchmarks. Run as a program it reads commands
// from standard input, one a line, and answers each with one line
// ("ok JSON" or "error TEXT"), so that a shell script can drive the page
// while it listens to the sound:
//
//   open URL                 navigates and waits for the load event
//   key NAME [alt|ctrl|shift]...  a press and release as a player's
//   down NAME / up NAME      half of one
//   eval EXPRESSION          the value (promises awaited), as JSON
//   script FILE              the file's text evaluated in the page (a library)
//   preload FILE             the file's text evaluated in every page loaded
//                            from now on, before the page's own scripts
//   wait EXPRESSION SECONDS  until the expression is true, else an error
//   ax SELECTOR              the element's node in the browser's accessibility
//                            tree, as a screen reader is given it
//   throttle KBITS           the network at that speed (0: unthrottled)
//   reload                   the page again, waiting for its load
//   quit
//
// Environment: CHROMIUM (default /usr/bin/chromium), PROFILE (a profile
// folder kept between runs), CHROMIUM_FLAGS (more flags, space-separated),
// CHROMIUM_PID_FILE (where the browser's process id is written).
'use strict';

const {spawn} = require('child_process');
const readline = require('readline');

// The keys a test presses: DOM key, code and Windows key code.
const Keys = {
  ArrowLeft: ['ArrowLeft', 'ArrowLeft', 37], ArrowUp: ['ArrowUp', 'ArrowUp', 38],
  ArrowRight: ['ArrowRight', 'ArrowRight', 39], ArrowDown: ['ArrowDown', 'ArrowDown', 40],
  Control: ['Control', 'ControlLeft', 17], Enter: ['Enter', 'Enter', 13], Escape: ['Escape', 'Escape', 27],
  Tab: ['Tab', 'Tab', 9], Space: [' ', 'Space', 32], F5: ['F5', 'F5', 116],
};
for (let d = 0; d <= 9; d++) Keys[String(d)] = [String(d), 'Digit' + d, 48 + d];
for (let c = 65; c <= 90; c++) {
  const upper = String.fromCharCode(c);
  Keys[upper.toLowerCase()] = [upper.toLowerCase(), 'Key' + upper, c];
}
const ModifierBits = {alt: 1, ctrl: 2, meta: 4, shift: 8};

class Browser {
  constructor() {
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.buffer = '';
  }

  launch(profile, extraFlags) {
    const flags = ['--headless=new', '--remote-debugging-pipe', '--no-first-run', '--no-default-browser-check',
                   '--disable-background-networking', '--disable-component-update', '--disable-sync',
                   '--user-data-dir=' + profile, ...extraFlags];
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    flags.push('about:blank');
    this.child = spawn(process.env.CHROMIUM || '/usr/bin/chromium', flags,
                       {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    this.child.stderr.on('data', () => {});
    if (process.env.CHROMIUM_PID_FILE) require('fs').writeFileSync(process.env.CHROMIUM_PID_FILE, String(this.child.pid));
    this.out = this.child.stdio[3];
    this.child.stdio[4].on('data', (chunk) => this.receive(chunk));
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  receive(chunk) {
    this.buffer += chunk.toString('utf8');
    let end;
    while ((end = this.buffer.indexOf('\0')) >= 0) {
      const message = JSON.parse(this.buffer.slice(0, end));
      this.buffer = this.buffer.slice(end + 1);
      if (message.id && this.pending.has(message.id)) {
        const {resolve, reject} = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(message.error.message));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    this.out.write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject}));
  }

  event(method, sessionId, timeoutMs) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no ' + method + ' within ' + timeoutMs + ' ms')), timeoutMs);
      const listener = (m) => {
        if (m.method === method && (!sessionId || m.sessionId === sessionId)) {
          clearTimeout(timer);
          this.listeners.splice(this.listeners.indexOf(listener), 1);
          resolve(m.params);
        }
      };
      this.listeners.push(listener);
    });
  }

  async attach() {
    let page = null;
    for (let i = 0; i < 100 && !page; i++) {
      const {targetInfos} = await this.send('Target.getTargets');
      page = targetInfos.find((t) => t.type === 'page');
      if (!page) await new Promise((r) => setTimeout(r, 50));
    }
    const {sessionId} = await this.send('Target.attachToTarget', {targetId: page.targetId, flatten: true});
    this.session = sessionId;
    await this.page('Page.enable');
    await this.page('Runtime.enable');
    await this.page('Network.enable');
    this.listeners.push((m) => {
      if (m.method === 'Runtime.consoleAPICalled' && process.env.BRIMBLE_CONSOLE)
        process.stderr.write('console: ' + m.params.args.map((a) => a.value).join(' ') + '\n');
      if (m.method === 'Runtime.exceptionThrown')
        process.stderr.write('page exception: ' + JSON.stringify(m.params.exceptionDetails.exception || {}) + '\n');
    });
  }

  page(method, params = {}) {
    return this.send(method, params, this.session);
  }

  async open(url) {
    const loaded = this.event('Page.loadEventFired', this.session, 30000);
    await this.page('Page.navigate', {url});
    await loaded;
  }

  async reload() {
    const loaded = this.event('Page.loadEventFired', this.session, 30000);
    await this.page('Page.reload', {ignoreCache: false});
    await loaded;
  }

  async evaluate(expression) {
    const r = await this.page('Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true});
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception ? r.exceptionDetails.exception.description
                                                                          : r.exceptionDetails.text);
    return r.result.value;
  }

  async keyEvent(type, name, modifiers) {
    const key = Keys[name];
    if (!key) throw new Error('no key named ' + name);
    let bits = 0;
    for (const m of modifiers) bits |= ModifierBits[m] || 0;
    const params = {type, key: key[0], code: key[1], windowsVirtualKeyCode: key[2], nativeVirtualKeyCode: key[2],
                    modifiers: bits};
    if (type === 'keyDown' && key[0].length === 1 && !(bits & 7)) {
      params.text = key[0];
      params.unmodifiedText = key[0];
    }
    await this.page('Input.dispatchKeyEvent', params);
  }

  async throttle(kbits) {
    const fast = kbits <= 0;
    await this.page('Network.emulateNetworkConditions', {
      offline: false, latency: fast ? 0 : 20,
      downloadThroughput: fast ? -1 : kbits * 1000 / 8, uploadThroughput: fast ? -1 : kbits * 1000 / 8,
    });
  }
}

async function command(browser, line) {
  const [verb, ...words] = line.trim().split(/\s+/);
  const rest = line.trim().slice(verb.length).trim();
  switch (verb) {
  case 'open': await browser.open(rest); return null;
  case 'reload': await browser.reload(); return null;
  case 'key':
    await browser.keyEvent('keyDown', words[0], words.slice(1));
    await browser.keyEvent('keyUp', words[0], words.slice(1));
    return null;
  case 'down': await browser.keyEvent('keyDown', words[0], words.slice(1)); return null;
  case 'up': await browser.keyEvent('keyUp', words[0], words.slice(1)); return null;
  case 'eval': return await browser.evaluate(rest);
  case 'script': await browser.evaluate(require('fs').readFileSync(rest, 'utf8')); return null;
  case 'preload':
    await browser.page('Page.addScriptToEvaluateOnNewDocument', {source: require('fs').readFileSync(rest, 'utf8')});
    return null;
  case 'wait': {
    const seconds = Number(words[words.length - 1]);
    const expression = rest.slice(0, rest.lastIndexOf(' '));
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const value = await browser.evaluate(expression);
      if (value) return value;
      if (Date.now() > end) throw new Error('not true within ' + seconds + ' s: ' + expression);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  case 'throttle': await browser.throttle(Number(words[0])); return null;
  case 'ax': {
    const {root} = await browser.page('DOM.getDocument', {depth: 0});
    const {nodeId} = await browser.page('DOM.querySelector', {nodeId: root.nodeId, selector: rest});
    if (!nodeId) throw new Error('no element ' + rest);
    const {nodes} = await browser.page('Accessibility.getPartialAXTree', {nodeId, fetchRelatives: false});
    return nodes[0];
  }
  default: throw new Error('unknown command ' + verb);
  }
}

async function main() {
  const browser = new Browser();
  const profile = process.env.PROFILE || require('fs').mkdtempSync('/tmp/brimble-chromium-');
  browser.launch(profile, (process.env.CHROMIUM_FLAGS || '').split(' ').filter(Boolean));
  await browser.attach();
  const lines = readline.createInterface({input: process.stdin});
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    queue = queue.then(async () => {
      if (line.trim() === 'quit') {
        await browser.send('Browser.close').catch(() => {});
        await browser.exited;
        process.stdout.write('ok null\n');
        process.exit(0);
      }
      try {
        const value = await command(browser, line);
        process.stdout.write('ok ' + JSON.stringify(value === undefined ? null : value) + '\n');
      } catch (e) {
        process.stdout.write('error ' + String(e.message).replace(/\n/g, ' ') + '\n');
      }
    });
  });
  lines.on('close', () => queue.then(() => { browser.child.kill('SIGKILL'); process.exit(0); }));
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
module.exports = {Browser};
