// Drives the interview screen on the AI test preview. The page's
// __QUELLMAR_AI_TEST__ hook records every interviewer command; each call waits
// until the test settles it, unless the page's auto-reply (a function of the
// test, called from the page) answers it at once.
import { artifactsDir, serveDist, startBrowser } from '../support.mjs';

export { artifactsDir };

export async function startHarness() {
  const server = await serveDist();
  const browser = await startBrowser();
  return {
    browser,
    base: `${server.origin}/index.html`,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Runs in the page before its own script.
function installHook() {
  window.__aiCalls = [];
  window.__QUELLMAR_AI_TEST__ = async (command, args) => {
    const call = { command, args: JSON.parse(JSON.stringify(args ?? {})), settled: false };
    window.__aiCalls.push(call);
    const auto = await window.__aiAutoReply(command, call.args);
    if (auto) {
      call.settled = true;
      if (auto.reject) throw auto.value;
      return auto.value;
    }
    return new Promise((resolve, reject) => Object.assign(call, { resolve, reject }));
  };
  // The preview stores any brief; a test can have one refused the way the native side would.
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
const autoReplies = new WeakMap();

/** Uncaught errors of the page's own script so far. */
export function errorsOf(page) {
  return pageErrors.get(page) ?? [];
}

/**
 * Opens the AI test preview in a new page. `auto` maps a command to its reply:
 * a value, or a function (args, count) → value; `{ reject: error }` refuses.
 */
export async function openPreview(harness, { theme = 'dark', auto = {}, viewport = { width: 1280, height: 900 } } = {}) {
  // A context of its own per page, so storage never leaks between tests.
  const context = await harness.browser.newContext({ viewport, locale: 'en-US' });
  const page = await context.newPage();
  pageErrors.set(page, []);
  autoReplies.set(page, { ...auto });
  page.on('pageerror', (error) => pageErrors.get(page).push(error.message));
  const counts = new Map();
  await page.exposeFunction('__aiAutoReply', (command, args) => {
    const reply = autoReplies.get(page)[command];
    if (reply === undefined) return null;
    counts.set(command, (counts.get(command) ?? 0) + 1);
    const value = typeof reply === 'function' ? reply(args, counts.get(command)) : reply;
    return value?.reject ? { reject: true, value: value.reject } : { value };
  });
  await page.addInitScript((value) => localStorage.setItem('quellmar.appearance.v1', value), theme);
  await page.addInitScript(installHook);
  await page.goto(`${harness.base}?preview&aiTest`);
  return page;
}

export function closePreview(page) {
  return page.context().close();
}

/** Changes the automatic replies of a page; `undefined` makes a command wait for `settle` again. */
export function setAuto(page, auto) {
  Object.assign(autoReplies.get(page), auto);
}

export function calls(page, command) {
  return page.evaluate((name) => window.__aiCalls
    .map(({ command: c, args, settled }) => ({ command: c, args, settled }))
    .filter((call) => !name || call.command === name), command);
}

/** Waits for the next call of a command after `count` earlier ones, and returns it. */
export async function nextCall(page, command, count) {
  await page.waitForFunction(([name, n]) => window.__aiCalls.filter((c) => c.command === name).length > n, [command, count]);
  return (await calls(page, command))[count];
}

/** Settles the oldest waiting call of a command with a value, or refuses it with `reject`. */
export async function settle(page, command, value, { reject = false } = {}) {
  await page.waitForFunction((name) => window.__aiCalls.some((c) => c.command === name && !c.settled && c.resolve), command);
  await page.evaluate(([name, v, fail]) => {
    const call = window.__aiCalls.find((c) => c.command === name && !c.settled && c.resolve);
    call.settled = true;
    if (fail) call.reject(v);
    else call.resolve(v);
  }, [command, value, reject]);
}

export function response(overrides = {}) {
  return { schemaVersion: 1, message: 'Thanks.', facts: [], questions: [], unknowns: [], readyForBrief: false, ...overrides };
}
