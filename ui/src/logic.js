// Pure logic of the page: escaping, the capture scope rules, labels, dates,
// the timeline window and the fixed sample records. Nothing here touches the
// DOM or the page state, so node's test runner can load it as it is.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** HTML-escapes any value for text and attribute positions alike. */
export function esc(value) {
  if (value === undefined || value === null) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

export const KNOWN_APPS = [
  { name: 'excel.exe', label: 'Excel', icon: 'sheet' },
  { name: 'outlook.exe', label: 'Outlook', icon: 'mail' },
  { name: 'chrome.exe', label: 'Chrome', icon: 'globe' },
  { name: 'msedge.exe', label: 'Edge', icon: 'globe' },
  { name: 'firefox.exe', label: 'Firefox', icon: 'globe' },
  { name: 'quellmar.exe', label: 'Quellmar', icon: 'monitor' },
];

export function appLabel(name) {
  return KNOWN_APPS.find((app) => app.name === name)?.label ?? name;
}

export const EVENT_LABELS = {
  started: 'Observation started',
  focus: 'Selected app in focus',
  'scope-gap': 'Other app or unavailable · details skipped',
  paused: 'Observation paused',
  'paused-save-failure': 'Paused · local saving needs attention',
  resumed: 'Observation resumed',
  stopped: 'Observation stopped',
  interrupted: 'App closed unexpectedly · session ended',
  'limit-reached': 'Event limit reached · observation stopped',
};

export const MAX_SCOPE_APPS = 12;
const APP_NAME = /^[a-z0-9_.-]{5,80}$/;

/** The ticked apps in ticking order, then the typed ones; trimmed, lower-cased, unique. */
export function selectedApps(setup) {
  const entries = [...setup.apps, ...String(setup.custom ?? '').split(/[,;\n]/)];
  const seen = new Set();
  for (const entry of entries) {
    const name = entry.trim().toLowerCase();
    if (name) seen.add(name);
  }
  return [...seen];
}

export function isValidAppName(name) {
  return APP_NAME.test(name) && name.endsWith('.exe') && !name.includes('..');
}

export function isScopeValid(apps) {
  return apps.length >= 1 && apps.length <= MAX_SCOPE_APPS && apps.every(isValidAppName);
}

export function startHint(setup) {
  const apps = selectedApps(setup);
  if (apps.length === 0) return 'Choose at least one app.';
  if (!isScopeValid(apps)) return 'Use 1–12 .exe names, without paths or spaces.';
  if (!setup.consent) return 'Review the notice and check the agreement to begin.';
  return 'Ready when you are.';
}

export function canStartObservation(setup, busy) {
  return !busy && setup.consent && isScopeValid(selectedApps(setup));
}

export function captureSummary(titles) {
  return `App names and timestamps${titles ? ', plus selected-app window titles' : ''} stay here. ` +
    'Other apps appear as anonymous gaps. No screenshots, keystrokes, clipboard collection, uploads or actions.';
}

const DATE_TIME = { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };
const TIME = { hour: '2-digit', minute: '2-digit', second: '2-digit' };

// Building a formatter is far dearer than using one; a render formats
// hundreds of times.
const formatters = new Map();
function formatWith(text, options, locale) {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return String(text ?? '');
  const key = `${locale ?? ''}|${options === TIME ? 't' : 'd'}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, formatter);
  }
  return formatter.format(date);
}

/** Short month, day, hour and minute in the user's locale and time zone. */
export function formatDateTime(text, locale) {
  return formatWith(text, DATE_TIME, locale);
}

/** Local time of day with two-digit hour, minute and second. */
export function formatTime(text, locale) {
  return formatWith(text, TIME, locale);
}

export const TIMELINE_LENGTH = 16;

/** The last events of a session, oldest first, and whether older ones were left out. */
export function timelineWindow(events) {
  const list = events ?? [];
  return { events: list.slice(-TIMELINE_LENGTH), truncated: list.length > TIMELINE_LENGTH };
}

export function eventIcon(kind) {
  if (kind === 'focus') return 'monitor';
  if (kind === 'paused') return 'pause';
  return 'clock';
}

export function eventLabel(event) {
  if (event.process) return appLabel(event.process);
  return EVENT_LABELS[event.kind] ?? event.kind;
}

export function isRunning(session) {
  return session?.status === 'active' || session?.status === 'paused';
}

export function findRunningSession(data) {
  return (data?.sessions ?? []).find(isRunning);
}

/** A failure as the banners show it: texts unchanged, thrown errors as "Error: message". */
export function errorToText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return String(error);
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error);
}

/** The readiness block of a brief, or none when the brief has no object or list there. */
export function readinessSummary(readiness) {
  if (readiness === null || typeof readiness !== 'object') return null;
  const lists = ['missingFields', 'unresolvedFields']
    .map((key) => (Array.isArray(readiness[key]) ? readiness[key] : []))
    .flat();
  return {
    ready: readiness.status === 'ready-for-feasibility-review',
    nextStep: typeof readiness.nextStep === 'string' && readiness.nextStep !== '' ? readiness.nextStep : '',
    review: lists.length ? `Review: ${lists.map(String).join(' · ')}` : '',
  };
}

export const IMPORT_LIMIT = 1_000_000;

/** A fresh copy of the fictional sample brief, keys in their stored order. */
export function sampleBrief() {
  return {
    schemaVersion: 1,
    id: 'synthetic-weekly-report',
    title: 'Weekly report · sample',
    createdAt: '2026-10-04T12:00:00Z',
    status: 'reviewed',
    mode: 'adaptive-guide',
    answers: {
      task: 'Combine three sample reports and draft a weekly summary.',
      frequency: 'Every Friday',
      trigger: 'Reports arrive by 9 AM Friday.',
      steps: 'Download reports. Combine rows in a spreadsheet. Review totals. Draft a summary.',
      exceptions: 'A report may be late or contain duplicate rows.',
      success: 'The totals match the source reports and the summary lists missing inputs.',
      approvals: 'A person approves before sending any email.',
      effort: 'About 30 minutes per week.',
    },
    steps: ['Download the sample reports', 'Combine rows and check totals', 'Draft a summary for review'],
    openQuestions: ['Which report fields should match?'],
  };
}

/** The synthetic session of the preview scenes: "active", "paused" or "stopped". */
export function syntheticSession(status) {
  const session = {
    id: 'synthetic-session',
    brief: { ...sampleBrief(), clarifications: {} },
    startedAt: '2026-10-05T15:00:00Z',
    stoppedAt: null,
    status,
    allowedApps: ['excel.exe', 'outlook.exe', 'chrome.exe'],
    captureTitles: false,
    events: [
      { at: '2026-10-05T15:00:00Z', kind: 'started' },
      { at: '2026-10-05T15:01:10Z', kind: 'focus', process: 'chrome.exe' },
      { at: '2026-10-05T15:02:30Z', kind: 'focus', process: 'excel.exe' },
      { at: '2026-10-05T15:03:40Z', kind: 'scope-gap' },
    ],
  };
  if (status === 'stopped') session.stoppedAt = '2026-10-05T15:04:00Z';
  return session;
}

export const PREVIEW_REFUSAL =
  'Observation is available in the Windows app. This browser preview does not record activity.';

/**
 * Answers a command in the browser preview, against the page's own synthetic
 * snapshot (which it changes for imports and removals). Returns the result or
 * throws the error the command would fail with.
 */
export function previewCommand(snapshot, command, args = {}) {
  const briefs = snapshot.data.briefs;
  switch (command) {
    case 'ai_status':
      return {
        mode: args.mode,
        available: false,
        model: args.model ?? '',
        models: [],
        provider: args.mode === 'local' ? 'Ollama on this computer' : 'Quellmar API',
        code: 'native_required',
        message: 'Open the Windows app to connect AI. This browser preview does not send interviews.',
      };
    case 'snapshot':
      // The data keeps its identity until a command below replaces it, as the
      // bridge's does, so an idle poll draws nothing here either.
      return { ...snapshot, storagePath: 'Synthetic browser preview' };
    case 'import_brief': {
      const brief = JSON.parse(args.json);
      snapshot.data = { ...snapshot.data, briefs: [brief, ...briefs.filter((b) => b.id !== brief.id)] };
      return brief;
    }
    case 'delete_brief':
      snapshot.data = { ...snapshot.data, briefs: briefs.filter((b) => b.id !== args.id) };
      return null;
    default:
      throw new Error(PREVIEW_REFUSAL);
  }
}
