// The interview screen's pure rules, run by node's test runner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TOPICS,
  TOPIC_FIELDS,
  assistantText,
  buildBrief,
  emptyFields,
  errorText,
  fieldCaption,
  fieldsFromResponse,
  limitHint,
  makeCandidate,
  newId,
  parseSteps,
  readinessStatus,
  seedDraft,
  titleFromGoal,
} from '../../../ui/src/interview/logic.js';

const SIZE_LIMIT = 'This interview has reached its size limit. Review and save your brief.';

function turnsOf(count) {
  return Array.from({ length: count }, (_, i) => ({ id: `t${i}`, role: i % 2 ? 'assistant' : 'user', text: 'x' }));
}

function hint(turns, draft, locale = 'en-US') {
  return limitHint(turns, draft, makeCandidate(turns, 'user-next', draft), locale);
}

// A transcript plus a draft whose request text {"schemaVersion":1,"turns":[…]} is exactly `bytes` long.
function atRequestBytes(bytes) {
  const turns = Array.from({ length: 9 }, (_, i) => ({ id: `a${i}`, role: 'assistant', text: 'é'.repeat(1700) }));
  const overhead = Buffer.byteLength(JSON.stringify({ schemaVersion: 1, turns: makeCandidate(turns, 'user-next', '') }));
  return { turns, draft: 'd'.repeat(bytes - overhead) };
}

test('the composer hint follows the turn text, turn count and request size limits', () => {
  const big = [{ id: 'a1', role: 'assistant', text: 'y'.repeat(3990) }];
  const nearFull = Array.from({ length: 8 }, () => big[0]);
  const cases = [
    ['4,000 characters pass', [], 'a'.repeat(4000), ''],
    ['4,001 characters are too long', [], 'a'.repeat(4001), 'Shorten this message to 4,000 characters before sending.'],
    ['characters are code points, not UTF-16 units', [], '😀'.repeat(4000), ''],
    ['63 turns still leave room', turnsOf(63), 'next', ''],
    ['64 turns are the end', turnsOf(64), 'next', SIZE_LIMIT],
    ['the turn text rule comes first', turnsOf(64), 'a'.repeat(4001), 'Shorten this message to 4,000 characters before sending.'],
    ['8 long turns stay within 32,768 bytes', nearFull, 'next', ''],
    ['9 long turns exceed 32,768 bytes', [...nearFull, big[0]], 'next', SIZE_LIMIT],
  ];
  for (const [name, turns, draft, expected] of cases) assert.equal(hint(turns, draft), expected, name);
});

test('the request size limit counts UTF-8 bytes and lets exactly 32,768 through', () => {
  const exact = atRequestBytes(32768);
  assert.equal(Buffer.byteLength(JSON.stringify({ schemaVersion: 1, turns: makeCandidate(exact.turns, 'user-next', exact.draft) })), 32768);
  assert.ok(exact.draft.length < 4000);
  assert.equal(hint(exact.turns, exact.draft), '');
  const over = atRequestBytes(32769);
  assert.equal(hint(over.turns, over.draft), SIZE_LIMIT);
});

test('the number in the size message is grouped the locale\'s way', () => {
  assert.equal(hint([], 'a'.repeat(4001), 'de-DE'), 'Shorten this message to 4.000 characters before sending.');
  assert.equal(hint([], 'a'.repeat(4001), 'en-IN'), 'Shorten this message to 4,000 characters before sending.');
});

test('the candidate is a copy of the transcript plus the trimmed draft as the next user turn', () => {
  const turns = [{ id: 'u1', role: 'user', text: ' kept as sent ' }];
  const candidate = makeCandidate(turns, 'user-2', '  next answer \n');
  assert.deepEqual(candidate, [
    { id: 'u1', role: 'user', text: ' kept as sent ' },
    { id: 'user-2', role: 'user', text: 'next answer' },
  ]);
  candidate[0].text = 'changed';
  assert.equal(turns[0].text, ' kept as sent ');
});

test('error texts: AiError message, JSON message, refusal text and thrown errors', () => {
  const cases = [
    [{ code: 'cancelled', message: 'Interview request cancelled.' }, 'Interview request cancelled.'],
    [new Error('boom'), 'boom'],
    ['{"code":"busy","message":"An interview request is already running."}', 'An interview request is already running.'],
    ['{"code":"busy","message":""}', '{"code":"busy","message":""}'],
    ['The brief needs a valid ID and title.', 'The brief needs a valid ID and title.'],
    ['Error: Command ai_x not found', 'Command ai_x not found'],
    ['"just a JSON string"', '"just a JSON string"'],
    [42, '42'],
  ];
  for (const [error, expected] of cases) assert.equal(errorText(error), expected, String(error));
});

test('ids carry their prefix and a version-4 UUID', () => {
  assert.match(newId('user'), /^user-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.notEqual(newId('assistant'), newId('assistant'));
});

test('steps: one item per line, markers and blank lines dropped', () => {
  const cases = [
    ['1. Open the report\n2) Copy totals\n\n- Email the team\n', ['Open the report', 'Copy totals', 'Email the team']],
    ['  * starred\n• bullet\n10.  tenth', ['starred', 'bullet', 'tenth']],
    ['No marker here\r\n   \n', ['No marker here']],
    ['Pay 3 invoices\n-- double hyphen', ['Pay 3 invoices', '- double hyphen']],
    ['', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseSteps(text), expected, JSON.stringify(text));
});

test('the title is the first sentence or line of the task, else "My workflow"', () => {
  const cases = [
    ['Combine the weekly reports. Then email them.', 'Combine the weekly reports'],
    ['First line\nsecond line', 'First line'],
    ['', 'My workflow'],
    ['   . starts with a stop', 'My workflow'],
    ['a'.repeat(200), 'a'.repeat(160)],
    ['😀'.repeat(170), '😀'.repeat(160)],
  ];
  for (const [goal, expected] of cases) assert.equal(titleFromGoal(goal), expected, goal);
});

const RESPONSE = {
  schemaVersion: 1,
  message: 'Thanks, that helps.',
  facts: [
    { topic: 'goal', text: 'Combine reports.', sourceIds: ['u3', 'u1'] },
    { topic: 'goal', text: 'Send totals.', sourceIds: ['u1'] },
    { topic: 'apps', text: 'Excel', sourceIds: ['u3'] },
  ],
  questions: [
    { id: 'q_1', topic: 'trigger', prompt: 'When does it start?', reason: 'r' },
    { id: 'q_2', topic: 'steps', prompt: '', reason: 'r' },
    { id: 'q_3', topic: 'success', prompt: 'How do you check?', reason: 'r' },
    { id: 'q_4', topic: 'exceptions', prompt: 'Beyond three.', reason: 'r' },
  ],
  unknowns: ['Trigger unknown'],
  readyForBrief: false,
};

test('a reply becomes the interviewer turn and fills only the fields the user has not edited', () => {
  assert.equal(assistantText(RESPONSE), 'Thanks, that helps.\n\nWhen does it start?\n\nHow do you check?');
  const fields = { ...emptyFields(), apps: 'typed by me', trigger: 'old trigger' };
  const next = fieldsFromResponse(fields, new Set(['apps']), RESPONSE);
  assert.equal(next.goal, 'Combine reports.\nSend totals.');
  assert.equal(next.apps, 'typed by me');
  assert.equal(next.trigger, '');
});

test('field captions cite answers by their number among the user turns', () => {
  const turns = [
    { id: 'u1', role: 'user', text: 'a' },
    { id: 'a1', role: 'assistant', text: 'b' },
    { id: 'u3', role: 'user', text: 'c' },
  ];
  assert.equal(fieldCaption('goal', new Set(), RESPONSE, turns), 'AI draft · based on Answer 2, Answer 1');
  assert.equal(fieldCaption('goal', new Set(['goal']), RESPONSE, turns), 'Edited by you');
  assert.equal(fieldCaption('steps', new Set(), RESPONSE, turns), 'Not specified yet');
  assert.equal(fieldCaption('goal', new Set(), null, turns), 'Not specified yet');
});

test('the saved brief has its keys in order and takes its values from the draft', () => {
  const fields = {
    goal: 'Combine reports. ', apps: 'Excel ', trigger: 'Friday', steps: '1. Open\n2. Sum',
    success: 's', exceptions: 'e', boundaries: 'b',
  };
  const brief = buildBrief({
    id: 'interview-1', title: '  Weekly report  ', createdAt: '2026-10-04T12:00:00.000Z', reviewed: true,
    fields, response: { ...RESPONSE, readyForBrief: true },
  });
  assert.equal(JSON.stringify(brief), JSON.stringify({
    schemaVersion: 1,
    id: 'interview-1',
    title: 'Weekly report',
    createdAt: '2026-10-04T12:00:00.000Z',
    status: 'reviewed',
    mode: 'adaptive-guide',
    answers: {
      task: 'Combine reports. ', frequency: '', trigger: 'Friday', steps: '1. Open\n2. Sum',
      success: 's', exceptions: 'e', approvals: 'b', effort: '',
    },
    steps: ['Open', 'Sum'],
    openQuestions: ['Trigger unknown', 'When does it start?', '', 'How do you check?', 'Beyond three.'],
    clarifications: { apps: ['Excel '] },
    readiness: {
      status: 'ready-for-feasibility-review',
      nextStep: 'Review the saved requirements and resolve any open questions. Brief review does not authorize sharing or automation.',
    },
  }));
});

test('a draft brief without a reply has no open questions, no apps and needs clarification', () => {
  const fields = { ...emptyFields(), goal: 'Task', apps: '  ', steps: Array.from({ length: 250 }, (_, i) => `s${i}`).join('\n') };
  const brief = buildBrief({ id: 'i', title: 'T', createdAt: 'c', reviewed: false, fields, response: null });
  assert.equal(brief.status, 'draft');
  assert.deepEqual(brief.openQuestions, []);
  assert.deepEqual(brief.clarifications, {});
  assert.equal(brief.steps.length, 200);
  assert.equal(brief.readiness.status, 'needs-clarification');
  const many = { ...RESPONSE, unknowns: Array.from({ length: 49 }, (_, i) => `u${i}`) };
  assert.equal(buildBrief({ id: 'i', title: 'T', createdAt: 'c', reviewed: false, fields, response: many }).openQuestions.length, 50);
});

test('readiness needs the reply\'s readyForBrief and all seven fields filled', () => {
  const full = Object.fromEntries(TOPICS.map((k) => [k, 'x']));
  assert.equal(readinessStatus({ readyForBrief: true }, full), 'ready-for-feasibility-review');
  assert.equal(readinessStatus({ readyForBrief: false }, full), 'needs-clarification');
  assert.equal(readinessStatus({ readyForBrief: true }, { ...full, boundaries: ' \n' }), 'needs-clarification');
  assert.equal(readinessStatus(null, full), 'needs-clarification');
});

test('a brief seeds the composer with its answers and clarifications', () => {
  const brief = {
    title: 'Weekly report',
    answers: { task: 'Combine reports.', frequency: 'Every Friday', steps: '', trigger: '', exceptions: '', success: '', approvals: 'Ask first.', effort: '' },
    clarifications: { apps: ['Excel', 'Outlook'], task: ['Only three reports.'], zzz: ['ignored'] },
  };
  assert.equal(seedDraft(brief), [
    'Help me clarify this workflow brief.',
    '',
    'Task: Combine reports.\nClarified: Only three reports.',
    '',
    'Apps: Clarified: Excel\nClarified: Outlook',
    '',
    'Frequency: Every Friday',
    '',
    'Boundaries: Ask first.',
  ].join('\n'));
});

test('the topic fields follow the contract\'s order with their labels', () => {
  assert.deepEqual(TOPIC_FIELDS.map((f) => f.key), [...TOPICS]);
  assert.deepEqual(TOPIC_FIELDS.map((f) => f.label), [
    'The task', 'Apps & inputs', 'When it starts', 'The steps', 'What good looks like', 'Exceptions', 'Your boundaries',
  ]);
});
