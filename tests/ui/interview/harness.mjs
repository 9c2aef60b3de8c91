// Serves the built page on loopback and drives it in Debian's Chromium on the AI
// test preview. The page's __QUELLMAR_AI_TEST__ hook records every interviewer
// command; replies are given by the test, one call at a time, or automatically.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, normalize, resolve } from 'node:path';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

export const distDir = resolve(process.env.QUELLMAR_DIST_DIR ?? new URL('../../../build/dist', import.meta.url).pathname);
export const artifactsDir = resolve(process.env.QUELLMAR_ARTIFACTS_DIR ?? join(distDir, '..', 'artifacts', 'ui'));

function serve(root) {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => done(server));
  });
}

export async function startHarness() {
  const server = await serve(distDir);
  const browser = await chromium.launch({
    executablePath: process.env.QUELLMAR_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--lang=en-US'],
  });
  const base = `http://127.0.0.1:${server.address().port}/index.html`;
  return {
    browser,
    base,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// Installed before the page's own script: every interviewer command waits in
// __aiCalls until the test settles it, unless __aiAuto names a reply for it.
function installHook() {
  window.__aiCalls = [];
  window.__aiAuto = {};
  window.__QUELLMAR_AI_TEST__ = (command, args) => new Promise((resolve, reject) => {
    const call = { command, args: JSON.parse(JSON.stringify(args ?? {})), resolve, reject, settled: false };
    window.__aiCalls.push(call);
    const auto = window.__aiAuto[command];
    if (auto) {
      call.settled = true;
      const value = typeof auto === 'function' ? auto(call.args, window.__aiCalls.length) : auto;
      if (value && value.__reject) reject(value.__reject);
      else resolve(value);
    }
  });
  // The preview accepts any brief; a test marks one to be refused like the native side would.
  window.__savedBriefs = [];
  window.__refuseSave = '';
  const parse = JSON.parse;
  JSON.parse = function parseWithSpy(text, ...rest) {
    const value = parse.call(this, text, ...rest);
    if (typeof text === 'string' && value?.mode === 'adaptive-guide' && String(value.id).startsWith('interview-')) {
      if (window.__refuseSave) throw window.__refuseSave;
      window.__savedBriefs.push(text);
    }
    return value;
  };
}

export const API_STATUS = {
  mode: 'api',
  available: true,
  model: 'gpt-test',
  models: [],
  provider: 'Quellmar API',
  providerName: 'OpenAI',
  retention: 'Requests are kept for 30 days for abuse monitoring.',
  code: null,
  message: 'Quellmar API is ready. Review sharing before each request.',
};

export const LOCAL_STATUS = {
  mode: 'local',
  available: true,
  model: 'gemma4:e4b-it-q4_K_M',
  models: ['gemma4:e4b-it-q4_K_M', 'gemma4:e2b-it-qat'],
  provider: 'Ollama on this computer',
  providerName: 'Ollama (local weights)',
  retention: 'Interview text stays on this computer. It is sent only to your loopback Ollama service. This interview is held in app memory until you close or clear it.',
  code: null,
  message: 'Local model is ready. No cloud fallback is used.',
};

const pageErrors = new WeakMap();

/** Uncaught errors of the page's own script so far. */
export function errorsOf(page) {
  return pageErrors.get(page) ?? [];
}

/** Opens the AI test preview in a fresh page, with the hook in place and an optional theme. */
export async function openPreview(harness, { theme, auto = {}, viewport = { width: 1280, height: 900 } } = {}) {
  const context = await harness.browser.newContext({ viewport, locale: 'en-US' });
  const page = await context.newPage();
  page.on('pageerror', (error) => { pageErrors.get(page).push(error.message); });
  pageErrors.set(page, []);
  if (theme) await page.addInitScript((value) => localStorage.setItem('quellmar.appearance.v1', value), theme);
  await page.addInitScript(installHook);
  await page.goto(`${harness.base}?preview&aiTest`);
  await setAuto(page, auto);
  return page;
}

/** Replies that the hook gives at once: a value, or { __reject: error }. Functions stay in the page. */
export async function setAuto(page, auto) {
  await page.evaluate((entries) => {
    for (const [command, value] of entries) window.__aiAuto[command] = value;
  }, Object.entries(auto));
}

/** Makes the page answer every ai_interview at once with replies built by `source` (page-side code). */
export async function autoInterview(page, source) {
  await page.evaluate((code) => {
    window.__aiAuto.ai_interview = new Function('args', 'n', code);
  }, source);
}

export function calls(page, command) {
  return page.evaluate((name) => window.__aiCalls
    .map((call, index) => ({ index, command: call.command, args: call.args, settled: call.settled }))
    .filter((call) => !name || call.command === name), command);
}

/** Settles the oldest unsettled call of a command with a value, or with an error when `reject` is set. */
export async function settle(page, command, value, { reject = false } = {}) {
  const done = await page.evaluate(([name, v, fail]) => {
    const call = window.__aiCalls.find((c) => c.command === name && !c.settled);
    if (!call) return false;
    call.settled = true;
    if (fail) call.reject(v);
    else call.resolve(v);
    return true;
  }, [command, value, reject]);
  if (!done) throw new Error(`no pending ${command} call`);
}

export function response(overrides = {}) {
  return { schemaVersion: 1, message: 'Thanks.', facts: [], questions: [], unknowns: [], readyForBrief: false, ...overrides };
}
