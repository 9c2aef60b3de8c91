// The interview screen in Chromium on the AI test preview: the sharing review,
// cancel, the size limits, the draft brief and saving it, and the whole walk by
// keyboard alone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  API_STATUS, LOCAL_STATUS, artifactsDir, calls, closePreview, errorsOf, nextCall, openPreview, response, setAuto, settle,
  startHarness,
} from './harness.mjs';
import { detachedSince, keepWatch } from '../support.mjs';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const text = (page, selector) => page.locator(selector).innerText();

async function openInterview(options = {}) {
  const page = await openPreview(harness, { auto: { ai_status: options.status ?? API_STATUS, ai_cancel: null }, ...options });
  await page.click('#start-interview');
  await page.waitForSelector('#ai-screen');
  if (options.mode === 'local') await page.click('[data-ai-mode="local"]');
  await page.waitForSelector('.ai-connection-state.connected');
  return page;
}

async function pressAndWait(page, selector, command) {
  const before = (await calls(page, command)).length;
  await page.click(selector);
  await page.waitForFunction(([name, n]) => window.__aiCalls.filter((c) => c.command === name).length > n, [command, before]);
  return (await calls(page, command)).at(-1);
}

test('api mode: the first press opens the review, typing closes it, the consent covers exactly the candidate', async () => {
  const page = await openInterview();
  const typed = '  Every Friday I combine three reports.  ';
  await page.fill('#ai-composer', typed);
  assert.equal(await text(page, '#ai-send'), 'Review & send');
  await page.click('#ai-send');
  await page.waitForSelector('.ai-review');
  assert.equal((await calls(page, 'ai_interview')).length, 0, 'no request before the review');
  assert.equal(await text(page, '.ai-review-route'), 'Quellmar API → OpenAI');
  assert.equal(await text(page, '.ai-review-details summary'), 'Full transcript · 1 messages');
  assert.equal(await page.isChecked('#ai-share-consent'), false);
  assert.equal(await page.isDisabled('#ai-send-reviewed'), true);
  assert.equal(await text(page, '.consent-row'),
    'I agree to send this exact transcript to Quellmar API and OpenAI for this request.');

  // One more character: the review closes and the caret stays at the end of the text.
  await page.focus('#ai-composer');
  await page.keyboard.press('End');
  await page.keyboard.type('!');
  await page.waitForSelector('.ai-review', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ai-composer');
  assert.deepEqual(await page.evaluate(() => {
    const c = document.getElementById('ai-composer');
    return [c.selectionStart, c.value.length];
  }), [typed.length + 1, typed.length + 1]);

  await page.click('#ai-send');
  await page.waitForSelector('.ai-review');
  assert.equal(await page.isChecked('#ai-share-consent'), false, 'the reopened review starts unticked');
  await page.check('#ai-share-consent');
  assert.equal(await page.isDisabled('#ai-send-reviewed'), false);
  const call = await pressAndWait(page, '#ai-send-reviewed', 'ai_interview');
  const { request } = call.args;
  assert.deepEqual(Object.keys(request), ['schemaVersion', 'mode', 'turns', 'consent']);
  assert.equal(request.turns.length, 1);
  assert.match(request.turns[0].id, /^user-[0-9a-f-]{36}$/);
  assert.deepEqual(request.turns[0], { id: request.turns[0].id, role: 'user', text: `${typed}!`.trim() });
  assert.deepEqual(request.consent, {
    confirmed: true, provider: 'Quellmar API', providerName: 'OpenAI', retention: API_STATUS.retention, turns: request.turns,
  });
  // While the reply is pending the review stays on screen, its box unticked.
  assert.equal(await page.isChecked('#ai-share-consent'), false);
  await page.waitForSelector('.ai-thinking');

  await settle(page, 'ai_interview', response({
    message: 'Got it.',
    questions: [{ id: 'q_when', topic: 'trigger', prompt: 'What time do the reports arrive?', reason: 'Sets the start.' }],
  }));
  await page.waitForSelector('.ai-review', { state: 'detached' });
  assert.deepEqual(await page.locator('.ai-turn-tag').allInnerTexts(), ['Answer 1', 'AI suggestion']);
  assert.equal(await text(page, '.from-ai .ai-turn-text'), 'Got it.');
  assert.equal(await text(page, '.ai-guide li'), 'What time do the reports arrive?');
  assert.equal(await page.inputValue('#ai-composer'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ai-composer');

  // The second exchange sends the whole transcript, with the interviewer's turn holding the question.
  await page.fill('#ai-composer', 'By nine.');
  await page.click('#ai-send');
  await page.check('#ai-share-consent');
  const second = (await pressAndWait(page, '#ai-send-reviewed', 'ai_interview')).args.request;
  assert.deepEqual(second.turns.map((t) => [t.role, t.text]), [
    ['user', 'Every Friday I combine three reports.  !'],
    ['assistant', 'Got it.\n\nWhat time do the reports arrive?'],
    ['user', 'By nine.'],
  ]);
  assert.deepEqual(second.consent.turns, second.turns);
  assert.deepEqual(errorsOf(page), []);
  await closePreview(page);
});

test('a refused exchange keeps the message, closes the review and asks for consent again', async () => {
  const page = await openInterview();
  await page.fill('#ai-composer', 'My routine.');
  await page.click('#ai-send');
  await page.check('#ai-share-consent');
  await pressAndWait(page, '#ai-send-reviewed', 'ai_interview');
  await settle(page, 'ai_interview', {
    code: 'sharing_consent_required',
    message: 'The interview changed after sharing review. Review the current content before sending.',
  }, { reject: true });
  await page.waitForSelector('.ai-failure');
  assert.equal(await text(page, '.ai-failure'), 'The interview changed after sharing review. Review the current content before sending.');
  assert.equal(await page.inputValue('#ai-composer'), 'My routine.');
  assert.equal(await page.locator('.ai-review').count(), 0);
  assert.equal(await page.locator('.ai-turn').count(), 0);
  await page.click('#ai-send');
  await page.waitForSelector('.ai-review');
  assert.equal(await page.isChecked('#ai-share-consent'), false);
  await closePreview(page);
});

test('a check that fails while the person types changes only the failure line', async () => {
  const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  setAuto(page, { ai_interview: (args, n) => response({ message: `Reply ${n}. ${'Noted, and one more detail about it. '.repeat(12)}` }) });
  for (let i = 1; i <= 3; i += 1) {
    await page.fill('#ai-composer', `Answer ${i}`);
    await page.click('#ai-send');
    await page.waitForFunction((n) => document.querySelectorAll('.ai-turn').length === n, 2 * i);
  }
  // The conversation at rest, scrolled: two frames in a row at the same place.
  // The predicate runs once a frame and keeps the last place itself (one that
  // returned a promise would be taken for true at once).
  await page.waitForFunction(() => {
    const at = document.getElementById('ai-conversation').scrollTop;
    const still = at > 0 && at === window.__conversationAt;
    window.__conversationAt = at;
    return still;
  });
  setAuto(page, { ai_status: undefined });
  const refusal = { code: 'ollama_unavailable', message: 'Ollama is not running on this computer.' };
  const cdp = await page.context().newCDPSession(page);
  const checkWhileTyping = async (typing) => {
    const before = (await calls(page, 'ai_status')).length;
    await page.click('#ai-check');
    await nextCall(page, 'ai_status', before);
    await page.focus('#ai-composer');
    const shown = await typing();
    await keepWatch(page, ['#ai-composer', '#ai-conversation', '.ai-tabs', '#ai-panel', '.ai-composer', '.ai-provider-block']);
    await page.evaluate(() => {
      window.__seen = { blurs: 0, scrolls: 0 };
      document.getElementById('ai-composer').addEventListener('blur', () => { window.__seen.blurs += 1; });
      document.getElementById('ai-conversation').addEventListener('scroll', () => { window.__seen.scrolls += 1; });
    });
    await settle(page, 'ai_status', refusal, { reject: true });
    await page.locator('.ai-failure').waitFor();
    // A frame for anything that a redraw set going.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepEqual(await detachedSince(page), []);
    return shown;
  };

  const composer = () => page.evaluate(() => {
    const c = document.getElementById('ai-composer');
    return {
      focused: document.activeElement === c, selection: [c.selectionStart, c.selectionEnd], scroll: c.scrollTop,
      conversation: document.getElementById('ai-conversation').scrollTop, ...window.__seen,
    };
  });
  const lines = Array.from({ length: 14 }, (_, i) => `Line ${i + 1} of a long message.`).join('\n');
  const typed = await checkWhileTyping(async () => {
    await page.fill('#ai-composer', lines);
    return page.evaluate(() => {
      const c = document.getElementById('ai-composer');
      c.setSelectionRange(40, 52);
      c.scrollTop = 60;
      return {
        focused: true, selection: [40, 52], scroll: c.scrollTop,
        conversation: document.getElementById('ai-conversation').scrollTop, blurs: 0, scrolls: 0,
      };
    });
  });
  assert.ok(typed.scroll > 0, 'the fixture\'s composer must scroll');
  assert.deepEqual(await composer(), typed);

  // An input method's composition in progress goes on where it was.
  await checkWhileTyping(async () => {
    await page.keyboard.press('Control+End');
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    assert.equal(await page.inputValue('#ai-composer'), `${lines}にほ`, 'composing');
  });
  await cdp.send('Input.insertText', { text: '日本' });
  assert.equal(await page.inputValue('#ai-composer'), `${lines}日本`);
  assert.deepEqual(errorsOf(page), []);
  await closePreview(page);
});

// The page moves the conversation itself, so a reader (and the test above) can
// take two frames at one place for rest: every frame of a glide comes nearer,
// reduced motion puts it there at once, and the person's own scroll wins.
test('the conversation glides to where it rests, frame by frame, at once under reduced motion', async () => {
  const resting = () => {
    const c = document.getElementById('ai-conversation');
    const newest = [...c.querySelectorAll('.ai-turn')].at(-1);
    const start = newest.getBoundingClientRect().top - c.getBoundingClientRect().top - c.clientTop + c.scrollTop -
      parseFloat(getComputedStyle(c).paddingTop);
    return Math.round(Math.max(0, Math.min(c.scrollHeight - c.clientHeight, start)));
  };
  // The conversation's place in each frame until it stays put for two.
  const frames = () => new Promise((resolve) => {
    const c = document.getElementById('ai-conversation');
    const seen = [c.scrollTop];
    const tick = () => {
      seen.push(c.scrollTop);
      const still = seen.length > 2 && seen.at(-1) === seen.at(-2) && seen.at(-2) === seen.at(-3);
      if (still || seen.length > 600) resolve(seen);
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const reply = (args, n) => response({ message: `Reply ${n}. ${'Noted, and one more detail about it. '.repeat(12)}` });
  for (const motion of ['no-preference', 'reduce']) {
    const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
    await page.emulateMedia({ reducedMotion: motion });
    setAuto(page, { ai_interview: reply });
    for (let i = 1; i <= 3; i += 1) {
      await page.fill('#ai-composer', `Answer ${i}`);
      await page.click('#ai-send');
      await page.waitForFunction((n) => document.querySelectorAll('.ai-turn').length === n, 2 * i);
      const seen = await page.evaluate(frames);
      const rest = await page.evaluate(resting);
      assert.equal(seen.at(-1), rest, `${motion}, exchange ${i}: where it rests`);
      const moves = seen.slice(0, -2);
      if (motion === 'reduce') {
        assert.deepEqual([...new Set(seen)], [rest], `${motion}, exchange ${i}: no glide`);
      } else {
        assert.ok(moves.every((at, k) => k === 0 || Math.abs(rest - at) < Math.abs(rest - moves[k - 1])),
          `${motion}, exchange ${i}: each frame nearer: ${seen.join(' ')}`);
      }
    }
    // The person scrolls back during a glide: it stays where they took it.
    if (motion === 'no-preference') {
      await page.fill('#ai-composer', 'Answer 4');
      await page.click('#ai-send');
      await page.waitForFunction(() => document.querySelectorAll('.ai-turn').length === 8);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
        document.getElementById('ai-conversation').scrollTop = 10;
        resolve();
      }))));
      assert.deepEqual([...new Set(await page.evaluate(frames))], [10]);
    }
    assert.deepEqual(errorsOf(page), []);
    await closePreview(page);
  }
});

test('"XY" typed at the caret with the review open lands at the caret', async () => {
  const page = await openInterview();
  await page.fill('#ai-composer', 'Hello world');
  await page.click('#ai-send');
  await page.waitForSelector('.ai-review');
  await page.focus('#ai-composer');
  await page.evaluate(() => document.getElementById('ai-composer').setSelectionRange(5, 5));
  await page.keyboard.type('XY');
  await page.waitForSelector('.ai-review', { state: 'detached' });
  assert.equal(await page.inputValue('#ai-composer'), 'HelloXY world');
  assert.deepEqual(await page.evaluate(() => {
    const c = document.getElementById('ai-composer');
    return [document.activeElement === c, c.selectionStart, c.selectionEnd];
  }), [true, 7, 7]);
  await closePreview(page);
});

test('a check naming another provider or retention withdraws the consent; the same terms keep it', async () => {
  const cases = [
    ['another provider', { ...API_STATUS, providerName: 'Anthropic' }, false],
    ['another retention', { ...API_STATUS, retention: 'Requests are kept for 90 days.' }, false],
    ['the same terms', { ...API_STATUS, message: 'Still ready.' }, true],
  ];
  for (const [name, status, kept] of cases) {
    const page = await openInterview();
    await page.fill('#ai-composer', 'My routine.');
    await page.click('#ai-send');
    await page.check('#ai-share-consent');
    assert.equal(await page.isDisabled('#ai-send-reviewed'), false);
    setAuto(page, { ai_status: status });
    await page.click('#ai-check');
    await page.waitForSelector('.ai-connection-state.connected');
    const consent = () => page.evaluate(() => ({
      ticked: document.getElementById('ai-share-consent')?.checked ?? false,
      sendable: document.getElementById('ai-send-reviewed')?.disabled === false,
    }));
    assert.deepEqual(await consent(), { ticked: kept, sendable: kept }, name);
    if (!kept) {
      // Sending now asks again, under the terms the check named.
      await page.click('#ai-send');
      await page.waitForSelector('.ai-review');
      assert.equal(await text(page, '.ai-review-route'), `Quellmar API → ${status.providerName}`, name);
      assert.equal(await text(page, '.ai-retention'), status.retention, name);
      assert.deepEqual(await consent(), { ticked: false, sendable: false }, name);
      assert.equal((await calls(page, 'ai_interview')).length, 0, name);
    }
    await closePreview(page);
  }
});

test('cancel: both texts in turn, the stale reply dropped, the message kept; api adds the cloud sentence', async () => {
  for (const mode of ['local', 'api']) {
    const page = await openInterview({ mode, status: mode === 'local' ? LOCAL_STATUS : API_STATUS });
    setAuto(page, { ai_cancel: undefined });
    await page.fill('#ai-composer', 'Stays here.');
    if (mode === 'api') {
      await page.click('#ai-send');
      await page.check('#ai-share-consent');
      await pressAndWait(page, '#ai-send-reviewed', 'ai_interview');
    } else {
      // Ctrl+Enter in the composer sends.
      await page.focus('#ai-composer');
      const before = (await calls(page, 'ai_interview')).length;
      await page.keyboard.press('Control+Enter');
      await page.waitForFunction((n) => window.__aiCalls.filter((c) => c.command === 'ai_interview').length > n, before);
      assert.equal((await calls(page, 'ai_interview')).at(-1).args.request.model, 'gemma4:e4b-it-q4_K_M');
    }
    const cloud = mode === 'api' ? ' The cloud provider may already have received the reviewed transcript.' : '';
    await page.click('#ai-cancel');
    await page.waitForFunction(() => window.__aiCalls.some((c) => c.command === 'ai_cancel'));
    assert.equal(await text(page, '.ai-failure'), `Canceling the request. Your message is still here.${cloud}`);
    assert.equal(await page.isDisabled('#ai-discard'), true, 'busy while canceling');
    await settle(page, 'ai_cancel', null);
    await page.waitForFunction((t) => document.querySelector('.ai-failure')?.innerText === t,
      `Request canceled. Your message is still here.${cloud}`);
    await settle(page, 'ai_interview', response({ message: 'Too late.' }));
    await page.waitForTimeout(100);
    assert.equal(await page.locator('.ai-turn').count(), 0, 'the stale reply is dropped');
    assert.equal(await page.inputValue('#ai-composer'), 'Stays here.');
    assert.equal(await page.isDisabled('#ai-send'), false);
    await closePreview(page);
  }
});

test('the size limits: 64 turns, 32,768 request bytes and 4,000 characters disable sending, saving still works', async () => {
  const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  setAuto(page, {
    ai_interview: (args) => response({
      message: 'Next?',
      facts: [{ topic: 'goal', text: 'Weekly totals.', sourceIds: [args.request.turns.at(-1).id] }],
    }),
  });
  for (let i = 1; i <= 32; i += 1) {
    await page.fill('#ai-composer', `Answer ${i}`);
    await page.click('#ai-send');
    await page.waitForFunction((n) => document.querySelectorAll('.ai-turn').length === n, 2 * i);
  }
  await page.fill('#ai-composer', 'One more');
  assert.equal(await text(page, '#ai-composer-hint'), 'This interview has reached its size limit. Review and save your brief.');
  assert.equal(await page.isDisabled('#ai-send'), true);
  await page.click('#ai-tab-brief');
  assert.equal(await page.inputValue('#ai-title'), 'Weekly totals');
  assert.equal(await text(page, '#ai-field-goal-caption'), 'AI draft · based on Answer 32');
  await page.click('#ai-save');
  await page.waitForSelector('.notice-banner');
  assert.equal(await text(page, '.notice-banner'), 'Workflow saved locally. Observation is off.');
  await closePreview(page);

  // Bytes: eight long answers fit, the ninth would pass 32,768 bytes of request.
  const bytes = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  setAuto(bytes, { ai_interview: response({ message: 'Go on.' }) });
  for (let i = 1; i <= 8; i += 1) {
    await bytes.fill('#ai-composer', `${i}`.padEnd(3900, 'x'));
    assert.equal(await text(bytes, '#ai-composer-hint'), 'Interview stays in memory until you save a brief.');
    await bytes.click('#ai-send');
    await bytes.waitForFunction((n) => document.querySelectorAll('.ai-turn').length === n, 2 * i);
  }
  await bytes.fill('#ai-composer', 'y'.repeat(900));
  assert.equal(await text(bytes, '#ai-composer-hint'), 'This interview has reached its size limit. Review and save your brief.');
  assert.equal(await bytes.isDisabled('#ai-send'), true);
  await bytes.fill('#ai-composer', 'y'.repeat(100));
  assert.equal(await bytes.isDisabled('#ai-send'), false);
  await closePreview(bytes);

  // A brief's seed longer than 4,000 characters: the composer asks to shorten it.
  const seeded = await openPreview(harness, { auto: { ai_status: LOCAL_STATUS } });
  await seeded.setInputFiles('#file', {
    name: 'long.json',
    mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({
      schemaVersion: 1, id: 'long-brief', title: 'Long brief', createdAt: '2026-10-04T12:00:00Z', status: 'draft',
      mode: 'adaptive-guide', answers: { task: 'T'.repeat(4100) }, steps: [], openQuestions: [],
    })),
  });
  await seeded.waitForFunction(() => document.querySelector('#screen-title')?.innerText === 'Long brief');
  await seeded.click('#interview-brief');
  await seeded.waitForSelector('#ai-composer');
  assert.match(await seeded.inputValue('#ai-composer'), /^Help me clarify this workflow brief\.\n\nTask: T{4100}$/);
  assert.equal(await text(seeded, '#ai-composer-hint'), 'Shorten this message to 4,000 characters before sending.');
  assert.equal(await seeded.isDisabled('#ai-send'), true);
  await seeded.click('#ai-tab-brief');
  assert.equal(await seeded.inputValue('#ai-title'), 'Long brief');
  await closePreview(seeded);
});

test('the draft brief: title rule, edited fields survive replies, captions cite answers', async () => {
  const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  const send = async (message, reply) => {
    await page.fill('#ai-composer', message);
    await page.click('#ai-send');
    await page.waitForFunction(() => window.__aiCalls.some((c) => c.command === 'ai_interview' && !c.settled));
    const ids = (await calls(page, 'ai_interview')).at(-1).args.request.turns.filter((t) => t.role === 'user').map((t) => t.id);
    await settle(page, 'ai_interview', reply(ids));
    await page.waitForSelector('.ai-thinking', { state: 'detached' });
  };
  await send('I combine reports.', (ids) => response({
    facts: [
      { topic: 'goal', text: 'Combine the weekly reports. Then email the totals.', sourceIds: [ids[0]] },
      { topic: 'apps', text: 'Excel', sourceIds: [ids[0]] },
      { topic: 'trigger', text: 'Friday morning', sourceIds: [ids[0]] },
    ],
    unknowns: ['Who approves the email?'],
  }));
  await page.click('#ai-tab-brief');
  assert.equal(await page.inputValue('#ai-title'), 'Combine the weekly reports');
  assert.equal(await text(page, '#ai-field-apps-caption'), 'AI draft · based on Answer 1');
  assert.equal(await text(page, '#ai-field-steps-caption'), 'Not specified yet');
  assert.equal(await text(page, '.ai-unresolved li'), 'Who approves the email?');
  assert.equal(await page.locator('#ai-tab-brief .ai-tab-dot').count(), 1);
  await page.fill('#ai-field-apps', 'Excel and Outlook');
  assert.equal(await text(page, '#ai-field-apps-caption'), 'Edited by you');

  await page.click('#ai-tab-interview');
  await send('Also Outlook.', (ids) => response({
    facts: [
      { topic: 'apps', text: 'Excel only', sourceIds: [ids[1]] },
      { topic: 'success', text: 'Totals match.', sourceIds: [ids[1], ids[0], ids[1]] },
    ],
  }));
  await page.click('#ai-tab-brief');
  assert.equal(await page.inputValue('#ai-field-apps'), 'Excel and Outlook');
  assert.equal(await text(page, '#ai-field-apps-caption'), 'Edited by you');
  assert.equal(await page.inputValue('#ai-field-trigger'), '', 'an untouched field without facts empties');
  assert.equal(await text(page, '#ai-field-success-caption'), 'AI draft · based on Answer 2, Answer 1');
  assert.equal(await page.inputValue('#ai-title'), 'My workflow', 'no goal fact and no typed name');

  await page.fill('#ai-title', 'Friday totals');
  await page.click('#ai-tab-interview');
  await send('Thanks.', (ids) => response({ facts: [{ topic: 'goal', text: 'Something else.', sourceIds: [ids[2]] }] }));
  await page.click('#ai-tab-brief');
  assert.equal(await page.inputValue('#ai-title'), 'Friday totals', 'a typed name survives replies');
  await closePreview(page);
});

async function draftReadyToSave(page) {
  await page.click('#ai-tab-brief');
  await page.fill('#ai-field-goal', 'Combine reports');
  await page.fill('#ai-title', 'Weekly report');
  await page.fill('#ai-field-steps', '1. Open the reports\n2) Copy the totals\n\n- Email the summary\n');
}

test('saving: steps parsed, "reviewed" when ticked, "draft" after any later edit', async () => {
  const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  await draftReadyToSave(page);
  await page.check('#ai-brief-reviewed');
  assert.equal(await text(page, '#ai-save-hint'), 'Save as reviewed brief');
  await page.click('#ai-save');
  await page.waitForSelector('.notice-banner');
  let saved = JSON.parse((await page.evaluate(() => window.__savedBriefs)).at(-1));
  assert.equal(saved.status, 'reviewed');
  assert.deepEqual(saved.steps, ['Open the reports', 'Copy the totals', 'Email the summary']);
  assert.match(saved.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(await text(page, '#screen-title'), 'Weekly report');
  assert.deepEqual(await page.locator('.routine li').allInnerTexts(), ['Open the reports', 'Copy the totals', 'Email the summary']);
  assert.equal(await page.locator('[data-view="interview"]').count(), 0, 'the interview is closed after a save');

  // Ticked, then edited: saved as a draft.
  await page.click('#start-interview-sidebar');
  await draftReadyToSave(page);
  await page.check('#ai-brief-reviewed');
  await page.fill('#ai-field-success', 'Totals match');
  assert.equal(await page.isChecked('#ai-brief-reviewed'), false);
  assert.equal(await text(page, '#ai-save-hint'), 'Save as draft brief');
  await page.click('#ai-save');
  await page.waitForSelector('.notice-banner');
  saved = JSON.parse((await page.evaluate(() => window.__savedBriefs)).at(-1));
  assert.equal(saved.status, 'draft');
  assert.equal(saved.answers.success, 'Totals match');
  await closePreview(page);
});

test('a refused save shows the refusal and keeps the whole draft', async () => {
  const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  await page.fill('#ai-composer', 'Half-written answer');
  await draftReadyToSave(page);
  await page.evaluate(() => { window.__refuseSave = 'This brief is too large. Keep each answer below 20,000 characters.'; });
  await page.click('#ai-save');
  await page.waitForSelector('.ai-failure');
  assert.equal(await text(page, '.ai-failure'), 'This brief is too large. Keep each answer below 20,000 characters.');
  assert.equal(await page.inputValue('#ai-title'), 'Weekly report');
  assert.equal(await page.inputValue('#ai-field-steps'), '1. Open the reports\n2) Copy the totals\n\n- Email the summary\n');
  assert.equal(await page.isDisabled('#ai-save'), false);
  await page.click('#ai-tab-interview');
  assert.equal(await page.inputValue('#ai-composer'), 'Half-written answer');
  await closePreview(page);
});

test('a failed status check leaves "Setup needed" with the error in the banner; a later check clears it', async () => {
  const page = await openPreview(harness, {
    auto: { ai_status: { reject: { code: 'api_not_configured', message: 'The Quellmar API connection has not been set up on this computer.' } } },
  });
  await page.click('#start-interview');
  await page.waitForSelector('.ai-failure');
  assert.equal(await text(page, '.ai-failure'), 'The Quellmar API connection has not been set up on this computer.');
  assert.equal(await text(page, '.ai-connection-state'), 'Setup needed');
  await page.fill('#ai-composer', 'Hello');
  assert.equal(await page.isDisabled('#ai-send'), true);
  setAuto(page, { ai_status: LOCAL_STATUS });
  await page.click('[data-ai-mode="local"]');
  await page.waitForSelector('.ai-connection-state.connected');
  assert.equal(await page.locator('.ai-failure').count(), 0);
  assert.equal(await text(page, '.ai-provider-note'), 'Local model is ready. No cloud fallback is used.');
  assert.deepEqual((await calls(page, 'ai_status')).map((c) => c.args), [
    { mode: 'api' }, { mode: 'local', model: 'gemma4:e4b-it-q4_K_M' },
  ]);
  await page.selectOption('#ai-model', 'gemma4:e2b-it-qat');
  await page.waitForFunction(() => window.__aiCalls.length === 3);
  assert.deepEqual((await calls(page, 'ai_status')).at(-1).args, { mode: 'local', model: 'gemma4:e2b-it-qat' });
  assert.equal(await page.inputValue('#ai-composer'), 'Hello');
  await closePreview(page);
});

test('leaving and coming back keeps the interview; restarting from a brief and discarding ask first', async () => {
  const page = await openInterview({ mode: 'local', status: LOCAL_STATUS });
  await page.fill('#ai-composer', 'Work in progress');
  await page.click('[data-view="workflow"]');
  await page.click('#sample');
  await page.waitForSelector('#interview-brief');
  page.once('dialog', (dialog) => {
    assert.equal(dialog.message(), 'Start again from this brief? Your current unsaved interview will be replaced.');
    dialog.dismiss();
  });
  await page.click('#interview-brief');
  assert.equal(await text(page, '#screen-title'), 'Weekly report · sample', 'declining changes nothing');
  await page.click('[data-view="interview"]');
  assert.equal(await page.inputValue('#ai-composer'), 'Work in progress');

  page.once('dialog', (dialog) => dialog.dismiss());
  await page.click('#ai-discard');
  assert.equal(await page.inputValue('#ai-composer'), 'Work in progress');
  page.once('dialog', (dialog) => {
    assert.equal(dialog.message(), 'Discard this unsaved interview and draft? Saved workflows are kept.');
    dialog.accept();
  });
  await page.click('#ai-discard');
  await page.waitForSelector('#interview-brief');
  assert.equal(await page.locator('[data-view="interview"]').count(), 0, 'no Interview item once discarded');
  await page.click('#start-interview-sidebar');
  assert.equal(await page.inputValue('#ai-composer'), '');
  await closePreview(page);
});

test('screenshots of the interview and draft tabs with a review open, dark and light', async () => {
  mkdirSync(artifactsDir, { recursive: true });
  for (const theme of ['dark', 'light']) {
    const page = await openInterview({ theme, viewport: { width: 1280, height: 1500 } });
    await page.fill('#ai-composer', 'Every Friday I download three sales reports, combine them in Excel and email the totals to my manager.');
    await page.click('#ai-send');
    await page.check('#ai-share-consent');
    await pressAndWait(page, '#ai-send-reviewed', 'ai_interview');
    await settle(page, 'ai_interview', response({
      message: 'Thanks, that is a clear start.',
      facts: [
        { topic: 'goal', text: 'Combine three weekly sales reports and email the totals.', sourceIds: [(await calls(page, 'ai_interview'))[0].args.request.turns[0].id] },
        { topic: 'apps', text: 'Excel, Outlook', sourceIds: [(await calls(page, 'ai_interview'))[0].args.request.turns[0].id] },
      ],
      questions: [
        { id: 'q_trigger', topic: 'trigger', prompt: 'When do the reports usually arrive?', reason: 'Sets when the routine starts.' },
        { id: 'q_check', topic: 'success', prompt: 'How do you check the totals are right?', reason: 'Defines success.' },
      ],
      unknowns: ['When the routine starts', 'How the totals are checked'],
    }));
    await page.waitForSelector('.ai-thinking', { state: 'detached' });
    await page.fill('#ai-composer', 'They arrive by nine.');
    await page.click('#ai-send');
    await page.waitForSelector('.ai-review');
    await page.screenshot({ path: join(artifactsDir, `interview-review-${theme}.png`), animations: 'disabled' });
    await page.click('#ai-tab-brief');
    await page.screenshot({ path: join(artifactsDir, `interview-draft-${theme}.png`), animations: 'disabled' });
    assert.deepEqual(errorsOf(page), []);
    await closePreview(page);
  }
});

/** Presses Tab (Shift+Tab with `back`) until the focus is on `selector`; fails after `limit` presses. */
async function tabTo(page, selector, { back = false, limit = 60 } = {}) {
  for (let i = 0; i < limit; i += 1) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  assert.fail(`${limit} presses of Tab never reached ${selector}; the focus is on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))}`);
}

const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');

test('keyboard only: from "Start an interview" through the tabs to a saved brief', async () => {
  const page = await openPreview(harness, { auto: { ai_status: LOCAL_STATUS, ai_cancel: null } });
  await page.locator('#screen-title').waitFor();
  await tabTo(page, '#start-interview');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#ai-screen');
  assert.equal(await focused(page), 'screen-title', 'the interview heading has the focus after the start');

  // The tab list: Right, Left, End and Home move and select, the focus follows.
  await tabTo(page, '[role="tab"][aria-selected="true"]');
  assert.equal(await focused(page), 'ai-tab-interview');
  const selectedTab = () => page.evaluate(() => [document.activeElement.id,
    document.querySelector('[role="tab"][aria-selected="true"]').id, document.getElementById('ai-panel').getAttribute('aria-labelledby')]);
  for (const [key, tab] of [['ArrowRight', 'ai-tab-brief'], ['ArrowRight', 'ai-tab-interview'], ['ArrowLeft', 'ai-tab-brief'],
    ['Home', 'ai-tab-interview'], ['End', 'ai-tab-brief']]) {
    await page.keyboard.press(key);
    assert.deepEqual(await selectedTab(), [tab, tab, tab], `after ${key}`);
  }

  await tabTo(page, '#ai-title');
  await page.keyboard.type('Weekly report');
  await tabTo(page, '#ai-field-goal');
  await page.keyboard.type('Combine the reports');
  await tabTo(page, '#ai-save');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.notice-banner');
  const saved = JSON.parse((await page.evaluate(() => window.__savedBriefs)).at(-1));
  assert.equal(saved.title, 'Weekly report');
  assert.equal(saved.answers.task, 'Combine the reports');
  assert.equal(await text(page, '#screen-title'), 'Weekly report');

  // The sidebar's button starts the next one with the focus on its heading too.
  await tabTo(page, '#start-interview-sidebar', { back: true });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#ai-screen');
  assert.equal(await focused(page), 'screen-title', 'the interview heading has the focus after the sidebar start');
  assert.deepEqual(errorsOf(page), []);
  await closePreview(page);
});
