// Runs the page in headless Chromium against the real command channel:
// ui/ is served from disk with the window's content security policy, and the
// window's own bridge script publishes window.kelvor over a stand-in for the
// window's message handler, whose messages go over loopback to one
// kelvor-dispatch per session, which runs the fake tools of that session.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = process.env.KELVOR_UI_DIR ?? path.resolve(here, '../../ui');
const DISPATCH = process.env.KELVOR_DISPATCH;
const FAKE_TOOL = process.env.KELVOR_FAKE_TOOL;
const SHOTS = process.env.KELVOR_SHOTS;
const BRIDGE_JS = fs.readFileSync(path.resolve(here, '../../src/shell/bridge.js'), 'utf8');
// The one limit for every wait on a condition: generous, so that a loaded
// machine is slow, not failing.
export const LIMIT_MS = 120000;

// Polls fn until it gives a true value or the limit passes; gives its last value.
export async function waitFor(fn) {
  const end = Date.now() + LIMIT_MS;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 20));
  }
}

export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'";

// Scenarios for a tool that answers its version query; tests add their own rules.
export const ADB_VERSION = 'Android Debug Bridge version 1.0.41\nVersion 35.0.2-12147458\nInstalled as adb\n';
export function adbScenario(rules = []) {
  return { rules: [...rules, { args: ['version'], stdout: ADB_VERSION }] };
}
export function devicesOutput(lines) {
  return `List of devices attached\n${lines.map((l) => l + '\n').join('')}\n`;
}
export function scrcpyScenario(rules = []) {
  return { rules: [...rules, { args: ['--version'], stdout: 'scrcpy 2.4 <https://github.com/Genymobile/scrcpy>\n' }] };
}

// The browser gets a home of its own, so that no profile, setting or cache of
// the machine's user reaches a test.
async function launchBrowser(home) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_DATA_HOME: path.join(home, 'data'),
    },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// One browser for the whole test file; the returned function gives it.
export function useBrowser() {
  let browser;
  let home;
  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvor-ui-browser-'));
    browser = await launchBrowser(home);
  });
  after(async () => {
    await browser.close();
    fs.rmSync(home, { recursive: true, force: true });
  });
  return () => browser;
}

// A session that ends with test `t`.
export async function openPage(t, browser, opts) {
  const h = await Session.open(browser, opts);
  t.after(() => h.close());
  return h;
}

// A loaded page with `tab` open.
export async function openTab(t, browser, tab, tools) {
  const h = await openPage(t, browser, { tools });
  await h.load();
  await h.click(`.tab[data-tab="${tab}"]`);
  return h;
}

// One ready device, selected at start-up; `rules` come first and win.
export function oneDevice(serial, rules = []) {
  return {
    adb: adbScenario([...rules, { args: ['devices', '-l'], stdout: devicesOutput([`${serial} device product:song`]) }]),
    scrcpy: scrcpyScenario(),
  };
}

// Log lines written from the n-th on.
export async function linesSince(h, n) {
  return (await h.logLines()).slice(n);
}

// The log lines that `action` adds.
export async function linesAfter(h, action) {
  const before = (await h.log()).length;
  await action();
  return (await h.logLines()).slice(before);
}

// One long-running kelvor-dispatch: a line in, a line out, strictly in order.
class Dispatch {
  constructor(env) {
    if (!DISPATCH) throw new Error('KELVOR_DISPATCH is not set (run through ctest)');
    this.child = spawn(DISPATCH, [], { env, cwd: env.HOME, stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.waiting.shift()?.resolve(line);
    });
    this.child.on('exit', () => {
      for (const w of this.waiting.splice(0)) w.reject(new Error('kelvor-dispatch ended'));
    });
  }

  // Gives the answer line as kelvor-dispatch wrote it.
  send(request) {
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.child.stdin.write(JSON.stringify(request) + '\n');
    });
  }

  close() {
    return new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      this.child.on('exit', resolve);
      this.child.stdin.end();
    });
  }
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

// Stands in for the window's message handlers, before the bridge script
// runs: a call goes as it is to the harness, and its answer line comes back
// through the bridge's own function, as the window's side delivers it; an
// acknowledgement of an earlier call's answer goes to the harness, which
// notes it. Which messages the window takes is its own check, tested against
// the window.
function messageHandler() {
  // Messages not yet settled. A call counts until a task after it settles,
  // so the next call that its awaiting handler makes is counted before it
  // drops.
  let pending = 0;
  Object.defineProperty(window, '__kelvorPending', { get: () => pending });
  const kelvor = {
    postMessage(xabar) {
      pending++;
      // The key and the id, a line each, then the call's JSON body.
      const [kalit, id] = xabar.split('\n', 2);
      window.__kelvorOxirgiId = id;
      fetch('/chaqir', { method: 'POST', body: xabar.slice(kalit.length + id.length + 2) })
        .then((r) => r.text())
        .then(
          (matn) => window.kelvorJavob(kalit, id, matn, ''),
          (e) => window.kelvorJavob(kalit, id, `harness: ${e.message}`, '1'),
        )
        .finally(() => setTimeout(() => pending--, 0));
    },
  };
  const kelvorOlindi = {
    postMessage(xabar) {
      pending++;
      fetch('/olindi', { method: 'POST', body: String(xabar) }).finally(() => setTimeout(() => pending--, 0));
    },
  };
  window.webkit = { messageHandlers: { kelvor, kelvorOlindi } };
}

export class Session {
  // opts.tools: {adb, scrcpy, emulator}: a scenario each; a tool left out is
  //   not installed (default: adb and scrcpy answering their version only).
  // opts.settings: an object written as the settings file before start.
  // opts.storage: local storage entries set before the page loads.
  // opts.extraTools: {relative path: scenario}: more fake tools under the
  //   session folder (e.g. a tool to point a setting or variable at).
  // opts.env: more variables for kelvor-dispatch, or dir => variables.
  // opts.colorScheme, opts.viewport, opts.timezoneId: the browser context's.
  static async open(browser, opts = {}) {
    const s = new Session();
    await s.#start(browser, opts);
    return s;
  }

  #calls = [];
  #overrides = new Map();
  #pending = 0;
  #errors = [];
  #holds = new Map();
  #acks = [];
  #oldingiSoni = 0;
  #kalit = crypto.randomBytes(16).toString('hex');
  #cdp;
  #bridgeId;

  async #start(browser, opts) {
    if (!FAKE_TOOL) throw new Error('KELVOR_FAKE_TOOL is not set (run through ctest)');
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvor-ui-'));
    this.bin = path.join(this.dir, 'bin');
    fs.mkdirSync(this.bin);
    const tools = opts.tools ?? { adb: adbScenario(), scrcpy: scrcpyScenario() };
    // The folder opener is always a fake, so no test starts a real one.
    for (const [name, scenario] of Object.entries({ 'xdg-open': {}, ...tools })) this.installTool(name, scenario);
    for (const [rel, scenario] of Object.entries(opts.extraTools ?? {})) this.installTool(rel, scenario);
    const config = path.join(this.dir, 'config');
    this.settingsFile = path.join(config, 'kelvor', 'sozlama.json');
    if (opts.settings) {
      fs.mkdirSync(path.dirname(this.settingsFile), { recursive: true });
      fs.writeFileSync(this.settingsFile, JSON.stringify(opts.settings));
    }
    fs.mkdirSync(path.join(this.dir, 'home'));
    // kelvor-dispatch's dialogs take their answers from this file, one JSON
    // line each, and note what they were asked in the log beside it.
    this.dialogAnswersFile = path.join(this.dir, 'dialog-answers.jsonl');
    this.dialogLogFile = path.join(this.dir, 'dialog-log.jsonl');
    fs.writeFileSync(this.dialogAnswersFile, '');
    this.dispatch = new Dispatch({
      PATH: this.bin,
      HOME: path.join(this.dir, 'home'),
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: path.join(this.dir, 'data'),
      XDG_CACHE_HOME: path.join(this.dir, 'cache'),
      XDG_STATE_HOME: path.join(this.dir, 'state'),
      KELVOR_DIALOG_ANSWERS: this.dialogAnswersFile,
      KELVOR_DIALOG_LOG: this.dialogLogFile,
      ASAN_OPTIONS: 'detect_leaks=0',
      ...(typeof opts.env === 'function' ? opts.env(this.dir) : opts.env),
    });

    this.server = http.createServer((req, res) => this.#serve(req, res));
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.origin = `http://127.0.0.1:${this.server.address().port}`;

    this.context = await browser.newContext({
      viewport: opts.viewport ?? { width: 1120, height: 780 },
      colorScheme: opts.colorScheme ?? 'light',
      timezoneId: opts.timezoneId,
    });
    this.page = await this.context.newPage();
    // The bridge goes in as a script of the page's own that can be replaced,
    // as the window replaces it for the load that follows a death.
    this.#cdp = await this.context.newCDPSession(this.page);
    await this.#cdp.send('Page.enable');
    await this.#setBridge(null);
    this.page.setDefaultTimeout(LIMIT_MS);
    this.page.on('pageerror', (e) => this.#errors.push(String(e)));
    this.page.on('console', (m) => m.type() === 'error' && this.#errors.push(m.text()));
    if (opts.storage) {
      await this.page.goto(this.origin + '/__blank');
      await this.page.evaluate((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, opts.storage);
    }
  }

  // The window's bridge script for the next loads, with why they follow a
  // death of the page's process (null: they do not).
  async #setBridge(notice) {
    if (this.#bridgeId) await this.#cdp.send('Page.removeScriptToEvaluateOnNewDocument', { identifier: this.#bridgeId });
    const bridge = BRIDGE_JS.replace('@KALIT@', () => this.#kalit).replace('"@SABAB@"', () => JSON.stringify(notice));
    const added = await this.#cdp.send('Page.addScriptToEvaluateOnNewDocument', {
      source: `(${messageHandler})();\n${bridge}`,
    });
    this.#bridgeId = added.identifier;
  }

  async #serve(req, res) {
    if (req.method === 'POST' && req.url === '/olindi') {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const [kalit, id, ...rest] = Buffer.concat(chunks).toString('utf8').split('\n');
      if (kalit !== this.#kalit || !id || rest.length) this.#errors.push(`harness: an acknowledgement the window would refuse`);
      else this.#acks.push(id);
      res.writeHead(204);
      return res.end();
    }
    if (req.method === 'POST' && req.url === '/chaqir') {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const request = this.#opened(Buffer.concat(chunks).toString('utf8'));
      this.#pending++;
      let line;
      try {
        line = await this.#answer(request);
      } catch (e) {
        line = JSON.stringify({ xato: `harness: ${e.message}` });
        this.#errors.push(e.message);
      }
      this.#pending--;
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
      return res.end(line);
    }
    const name = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    if (name === '/favicon.ico') {
      res.writeHead(204);
      return res.end();
    }
    if (name === '/__blank') {
      res.writeHead(200, { 'Content-Type': 'text/html', 'Content-Security-Policy': CSP });
      return res.end('<!DOCTYPE html><title>-</title>');
    }
    const file = path.join(UI_DIR, path.normalize(name));
    if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    res.end(fs.readFileSync(file));
  }

  // The request a bridge message makes, as kelvor-dispatch takes it.
  #opened(xabar) {
    const m = JSON.parse(xabar);
    if (Object.hasOwn(m, 'args')) return { buyruq: m.buyruq, args: m.args };
    if (Array.isArray(m.baytlar)) return { buyruq: m.buyruq, bytes: Buffer.from(m.baytlar).toString('base64') };
    return { buyruq: m.buyruq };
  }

  // Gives the answer line.
  async #answer(request) {
    const call = { ...request };
    this.#calls.push(call);
    const line = await this.#answerOf(request);
    // Kept beside the call so a test can compare what the page shows with
    // what it was given.
    Object.assign(call, JSON.parse(line));
    return line;
  }

  async #answerOf(request) {
    const hold = this.#holds.get(request.buyruq);
    if (hold) {
      this.#holds.delete(request.buyruq);
      hold.arrive();
      await hold.released;
    }
    const override = this.#overrides.get(request.buyruq);
    if (override) return JSON.stringify(override(request.args));
    return this.dispatch.send(request);
  }

  // Loads the page and waits until its start-up calls are over.
  async load() {
    await this.page.goto(this.origin + '/index.html');
    await this.idle();
  }

  // Waits until the page has no call in flight (checked twice, a moment
  // apart, so a call that a finished one leads to is seen).
  async idle() {
    await this.#idle(true);
  }

  // The same for the calls of this document only: a held call of a document
  // that has gone still counts in the harness.
  async #idle(harnessToo) {
    for (let quiet = 0; quiet < 2; ) {
      await new Promise((r) => setTimeout(r, 20));
      const inPage = await this.page.evaluate(() => window.__kelvorPending);
      quiet = inPage === 0 && (!harnessToo || this.#pending === 0) ? quiet + 1 : 0;
    }
  }

  // Loads the page again as the window does after its process died: the
  // bridge tells that load the notice (the red line's text), later loads
  // nothing; session storage is kept. Waits until the new document's own
  // calls are over, not for any held call of the one before.
  async reloadAfterDeath(notice) {
    await this.#setBridge(notice);
    await this.page.reload();
    await this.#setBridge(null);
    await this.#idle(false);
  }

  // Hands the page a call of an earlier document as the window does, with
  // the launch's key: entry is {id, buyruq, args, natija: {javob} | {xato}}
  // for an answered one, {id, buyruq, args, ishlamoqda: true} for one still
  // running (an id is made up when entry has none). Waits until this
  // document's calls, and its acknowledgement, are over.
  async oldingi(entry) {
    const m = { id: `oldingi:${++this.#oldingiSoni}`, ...entry };
    await this.page.evaluate(([k, matn]) => window.kelvorOldingi(k, matn), [this.#kalit, JSON.stringify(m)]);
    await this.#idle(false);
    return m.id;
  }

  // The ids of the earlier calls whose answers the page acknowledged, in order.
  acks() {
    return [...this.#acks];
  }

  // Every call the page made, in order: {buyruq, args | bytes, javob | xato}.
  calls() {
    return this.#calls.map((c) => ({ ...c }));
  }
  // The last call of one command.
  lastCall(buyruq) {
    return this.calls().findLast((c) => c.buyruq === buyruq);
  }
  callNames() {
    return this.#calls.map((c) => c.buyruq);
  }
  clearCalls() {
    this.#calls.length = 0;
  }

  // The next answers of the dialog commands (fayl_tanla, fayllar_tanla,
  // papka_tanla, tasdiqla), taken in order: a path, null, a list, true/false.
  // A dialog with no answer left answers as cancelled.
  answerDialogs(...answers) {
    fs.appendFileSync(this.dialogAnswersFile, answers.map((a) => JSON.stringify(a) + '\n').join(''));
  }
  unusedDialogAnswers() {
    const taken = this.dialogAnswersFile + '.taken';
    const from = fs.existsSync(taken) ? Number(fs.readFileSync(taken, 'utf8')) : 0;
    const left = fs.readFileSync(this.dialogAnswersFile).subarray(from).toString('utf8');
    return left.split('\n').filter((l) => l.trim()).length;
  }
  // What each dialog was asked, as kelvor-dispatch noted it.
  dialogLog() {
    if (!fs.existsSync(this.dialogLogFile)) return [];
    return fs.readFileSync(this.dialogLogFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // Answers one command here instead of in kelvor-dispatch: fn(args) gives
  // {javob: value} or {xato: value}. Only for answers the native side cannot
  // give (a rejection that is not a text, a command that never fails).
  override(buyruq, fn) {
    this.#overrides.set(buyruq, fn);
  }

  // Holds the next call of one command until release(); `arrived` settles
  // when the page has made that call. For looking at the page mid-call.
  hold(buyruq) {
    let arrive, release;
    const arrived = new Promise((r) => (arrive = r));
    const released = new Promise((r) => (release = r));
    this.#holds.set(buyruq, { arrive, released });
    return { arrived, release };
  }

  // A fake tool at a path relative to the session folder (or in bin/ when
  // `rel` is a bare name); gives its full path.
  installTool(rel, scenario = {}) {
    const file = path.join(rel.includes('/') ? this.dir : this.bin, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (!fs.existsSync(file)) fs.symlinkSync(FAKE_TOOL, file);
    fs.writeFileSync(file + '.scenario.json', JSON.stringify(scenario));
    return file;
  }

  // Replaces the scenario of a tool installed in bin/ (or at a relative path).
  scenario(tool, scenario) {
    this.installTool(tool, scenario);
  }

  // The argument lists a fake tool received, in order.
  toolCalls(tool) {
    const log = path.join(tool.includes('/') ? this.dir : this.bin, tool + '.log');
    if (!fs.existsSync(log)) return [];
    return fs
      .readFileSync(log, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l).args);
  }

  // The log panel: [{tur, matn, vaqt}] with the time and line break taken off.
  async log() {
    const entries = await this.page.$$eval('#jurnal > *', (els) =>
      els.map((e) => ({ cls: e.className, text: e.textContent })),
    );
    return entries.map(({ cls, text }) => {
      const m = /^\[([^\]]*)\] ([\s\S]*)\n$/.exec(text);
      if (!m) throw new Error(`malformed log entry ${JSON.stringify(text)}`);
      return { tur: cls.replace(/^j-/, ''), matn: m[2], vaqt: m[1] };
    });
  }
  async logLines() {
    return (await this.log()).map((e) => `${e.tur}: ${e.matn}`);
  }

  // Fires a window event at the page's listeners, as the window sends it
  // (e.g. "fayllar-tashlandi").
  async fire(event, payload) {
    const send = ([e, p]) => window.dispatchEvent(new CustomEvent('kelvor:' + e, { detail: p }));
    await this.page.evaluate(send, [event, payload]);
  }

  async click(selector) {
    await this.page.click(selector);
    await this.idle();
  }

  async text(selector) {
    return this.page.textContent(selector);
  }

  // Script errors and harness failures seen so far (a test should expect none).
  errors() {
    return [...this.#errors];
  }

  async screenshot(name) {
    if (!SHOTS) return;
    fs.mkdirSync(SHOTS, { recursive: true });
    await this.page.screenshot({ path: path.join(SHOTS, name + '.png') });
  }

  async close() {
    await this.context.close();
    this.server.closeAllConnections();
    await new Promise((r) => this.server.close(r));
    await this.dispatch.close();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
