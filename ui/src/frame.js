// Start-up of the page: the page state from the address, the interview and
// appearance controllers, the frame's root with its after-render hook, the
// first snapshot (and the check run it may start) and the one-second poll.
// The frame itself lives in frame/: markup, render, commands, actions,
// window, handlers, the pinned banners, the chosen brief kept in sight in the
// sidebar's list, and the Tab order that goes round the page.
import { AppearanceController } from './appearance.js';
import { createFileInput } from './frame/actions.js';
import { bridge, invokeCommand, navigate, refreshSnapshot, showFailure } from './frame/commands.js';
import { followChosen } from './frame/chosen.js';
import { bindApp } from './frame/handlers.js';
import { wrapTabOrder } from './frame/keyboard.js';
import { followPinned } from './frame/pinned.js';
import { mountFrame, renderApp } from './frame/render.js';
import { watchWindow } from './frame/window.js';
import { icon } from './icons.js';
import { InterviewController } from './interview.js';
import { errorToText, esc, sampleBrief, syntheticSession } from './logic.js';
import { runQaSmoke } from './qa.js';
import { interviewBusy, state } from './state.js';

const POLL_INTERVAL_MS = 1000;

function loadScene(name) {
  if (!name) return;
  const snapshot = state.currentSnapshot;
  snapshot.data.briefs = [sampleBrief()];
  state.selectedBriefId = 'synthetic-weekly-report';
  if (name === 'scope') state.stage = 'scope';
  else if (name === 'active' || name === 'paused') snapshot.data.sessions = [syntheticSession(name)];
  else if (name === 'history') {
    snapshot.data.sessions = [syntheticSession('stopped')];
    state.view = 'sessions';
  }
}

function formControlFocused() {
  return Boolean(document.activeElement?.matches?.('input, textarea, select'));
}

let pollInFlight = false;

function pollTick() {
  if (pollInFlight || state.commandBusy || interviewBusy() || formControlFocused()) return;
  pollInFlight = true;
  refreshSnapshot(false)
    .catch(showFailure)
    .finally(() => { pollInFlight = false; });
}

export function startPage(root) {
  const shell = bridge();
  const params = new URLSearchParams(window.location.search);
  state.appWindow = shell ? shell.window : null;
  state.previewMode = !shell && params.has('preview');
  state.aiTestMode = state.previewMode && params.has('aiTest');

  state.interview = new InterviewController({
    invoke: invokeCommand,
    render: renderApp,
    saved: (brief) => {
      // The workspace holds the brief now: show it at once instead of the
      // welcome screen until the next snapshot arrives with it, where the
      // workspace keeps it (in place of one with its id, else last).
      const { data } = state.currentSnapshot;
      const known = data.briefs.some((other) => other.id === brief.id);
      const briefs = known
        ? data.briefs.map((other) => (other.id === brief.id ? brief : other))
        : [...data.briefs, brief];
      state.currentSnapshot = { ...state.currentSnapshot, data: { ...data, briefs } };
      state.selectedBriefId = brief.id;
      state.view = 'workflow';
      state.stage = 'brief';
      state.captureSetup.consent = false;
      state.notice = 'Workflow saved locally. Observation is off.';
      refreshSnapshot(true).catch(showFailure);
    },
    leave: () => navigate('workflow'),
    esc,
    icon,
  });
  state.appearance = new AppearanceController(renderApp);

  const frameRoot = document.createElement('div');
  frameRoot.className = 'frame';
  mountFrame(frameRoot, (drawn) => {
    bindApp(drawn);
    followPinned(drawn);
    followChosen(drawn);
  });
  root.replaceChildren(frameRoot, createFileInput());
  wrapTabOrder();

  if (state.appWindow) watchWindow();
  if (state.previewMode) loadScene(params.get('scene'));
  renderApp();

  refreshSnapshot(true).then(() => {
    if (!state.currentSnapshot.qaMode) return;
    runQaSmoke({ invokeCommand, refreshSnapshot, renderApp }).catch((error) => {
      state.errorMessage = `QA failed: ${errorToText(error)}`;
      renderApp();
    });
  }, (error) => {
    state.errorMessage = `Could not open the local workspace: ${errorToText(error)}`;
    renderApp();
  });
  setInterval(pollTick, POLL_INTERVAL_MS);
}
