// The frame's event handlers: one delegated listener per container (sidebar,
// top bar, content), keyed by ids and data- attributes. A redraw keeps those
// containers, so their listeners are attached once.
import { bindOnce } from '../listeners.js';
import { state } from '../state.js';
import {
  chooseBrief, clarifyWithAi, deleteSession, exportSession, importSample, openChooser, removeBrief,
  startInterview, startObservation, stopObservation, updateScopeControls,
} from './actions.js';
import { navigate, runCommand } from './commands.js';
import { renderApp } from './render.js';
import { windowAction } from './window.js';

function onSidebarClick(event) {
  const target = event.target.closest('button');
  if (!target || target.disabled) return;
  if (target.dataset.view) navigate(target.dataset.view);
  else if (target.dataset.brief !== undefined) chooseBrief(target.dataset.brief);
  else if (target.id === 'start-interview-sidebar') startInterview();
  else if (target.id === 'import') openChooser();
}

function onTopBarClick(event) {
  const target = event.target.closest('button');
  if (!target || target.disabled) return;
  switch (target.id) {
    case 'pause': return runCommand('pause_observation');
    case 'resume': return runCommand('resume_observation');
    case 'stop': return stopObservation();
    case 'window-minimize': return windowAction('minimize');
    case 'window-maximize': return windowAction('maximize');
    case 'window-close': return windowAction('close');
    default: return undefined;
  }
}

const CONTENT_ACTIONS = {
  'start-interview': () => startInterview(),
  'import-empty': openChooser,
  sample: importSample,
  'interview-brief': clarifyWithAi,
  'remove-brief': removeBrief,
  start: startObservation,
  export: exportSession,
  'delete-session': deleteSession,
};

function onContentClick(event) {
  const target = event.target.closest('button');
  if (!target || target.disabled) return;
  if (target.dataset.stage) {
    state.captureSetup.consent = false;
    navigate('workflow', target.dataset.stage);
  } else if (target.dataset.session !== undefined) {
    state.selectedSessionId = target.dataset.session;
    navigate('sessions');
  } else if (target.dataset.view) {
    navigate(target.dataset.view);
  } else {
    CONTENT_ACTIONS[target.id]?.();
  }
}

function onContentChange(event) {
  const target = event.target;
  const setup = state.captureSetup;
  if (target.dataset?.app) {
    const name = target.dataset.app;
    setup.apps = setup.apps.filter((app) => app !== name);
    if (target.checked) setup.apps.push(name);
    updateScopeControls(true);
  } else if (target.id === 'titles') {
    setup.titles = target.checked;
    setup.consent = false;
    renderApp();
  } else if (target.id === 'consent') {
    setup.consent = target.checked;
    updateScopeControls(false);
  }
}

function onContentInput(event) {
  if (event.target.id === 'custom') {
    state.captureSetup.custom = event.target.value;
    updateScopeControls(true);
  }
}

function onDetailsToggle(event) {
  const key = event.target?.dataset?.details;
  if (!key) return;
  if (event.target.open) state.openDetails.add(key);
  else state.openDetails.delete(key);
}

/** Attaches the handlers of every container that `root` shows for the first time, and the interview's. */
export function bindApp(root) {
  bindOnce(root.querySelector('.sidebar'), (sidebar) => sidebar.addEventListener('click', onSidebarClick));
  bindOnce(root.querySelector('.topbar'), (topbar) => topbar.addEventListener('click', onTopBarClick));
  const content = root.querySelector('.content');
  bindOnce(content, () => {
    content.addEventListener('click', onContentClick);
    content.addEventListener('change', onContentChange);
    content.addEventListener('input', onContentInput);
    // "toggle" does not bubble; catch it on the way down.
    content.addEventListener('toggle', onDetailsToggle, true);
  });
  bindOnce(root.querySelector('#appearance'), () => state.appearance.bind(root));
  if (state.view === 'interview') state.interview.bind(content);
}
