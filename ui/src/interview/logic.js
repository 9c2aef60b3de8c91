// Pure logic of the interview screen: the candidate transcript, the composer's
// size rule, error texts, how a reply fills the draft brief, and how the draft
// becomes a saved brief. Nothing here touches the DOM or the controller, so
// node's test runner loads it as it is.
import { LIMITS, TOPICS } from './contract.js';

export { LIMITS, TOPICS };

const TOPIC_TEXTS = {
  goal: ['The task', 'What should this routine accomplish?'],
  apps: ['Apps & inputs', 'Which apps, reports, or files are involved?'],
  trigger: ['When it starts', 'What starts the routine?'],
  steps: ['The steps', 'Describe the sequence in your own words.'],
  success: ['What good looks like', 'How will you know the result is correct?'],
  exceptions: ['Exceptions', 'What happens when something is missing or unusual?'],
  boundaries: ['Your boundaries', 'What must require approval, or never change?'],
};

/** The draft brief's topic fields, in the contract's order. */
export const TOPIC_FIELDS = Object.freeze(
  TOPICS.map((key) => Object.freeze({ key, label: TOPIC_TEXTS[key][0], placeholder: TOPIC_TEXTS[key][1] })),
);

export const LOCAL_MODELS = Object.freeze([
  Object.freeze({ tag: 'gemma4:e4b-it-q4_K_M', label: 'Gemma 4 E4B · better detail' }),
  Object.freeze({ tag: 'gemma4:e2b-it-qat', label: 'Gemma 4 E2B · lighter & faster' }),
]);

export const FORM_LIMITS = Object.freeze({ title: 240, field: 19000, composer: LIMITS.turnText });
const MAX_TITLE_CHARS = 160;
const MAX_STEPS = 200;
const MAX_OPEN_QUESTIONS = 50;
const MAX_GUIDE_QUESTIONS = 3;

export const TEXT = Object.freeze({
  memoryHint: 'Interview stays in memory until you save a brief.',
  sizeLimit: 'This interview has reached its size limit. Review and save your brief.',
  noticeMissing: 'Your AI service needs its provider and retention notice configured before sharing can begin.',
  canceling: 'Canceling the request. Your message is still here.',
  canceled: 'Request canceled. Your message is still here.',
  cloudSentence: ' The cloud provider may already have received the reviewed transcript.',
  saveDraft: 'Save as draft brief',
  saveReviewed: 'Save as reviewed brief',
  discardConfirm: 'Discard this unsaved interview and draft? Saved workflows are kept.',
  defaultTitle: 'My workflow',
  seedIntro: 'Help me clarify this workflow brief.',
  nextStep:
    'Review the saved requirements and resolve any open questions. Brief review does not authorize sharing or automation.',
  defaultProviderName: 'the configured AI provider',
  defaultRetention:
    'Quellmar does not save cloud interview transcripts. The AI provider may retain request content under its own policy. Use fictional information until the provider and retention policy are configured.',
});

export const CONSENT_PROVIDER = 'Quellmar API';

/** A fresh id: the prefix, "-" and a random version-4 UUID. */
export function newId(prefix) {
  return `${prefix}-${globalThis.crypto.randomUUID()}`;
}

export function emptyFields() {
  return Object.fromEntries(TOPICS.map((key) => [key, '']));
}

export function isBlank(text) {
  return String(text ?? '').trim() === '';
}

/** Length in Unicode scalar values, the way the interviewer counts its texts. */
export function charLength(text) {
  let count = 0;
  for (const _ of String(text)) count += 1;
  return count;
}

export function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

function copyTurn(turn) {
  return { id: turn.id, role: turn.role, text: turn.text };
}

/** The transcript as it would be sent: every turn, then the composer's text as the next user turn. */
export function makeCandidate(turns, draftId, draft) {
  return [...turns.map(copyTurn), { id: draftId, role: 'user', text: String(draft).trim() }];
}

/** The JSON text a sharing consent is compared against. */
export function turnsText(turns) {
  return JSON.stringify(turns);
}

/** The number written with the grouping of the given locale (the web view's own by default). */
export function formatCount(value, locale) {
  return new Intl.NumberFormat(locale, { useGrouping: true, maximumFractionDigits: 0 }).format(value);
}

/** The composer's size message, or "" when the message may be sent. */
export function limitHint(turns, draft, candidate, locale) {
  if (charLength(draft) > LIMITS.turnText) {
    return `Shorten this message to ${formatCount(LIMITS.turnText, locale)} characters before sending.`;
  }
  if (turns.length >= LIMITS.turns || utf8Length(JSON.stringify({ schemaVersion: 1, turns: candidate })) > LIMITS.requestBytes) {
    return TEXT.sizeLimit;
  }
  return '';
}

/** The text of a failed command: an AiError's message, a refusal text as it came, or the error's own text. */
export function errorText(error) {
  if (error !== null && typeof error === 'object' && 'message' in error) return String(error.message);
  const text = String(error);
  try {
    const parsed = JSON.parse(text);
    if (parsed !== null && typeof parsed === 'object' && typeof parsed.message === 'string' && parsed.message !== '') {
      return parsed.message;
    }
  } catch {
    // not JSON: shown as it is
  }
  return text.startsWith('Error: ') ? text.slice('Error: '.length) : text;
}

function firstQuestions(response) {
  return (response?.questions ?? []).slice(0, MAX_GUIDE_QUESTIONS);
}

/** The questions the guide shows: the first three of the reply. */
export function guideQuestions(response) {
  return firstQuestions(response);
}

/** The interviewer's turn for a reply: its message and the first three question prompts. */
export function assistantText(response) {
  return [response.message, ...firstQuestions(response).map((question) => question.prompt)]
    .filter((part) => typeof part === 'string' && part !== '')
    .join('\n\n');
}

/** The topic fields after a reply: every field the user has not edited takes the reply's facts. */
export function fieldsFromResponse(fields, edited, response) {
  const next = { ...fields };
  for (const key of TOPICS) {
    if (edited.has(key)) continue;
    next[key] = (response.facts ?? [])
      .filter((fact) => fact.topic === key)
      .map((fact) => fact.text)
      .join('\n');
  }
  return next;
}

/** The workflow name taken from the task: its first sentence or line, at most 160 characters. */
export function titleFromGoal(goal) {
  const first = String(goal).split(/[.\n]/, 1)[0].trim();
  const title = first === '' ? TEXT.defaultTitle : first;
  return Array.from(title).slice(0, MAX_TITLE_CHARS).join('');
}

const LIST_MARKER = /^\s*(?:[-*•]|\d+[.)])\s*/u;

/** The steps field as a list: one item per line, without list markers or blank lines. */
export function parseSteps(text) {
  return String(text)
    .split(/\n+/)
    .map((line) => line.replace(LIST_MARKER, '').trim())
    .filter((line) => line !== '');
}

export function readinessStatus(response, fields) {
  const ready = response?.readyForBrief === true && TOPICS.every((key) => !isBlank(fields[key]));
  return ready ? 'ready-for-feasibility-review' : 'needs-clarification';
}

/** The current time as UTC text with milliseconds, e.g. 2026-10-04T12:00:00.000Z. */
export function utcNow(now = new Date()) {
  return now.toISOString();
}

/** The brief saved from the interview, its keys in the order the workspace writes them. */
export function buildBrief({ id, title, createdAt, reviewed, fields, response }) {
  const openQuestions = response
    ? [...(response.unknowns ?? []), ...(response.questions ?? []).map((question) => question.prompt)]
    : [];
  return {
    schemaVersion: 1,
    id,
    title: String(title).trim(),
    createdAt,
    status: reviewed ? 'reviewed' : 'draft',
    mode: 'adaptive-guide',
    answers: {
      task: fields.goal,
      frequency: '',
      trigger: fields.trigger,
      steps: fields.steps,
      success: fields.success,
      exceptions: fields.exceptions,
      approvals: fields.boundaries,
      effort: '',
    },
    steps: parseSteps(fields.steps).slice(0, MAX_STEPS),
    openQuestions: openQuestions.slice(0, MAX_OPEN_QUESTIONS),
    clarifications: isBlank(fields.apps) ? {} : { apps: [fields.apps] },
    readiness: { status: readinessStatus(response, fields), nextStep: TEXT.nextStep },
  };
}

const SEED_ROWS = [
  ['Task', 'task'],
  ['Apps', 'apps'],
  ['Trigger', 'trigger'],
  ['Frequency', 'frequency'],
  ['Steps', 'steps'],
  ['Success', 'success'],
  ['Exceptions', 'exceptions'],
  ['Boundaries', 'approvals'],
  ['Current effort', 'effort'],
];

/** The composer's opening message when an interview starts from a saved brief. */
export function seedDraft(brief) {
  const answers = brief?.answers ?? {};
  const clarifications = brief?.clarifications ?? {};
  const rows = [];
  for (const [label, key] of SEED_ROWS) {
    const parts = [];
    const answer = answers[key];
    if (typeof answer === 'string' && answer !== '') parts.push(answer);
    const extra = Array.isArray(clarifications[key]) ? clarifications[key] : [];
    for (const item of extra) parts.push(`Clarified: ${item}`);
    const value = parts.join('\n');
    if (value !== '') rows.push(`${label}: ${value}`);
  }
  return `${TEXT.seedIntro}\n\n${rows.join('\n\n')}`;
}

/** For each user turn id, its number among the user turns, from 1. */
export function answerNumbers(turns) {
  const numbers = new Map();
  for (const turn of turns) {
    if (turn.role === 'user') numbers.set(turn.id, numbers.size + 1);
  }
  return numbers;
}

/** The caption under a topic field. */
export function fieldCaption(key, edited, response, turns) {
  if (edited.has(key)) return 'Edited by you';
  const facts = (response?.facts ?? []).filter((fact) => fact.topic === key);
  if (facts.length === 0) return 'Not specified yet';
  const numbers = answerNumbers(turns);
  const cited = [];
  for (const fact of facts) {
    for (const id of fact.sourceIds ?? []) {
      const n = numbers.get(id);
      if (n !== undefined && !cited.includes(n)) cited.push(n);
    }
  }
  return `AI draft · based on ${cited.map((n) => `Answer ${n}`).join(', ')}`;
}
