// The shell's page bridge (src/shell/bridge.js) in Chromium, over both of its
// transports, against a scripted native side: WebView2's chrome.webview, whose
// replies are messages naming the call's id, and WebKitGTK's script message
// handler, whose replies are the text of a rejection. The page is served from
// memory at the Windows program's own origin, so nothing goes over a network.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { repoRoot, startBrowser } from './support.mjs';

const BRIDGE = readFileSync(join(repoRoot, 'src/shell/bridge.js'), 'utf8');
const ORIGIN = 'https://quellmar.localhost';
const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';

const PAGE = `<!doctype html><meta charset="utf-8"><title>bridge</title>
<header id="bar" data-quellmar-drag-region style="height:80px;display:flex;gap:8px;align-items:center;padding-left:40px">
  <span id="title" data-quellmar-drag-region style="width:120px">Quellmar</span>
  <button id="close" style="width:80px">Close</button>
  <button id="marked" data-quellmar-drag-region style="width:80px">Marked</button>
</header>
<main id="content" style="height:200px">Content</main>
<iframe id="frame" src="/frame.html"></iframe>`;

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

/**
 * The native side as a scripted fake, installed in the page before the bridge.
 * It records every call and lets the test answer each one when it likes. Runs in
 * the page, so it refers to nothing outside itself.
 */
function installFakeNative(transport) {
  const native = { texts: [], calls: [] };
  const record = (text) => {
    native.texts.push(text);
    native.calls.push(typeof text === 'string' ? JSON.parse(text) : text);
  };
  if (transport === 'webview2') {
    const webview = new EventTarget();
    webview.postMessage = record;
    // As PostWebMessageAsJson: the page gets the message parsed, a new object each time.
    native.deliver = (message) =>
      webview.dispatchEvent(new MessageEvent('message', { data: JSON.parse(JSON.stringify(message)) }));
    native.answer = (index, envelope) => native.deliver({ id: native.calls[index].id, envelope });
    native.resized = (payload) => native.deliver({ event: 'window-resized', payload });
    if (window.chrome === undefined) window.chrome = {};
    Object.defineProperty(window.chrome, 'webview', { value: webview });
  } else {
    const pending = [];
    const quellmar = {
      postMessage(text) {
        record(text);
        return new Promise((resolve, reject) => pending.push({ resolve, reject }));
      },
    };
    native.answer = (index, envelope) => pending[index].reject(new Error(JSON.stringify(envelope)));
    native.replyText = (index, text) => pending[index].reject(new Error(text));
    native.leaveUnanswered = (index) => pending[index].resolve(undefined);
    // As the GTK shell does through evaluate_javascript.
    native.resized = (payload) =>
      window.dispatchEvent(new CustomEvent('quellmar:window-resized', { detail: payload }));
    window.webkit = { messageHandlers: { quellmar } };
  }
  window.__native = native;

  // What each call the test started came to.
  const outcomes = [];
  const watch = (promise) => {
    const outcome = { state: 'pending' };
    outcomes.push(outcome);
    promise.then(
      (value) => Object.assign(outcome, { state: 'resolved', value }),
      (error) => Object.assign(outcome, { state: 'rejected', error }),
    );
    return outcomes.length - 1;
  };
  window.__outcomes = outcomes;
  window.__invoke = (command, args) => watch(window.__QUELLMAR__.invoke(command, args));
  window.__windowAction = (name) => watch(window.__QUELLMAR__.window[name]());
}

async function open(transport) {
  const context = await browser.newContext();
  const errors = [];
  await context.route('**/*', (route) => {
    const { origin, pathname } = new URL(route.request().url());
    if (origin !== ORIGIN) return route.abort();
    if (pathname === '/index.html') return route.fulfill({ contentType: 'text/html', body: PAGE });
    if (pathname === '/frame.html') return route.fulfill({ contentType: 'text/html', body: '<p>inner</p>' });
    return route.fulfill({ status: 404, body: '' });
  });
  await context.addInitScript(installFakeNative, transport);
  await context.addInitScript({ content: BRIDGE });
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${ORIGIN}/index.html`);
  return { context, page, errors };
}

const native = {
  calls: (page) => page.evaluate(() => window.__native.calls),
  /** Waits until the page has made `count` calls in all; gives them. */
  async waitCalls(page, count) {
    await page.waitForFunction((n) => window.__native.calls.length >= n, count);
    return native.calls(page);
  },
  answer: (page, index, envelope) => page.evaluate(([i, e]) => window.__native.answer(i, e), [index, envelope]),
};

const invoke = (page, command, args) => page.evaluate(([c, a]) => window.__invoke(c, a), [command, args]);
const windowAction = (page, name) => page.evaluate((n) => window.__windowAction(n), name);
async function outcome(page, index) {
  await page.waitForFunction((i) => window.__outcomes[i].state !== 'pending', index);
  return page.evaluate((i) => window.__outcomes[i], index);
}
const stateOf = (page, index) => page.evaluate((i) => window.__outcomes[i].state, index);

/** A call answered by the native side; what its caller got. */
async function roundTrip(page, command, args, envelope) {
  const before = (await native.calls(page)).length;
  const index = await invoke(page, command, args);
  const calls = await native.waitCalls(page, before + 1);
  await native.answer(page, before, envelope);
  return { call: calls[before], outcome: await outcome(page, index), index };
}

for (const transport of ['webview2', 'webkit']) {
  describe(`the bridge over ${transport}`, () => {
    test('a call resolves with its value or rejects with the error, asking with its arguments', async () => {
      const { context, page, errors } = await open(transport);
      const cases = [
        { args: { id: 'b1' }, envelope: { ok: true, value: { title: 'Month-end' } },
          sent: { id: 'b1' }, expected: { state: 'resolved', value: { title: 'Month-end' } } },
        { args: undefined, envelope: { ok: true, value: null }, sent: {}, expected: { state: 'resolved', value: null } },
        { args: { id: 'gone' }, envelope: { ok: false, error: 'No brief has the id gone.' },
          sent: { id: 'gone' }, expected: { state: 'rejected', error: 'No brief has the id gone.' } },
      ];
      for (const { args, envelope, sent, expected } of cases) {
        const { call, outcome: got } = await roundTrip(page, 'open_brief', args, envelope);
        assert.equal(call.command, 'open_brief');
        assert.deepEqual(call.args, sent);
        assert.equal('held' in call, false);
        assert.deepEqual(got, expected);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });

    test('arguments that are not JSON are refused before anything is sent', async () => {
      const { context, page } = await open(transport);
      const index = await page.evaluate(() => {
        const args = {};
        args.self = args;
        return window.__invoke('save_brief', args);
      });
      const got = await outcome(page, index);
      assert.equal(got.state, 'rejected');
      assert.match(got.error, /^Command save_brief has arguments that are not JSON: /);
      assert.deepEqual(await native.calls(page), []);
      await context.close();
    });

    test('pieces: a value is rebuilt, kept, handed out again for "same" and shares what did not change', async () => {
      const { context, page } = await open(transport);
      const first = await roundTrip(page, 'snapshot', {}, { ok: true, composed: {
        id: 1,
        shape: ['o', ['briefs', ['p', 'k1'], 'sessions', ['a', [['p', 'k2'], ['v', 7]]], 'qaMode', ['v', false]]],
        pieces: { k1: [{ id: 'b1', steps: ['Export'] }], k2: { id: 's1', events: [] } },
      } });
      assert.deepEqual(first.outcome.value,
        { briefs: [{ id: 'b1', steps: ['Export'] }], sessions: [{ id: 's1', events: [] }, 7], qaMode: false });
      assert.equal(await page.evaluate((i) => {
        const frozen = (v) => v === null || typeof v !== 'object' || (Object.isFrozen(v) && Object.values(v).every(frozen));
        return frozen(window.__outcomes[i].value);
      }, first.index), true, 'what the bridge hands out is frozen all the way down');

      const same = await roundTrip(page, 'snapshot', {}, { ok: true, same: 1 });
      assert.equal(same.call.held, 1);
      assert.equal(await page.evaluate(([a, b]) => window.__outcomes[a].value === window.__outcomes[b].value,
        [first.index, same.index]), true, '"same" gives the very same object');

      const changed = await roundTrip(page, 'snapshot', {}, { ok: true, composed: {
        id: 2,
        shape: ['o', ['briefs', ['p', 'k1'], 'sessions', ['a', [['p', 'k3']]], 'qaMode', ['v', true]]],
        pieces: { k3: { id: 's2', events: [{ kind: 'started' }] } },
      } });
      assert.equal(changed.call.held, 1);
      assert.deepEqual(changed.outcome.value,
        { briefs: [{ id: 'b1', steps: ['Export'] }], sessions: [{ id: 's2', events: [{ kind: 'started' }] }], qaMode: true });
      assert.deepEqual(await page.evaluate(([a, b]) => {
        const [before, after] = [window.__outcomes[a].value, window.__outcomes[b].value];
        return { newObject: before !== after, sharedPiece: before.briefs === after.briefs, frozen: Object.isFrozen(after.sessions[0]) };
      }, [first.index, changed.index]), { newObject: true, sharedPiece: true, frozen: true });

      // Another command keeps its own value: its first call holds nothing.
      const other = await roundTrip(page, 'ai_status', {}, { ok: true, value: 'ready' });
      assert.equal('held' in other.call, false);
      await context.close();
    });

    test('a reply the bridge cannot rebuild makes it ask once more, holding nothing', async () => {
      const cases = [
        { name: 'a piece neither sent nor kept', reply: { ok: true, composed: { id: 2, shape: ['p', 'gone'], pieces: {} } } },
        { name: '"same" for a value it does not hold', reply: { ok: true, same: 9 } },
      ];
      for (const { name, reply } of cases) {
        const { context, page } = await open(transport);
        await roundTrip(page, 'snapshot', {}, { ok: true, composed: { id: 1, shape: ['p', 'k1'], pieces: { k1: { n: 1 } } } });
        const index = await invoke(page, 'snapshot', {});
        const asked = await native.waitCalls(page, 2);
        assert.equal(asked[1].held, 1, name);
        await native.answer(page, 1, reply);
        const again = await native.waitCalls(page, 3);
        assert.equal('held' in again[2], false, name);
        assert.equal(await stateOf(page, index), 'pending', name);
        await native.answer(page, 2, { ok: true, composed: { id: 3, shape: ['a', [['v', 1], ['p', 'k4']]], pieces: { k4: 'x' } } });
        assert.deepEqual(await outcome(page, index), { state: 'resolved', value: [1, 'x'] }, name);
        assert.equal((await native.calls(page)).length, 3, `${name}: asked only once more`);
        await context.close();
      }
    });

    test('two calls answered out of order each get their own answer', async () => {
      const { context, page } = await open(transport);
      const first = await invoke(page, 'list_sessions', {});
      const second = await invoke(page, 'ai_status', {});
      await native.waitCalls(page, 2);
      await native.answer(page, 1, { ok: false, error: 'The interviewer is not set up.' });
      assert.deepEqual(await outcome(page, second), { state: 'rejected', error: 'The interviewer is not set up.' });
      assert.equal(await stateOf(page, first), 'pending');
      await native.answer(page, 0, { ok: true, value: ['s1'] });
      assert.deepEqual(await outcome(page, first), { state: 'resolved', value: ['s1'] });
      await context.close();
    });

    test('window actions ask for the main window by name', async () => {
      const { context, page } = await open(transport);
      const cases = [
        { action: 'minimize', command: 'plugin:window|minimize', value: null, expected: null },
        { action: 'toggleMaximize', command: 'plugin:window|toggle_maximize', value: null, expected: null },
        { action: 'close', command: 'plugin:window|close', value: null, expected: null },
        { action: 'isMaximized', command: 'plugin:window|is_maximized', value: true, expected: true },
      ];
      for (const [at, { action, command, value, expected }] of cases.entries()) {
        const index = await windowAction(page, action);
        const calls = await native.waitCalls(page, at + 1);
        assert.equal(calls[at].command, command);
        assert.deepEqual(calls[at].args, { label: 'main' });
        await native.answer(page, at, { ok: true, value });
        assert.deepEqual(await outcome(page, index), { state: 'resolved', value: expected }, action);
      }
      await context.close();
    });

    test('a resized window reaches every onResized listener until it lets go', async () => {
      const { context, page, errors } = await open(transport);
      await page.evaluate(async () => {
        window.__heard = [];
        window.__stop = await window.__QUELLMAR__.window.onResized((event) => window.__heard.push(['a', event]));
        await window.__QUELLMAR__.window.onResized((event) => window.__heard.push(['b', event]));
      });
      await page.evaluate(() => window.__native.resized({ width: 1770, height: 1230 }));
      await page.evaluate(async () => (await window.__stop)());
      await page.evaluate(() => window.__native.resized({ width: 1230, height: 930 }));
      assert.deepEqual(await page.evaluate(() => window.__heard), [
        ['a', { event: 'window-resized', payload: { width: 1770, height: 1230 } }],
        ['b', { event: 'window-resized', payload: { width: 1770, height: 1230 } }],
        ['b', { event: 'window-resized', payload: { width: 1230, height: 930 } }],
      ]);
      assert.deepEqual(await native.calls(page), [], 'listening asks the native side nothing');
      assert.deepEqual(errors, []);
      await context.close();
    });

    test('a primary press on a drag region moves the window, a double press maximises, nothing else does', async () => {
      const cases = [
        { name: 'press on the region', selector: '#bar', button: 'left', clickCount: 1, command: 'plugin:window|start_dragging' },
        { name: 'press on a marked child', selector: '#title', button: 'left', clickCount: 1, command: 'plugin:window|start_dragging' },
        { name: 'double press', selector: '#title', button: 'left', clickCount: 2, command: 'plugin:window|toggle_maximize' },
        { name: 'press on a button in the region', selector: '#close', button: 'left', clickCount: 1, command: null },
        { name: 'press on a button that carries the mark', selector: '#marked', button: 'left', clickCount: 1, command: null },
        { name: 'another button on the region', selector: '#bar', button: 'right', clickCount: 1, command: null },
        { name: 'middle button on the region', selector: '#title', button: 'middle', clickCount: 1, command: null },
        { name: 'press outside any region', selector: '#content', button: 'left', clickCount: 1, command: null },
      ];
      for (const { name, selector, button, clickCount, command } of cases) {
        const { context, page } = await open(transport);
        const box = await page.locator(selector).boundingBox();
        await page.mouse.move(box.x + 4, box.y + box.height / 2);
        await page.mouse.down({ button, clickCount });
        await page.mouse.up({ button, clickCount });
        // A call made after the press shows whether the press made one before it.
        await invoke(page, 'ping', {});
        const calls = await native.waitCalls(page, 1);
        const made = calls.slice(0, -1);
        if (command === null) {
          assert.deepEqual(made, [], name);
        } else {
          assert.deepEqual(made.map((call) => [call.command, call.args]), [[command, { label: 'main' }]], name);
        }
        await context.close();
      }
    });
  });
}

describe('the bridge over webview2 alone', () => {
  test('each call posts one JSON text with an id of this page load', async () => {
    const { context, page } = await open('webview2');
    await roundTrip(page, 'snapshot', {}, { ok: true, composed: { id: 4, shape: ['v', 1], pieces: {} } });
    await roundTrip(page, 'snapshot', { full: true }, { ok: true, same: 4 });
    await roundTrip(page, 'plugin:window|minimize', { label: 'main' }, { ok: true, value: null });
    const texts = await page.evaluate(() => window.__native.texts);
    assert.ok(texts.every((text) => typeof text === 'string'), 'every message is a text');
    const calls = texts.map((text) => JSON.parse(text));
    const token = calls[0].id.split(':')[0];
    assert.match(token, new RegExp(`^${UUID}$`));
    assert.deepEqual(calls, [
      { id: `${token}:1`, command: 'snapshot', args: {} },
      { id: `${token}:2`, command: 'snapshot', args: { full: true }, held: 4 },
      { id: `${token}:3`, command: 'plugin:window|minimize', args: { label: 'main' } },
    ]);
    await context.close();
  });

  test('messages that answer no call of this page are ignored', async () => {
    const { context, page, errors } = await open('webview2');
    const index = await invoke(page, 'snapshot', {});
    const [call] = await native.waitCalls(page, 1);
    const [token, count] = call.id.split(':');
    const strays = [
      'plain text', null, 5, ['x'], {}, { envelope: { ok: true, value: 'no id' } },
      { id: 1, envelope: { ok: true, value: 'number id' } },
      { id: `${token}:${Number(count) + 1}`, envelope: { ok: true, value: 'a call not made' } },
      { id: `00000000-0000-4000-8000-000000000000:${count}`, envelope: { ok: true, value: 'another page' } },
      { id: token, envelope: { ok: true, value: 'token alone' } },
      { event: 'window-closed', payload: {} },
    ];
    for (const stray of strays) await page.evaluate((message) => window.__native.deliver(message), stray);
    assert.equal(await stateOf(page, index), 'pending');
    await native.answer(page, 0, { ok: true, value: 'the answer' });
    assert.deepEqual(await outcome(page, index), { state: 'resolved', value: 'the answer' });
    // A second answer to a settled call finds nothing.
    await native.answer(page, 0, { ok: true, value: 'again' });
    assert.deepEqual(await outcome(page, index), { state: 'resolved', value: 'the answer' });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a reply meant for the page before a reload is not taken for the new one', async () => {
    const { context, page } = await open('webview2');
    await invoke(page, 'snapshot', {});
    const [old] = await native.waitCalls(page, 1);
    await page.reload();
    const index = await invoke(page, 'snapshot', {});
    const [call] = await native.waitCalls(page, 1);
    assert.notEqual(call.id, old.id);
    assert.equal(call.id.split(':')[1], old.id.split(':')[1], 'both pages count from the same start');
    await page.evaluate((id) => window.__native.deliver({ id, envelope: { ok: true, value: 'for the old page' } }), old.id);
    assert.equal(await stateOf(page, index), 'pending');
    await native.answer(page, 0, { ok: true, value: 'for this page' });
    assert.deepEqual(await outcome(page, index), { state: 'resolved', value: 'for this page' });
    await context.close();
  });

  test('a reply to a call that carries no envelope rejects it instead of leaving it waiting', async () => {
    const { context, page } = await open('webview2');
    const index = await invoke(page, 'snapshot', {});
    const [call] = await native.waitCalls(page, 1);
    await page.evaluate((id) => window.__native.deliver({ id, envelope: '{"ok":true,"value":1}' }), call.id);
    assert.deepEqual(await outcome(page, index),
      { state: 'rejected', error: 'Command snapshot got a reply that is not an envelope' });
    await context.close();
  });

  test('only the top page gets the bridge', async () => {
    const { context, page } = await open('webview2');
    // The page's load waited for the frame's.
    const frame = page.frames().find((candidate) => candidate.url() === `${ORIGIN}/frame.html`);
    assert.deepEqual(await frame.evaluate(() => [typeof window.chrome.webview, typeof window.__QUELLMAR__]),
      ['object', 'undefined']);
    assert.equal(await page.evaluate(() => typeof window.__QUELLMAR__.invoke), 'function');
    await context.close();
  });
});

describe('the bridge over webkit alone', () => {
  test('a call nobody answered or a reply that is no envelope rejects with a clear text', async () => {
    const { context, page } = await open('webkit');
    const cases = [
      { reply: (i) => window.__native.leaveUnanswered(i), error: 'Command snapshot was not answered' },
      { reply: (i) => window.__native.replyText(i, 'The web view went away'), error: 'The web view went away' },
      { reply: (i) => window.__native.replyText(i, '{"value":1}'), error: '{"value":1}' },
    ];
    for (const [at, { reply, error }] of cases.entries()) {
      const index = await invoke(page, 'snapshot', {});
      await native.waitCalls(page, at + 1);
      await page.evaluate(`(${reply})(${at})`);
      assert.deepEqual(await outcome(page, index), { state: 'rejected', error });
    }
    await context.close();
  });
});
