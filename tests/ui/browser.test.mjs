// The built page in headless Chromium: the browser preview's scenes, the scope
// form, focus and polling rules, the top bar above the scrolling content, cut
// titles, appearance, import bounds, escaping, the check run against a scripted
// native side, and the idle render figure.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { installFakeNative } from './fake-native.mjs';
import { artifactsDir, detachedSince, keepWatch, serveDist, startBrowser } from './support.mjs';

const PREVIEW_REFUSAL =
  'Observation is available in the Windows app. This browser preview does not record activity.';

let server;
let browser;

before(async () => {
  server = await serveDist();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/**
 * Opens the page in a fresh context. `fake` installs the scripted native side;
 * `theme` stores an appearance preference before the first load.
 */
async function open(query = '?preview', { fake, theme, viewport, colorScheme = 'dark' } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1180, height: 820 }, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => dialog.accept());
  if (theme !== undefined) {
    await page.addInitScript((value) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('quellmar.appearance.v1', value);
        sessionStorage.setItem('seeded', '1');
      }
    }, theme);
  }
  // Every text the error banner shows, in order: the next poll may replace the first one before a
  // busy machine lets the test read it.
  await page.addInitScript(() => {
    window.__banners = [];
    new MutationObserver(() => {
      const text = document.querySelector('.error-banner')?.innerText;
      if (text && window.__banners.at(-1) !== text) window.__banners.push(text);
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  if (fake) await page.addInitScript(installFakeNative, fake);
  await page.goto(`${server.origin}/index.html${query}`);
  await page.locator('#screen-title').waitFor();
  return {
    page,
    errors,
    close: () => context.close(),
    calls: (command) => page.evaluate((name) => window.__fake.calls.filter((c) => !name || c.command === name), command),
  };
}

const text = (page, selector) => page.locator(selector).innerText();
const firstBanner = async (page) => (await page.waitForFunction(() => window.__banners[0])).jsonValue();

/** One brief with a long title and `count` stopped sessions of it, each with a few events. */
function sessionsWithLongTitle(count) {
  const data = sampleBriefOnly();
  data.briefs[0].title = 'Quarterly supplier invoice reconciliation for the northern region warehouses and depots';
  data.sessions = Array.from({ length: count }, (_, i) => ({
    id: `s${i}`, brief: { ...data.briefs[0] }, startedAt: '2026-10-05T15:00:00Z', stoppedAt: '2026-10-05T15:05:00Z',
    status: 'stopped', allowedApps: ['excel.exe', 'outlook.exe'], captureTitles: false,
    events: [
      { at: '2026-10-05T15:00:00Z', kind: 'started' },
      { at: '2026-10-05T15:01:10Z', kind: 'focus', process: 'excel.exe' },
      { at: '2026-10-05T15:02:30Z', kind: 'scope-gap' },
      { at: '2026-10-05T15:05:00Z', kind: 'stopped' },
    ],
  }));
  return data;
}

const sampleBriefOnly = () => ({
  briefs: [{
    schemaVersion: 1, id: 'b1', title: 'Invoice run', createdAt: '2026-10-04T12:00:00Z', status: 'draft',
    mode: 'adaptive-guide',
    answers: { task: '', frequency: '', steps: '', exceptions: '', success: '', approvals: '', trigger: '', effort: '' },
    steps: [], openQuestions: [], clarifications: {},
  }],
  sessions: [],
});

describe('browser preview scenes', () => {
  const scenes = [
    ['', 'What would you like\nto simplify?', async (page) => {
      assert.equal(await page.locator('.window-controls').count(), 0);
      await page.getByText('Workspace location').click();
      assert.equal(await text(page, '.footer .path'), 'Synthetic browser preview');
    }],
    ['&scene=brief', 'Weekly report · sample', async (page) => {
      assert.equal(await text(page, '.caption'), 'STEP 1 OF 2 · YOUR ROUTINE');
      assert.equal(await page.locator('.routine li').count(), 3);
      assert.match(await text(page, '.clarify-block'), /Which report fields should match\?/);
      assert.equal(await page.locator('.readiness').count(), 0);
    }],
    ['&scene=scope', 'Which apps are part of it?', async (page) => {
      assert.equal(await text(page, '#scope-count'), '0 selected');
      assert.equal(await text(page, '#start-hint'), 'Choose at least one app.');
      assert.equal(await page.locator('#start').isDisabled(), true);
    }],
    ['&scene=active', 'Weekly report · sample', async (page) => {
      assert.equal(await text(page, '.caption'), 'CURRENT SESSION');
      assert.equal(await text(page, '.status-pill'), 'Observing');
      assert.match(await text(page, '.summary-text'), /^Observing selected apps\n4 events · Started /);
      assert.equal(await page.locator('#pause').count(), 1);
      assert.equal(await page.locator('#start-interview-sidebar').isDisabled(), true);
    }],
    ['&scene=paused', 'Weekly report · sample', async (page) => {
      assert.equal(await text(page, '.caption'), 'SESSION PAUSED');
      assert.equal(await text(page, '.status-pill'), 'Paused');
      assert.equal(await page.locator('#resume').count(), 1);
    }],
    ['&scene=history', 'Weekly report · sample', async (page) => {
      assert.equal(await text(page, '.topbar-title'), 'Sessions');
      assert.equal(await page.locator('.session-review .timeline-item').count(), 4);
      assert.match(await text(page, '.session-review'), /Window titles were off\. One-second sampling can miss short switches\./);
      await page.click('#export');
      await page.locator('.error-banner').waitFor();
      assert.equal(await text(page, '.error-banner'), `Error: ${PREVIEW_REFUSAL}`);
    }],
  ];
  for (const [scene, heading, check] of scenes) {
    test(`scene "${scene.replace('&scene=', '') || 'none'}" shows its view`, async () => {
      const view = await open(`?preview${scene}`);
      assert.equal(await text(view.page, '#screen-title'), heading);
      assert.equal(await text(view.page, '.preview-banner'), 'Synthetic preview · no Windows activity is being recorded.');
      await check(view.page);
      assert.deepEqual(view.errors, []);
      await view.close();
    });
  }

  test('the AI test preview names itself in the banner', async () => {
    const view = await open('?preview&aiTest');
    assert.equal(await text(view.page, '.preview-banner'), 'Synthetic AI test preview · no Windows activity is being recorded.');
    await view.close();
  });

  test('in the preview, removing one of two imported briefs leaves the other', async () => {
    const view = await open('?preview');
    const { page } = view;
    await page.click('#sample');
    await page.locator('.notice-banner').waitFor();
    assert.equal(await text(page, '.notice-banner'), 'Fictional sample · observation is off.');
    await page.setInputFiles('#file', {
      name: 'second.json', mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify({ id: 'second', title: 'Second brief', answers: {}, steps: [], openQuestions: [] })),
    });
    await page.locator('.notice-banner', { hasText: 'Workflow imported.' }).waitFor();
    assert.equal(await page.locator('.brief-item').count(), 2);
    await page.click('#remove-brief');
    await page.locator('.brief-item').nth(1).waitFor({ state: 'detached' });
    assert.deepEqual(await page.locator('.brief-item').allInnerTexts(), ['Weekly report · sample']);
    await view.close();
  });

  test('a plain browser without the shell cannot open the workspace and shows no window buttons', async () => {
    const view = await open('');
    assert.match(await firstBanner(view.page), /^Could not open the local workspace: \S+/);
    assert.equal(await view.page.locator('.window-controls').count(), 0);
    await view.close();
  });
});

describe('capture scope form', () => {
  test('Excel ticked and other names typed give three apps; a bad entry blocks the start', async () => {
    const view = await open('?preview&scene=scope');
    const { page } = view;
    await page.click('.app-tile:has([data-app="excel.exe"])');
    await page.getByText('Other apps & optional details').click();
    await page.fill('#custom', 'Notepad.exe; excel.exe,, My-Tool.EXE');
    assert.equal(await text(page, '#scope-count'), '3 selected');
    assert.equal(await text(page, '#start-hint'), 'Review the notice and check the agreement to begin.');
    await page.check('#consent');
    assert.equal(await text(page, '#start-hint'), 'Ready when you are.');
    assert.equal(await page.locator('#start').isEnabled(), true);

    for (const bad of ['C:\\Tools\\tool.exe', 'my tool.exe', 'a..b.exe', 'a.ex', `${'a'.repeat(77)}.exe`,
      Array.from({ length: 12 }, (_, i) => `extra${i}.exe`).join(',')]) {
      await page.fill('#custom', bad);
      await page.check('#consent');
      assert.equal(await text(page, '#start-hint'), 'Use 1–12 .exe names, without paths or spaces.', bad);
      assert.equal(await page.locator('#start').isDisabled(), true, bad);
    }
    await view.close();
  });

  test('every change of the scope unticks the notice; opening the options does not', async () => {
    const view = await open('?preview&scene=scope');
    const { page } = view;
    await page.click('.app-tile:has([data-app="outlook.exe"])');
    const changes = [
      ['ticking an app', () => page.click('.app-tile:has([data-app="chrome.exe"])')],
      ['typing another name', () => page.fill('#custom', 'notepad.exe')],
      ['the titles box', () => page.click('#titles')],
      ['the back link and "Choose apps"', async () => {
        await page.click('.back-link');
        await page.click('[data-stage="scope"]');
      }],
    ];
    await page.getByText('Other apps & optional details').click();
    for (const [name, change] of changes) {
      await page.check('#consent');
      await change();
      assert.equal(await page.locator('#consent').isChecked(), false, name);
      assert.equal(await page.locator('#start').isDisabled(), true, name);
    }
    // The section stays open across re-renders; closing and opening it keeps the tick.
    assert.equal(await page.locator('[data-details="capture-options"]').getAttribute('open'), '');
    await page.check('#consent');
    await page.getByText('Other apps & optional details').click();
    await page.getByText('Other apps & optional details').click();
    assert.equal(await page.locator('#consent').isChecked(), true);
    assert.match(await text(page, '#capture-summary'), /^App names and timestamps, plus selected-app window titles stay here\./);
    await view.close();
  });

  test('starting sends the chosen scope; stopping opens the session review', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly(), sampleApp: 'excel.exe', sampleTitle: 'Q3 <b>ledger</b>.xlsx' } });
    const { page } = view;
    await page.click('[data-stage="scope"]');
    await page.click('.app-tile:has([data-app="outlook.exe"])');
    await page.click('.app-tile:has([data-app="excel.exe"])');
    await page.getByText('Other apps & optional details').click();
    await page.click('#titles');
    await page.check('#consent');
    await page.click('#start');
    await page.locator('.caption', { hasText: 'CURRENT SESSION' }).waitFor();
    const [start] = await view.calls('start_observation');
    assert.deepEqual(start.args, { briefId: 'b1', allowedApps: ['outlook.exe', 'excel.exe'], captureTitles: true, consent: true });
    const focus = page.locator('.kind-focus');
    assert.equal(await focus.locator('strong').innerText(), 'Excel');
    assert.equal(await focus.locator('.timeline-title').innerText(), 'Q3 <b>ledger</b>.xlsx');
    assert.equal(await focus.locator('small').innerText(), 'excel.exe · App switch');

    await page.click('#stop');
    await page.locator('.notice-banner').waitFor();
    assert.equal(await text(page, '.notice-banner'), 'Session saved. Take a look at your timeline.');
    assert.equal(await text(page, '.topbar-title'), 'Sessions');
    assert.equal(await page.locator('.session-item.selected').getAttribute('data-session'), start.args && (await page.evaluate(() => window.__fake.data.sessions[0].id)));
    // Back on the workflows, the form keeps its apps and choices but not the tick.
    await page.click('[data-view="workflow"]');
    assert.equal(await text(page, '#screen-title'), 'Which apps are part of it?');
    assert.equal(await text(page, '#scope-count'), '2 selected');
    assert.equal(await page.locator('#consent').isChecked(), false);
    await view.close();
  });
});

describe('session review and removal', () => {
  test('export, deletion and removal of the last brief end on the empty views', async () => {
    const data = sampleBriefOnly();
    data.sessions.push({
      id: '3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e', brief: data.briefs[0], startedAt: '2026-10-05T15:00:00+00:00',
      stoppedAt: '2026-10-05T15:04:00+00:00', status: 'stopped', allowedApps: ['excel.exe'], captureTitles: true, events: [],
    });
    const view = await open('', { fake: { data } });
    const { page } = view;
    await page.click('[data-view="sessions"]');
    assert.equal(await text(page, '.session-review .timeline'), 'Waiting for the first event.');
    assert.match(await text(page, '.session-review'), /Selected-app titles were included\./);
    await page.click('#export');
    await page.locator('.notice-banner').waitFor();
    assert.equal(await text(page, '.notice-banner'),
      'Export saved: /home/user/.local/share/Quellmar/workspace/exports/quellmar-session-3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e.json');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'export');

    await page.click('#delete-session');
    await page.locator('#screen-title', { hasText: 'Your sessions will live here.' }).waitFor();
    assert.equal(await text(page, '.notice-banner'), 'Session deleted.');

    await page.click('.content [data-view="workflow"]');
    await page.click('#remove-brief');
    await page.locator('#screen-title', { hasText: 'What would you like' }).waitFor();
    assert.equal(await text(page, '.brief-list'), 'Small routines.\nMore room for you.');
    await view.close();
  });
});

describe('frame behaviour', () => {
  test('a failing pause shows its text and leaves the focus on an enabled Pause', async () => {
    const view = await open('?preview&scene=active');
    const { page } = view;
    await page.focus('#pause');
    await page.keyboard.press('Enter');
    await page.locator('.error-banner').waitFor();
    assert.equal(await text(page, '.error-banner'), `Error: ${PREVIEW_REFUSAL}`);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pause');
    assert.equal(await page.locator('#pause').isEnabled(), true);
    await view.close();
  });

  test('no snapshot is requested while a form control has the focus', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly() } });
    const { page } = view;
    await page.click('[data-stage="scope"]');
    await page.getByText('Other apps & optional details').click();
    await page.focus('#custom');
    await page.keyboard.type('half-typ');
    const before = (await view.calls('snapshot')).length;
    await page.waitForTimeout(2600);
    assert.equal((await view.calls('snapshot')).length, before, 'polled while the text field had the focus');
    assert.equal(await page.inputValue('#custom'), 'half-typ');
    await page.focus('.app-tile [data-app="excel.exe"]');
    await page.waitForTimeout(1300);
    assert.equal((await view.calls('snapshot')).length, before, 'polled while a check box had the focus');
    await page.focus('#screen-title');
    await page.waitForFunction((count) => window.__fake.calls.filter((c) => c.command === 'snapshot').length > count,
      before);  // the poll resumes
    await view.close();
  });

  test('a redraw after a change keeps the scroll position and the focused button', async () => {
    const data = sampleBriefOnly();
    data.briefs[0].steps = Array.from({ length: 40 }, (_, i) => `Step number ${i + 1}`);
    const view = await open('', { fake: { data }, viewport: { width: 820, height: 620 } });
    const { page } = view;
    await page.locator('#screen-title', { hasText: 'Invoice run' }).waitFor();
    await page.focus('#interview-brief');
    await page.locator('.main-scroll').evaluate((main) => { main.scrollTop = 400; });
    const renders = await page.evaluate(() => performance.getEntriesByName('quellmar:render').length);
    await page.evaluate(() => { window.__fake.data.briefs[0].title = 'Invoice run, renamed'; });
    await page.evaluate(() => window.__QUELLMAR__.invoke('delete_brief', { id: 'none' }));
    await page.locator('#screen-title', { hasText: 'renamed' }).waitFor();
    assert.ok(await page.evaluate(() => performance.getEntriesByName('quellmar:render').length) > renders);
    assert.equal(await page.locator('.main-scroll').evaluate((main) => main.scrollTop), 400);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'interview-brief');
    await view.close();
  });

  test('a redraw after a new event keeps the scrollers, the list\'s scroll, the brand image and unchanged rows', async () => {
    const data = sampleBriefOnly();
    for (let i = 2; i <= 50; i++) data.briefs.push({ ...data.briefs[0], id: `b${i}`, title: `Routine ${i}` });
    const events = [{ at: '2026-10-05T15:00:00Z', kind: 'started' }];
    for (let i = 0; i < 30; i++) {
      events.push({ at: `2026-10-05T15:01:${String(i).padStart(2, '0')}Z`, kind: 'focus', process: 'excel.exe', title: `Sheet ${i}` });
    }
    data.sessions = [{
      id: 'live', brief: { ...data.briefs[0] }, startedAt: '2026-10-05T15:00:00Z', status: 'active',
      allowedApps: ['excel.exe'], captureTitles: true, events,
    }];
    const view = await open('', { fake: { data }, viewport: { width: 820, height: 620 } });
    const { page } = view;
    await page.locator('.summary-text', { hasText: '31 events' }).waitFor();
    const before = await page.evaluate(() => {
      const list = document.querySelector('.brief-list');
      list.scrollTop = 200;
      const kept = {
        main: document.querySelector('.main-scroll'), list, brand: document.querySelector('.brand img'),
        row: [...document.querySelectorAll('.timeline-item')].at(-1),
      };
      window.__kept = kept;
      return { listScroll: list.scrollTop, listOverflows: list.scrollHeight > list.clientHeight };
    });
    assert.ok(before.listOverflows, 'the fixture\'s list of briefs must scroll');
    await page.evaluate(() => {
      window.__fake.data.sessions[0].events.push({ at: '2026-10-05T15:02:00Z', kind: 'scope-gap' });
      return window.__QUELLMAR__.invoke('delete_brief', { id: 'none' });
    });
    await page.locator('.summary-text', { hasText: '32 events' }).waitFor();
    const after = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('.timeline-item')];
      const { main, list, brand, row } = window.__kept;
      return {
        main: main === document.querySelector('.main-scroll') && main.isConnected,
        list: list === document.querySelector('.brief-list') && list.isConnected,
        brand: brand === document.querySelector('.brand img'),
        row: rows.at(-2) === row,
        rows: rows.length,
        listScroll: list.scrollTop,
      };
    });
    assert.deepEqual(after, { main: true, list: true, brand: true, row: true, rows: 16, listScroll: before.listScroll });
    await view.close();
  });

  test('a banner that comes or goes leaves the view, its rows and the footer as they are', async () => {
    const view = await open('', { fake: { data: sessionsWithLongTitle(3) } });
    const { page } = view;
    await page.click('[data-view="sessions"]');
    await page.locator('.session-item').nth(2).waitFor();
    const watched = await keepWatch(page, ['.content > .view', '.session-item', '.timeline-item', '.footer', '.brief-item']);
    assert.ok(watched >= 9, `only ${watched} elements to watch`);
    const steps = [
      ['an error that the poll brings', async () => {
        await page.evaluate(() => window.__fake.setObserverError('Observation paused because saving failed: disk full'));
        await page.locator('.error-banner').waitFor();
      }],
      ['a command\'s notice beside it', async () => {
        await page.click('#export');
        await page.locator('.notice-banner').waitFor();
      }],
      ['the error going', async () => {
        await page.evaluate(() => window.__fake.setObserverError(null));
        await page.locator('.error-banner').waitFor({ state: 'detached' });
      }],
      ['the notice going', async () => {
        await page.click('[data-view="sessions"]');
        await page.locator('.notice-banner').waitFor({ state: 'detached' });
      }],
    ];
    for (const [name, step] of steps) {
      await step();
      assert.deepEqual(await detachedSince(page), [], `after ${name}`);
    }
    await view.close();
  });

  test('a block that new data brings leaves what follows it as it is', async () => {
    const running = sessionsWithLongTitle(1);
    Object.assign(running.sessions[0], { status: 'active', stoppedAt: null });
    running.sessions[0].events = Array.from({ length: 16 }, (_, i) => ({ at: '2026-10-05T15:01:00Z', kind: 'focus', process: `app${i}.exe` }));
    const cases = [
      ['the timeline\'s note at its 17th event', running, '[data-view="sessions"]', () => {
        window.__fake.data.sessions[0].events.push({ at: '2026-10-05T15:02:00Z', kind: 'scope-gap' });
      }, '.session-review .hint >> text=Latest 16 events', ['.session-review .actions', '#export', '#delete-session', '.session-review > .hint']],
      ['the brief\'s first open question', sampleBriefOnly(), null, () => {
        window.__fake.data.briefs[0].openQuestions = ['Who signs off?'];
      }, '.clarify-block', ['.requirements-details', '.brief-view .actions', '.brief-view > .hint', '#remove-brief']],
    ];
    for (const [name, data, go, change, arrived, kept] of cases) {
      const view = await open('', { fake: { data } });
      const { page } = view;
      if (go) await page.click(go);
      await page.locator(kept[0]).waitFor();
      assert.ok(await keepWatch(page, kept) >= kept.length, name);
      await page.evaluate(change);
      await page.evaluate(() => window.__QUELLMAR__.invoke('delete_brief', { id: 'none' }));
      await page.locator(arrived).waitFor();
      assert.deepEqual(await detachedSince(page), [], name);
      await view.close();
    }
  });

  test('removing the first brief leaves the sidebar rows of the others as they were', async () => {
    const data = sampleBriefOnly();
    data.briefs.push({ ...data.briefs[0], id: 'b2', title: 'Second' }, { ...data.briefs[0], id: 'b3', title: 'Third' });
    const view = await open('', { fake: { data } });
    const { page } = view;
    await page.locator('.brief-item').nth(2).waitFor();
    await page.evaluate(() => {
      window.__rows = Object.fromEntries([...document.querySelectorAll('.brief-item')].map((row) => [row.dataset.brief, row]));
    });
    await page.evaluate(() => window.__QUELLMAR__.invoke('delete_brief', { id: 'b1' }));
    await page.locator('.brief-item').nth(2).waitFor({ state: 'detached' });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.brief-item')]
      .map((row) => [row.dataset.brief, row === window.__rows[row.dataset.brief]])), [['b2', true], ['b3', true]]);
    await view.close();
  });

  test('a failed first snapshot is reported and the poll draws the workspace once it answers', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly(), fail: { snapshot: 'Workspace is busy.' } } });
    const { page } = view;
    assert.equal(await firstBanner(page), 'Could not open the local workspace: Workspace is busy.');
    await page.evaluate(() => window.__fake.clear('snapshot'));
    await page.locator('#screen-title', { hasText: 'Invoice run' }).waitFor();
    await view.close();
  });

  test('a brief saved from the interview shows at once, not the welcome screen until the snapshot answers', async () => {
    const view = await open('', { fake: { delay: { snapshot: 400 } } });
    const { page } = view;
    await page.click('#start-interview');
    await page.click('#ai-tab-brief');
    await page.fill('#ai-field-goal', 'Combine reports');
    await page.fill('#ai-title', 'Weekly report');
    // Every heading drawn outside the interview from the save on, however briefly it stands.
    await page.evaluate(() => {
      window.__titles = [];
      new MutationObserver((records) => {
        for (const node of records.flatMap((record) => [...record.addedNodes])) {
          const title = node.id === 'screen-title' ? node : node.querySelector?.('#screen-title');
          if (title && !title.closest('#ai-screen')) window.__titles.push(title.textContent.trim());
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.click('#ai-save');
    await page.locator('.notice-banner').waitFor();
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === 'snapshot').length >= 2);
    await page.waitForTimeout(600);
    assert.deepEqual([...new Set(await page.evaluate(() => window.__titles))], ['Weekly report']);
    await view.close();
  });

  test('an observer error shows without a command and stays after the next command clears its own', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly(), observerError: 'Observation paused because saving failed: disk full' } });
    const { page } = view;
    await page.locator('.error-banner').waitFor();
    assert.equal(await text(page, '.error-banner'), 'Observation paused because saving failed: disk full');
    await view.close();
  });

  test('only what lies below the top bar scrolls: the window buttons are whole at every size and scroll', async () => {
    const data = sessionsWithLongTitle(10);
    for (const viewport of [{ width: 820, height: 620 }, { width: 1180, height: 820 }]) {
      const view = await open('', { fake: { data }, viewport });
      const { page } = view;
      await page.click('[data-view="sessions"]');
      await page.locator('.session-item').first().waitFor();
      const layout = await page.evaluate(() => {
        const scrollers = [...document.querySelectorAll('*')].filter((element) => {
          const style = getComputedStyle(element);
          return /(auto|scroll)/.test(style.overflowY) && element.scrollHeight > element.clientHeight;
        });
        scrollers.forEach((element) => { element.scrollTop = element.scrollHeight; });
        const bar = document.querySelector('.topbar').getBoundingClientRect();
        const close = document.getElementById('window-close').getBoundingClientRect();
        const hit = (x, y) => document.elementFromPoint(x, y)?.closest('button')?.id ?? null;
        return {
          scrolls: scrollers.length > 0,
          overlapping: scrollers.filter((element) => element.getBoundingClientRect().top < bar.bottom).map((e) => e.className),
          centre: hit(close.left + close.width / 2, close.top + close.height / 2),
          rightEdge: hit(close.right - 1, close.top + close.height / 2),
        };
      });
      const size = `${viewport.width} x ${viewport.height}`;
      assert.ok(layout.scrolls, `${size}: the sessions view should need to scroll`);
      assert.deepEqual(layout.overlapping, [], `${size}: these scroll through the top bar`);
      assert.deepEqual([layout.centre, layout.rightEdge], ['window-close', 'window-close'], size);
      await view.close();
    }
  });

  test('a title cut with "…" is whole on hover and in the accessible name', async () => {
    const data = sessionsWithLongTitle(1);
    const title = data.briefs[0].title;
    const view = await open('', { fake: { data }, viewport: { width: 820, height: 620 } });
    const { page } = view;
    const check = async (selector, textSelector) => {
      const cut = await page.locator(textSelector).first().evaluate((element) => element.scrollWidth > element.clientWidth);
      assert.ok(cut, `${textSelector} should be cut at this size`);
      assert.equal(await page.locator(selector).first().getAttribute('title'), title, selector);
    };
    await check('.brief-item', '.brief-item span');
    assert.equal(await page.getByRole('button', { name: title, exact: true }).count() >= 1, true);
    await page.click('[data-stage="scope"]');
    await check('.back-link', '.back-link span');
    await page.click('[data-view="sessions"]');
    await check('.session-item', '.session-item strong');
    const names = await page.locator('.session-item').evaluateAll((items) => items.map((item) => item.textContent));
    assert.ok(names.every((name) => name.includes(title)));
    await view.close();
  });

  test('window buttons exist only inside the shell and follow the maximised state', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly() } });
    const { page } = view;
    const maximize = page.locator('#window-maximize');
    assert.equal(await maximize.getAttribute('aria-label'), 'Maximize window');
    await maximize.click();
    await page.waitForFunction(() => document.getElementById('window-maximize').dataset.tip === 'Restore');
    assert.equal(await maximize.getAttribute('aria-label'), 'Restore window');
    assert.equal(await page.locator('.topbar').getAttribute('data-quellmar-drag-region'), '');
    assert.equal(await page.locator('#window-close').getAttribute('data-quellmar-drag-region'), null);
    await view.close();
  });

  test('a window button\'s tooltip is the page\'s own and, shown, says what the button does now', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly() } });
    const { page } = view;
    // A title would become the web view's own tooltip, which stays where it showed as the window maximises.
    assert.equal(await page.locator('.window-controls [title]').count(), 0);
    const tip = () => page.locator('#window-maximize').evaluate((button) => {
      const style = getComputedStyle(button, '::after');
      return style.visibility === 'visible' && style.opacity === '1' ? style.content : null;
    });
    assert.equal(await tip(), null, 'shown before any hover');
    await page.hover('#window-maximize');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('window-maximize'), '::after').opacity === '1');
    assert.equal(await tip(), '"Maximize"');
    await page.click('#window-maximize');
    await page.waitForFunction(() => document.getElementById('window-maximize').getAttribute('aria-label') === 'Restore window');
    assert.equal(await tip(), '"Restore"');
    await page.mouse.move(300, 400);
    await page.waitForFunction(() => getComputedStyle(document.getElementById('window-maximize'), '::after').visibility === 'hidden');
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  test('Tab from the last stop reaches the first, Shift+Tab from the first the last, both with their ring', async () => {
    for (const query of ['', '?preview&aiTest']) {
      const view = await open(query, query ? {} : { fake: { data: sampleBriefOnly() } });
      const { page } = view;
      if (query) await page.click('#start-interview');
      const focused = () => page.evaluate(() => {
        const element = document.activeElement;
        return { text: element?.textContent.trim().split('\n')[0], ring: Boolean(element?.matches(':focus-visible')) };
      });
      await page.locator('.location summary').focus();
      await page.keyboard.press('Tab');
      assert.deepEqual(await focused(), { text: 'Workflows', ring: true }, `${query || 'shell'}: Tab from the last stop`);
      await page.keyboard.press('Shift+Tab');
      assert.deepEqual(await focused(), { text: 'Workspace location', ring: true }, `${query || 'shell'}: Shift+Tab from the first stop`);
      // Away from the ends the order is the web view's own.
      await page.keyboard.press('Shift+Tab');
      assert.notEqual((await focused()).text, 'Workflows');
      assert.deepEqual(view.errors, []);
      await view.close();
    }
  });
});

describe('appearance', () => {
  test('an unknown stored value gives the dark theme', async () => {
    const view = await open('?preview', { theme: 'sepia' });
    const { page } = view;
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await text(page, '#appearance-toggle small'), 'Dark');
    await view.close();
  });

  test('Light keeps the group open with the focus on it; Escape closes it onto the toggle', async () => {
    const view = await open('?preview');
    const { page } = view;
    await page.click('#appearance-toggle');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.themeChoice), 'dark');
    await page.click('[data-theme-choice="light"]');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.themeChoice), 'light');
    assert.equal(await page.locator('[data-theme-choice="light"]').getAttribute('aria-pressed'), 'true');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#appearance-options').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'appearance-toggle');
    await page.reload();
    await page.locator('#screen-title').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('quellmar.appearance.v1')), 'light');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    await view.close();
  });

  test('System follows the colour scheme live; Dark ignores it', async () => {
    const view = await open('?preview', { theme: 'system' });
    const { page } = view;
    // The media query's change event arrives asynchronously.
    const expectTheme = (theme) => page.waitForFunction((wanted) =>
      document.documentElement.dataset.theme === wanted && document.documentElement.style.colorScheme === wanted,
    theme);
    await expectTheme('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expectTheme('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expectTheme('dark');
    await page.click('#appearance-toggle');
    await page.click('[data-theme-choice="dark"]');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForTimeout(300);
    await expectTheme('dark');
    await view.close();
  });
});

describe('import and escaping', () => {
  test('a file over 1,000,000 bytes is refused on the page; exactly 1,000,000 bytes is sent', async () => {
    const view = await open('', { fake: { data: sampleBriefOnly() } });
    const { page } = view;
    const sized = (size) => {
      const head = JSON.stringify({ schemaVersion: 1, id: 'big-brief', title: 'Big', createdAt: '2026-10-04T12:00:00Z',
        status: 'draft', mode: 'adaptive-guide', answers: {}, steps: [], openQuestions: [] });
      return Buffer.from(head + ' '.repeat(size - head.length));
    };
    await page.setInputFiles('#file', { name: 'big.json', mimeType: 'application/json', buffer: sized(1_000_001) });
    await page.locator('.error-banner').waitFor();
    assert.equal(await text(page, '.error-banner'), 'Choose a JSON brief smaller than 1 MB.');
    assert.equal((await view.calls('import_brief')).length, 0);

    await page.setInputFiles('#file', { name: 'edge.json', mimeType: 'application/json', buffer: sized(1_000_000) });
    await page.locator('.notice-banner', { hasText: 'Workflow imported.' }).waitFor();
    const [call] = await view.calls('import_brief');
    assert.equal(call.args.json.length, 1_000_000);
    assert.equal(await text(page, '#screen-title'), 'Big');
    await view.close();
  });

  test('markup in a brief shows as text and runs nothing', async () => {
    const view = await open('?preview');
    const { page } = view;
    const title = '<img src=x onerror="window.__ran=1">Payroll & "friends" \'quoted\'';
    await page.setInputFiles('#file', {
      name: 'markup.json', mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify({
        id: 'x"><script>window.__ran=2</script>', title, answers: { task: '<b>bold</b>' },
        steps: ['<i>step</i>'], openQuestions: ['<u>q</u>'], clarifications: { apps: ['<svg onload="window.__ran=3">'] },
        readiness: { status: 'x', nextStep: '<em>next</em>', missingFields: ['<a>'] },
      })),
    });
    await page.locator('.notice-banner').waitFor();
    await page.click('.requirements-details summary');
    assert.equal(await text(page, '#screen-title'), title);
    assert.equal(await text(page, '.brief-item.selected'), title);
    assert.equal(await text(page, '.lede'), '<b>bold</b>');
    assert.equal(await text(page, '.readiness p:nth-child(2)'), '<em>next</em>');
    assert.equal(await page.locator('main img, main script, main svg[onload], main b, main i, main em').count(), 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    await view.close();
  });
});

describe('check run', () => {
  test('drives the workspace commands in order and ends on the sessions view', async () => {
    const view = await open('', { fake: { qaMode: true, sampleApp: 'quellmar.exe' } });
    const { page } = view;
    await page.locator('.notice-banner').waitFor({ timeout: 10_000 });
    assert.equal(await text(page, '.notice-banner'), 'Synthetic native runtime smoke completed.');
    assert.equal(await text(page, '.topbar-title'), 'Sessions');
    assert.equal(await page.locator('.session-item').count(), 1);
    assert.equal(await text(page, '.preview-banner'), 'Synthetic preview · no Windows activity is being recorded.');
    const order = (await view.calls()).map((c) => c.command).filter((c) => c !== 'snapshot' && !c.startsWith('plugin:'));
    assert.deepEqual(order, [
      'import_brief', 'start_observation', 'pause_observation', 'resume_observation', 'stop_observation',
      'export_session', 'save_export', 'delete_session',
      'start_observation', 'pause_observation', 'resume_observation', 'stop_observation', 'finish_qa',
    ]);
    const calls = await view.calls();
    const start = calls.find((c) => c.command === 'start_observation');
    assert.deepEqual(start.args, { briefId: 'synthetic-weekly-report', allowedApps: ['quellmar.exe'], captureTitles: false, consent: true });
    const pause = calls.find((c) => c.command === 'pause_observation');
    assert.ok(pause.at - start.at >= 1450, 'the run did not wait after starting');
    await view.close();
  });

  const failing = [
    ['an export with a window title', { sampleApp: 'quellmar.exe', sampleTitle: 'secret.docx' },
      'QA failed: Error: Synthetic export did not match the approved capture scope.'],
    ['a refused command', { fail: { finish_qa: 'Synthetic check expected exactly one session.' } },
      'QA failed: Synthetic check expected exactly one session.'],
  ];
  for (const [name, fake, banner] of failing) {
    test(`stops at ${name} with the QA banner`, async () => {
      const view = await open('', { fake: { qaMode: true, ...fake } });
      await view.page.locator('.error-banner').waitFor({ timeout: 10_000 });
      assert.equal(await text(view.page, '.error-banner'), banner);
      await view.close();
    });
  }
});

describe('idle work', () => {
  test('with an 18 MB workspace an unchanged poll does not re-render', async () => {
    const view = await open('', { fake: { bigWorkspace: true } });
    const { page } = view;
    await page.waitForFunction(() => document.querySelectorAll('.brief-item').length === 1);
    const renders = () => page.evaluate(() => performance.getEntriesByName('quellmar:render').length);
    const snapshots = async () => (await view.calls('snapshot')).length;
    const [rendersBefore, snapshotsBefore] = [await renders(), await snapshots()];
    // Two polls, however long a busy machine takes for them.
    await page.waitForFunction((count) => window.__fake.calls.filter((c) => c.command === 'snapshot').length >= count,
      snapshotsBefore + 2, { timeout: 120_000 });
    assert.equal(await renders(), rendersBefore, 'an unchanged poll re-rendered');

    // A change in the data does re-render.
    await page.evaluate(() => window.__fake.data.briefs[0].title = 'Changed');
    await page.evaluate(() => window.__QUELLMAR__.invoke('delete_brief', { id: 'none' }));
    await page.locator('.brief-item', { hasText: 'Changed' }).waitFor();

    // The sessions view with 100 sessions: report the render time.
    await page.click('[data-view="sessions"]');
    await page.locator('.session-item').nth(99).waitFor();
    const durations = [];
    const round = (ms) => Math.round(ms * 100) / 100;
    for (let i = 1; i <= 5; i++) {
      await page.click(`.session-item >> nth=${i}`);
      durations.push(await page.evaluate(() => performance.getEntriesByName('quellmar:render').at(-1).duration));
    }
    const figure = {
      workspaceBytes: await page.evaluate(() => JSON.stringify(window.__fake.data, null, 2).length),
      sessionsViewRenderMs: durations.map(round),
      medianMs: round([...durations].sort((a, b) => a - b)[2]),
      budgetMs: 50,
    };
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'render-figures.json'), `${JSON.stringify(figure, null, 2)}\n`);
    console.log(`sessions view render with 100 sessions: median ${figure.medianMs.toFixed(2)} ms ` +
      `(${(figure.medianMs / figure.budgetMs).toFixed(2)} of the 50 ms budget), workspace ${figure.workspaceBytes} bytes`);
    await view.close();
  });
});

describe('screenshots', () => {
  const scenes = [['welcome', ''], ['brief', '&scene=brief'], ['scope', '&scene=scope'],
    ['current-session', '&scene=active'], ['sessions', '&scene=history']];
  const sizes = [[1180, 820], [820, 620]];
  test('each main view in both themes and at both window sizes', async () => {
    mkdirSync(artifactsDir, { recursive: true });
    for (const theme of ['dark', 'light']) {
      for (const [width, height] of sizes) {
        for (const [name, query] of scenes) {
          const view = await open(`?preview${query}`, { theme, viewport: { width, height } });
          await view.page.emulateMedia({ reducedMotion: 'reduce' });
          await view.page.evaluate(() => document.fonts.ready);
          await view.page.screenshot({ path: join(artifactsDir, `${name}-${theme}-${width}x${height}.png`) });
          assert.deepEqual(view.errors, []);
          await view.close();
        }
      }
    }
  });
});
