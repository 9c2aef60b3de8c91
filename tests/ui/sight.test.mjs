// What the person must see next is in sight, at the window's smallest and its
// first size: a command's outcome and the poll's error with the content
// scrolled to its end, the composer after replies, the sharing review as it
// opens, the way to cancel while a request runs, the Save button after a failed
// save and under the pointer when the review box is ticked, the chosen brief in
// the sidebar's list, nothing of the content around the pinned banners, and
// whole focus rings where the sidebar's list and the window's edges clip.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { installFakeNative } from './fake-native.mjs';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  API_STATUS, LOCAL_STATUS, artifactsDir, closePreview, errorsOf, openPreview, response, setAuto, startHarness,
} from './interview/harness.mjs';

const SIZES = [{ width: 820, height: 620 }, { width: 1180, height: 820 }];
const named = (size) => `${size.width} x ${size.height}`;

let harness;
before(async () => {
  harness = await startHarness();
  mkdirSync(artifactsDir, { recursive: true });
});
after(async () => { await harness?.close(); });

/** The page on the scripted native side (window buttons included), at one size. */
async function openOnFake(viewport, fake) {
  const context = await harness.browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => dialog.accept());
  await page.addInitScript(installFakeNative, fake);
  await page.goto(harness.base);
  await page.locator('#screen-title').waitFor();
  return { page, errors, close: () => context.close() };
}

function brief(id, title, steps = []) {
  return {
    schemaVersion: 1, id, title, createdAt: '2026-10-04T12:00:00Z', status: 'draft', mode: 'adaptive-guide',
    answers: { task: '', frequency: '', steps: '', exceptions: '', success: '', approvals: '', trigger: '', effort: '' },
    steps, openQuestions: [], clarifications: {},
  };
}

/** A workspace whose brief view and session review are both much longer than the window. */
function longWorkspace() {
  const first = brief('b1', 'Invoice run', Array.from({ length: 40 }, (_, i) => `Step number ${i + 1}`));
  const events = [{ at: '2026-10-05T15:00:00Z', kind: 'started' }];
  for (let i = 0; i < 20; i++) events.push({ at: '2026-10-05T15:01:00Z', kind: 'focus', process: 'excel.exe' });
  const sessions = Array.from({ length: 6 }, (_, i) => ({
    id: `5e551000-0000-4000-8000-00000000000${i}`, brief: first, startedAt: '2026-10-05T15:00:00Z',
    stoppedAt: '2026-10-05T15:05:00Z', status: 'stopped', allowedApps: ['excel.exe'], captureTitles: false, events,
  }));
  return { briefs: [first], sessions };
}

/**
 * Waits until the element is wholly inside the visible band of every area that
 * scrolls it (a reply's line inside the conversation inside the content),
 * below the top bar, and drawn on top there; resolves to its box and the band,
 * or fails with them.
 */
async function expectInSight(page, selector, what) {
  const look = () => page.evaluate((sel) => {
    const element = document.querySelector(sel);
    if (!element) return { missing: true };
    const bar = document.querySelector('.topbar').getBoundingClientRect();
    let top = bar.bottom;
    let bottom = innerHeight;
    for (let scroller = element.parentElement; scroller; scroller = scroller.parentElement) {
      if (!/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) continue;
      const area = scroller.getBoundingClientRect();
      top = Math.max(top, area.top + scroller.clientTop);
      bottom = Math.min(bottom, area.top + scroller.clientTop + scroller.clientHeight);
    }
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + Math.min(box.height / 2, 8));
    const whole = box.height > 0 && box.top >= top - 0.5 && box.bottom <= bottom + 0.5;
    return { whole, onTop: element.contains(hit), box: [box.top, box.bottom].map(Math.round), band: [top, bottom].map(Math.round) };
  }, selector);
  let seen;
  try {
    await page.waitForFunction((sel) => {
      const element = document.querySelector(sel);
      return Boolean(element) && element.getBoundingClientRect().height > 0;
    }, selector);
    // A scroll may still be under way: look until it is in sight. A busy machine may give the page
    // few frames, so the bound is only for what never arrives.
    const until = Date.now() + 15000;
    do {
      seen = await look();
      if (seen.whole && seen.onTop) return seen;
      await page.waitForTimeout(100);
    } while (Date.now() < until);
  } catch { /* reported below */ }
  assert.fail(`${what}: ${selector} is not wholly in sight: ${JSON.stringify(seen)}`);
}

const scrollContentToEnd = (page) => page.locator('.main-scroll').evaluate((main) => {
  main.scrollTop = main.scrollHeight;
  return main.scrollTop;
});

// A person clicks a control where it shows. Playwright's own click takes a
// control that moved between two frames (a view that just opened still fades
// in) for unstable and, trying again, scrolls it to the edge of the area
// itself, which would move the content under test. So where the scroll is what
// a case looks at, the click never scrolls.
const WHERE_IT_SHOWS = { scroll: 'none' };

describe('a command\'s outcome with the content scrolled to its end', () => {
  const cases = [
    ['the notice of an export', {}, async (page) => {
      await page.click('[data-view="sessions"]');
      await scrollContentToEnd(page);
      await page.click('#export', WHERE_IT_SHOWS);
      return '.notice-banner';
    }, /^Export saved: /, 'export'],
    ['the error of a refused export', { fail: { save_export: 'Could not write the export: disk full.' } }, async (page) => {
      await page.click('[data-view="sessions"]');
      await scrollContentToEnd(page);
      await page.click('#export', WHERE_IT_SHOWS);
      return '.error-banner';
    }, /^Could not write the export: disk full\.$/, 'export'],
    ['the error of a refused import', { fail: { import_brief: 'Could not read this JSON brief: line 1.' } }, async (page) => {
      await scrollContentToEnd(page);
      await page.setInputFiles('#file', { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from('{') });
      return '.error-banner';
    }, /^Could not read this JSON brief: line 1\.$/, null],
    ['the observer error that a poll brings', {}, async (page) => {
      await page.locator('#screen-title').evaluate((title) => title.focus({ preventScroll: true }));
      await scrollContentToEnd(page);
      await page.evaluate(() => window.__fake.setObserverError('Observation paused because saving failed: disk full'));
      return '.error-banner';
    }, /^Observation paused because saving failed: disk full$/, null],
  ];
  for (const size of SIZES) {
    for (const [name, fake, act, wording, focusedId] of cases) {
      test(`${named(size)}: ${name} is wholly in sight, the content stays where it was`, async () => {
        const view = await openOnFake(size, { data: longWorkspace(), ...fake });
        const { page } = view;
        await page.locator('#screen-title', { hasText: 'Invoice run' }).waitFor();
        const selector = await act(page);
        await page.locator(selector).waitFor();
        assert.match(await page.locator(selector).innerText(), wording);
        await expectInSight(page, selector, name);
        // Still scrolled to its end: what the person looked at did not jump away.
        assert.ok(await page.locator('.main-scroll').evaluate((main) =>
          main.scrollHeight - main.clientHeight - main.scrollTop < 2), 'the content moved away from its end');
        if (focusedId) {
          assert.equal(await page.evaluate(() => document.activeElement.id), focusedId);
          await expectInSight(page, `#${focusedId}`, 'the button that ran the command');
        }
        assert.deepEqual(view.errors, []);
        await view.close();
      });
    }
  }
});

describe('the interview with the content scrolled down', () => {
  const QUESTIONS = [
    { id: 'q1', topic: 'trigger', prompt: 'What starts the routine each week?', reason: 'Sets the start.' },
    { id: 'q2', topic: 'steps', prompt: 'Which report do you open first, and what do you copy from it?', reason: 'Order.' },
    { id: 'q3', topic: 'success', prompt: 'How do you know the totals are right before you send them?', reason: 'Checks.' },
  ];
  const reply = (args, count) => response({
    message: `Thanks, that helps (${count}). ${'You combine the reports by hand and check the totals. '.repeat(3)}`,
    facts: [{ id: `f${count}`, topic: 'goal', text: 'Combine three reports into a weekly summary.', sourceTurnIds: [args.request.turns.at(-1).id] }],
    questions: QUESTIONS,
  });

  for (const size of SIZES) {
    test(`${named(size)}: after two replies sent with Ctrl+Enter the composer and the newest reply's start are in sight`, async () => {
      const page = await openPreview(harness, { viewport: size, auto: { ai_status: LOCAL_STATUS, ai_interview: reply } });
      await page.click('#start-interview');
      await page.click('[data-ai-mode="local"]');
      await page.waitForSelector('.ai-connection-state.connected');
      for (const [n, answer] of [[2, 'Every Friday I combine three sales reports in Excel and email the totals.'],
        [4, 'The reports arrive by nine. I copy the totals of each region into one sheet.']]) {
        await page.click('#ai-composer');
        await page.keyboard.type(answer);
        await page.keyboard.press('Control+Enter');
        await page.waitForFunction((count) => document.querySelectorAll('#ai-conversation .ai-turn').length === count, n);
      }
      await expectInSight(page, '.ai-composer', 'the composer');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'ai-composer');
      // The newest reply starts inside the conversation's visible part and inside the content's.
      // The conversation glides to where it rests.
      const newest = await page.waitForFunction(() => {
        const start = [...document.querySelectorAll('#ai-conversation .ai-turn')].at(-1).getBoundingClientRect().top;
        const box = document.getElementById('ai-conversation').getBoundingClientRect();
        const main = document.querySelector('.main-scroll').getBoundingClientRect();
        const inside = [Math.max(box.top, main.top), Math.min(box.bottom, main.bottom)];
        return start >= inside[0] - 0.5 && start + 20 <= inside[1] && { start, inside };
      }, null, { timeout: 5000 }).then((handle) => handle.jsonValue(), () => null);
      assert.ok(newest, 'the newest reply does not start in sight');
      await page.screenshot({ path: join(artifactsDir, `interview-after-replies-${size.width}x${size.height}.png`) });
      assert.deepEqual(errorsOf(page), []);
      await closePreview(page);
    });

    test(`${named(size)}: a cancelled request's text is in sight wherever the content was scrolled`, async () => {
      const page = await openPreview(harness, {
        viewport: size, auto: { ai_status: LOCAL_STATUS, ai_cancel: null, ai_interview: reply },
      });
      await page.click('#start-interview');
      await page.click('[data-ai-mode="local"]');
      await page.waitForSelector('.ai-connection-state.connected');
      // One exchange first, so the screen is taller than the window; the next one waits.
      await page.fill('#ai-composer', 'Every Friday I combine three sales reports.');
      await page.click('#ai-send');
      await page.waitForSelector('.ai-guide');
      setAuto(page, { ai_interview: undefined });
      await page.fill('#ai-composer', 'The reports arrive by nine.');
      await page.click('#ai-send');
      await page.waitForSelector('#ai-cancel');
      await scrollContentToEnd(page);
      await page.click('#ai-cancel', WHERE_IT_SHOWS);
      await page.locator('.ai-failure', { hasText: 'Request canceled. Your message is still here.' }).waitFor();
      await expectInSight(page, '.ai-failure', 'the cancel text');
      setAuto(page, {});
      await closePreview(page);
    });
  }
});

describe('the sharing review and a request under way', () => {
  /** The interview on the service, with one exchange held already so the screen is taller than the window. */
  async function interviewOnService(size) {
    const page = await openPreview(harness, {
      viewport: size,
      auto: {
        ai_status: API_STATUS, ai_cancel: null,
        ai_interview: (args, n) => response({ message: `Reply ${n}. ${'Noted, thank you. '.repeat(12)}` }),
      },
    });
    await page.click('#start-interview');
    await page.waitForSelector('.ai-connection-state.connected');
    await page.fill('#ai-composer', 'Every Friday I combine three sales reports in Excel and email the totals.');
    await page.click('#ai-send');
    await page.check('#ai-share-consent');
    await page.click('#ai-send-reviewed');
    await page.waitForFunction(() => document.querySelectorAll('#ai-conversation .ai-turn').length === 2);
    await page.locator('.main-scroll').evaluate((main) => { main.scrollTop = 0; });
    return page;
  }

  for (const size of SIZES) {
    test(`${named(size)}: "Review & send" shows the review whole where it fits, else from its heading`, async () => {
      const page = await interviewOnService(size);
      await page.fill('#ai-composer', 'The reports arrive by nine. I copy the totals of each region into one sheet.');
      await page.click('#ai-send');
      await page.waitForSelector('.ai-review');
      await expectInSight(page, '#ai-review-title', 'the review\'s heading');
      const fits = await page.evaluate(() => {
        const main = document.querySelector('.main-scroll');
        const cover = parseFloat(getComputedStyle(main).scrollPaddingTop) || 0;
        return document.querySelector('.ai-review').offsetHeight <= main.clientHeight - cover - 12;
      });
      if (fits) await expectInSight(page, '.ai-review', 'the whole review');
      await page.screenshot({ path: join(artifactsDir, `review-opened-${size.width}x${size.height}.png`) });
      assert.deepEqual(errorsOf(page), []);
      await closePreview(page);
    });

    test(`${named(size)}: sent from the foot of the review, the request's Cancel is in sight`, async () => {
      const page = await interviewOnService(size);
      setAuto(page, { ai_interview: undefined });
      await page.fill('#ai-composer', 'The reports arrive by nine. I copy the totals of each region into one sheet.');
      await page.click('#ai-send');
      await page.waitForSelector('.ai-review');
      // Read down to its button, as a person does before agreeing.
      await scrollContentToEnd(page);
      await page.check('#ai-share-consent', WHERE_IT_SHOWS);
      await page.click('#ai-send-reviewed', WHERE_IT_SHOWS);
      await page.waitForSelector('#ai-cancel');
      await expectInSight(page, '.ai-thinking', 'the request under way');
      await page.click('#ai-cancel');
      await page.locator('.ai-failure', { hasText: 'Request canceled.' }).waitFor();
      setAuto(page, {});
      assert.deepEqual(errorsOf(page), []);
      await closePreview(page);
    });
  }
});

describe('a failed save of the brief', () => {
  for (const size of SIZES) {
    test(`${named(size)}: the Save row stays in sight under the failure, which is in sight too`, async () => {
      const page = await openPreview(harness, { viewport: size, auto: { ai_status: LOCAL_STATUS } });
      await page.click('#start-interview');
      await page.click('#ai-tab-brief');
      await page.fill('#ai-title', 'Weekly report');
      await page.fill('#ai-field-goal', 'Combine three reports.');
      await page.evaluate(() => { window.__refuseSave = 'This brief is too large. Keep each answer below 20,000 characters.'; });
      // The person scrolled just far enough to reach the button.
      await page.locator('.ai-save-row').evaluate((row) => row.scrollIntoView({ block: 'end' }));
      await page.click('#ai-save');
      await page.locator('.ai-failure', { hasText: 'This brief is too large.' }).waitFor();
      await expectInSight(page, '.ai-save-row', 'the Save row');
      await expectInSight(page, '.ai-failure', 'the failure');
      assert.equal(await page.locator('#ai-save').isEnabled(), true);
      await page.screenshot({ path: join(artifactsDir, `save-failed-${size.width}x${size.height}.png`) });
      assert.deepEqual(errorsOf(page), []);
      await closePreview(page);
    });
  }
});

describe('the chosen brief in the sidebar\'s list', () => {
  const many = () => ({ briefs: Array.from({ length: 49 }, (_, i) => brief(`b${i + 1}`, `Routine number ${i + 1}`)), sessions: [] });
  const cases = [
    ['an import', async (page) => {
      const file = JSON.stringify(brief('imported', 'Imported month-end close'));
      await page.setInputFiles('#file', { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from(file) });
      return 'imported';
    }],
    ['a save from the interview', async (page) => {
      await page.click('#start-interview-sidebar');
      await page.click('#ai-tab-brief');
      await page.fill('#ai-title', 'Saved month-end close');
      await page.fill('#ai-field-goal', 'Close the month.');
      await page.click('#ai-save');
      await page.locator('.notice-banner', { hasText: 'Workflow saved locally.' }).waitFor();
      return null;
    }],
  ];
  for (const size of SIZES) {
    for (const [name, act] of cases) {
      test(`${named(size)}: after ${name} picks the 50th brief, the list shows it`, async () => {
        const view = await openOnFake(size, { data: many() });
        const { page } = view;
        await page.locator('.brief-item').nth(48).waitFor();
        const id = await act(page);
        await page.waitForFunction(() => document.querySelectorAll('.brief-item').length === 50 &&
          document.querySelectorAll('.brief-item')[49].classList.contains('selected'));
        // The snapshot after the command has the brief where the workspace keeps it.
        await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === 'snapshot').length >= 2);
        if (id) assert.equal(await page.locator('.brief-item.selected').getAttribute('data-brief'), id);
        await expectInSight(page, '.brief-item.selected', 'the chosen brief');
        assert.deepEqual(view.errors, []);
        await view.close();
      });
    }
  }
});

/**
 * Looks at the strip from the top of the scrolling area to the foot of the
 * lowest pinned banner, across the area's whole width: every point there must
 * belong to a pinned group, so nothing that scrolls under them shows through.
 * Resolves to the points where something else shows.
 */
function showingThrough(page) {
  return page.evaluate(() => {
    const main = document.querySelector('.main-scroll');
    const area = main.getBoundingClientRect();
    const top = area.top + main.clientTop;
    const groups = [...document.querySelectorAll('.content .pinned')];
    const foot = Math.max(...groups.map((group) => group.getBoundingClientRect().bottom));
    const left = area.left + main.clientLeft;
    const width = main.clientWidth;
    const through = [];
    for (let y = top + 0.5; y < foot - 0.5; y += 1) {
      for (const share of [0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99]) {
        const x = left + width * share;
        const hit = document.elementFromPoint(x, y);
        if (!hit?.closest('.pinned')) {
          through.push(`${Math.round(x - left)},${Math.round(y - top)}: ${hit?.className || hit?.tagName}`);
        }
      }
    }
    return through;
  });
}

describe('pinned banners over scrolled content', () => {
  for (const size of SIZES) {
    test(`${named(size)}: the frame's error and notice let nothing of the timeline show above or between them`, async () => {
      const view = await openOnFake(size, { data: longWorkspace() });
      const { page } = view;
      await page.click('[data-view="sessions"]');
      await page.evaluate(() => window.__fake.setObserverError('Observation paused because saving failed: disk full'));
      await page.locator('.error-banner').waitFor();
      await page.click('#export');
      await page.locator('.notice-banner').waitFor();
      // The timeline's rows pass under the banners.
      await page.locator('.main-scroll').evaluate((main) => { main.scrollTop = 320; });
      await page.waitForFunction(() => {
        const main = document.querySelector('.main-scroll').getBoundingClientRect();
        return document.querySelector('.error-banner').getBoundingClientRect().top - main.top < 14;
      });
      assert.deepEqual(await showingThrough(page), []);
      await page.screenshot({ path: join(artifactsDir, `pinned-over-timeline-${size.width}x${size.height}.png`) });
      assert.deepEqual(view.errors, []);
      await view.close();
    });

    test(`${named(size)}: under the frame's error, the interview's failure lets nothing of the draft show between them`, async () => {
      const page = await openPreview(harness, {
        viewport: size,
        auto: { ai_status: { reject: { code: 'ollama_unavailable', message: 'Ollama is not running on this computer.' } } },
      });
      await page.click('#start-interview');
      await page.click('[data-ai-mode="local"]');
      await page.locator('.ai-failure').waitFor();
      await page.setInputFiles('#file', { name: 'big.json', mimeType: 'application/json', buffer: Buffer.alloc(1_000_001, 32) });
      await page.locator('.error-banner:not(.ai-failure)').waitFor();
      await page.click('#ai-tab-brief');
      // The draft's fields pass under both.
      await page.locator('.main-scroll').evaluate((main) => { main.scrollTop = 700; });
      await page.waitForFunction(() => {
        const main = document.querySelector('.main-scroll').getBoundingClientRect();
        const live = document.querySelector('.live-banners .banner').getBoundingClientRect();
        const failure = document.querySelector('.ai-failure').getBoundingClientRect();
        return live.top - main.top < 14 && failure.top - live.bottom < 14;
      });
      assert.deepEqual(await showingThrough(page), []);
      await page.screenshot({ path: join(artifactsDir, `pinned-over-draft-${size.width}x${size.height}.png`) });
      assert.deepEqual(errorsOf(page), []);
      await closePreview(page);
    });
  }
});

/**
 * From the focus where it is, presses Shift+Tab until the focus leaves the
 * content; for every control it lands on, the banners that stay at the top
 * (the frame's and the interview's) that lie over it or over each other.
 */
async function bannersInTheWay(page) {
  const seen = [];
  for (let i = 0; i < 80; i++) {
    const look = await page.evaluate(() => {
      const focused = document.activeElement;
      if (!focused?.closest('.content')) return { done: true };
      const banners = [...document.querySelectorAll('.live-banners, .ai-failure')].map((element) => ({
        name: element.className, box: element.getBoundingClientRect(),
      }));
      const meet = (a, b) => a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5 && a.left < b.right && b.left < a.right;
      const box = focused.getBoundingClientRect();
      const name = focused.id || focused.dataset.session || focused.className;
      const faults = banners.filter((banner) => meet(banner.box, box)).map((banner) => `${name} under ${banner.name}`);
      banners.forEach((a, at) => banners.slice(at + 1).forEach((b) => {
        if (meet(a.box, b.box)) faults.push(`${a.name} over ${b.name}`);
      }));
      return { name, banners: banners.length, faults };
    });
    if (look.done) break;
    seen.push(look);
    await page.keyboard.press('Shift+Tab');
  }
  return seen;
}

describe('banners that stay at the top', () => {
  for (const size of SIZES) {
    test(`${named(size)}: the error and a notice stack above every session row that Shift+Tab brings in`, async () => {
      const view = await openOnFake(size, { data: longWorkspace() });
      const { page } = view;
      await page.click('[data-view="sessions"]');
      await page.evaluate(() => window.__fake.setObserverError(
        'Observation paused because saving failed: the disk that holds the local workspace is full.'));
      await page.locator('.error-banner').waitFor();
      await page.click('#export');
      await page.locator('.notice-banner').waitFor();
      await scrollContentToEnd(page);
      await page.focus('#delete-session');
      const seen = await bannersInTheWay(page);
      assert.equal(seen.filter((look) => look.name.startsWith('5e551000-')).length, 6, `the walk missed rows: ${JSON.stringify(seen)}`);
      assert.deepEqual(seen.flatMap((look) => look.faults), []);
      assert.deepEqual(view.errors, []);
      await view.close();
    });

    test(`${named(size)}: the frame's error and the interview's failure line stack, clear of every control`, async () => {
      const page = await openPreview(harness, {
        viewport: size,
        auto: { ai_status: LOCAL_STATUS, ai_interview: (args, n) => response({ message: `Reply ${n}. ${'Noted. '.repeat(30)}` }) },
      });
      await page.click('#start-interview');
      await page.click('[data-ai-mode="local"]');
      await page.waitForSelector('.ai-connection-state.connected');
      for (let i = 1; i <= 2; i++) {
        await page.fill('#ai-composer', `Answer ${i}`);
        await page.click('#ai-send');
        await page.waitForFunction((n) => document.querySelectorAll('.ai-turn').length === n, 2 * i);
      }
      setAuto(page, { ai_status: { reject: { code: 'ollama_unavailable', message: 'Ollama is not running on this computer.' } } });
      await page.click('#ai-check');
      await page.locator('.ai-failure').waitFor();
      // A file that the page itself refuses puts the frame's error up.
      await page.setInputFiles('#file', { name: 'big.json', mimeType: 'application/json', buffer: Buffer.alloc(1_000_001, 32) });
      await page.locator('.error-banner:not(.ai-failure)').waitFor();
      await scrollContentToEnd(page);
      await page.focus('#ai-composer');
      const seen = await bannersInTheWay(page);
      assert.ok(seen.some((look) => look.banners === 2), 'both banners should show');
      assert.deepEqual(seen.flatMap((look) => look.faults), []);
      await page.screenshot({ path: join(artifactsDir, `interview-two-banners-${size.width}x${size.height}.png`) });
      assert.deepEqual(errorsOf(page), []);
      setAuto(page, {});
      await closePreview(page);
    });
  }
});

describe('the Save button under the pointer', () => {
  for (const size of SIZES) {
    test(`${named(size)}: ticking and unticking the review box leaves the Save button where it was`, async () => {
      const page = await openPreview(harness, { viewport: size, auto: { ai_status: LOCAL_STATUS } });
      await page.click('#start-interview');
      await page.click('#ai-tab-brief');
      await page.fill('#ai-title', 'Weekly report');
      await page.fill('#ai-field-goal', 'Combine three reports.');
      const box = () => page.locator('#ai-save').evaluate((button) => {
        const { x, y, width, height } = button.getBoundingClientRect();
        return { x, y, width, height };
      });
      await page.locator('.ai-save-row').scrollIntoViewIfNeeded();
      const before = await box();
      await page.locator('#ai-brief-reviewed').check(WHERE_IT_SHOWS);
      assert.equal(await page.locator('#ai-save-hint').innerText(), 'Save as reviewed brief');
      assert.deepEqual(await box(), before, 'ticked');
      // A click where the button was still lands on it.
      const hit = await page.evaluate(({ x, y, width, height }) =>
        document.elementFromPoint(x + width / 2, y + height / 2)?.closest('button')?.id, before);
      assert.equal(hit, 'ai-save');
      await page.locator('#ai-brief-reviewed').uncheck(WHERE_IT_SHOWS);
      assert.equal(await page.locator('#ai-save-hint').innerText(), 'Save as draft brief');
      assert.deepEqual(await box(), before, 'unticked');
      await closePreview(page);
    });
  }
});

describe('focus rings', () => {
  /**
   * Tabs through the sidebar and the top bar; for each focused control there,
   * the ring's box (border box grown by the outline's offset and width) and every
   * clipping ancestor it does not fit in.
   */
  async function ringsOnTheWay(page) {
    await page.evaluate(() => document.activeElement?.blur());
    const seen = [];
    for (let i = 0; i < 80; i++) {
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const element = document.activeElement;
        if (!element || !element.closest('.sidebar, .topbar')) return { done: true };
        const style = getComputedStyle(element);
        const grow = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
        const box = element.getBoundingClientRect();
        const ringBox = { left: box.left - grow, top: box.top - grow, right: box.right + grow, bottom: box.bottom + grow };
        const cutBy = [];
        for (let node = element.parentElement; node; node = node.parentElement) {
          const clip = getComputedStyle(node);
          if (clip.overflowX === 'visible' && clip.overflowY === 'visible') continue;
          const edge = node.getBoundingClientRect();
          const inner = {
            left: edge.left + node.clientLeft, top: edge.top + node.clientTop,
            right: edge.left + node.clientLeft + node.clientWidth, bottom: edge.top + node.clientTop + node.clientHeight,
          };
          if (node === document.documentElement) Object.assign(inner, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
          if (ringBox.left < inner.left - 0.5 || ringBox.top < inner.top - 0.5 ||
              ringBox.right > inner.right + 0.5 || ringBox.bottom > inner.bottom + 0.5) {
            cutBy.push(node.className || node.tagName);
          }
        }
        const name = element.id || element.dataset.brief || element.dataset.view || element.className;
        return { name, visible: element.matches(':focus-visible') && style.outlineStyle !== 'none', cutBy };
      });
      if (ring.done) break;
      seen.push(ring);
    }
    return seen;
  }

  for (const size of SIZES) {
    test(`${named(size)}: every ring in the sidebar and on the window buttons is drawn whole`, async () => {
      // Enough briefs that the sidebar's list scrolls at both sizes.
      const briefs = Array.from({ length: 30 }, (_, i) => brief(`b${i}`, `Routine number ${i + 1}`));
      const view = await openOnFake(size, { data: { briefs, sessions: [] } });
      const { page } = view;
      await page.locator('.brief-item').nth(29).waitFor();
      assert.ok(await page.locator('.brief-list').evaluate((list) => list.scrollHeight > list.clientHeight),
        'the list should need to scroll');
      const rings = await ringsOnTheWay(page);
      const names = rings.map((ring) => ring.name);
      for (const wanted of ['b0', 'b29', 'window-minimize', 'window-maximize', 'window-close']) {
        assert.ok(names.includes(wanted), `${wanted} was not reached by Tab: ${names.join(', ')}`);
      }
      assert.deepEqual(rings.filter((ring) => !ring.visible).map((ring) => ring.name), [], 'focused without a ring');
      assert.deepEqual(rings.filter((ring) => ring.cutBy.length).map((ring) => `${ring.name} cut by ${ring.cutBy}`), []);
      await view.close();
    });
  }
});
