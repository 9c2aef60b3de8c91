// What the frame's buttons do: start an interview, choose, import and remove
// briefs, start and stop observation, export and delete sessions, and keep
// the scope form's live parts up to date. Each workspace command goes
// through runCommand.
import {
  IMPORT_LIMIT, canStartObservation, errorToText, sampleBrief, selectedApps, startHint,
} from '../logic.js';
import { interviewBusy, reviewedSession, runningSession, selectedBrief, state } from '../state.js';
import { focusTitle, navigate, runCommand, scrollMainToTop } from './commands.js';
import { renderApp } from './render.js';

let fileInput = null;

/**
 * The hidden file input of the import. It lives outside the redrawn part, so
 * a poll's render while the chooser is open cannot drop the chosen file.
 */
export function createFileInput() {
  fileInput = document.createElement('input');
  fileInput.type = 'file';
  fileInput.id = 'file';
  fileInput.accept = '.json,application/json';
  fileInput.hidden = true;
  fileInput.addEventListener('change', () => { importChosenFile(); });
  return fileInput;
}

export function startInterview(brief) {
  if (runningSession() || state.commandBusy || interviewBusy()) return;
  state.view = 'interview';
  state.interview.start(brief);
  scrollMainToTop();
  // The button that started it is gone; the next Tab goes on from the interview.
  focusTitle();
}

export function clarifyWithAi() {
  const brief = selectedBrief();
  if (!brief || runningSession() || state.commandBusy || interviewBusy()) return;
  if (state.interview.hasWork() &&
      !window.confirm('Start again from this brief? Your current unsaved interview will be replaced.')) return;
  startInterview(brief);
}

export function chooseBrief(id) {
  if (runningSession() || interviewBusy()) return;
  state.selectedBriefId = id;
  state.captureSetup.consent = false;
  navigate('workflow', 'brief');
}

export function openChooser() {
  fileInput?.click();
}

async function importChosenFile() {
  const file = fileInput.files?.[0];
  fileInput.value = '';
  if (!file) return;
  if (file.size > IMPORT_LIMIT) {
    state.errorMessage = 'Choose a JSON brief smaller than 1 MB.';
    renderApp();
    return;
  }
  let text;
  try {
    text = await file.text();
  } catch (error) {
    state.errorMessage = errorToText(error);
    renderApp();
    return;
  }
  await runCommand('import_brief', { json: text }, (brief) => {
    state.selectedBriefId = brief.id;
    state.view = 'workflow';
    state.stage = 'brief';
    state.captureSetup.consent = false;
    state.notice = 'Workflow imported.';
  });
}

export function importSample() {
  return runCommand('import_brief', { json: JSON.stringify(sampleBrief()) }, (brief) => {
    state.selectedBriefId = brief.id;
    state.stage = 'brief';
    state.captureSetup.consent = false;
    state.notice = 'Fictional sample · observation is off.';
  });
}

export function removeBrief() {
  if (runningSession()) return;
  if (!window.confirm('Remove this brief? Existing sessions keep their original brief snapshot.')) return;
  runCommand('delete_brief', { id: state.selectedBriefId }, () => {
    state.selectedBriefId = '';
    state.stage = 'brief';
    state.captureSetup.consent = false;
  });
}

export function startObservation() {
  const setup = state.captureSetup;
  runCommand('start_observation', {
    briefId: state.selectedBriefId,
    allowedApps: selectedApps(setup),
    captureTitles: setup.titles,
    consent: setup.consent,
  }, (id) => {
    state.selectedSessionId = String(id);
    setup.consent = false;
  });
}

export function stopObservation() {
  runCommand('stop_observation', {}, () => {
    state.view = 'sessions';
    state.notice = 'Session saved. Take a look at your timeline.';
  });
}

function shownSessionId() {
  return reviewedSession()?.id;
}

export function exportSession() {
  runCommand('save_export', { id: shownSessionId() }, (path) => {
    state.notice = `Export saved: ${String(path)}`;
  });
}

export function deleteSession() {
  if (!window.confirm('Delete this session and its Quellmar-created export? This cannot be undone.')) return;
  runCommand('delete_session', { id: shownSessionId() }, () => {
    state.selectedSessionId = '';
    state.notice = 'Session deleted.';
  });
}

/** Refreshes the scope form's live parts in place, without a re-render. */
export function updateScopeControls(reset) {
  const setup = state.captureSetup;
  if (reset) setup.consent = false;
  const consent = document.getElementById('consent');
  if (consent) consent.checked = setup.consent;
  const count = document.getElementById('scope-count');
  if (count) count.textContent = `${selectedApps(setup).length} selected`;
  const start = document.getElementById('start');
  if (start) start.disabled = !canStartObservation(setup, state.commandBusy);
  const hint = document.getElementById('start-hint');
  if (hint) hint.textContent = startHint(setup);
}
