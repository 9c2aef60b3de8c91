// The page's pure functions, run by node's own test runner (TZ=UTC).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  PREVIEW_REFUSAL, errorToText, esc, eventLabel, formatDateTime, formatTime, isScopeValid, previewCommand,
  readinessSummary, sampleBrief, selectedApps, startHint, syntheticSession, timelineWindow,
} from '../../ui/src/logic.js';

const setup = (over) => ({ apps: [], custom: '', titles: false, consent: false, ...over });

describe('esc', () => {
  test('escapes the five characters that matter in text and attributes', () => {
    assert.equal(esc(`<img src=x onerror="a('&')">`), '&lt;img src=x onerror=&quot;a(&#39;&amp;&#39;)&quot;&gt;');
  });
  test('turns missing values into nothing and other values into text', () => {
    for (const [value, expected] of [[undefined, ''], [null, ''], [0, '0'], [false, 'false'], [12.5, '12.5']]) {
      assert.equal(esc(value), expected);
    }
  });
});

describe('capture scope', () => {
  test('ticked apps come first, typed ones are split, trimmed, lower-cased and de-duplicated', () => {
    const apps = selectedApps(setup({ apps: ['excel.exe'], custom: 'Notepad.exe; excel.exe,, My-Tool.EXE' }));
    assert.deepEqual(apps, ['excel.exe', 'notepad.exe', 'my-tool.exe']);
    assert.equal(isScopeValid(apps), true);
  });

  test('line feeds separate names too, and ticking order is kept', () => {
    assert.deepEqual(selectedApps(setup({ apps: ['outlook.exe', 'chrome.exe'], custom: 'a.exe\nb1.exe' })),
      ['outlook.exe', 'chrome.exe', 'a.exe', 'b1.exe']);
  });

  const thirteen = Array.from({ length: 13 }, (_, i) => `app${i}.exe`).join(',');
  const cases = [
    ['a folder path', 'C:\\Tools\\tool.exe', false],
    ['a forward-slash path', 'tools/tool.exe', false],
    ['a space inside the name', 'my tool.exe', false],
    ['two dots', 'my..tool.exe', false],
    ['fewer than 5 characters', 'a.ex', false],
    ['exactly 5 characters', 'a.exe', true],
    ['80 characters', `${'a'.repeat(76)}.exe`, true],
    ['81 characters', `${'a'.repeat(77)}.exe`, false],
    ['no .exe ending', 'notepad.com', false],
    ['a thirteenth name', thirteen, false],
    ['twelve names', thirteen.split(',').slice(1).join(','), true],
    ['a non-ASCII letter', 'wörd.exe', false],
  ];
  for (const [name, custom, valid] of cases) {
    test(`${name} is ${valid ? 'accepted' : 'refused'}`, () => {
      const list = selectedApps(setup({ custom }));
      assert.equal(isScopeValid(list), valid);
      assert.equal(startHint(setup({ custom, consent: true })),
        valid ? 'Ready when you are.' : 'Use 1–12 .exe names, without paths or spaces.');
    });
  }

  test('the start hint names the first thing missing', () => {
    assert.equal(startHint(setup({ custom: ' ,; ' })), 'Choose at least one app.');
    assert.equal(startHint(setup({ apps: ['excel.exe'] })), 'Review the notice and check the agreement to begin.');
    assert.equal(startHint(setup({ apps: ['excel.exe'], consent: true })), 'Ready when you are.');
  });
});

describe('dates', () => {
  test('date and time: short month, day, hour and minute, no year or seconds', () => {
    assert.equal(formatDateTime('2026-10-05T15:01:10Z', 'en-US'), 'Oct 5, 3:01 PM');
    assert.equal(formatDateTime('2026-10-05T15:01:10.123456700+00:00', 'en-GB'), '5 Oct, 15:01');
  });
  test('time of day with two-digit hour, minute and second', () => {
    assert.equal(formatTime('2026-10-05T09:01:10+00:00', 'en-GB'), '09:01:10');
    assert.equal(formatTime('2026-10-05T15:01:10Z', 'en-US'), '03:01:10 PM');
  });
  test('a text that is no time is shown as it is', () => {
    assert.equal(formatTime('soon', 'en-US'), 'soon');
  });
});

describe('timeline', () => {
  const events = (n) => Array.from({ length: n }, (_, i) => ({ at: `t${i + 1}`, kind: 'focus', process: 'excel.exe' }));
  test('17 events show events 2 to 17 and say that older ones were left out', () => {
    const { events: shown, truncated } = timelineWindow(events(17));
    assert.deepEqual(shown.map((e) => e.at), events(17).slice(1).map((e) => e.at));
    assert.equal(truncated, true);
  });
  test('16 events show all of them', () => {
    assert.deepEqual(timelineWindow(events(16)), { events: events(16), truncated: false });
    assert.deepEqual(timelineWindow(undefined), { events: [], truncated: false });
  });
  test('labels: the app label for a process, else the kind label, else the kind', () => {
    assert.equal(eventLabel({ kind: 'focus', process: 'excel.exe' }), 'Excel');
    assert.equal(eventLabel({ kind: 'focus', process: 'notepad.exe' }), 'notepad.exe');
    assert.equal(eventLabel({ kind: 'scope-gap' }), 'Other app or unavailable · details skipped');
    assert.equal(eventLabel({ kind: 'something-new' }), 'something-new');
  });
});

describe('readiness', () => {
  test('no block without an object or list', () => {
    for (const value of [undefined, null, 'ready', 3]) assert.equal(readinessSummary(value), null);
  });
  test('only the status gives the heading and nothing more', () => {
    assert.deepEqual(readinessSummary({ status: 'ready-for-feasibility-review' }), { ready: true, nextStep: '', review: '' });
  });
  test('missing fields come before unresolved ones; lists only count when they are lists', () => {
    const summary = readinessSummary({
      status: 'needs-clarification', nextStep: 'Talk to Sam.', missingFields: ['trigger'], unresolvedFields: ['steps', 'success'],
    });
    assert.deepEqual(summary, { ready: false, nextStep: 'Talk to Sam.', review: 'Review: trigger · steps · success' });
    assert.equal(readinessSummary({ missingFields: 'trigger' }).review, '');
  });
});

describe('browser preview commands', () => {
  const fresh = () => ({ data: { briefs: [], sessions: [] }, storagePath: '', qaMode: false });

  test('an import puts the brief first and replaces one with the same id; removal leaves the other', () => {
    const snapshot = fresh();
    previewCommand(snapshot, 'import_brief', { json: JSON.stringify({ id: 'a', title: 'A' }) });
    previewCommand(snapshot, 'import_brief', { json: JSON.stringify({ id: 'b', title: 'B' }) });
    const again = previewCommand(snapshot, 'import_brief', { json: JSON.stringify({ id: 'a', title: 'A2' }) });
    assert.deepEqual(again, { id: 'a', title: 'A2' });
    assert.deepEqual(snapshot.data.briefs.map((b) => b.title), ['A2', 'B']);
    assert.equal(previewCommand(snapshot, 'delete_brief', { id: 'a' }), null);
    assert.deepEqual(snapshot.data.briefs.map((b) => b.id), ['b']);
  });

  test('the snapshot carries the preview location and keeps its data until a command replaces it', () => {
    const snapshot = fresh();
    const answer = previewCommand(snapshot, 'snapshot');
    assert.equal(answer.storagePath, 'Synthetic browser preview');
    assert.equal(answer.data, snapshot.data, 'an unchanged poll would draw again');
    previewCommand(snapshot, 'import_brief', { json: JSON.stringify({ id: 'a', title: 'A' }) });
    assert.notEqual(previewCommand(snapshot, 'snapshot').data, answer.data, 'a change would not be drawn');
    assert.equal(answer.data.briefs.length, 0, 'the earlier snapshot changed');
  });

  test('the status names the provider of the mode and needs the native app', () => {
    assert.deepEqual(previewCommand(fresh(), 'ai_status', { mode: 'local', model: 'gemma4:e2b-it-qat' }), {
      mode: 'local', available: false, model: 'gemma4:e2b-it-qat', models: [], provider: 'Ollama on this computer',
      code: 'native_required', message: 'Open the Windows app to connect AI. This browser preview does not send interviews.',
    });
    const api = previewCommand(fresh(), 'ai_status', { mode: 'api' });
    assert.equal(api.provider, 'Quellmar API');
    assert.equal(api.model, '');
  });

  test('every other command fails with the preview text', () => {
    for (const command of ['start_observation', 'save_export', 'finish_qa', 'ai_interview', 'ai_cancel', 'nonsense']) {
      assert.throws(() => previewCommand(fresh(), command, {}), { message: PREVIEW_REFUSAL });
    }
    assert.equal(errorToText(new Error(PREVIEW_REFUSAL)), `Error: ${PREVIEW_REFUSAL}`);
    assert.equal(errorToText('Session not found.'), 'Session not found.');
  });
});

describe('sample records', () => {
  test('the sample brief is a fresh copy each time, keys in stored order', () => {
    const a = sampleBrief();
    a.steps.push('changed');
    assert.equal(sampleBrief().steps.length, 3);
    assert.deepEqual(Object.keys(sampleBrief()),
      ['schemaVersion', 'id', 'title', 'createdAt', 'status', 'mode', 'answers', 'steps', 'openQuestions']);
  });
  test('the synthetic session stops only in the history scene', () => {
    assert.equal(syntheticSession('active').stoppedAt, null);
    assert.equal(syntheticSession('stopped').stoppedAt, '2026-10-05T15:04:00Z');
    assert.equal(syntheticSession('paused').events.length, 4);
  });
});
