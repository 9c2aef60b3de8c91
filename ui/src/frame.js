// The frame of the page: commands and snapshots, the whole-page render with
// scroll and focus kept, navigation, the sidebar, the top bar, the banners,
// the footer and the one-second poll. Views draw markup (views.js); a render
// morphs the document into that markup, so only what changed is touched. The
// handlers here find their target through ids and data- attributes, one
// delegated listener per container.
import morphdom from 'morphdom';

import { AppearanceController } from './appearance.js';
import { icon } from './icons.js';
import { InterviewController } from './interview.js';
import { bindOnce } from './listeners.js';
import {
  IMPORT_LIMIT, canStartObservation, errorToText, esc, previewCommand, sampleBrief, selectedApps, startHint,
  syntheticSession,
} from './logic.js';
import { followPinned } from './frame/pinned.js';
import { runQaSmoke } from './qa.js';
import { topIn, uncoverFocus } from './scroll.js';
import { interviewBusy, reviewedSession, runningSession, selectedBrief, state } from './state.js';
import {
  BRAND_IMAGE, briefView, currentSessionView, scopeView, sessionsView, welcomeView,
} from './views.js';

export const DRAG_REGION = 'data-quellmar-drag-region';
const AI_COMMANDS = new Set(['ai_status', 'ai_interview', 'ai_cancel']);
const POLL_INTERVAL_MS = 1000;

const bridge = () => window.__QUELLMAR__;

// ---------------------------------------------------------------- commands

/** Sends one command; the browser preview answers it by itself. */
export function invokeCommand(command, args = {}) {
  if (state.previewMode) {
    const hook = window.__QUELLMAR_AI_TEST__;
    if (state.aiTestMode && typeof hook === 'function' && AI_COMMANDS.has(command)) {
      return Promise.resolve().then(() => hook(command, args));
    }
    return Promise.resolve().then(() => previewCommand(state.currentSnapshot, command, args));
  }
  // Outside the shell and the preview this fails with the browser's own text.
  return Promise.resolve().then(() => bridge().invoke(command, args));
}

/**
 * Replaces the snapshot; tells whether the data or the observer error changed. The
 * bridge hands out the very same data object for as long as nothing in it changed,
 * so the identity answers without looking at the data.
 */
function takeSnapshot(next) {
  const changed = next.data !== state.currentSnapshot.data ||
    (next.observerError ?? null) !== (state.currentSnapshot.observerError ?? null);
  state.currentSnapshot = next;
  const { briefs, sessions } = next.data;
  if (!state.selectedBriefId && briefs.length) state.selectedBriefId = briefs[0].id;
  if (!state.selectedSessionId && sessions.length) state.selectedSessionId = sessions[0].id;
  return changed;
}

export async function refreshSnapshot(force = true) {
  const next = await invokeCommand('snapshot', {});
  if (takeSnapshot(next) || force) renderApp();
}

function focusTitle() {
  document.getElementById('screen-title')?.focus({ preventScroll: true });
}

function focusAfterCommand(rememberedId) {
  let target = null;
  if (rememberedId === 'pause' || rememberedId === 'resume') {
    target = document.getElementById('pause') ?? document.getElementById('resume');
  } else if (rememberedId) {
    target = document.getElementById(rememberedId);
  }
  if (target instanceof HTMLButtonElement && !target.disabled) target.focus({ preventScroll: true });
  else focusTitle();
}

/** The only way a button runs a workspace command. */
export async function runCommand(command, args = {}, onSuccess) {
  const rememberedId = document.activeElement?.id ?? '';
  state.commandBusy = true;
  state.errorMessage = '';
  state.notice = '';
  renderApp();
  try {
    const result = await invokeCommand(command, args);
    if (onSuccess) await onSuccess(result);
    await refreshSnapshot(true);
  } catch (error) {
    state.errorMessage = errorToText(error);
  } finally {
    state.commandBusy = false;
    renderApp();
    focusAfterCommand(rememberedId);
    uncoverFocus(frameRoot?.querySelector('.live-banners'));
  }
}

export function navigate(view, stage = state.stage) {
  if (state.view === 'interview' && !state.interview.canLeave()) return;
  if (view === 'interview' && runningSession()) return;
  state.view = view;
  state.stage = stage;
  state.notice = '';
  state.errorMessage = '';
  renderApp();
  scrollMainToTop();
  focusTitle();
}

function scrollMainToTop() {
  const main = document.querySelector('.main-scroll');
  if (main) main.scrollTop = 0;
}

// ---------------------------------------------------------------- markup

/** The view to draw, and a key that changes only when another view (or item) shows. */
function currentView() {
  if (state.view === 'interview') return { key: 'interview', markup: state.interview.render() };
  if (state.view === 'sessions') {
    return { key: `sessions:${reviewedSession()?.id ?? ''}`, markup: sessionsView() };
  }
  const running = runningSession();
  if (running) return { key: `session:${running.id}`, markup: currentSessionView(running) };
  const brief = selectedBrief();
  if (brief) {
    return state.stage === 'scope'
      ? { key: `scope:${brief.id}`, markup: scopeView(brief) }
      : { key: `brief:${brief.id}`, markup: briefView(brief) };
  }
  return { key: 'welcome', markup: welcomeView() };
}

function sidebar() {
  const running = runningSession();
  const locked = state.commandBusy || interviewBusy() || Boolean(running);
  const disabled = locked ? ' disabled' : '';
  const { briefs, sessions } = state.currentSnapshot.data;
  const navButton = (view, iconName, label, extra = '') => {
    const chosen = state.view === view;
    return `<button type="button" class="nav-item${chosen ? ' chosen' : ''}" data-view="${view}"${chosen ? ' aria-current="page"' : ''}>
      ${icon(iconName)}<span>${label}</span>${extra}</button>`;
  };
  const markedId = running ? running.brief?.id : state.selectedBriefId;
  const briefList = briefs.length
    ? briefs.map((brief) => `<button type="button" class="brief-item${brief.id === markedId ? ' selected' : ''}" data-key="${esc(`brief:${brief.id}`)}" data-brief="${esc(brief.id)}" title="${esc(brief.title)}"${disabled}>
        ${icon('file')}<span>${esc(brief.title)}</span></button>`).join('')
    : '<p class="brief-empty">Small routines.<br>More room for you.</p>';
  return `<aside class="sidebar" aria-label="Workspace navigation">
    <div class="brand" ${DRAG_REGION}><img src="${esc(BRAND_IMAGE)}" alt="" draggable="false"><span>Quellmar</span></div>
    <nav class="nav">
      ${navButton('workflow', 'workspace', 'Workflows')}
      ${navButton('sessions', 'clock', 'Sessions', sessions.length ? `<span class="nav-count">${sessions.length}</span>` : '')}
      ${state.interview.isActive() ? navButton('interview', 'chat', 'Interview', '<span class="badge">Draft</span>') : ''}
    </nav>
    <p class="section-label">YOUR WORKFLOWS</p>
    <div class="brief-list" data-key="brief-list">${briefList}</div>
    <div class="sidebar-actions">
      <button type="button" class="button primary small" id="start-interview-sidebar"${disabled}>${icon('sparkles')}<span>Start interview</span></button>
      <button type="button" class="button secondary small" id="import"${disabled}>${icon('plus')}<span>Import workflow</span></button>
    </div>
    <div class="sidebar-foot">
      ${state.appearance.render(icon)}
      <p class="lock-line">${icon('lock')}<span>Your workspace</span></p>
      <p class="version">v0.1.5 · Windows preview</p>
    </div>
  </aside>`;
}

function maximizeButtonParts() {
  return state.maximized
    ? { label: 'Restore window', tip: 'Restore', iconName: 'restore' }
    : { label: 'Maximize window', tip: 'Maximize', iconName: 'maximize' };
}

function topBar() {
  const title = { workflow: 'Workflows', interview: 'Interview' }[state.view] ?? 'Sessions';
  const running = runningSession();
  const busy = state.commandBusy ? ' disabled' : '';
  let controls = '';
  if (running) {
    controls = running.status === 'active'
      ? `<button type="button" class="button secondary small" id="pause"${busy}>${icon('pause')}<span>Pause</span></button>`
      : `<button type="button" class="button secondary small" id="resume"${busy}>${icon('play')}<span>Resume</span></button>`;
    controls += `<button type="button" class="button primary small" id="stop"${busy}>${icon('stop')}<span>Stop &amp; review</span></button>`;
  }
  let pill = '<span class="status-pill" ' + DRAG_REGION + '><span class="dot"></span><span>Observation off</span></span>';
  if (running?.status === 'active') {
    pill = `<span class="status-pill live" ${DRAG_REGION}><span class="dot"></span><span>Observing</span></span>`;
  } else if (running) {
    pill = `<span class="status-pill paused" ${DRAG_REGION}><span class="dot"></span><span>Paused</span></span>`;
  }
  let windowButtons = '';
  if (state.appWindow) {
    const max = maximizeButtonParts();
    windowButtons = `<div class="window-controls" role="group" aria-label="Window controls">
      <button type="button" class="window-button" id="window-minimize" aria-label="Minimize window" title="Minimize">${icon('minimize')}</button>
      <button type="button" class="window-button" id="window-maximize" aria-label="${max.label}" title="${max.tip}">${icon(max.iconName)}</button>
      <button type="button" class="window-button close" id="window-close" aria-label="Close window" title="Close">${icon('close')}</button>
    </div>`;
  }
  return `<header class="topbar" ${DRAG_REGION}>
    <div class="topbar-title" ${DRAG_REGION}>${title}</div>
    <div class="topbar-right">
      <div class="session-controls">${controls}</div>
      ${pill}
      ${windowButtons}
    </div>
  </header>`;
}

/**
 * The preview banner scrolls with the content; the error and the notice stay at
 * the top of the scrolling area while they show, so the outcome of a command
 * (or of the poll) is in sight wherever the person had scrolled to. They come
 * and go inside one slot that every render draws, so the view and the footer
 * after it stay the elements they are.
 */
function banners() {
  let preview = '';
  if (state.currentSnapshot.qaMode || state.previewMode) {
    const name = state.aiTestMode ? 'Synthetic AI test preview' : 'Synthetic preview';
    preview = `<div class="banners" data-key="preview-banners"><div class="banner preview-banner">${icon('shield')}<span>${name} · no Windows activity is being recorded.</span></div></div>`;
  }
  const parts = [];
  const error = state.errorMessage || state.currentSnapshot.observerError;
  if (error) parts.push(`<div class="banner error-banner" role="alert"><span>${esc(error)}</span></div>`);
  if (state.notice) parts.push(`<div class="banner notice-banner" role="status">${icon('check')}<span>${esc(state.notice)}</span></div>`);
  const live = parts.length ? `<div class="banners live-banners pinned" data-key="live-banners">${parts.join('')}</div>` : '';
  return `<div class="slot" data-key="banners">${preview}${live}</div>`;
}

function footer() {
  const path = state.currentSnapshot.storagePath;
  return `<footer class="footer">
    <p class="lock-line">${icon('lock')}<span>Local workspace</span></p>
    <details class="location">
      <summary>Workspace location</summary>
      <p class="path">${path ? esc(path) : 'Opening local workspace…'}</p>
    </details>
  </footer>`;
}

// The frame's markup in the three parts that change apart from one another.
function frameParts(view) {
  return {
    sidebar: sidebar(),
    topbar: topBar(),
    content: `<main class="content" id="content">
        ${banners()}
        ${view.markup}
        ${footer()}
      </main>`,
  };
}

function frameMarkup(parts) {
  return `${parts.sidebar}
  <div class="main-area">
    ${parts.topbar}
    <div class="main-scroll" data-key="main-scroll">
      ${parts.content}
    </div>
  </div>`;
}

// ---------------------------------------------------------------- render

let frameRoot = null;
let fileInput = null;
let renders = 0;
let lastViewKey = '';
let lastParts = null;

function rememberFocus() {
  const active = document.activeElement;
  if (!active || active === document.body) return null;
  if (active.id) return { id: active.id };
  for (const attribute of ['data-view', 'data-stage', 'data-session']) {
    if (active.hasAttribute(attribute)) return { attribute, value: active.getAttribute(attribute) };
  }
  return null;
}

function restoreFocus(remembered) {
  if (!remembered) return;
  let target = null;
  if (remembered.id) {
    target = document.getElementById(remembered.id);
  } else {
    target = [...frameRoot.querySelectorAll(`[${remembered.attribute}]`)]
      .find((element) => element.getAttribute(remembered.attribute) === remembered.value);
  }
  target?.focus({ preventScroll: true });
}

// Elements are matched by id, else by their data-key: the two scrolling
// containers carry one so that no redraw ever replaces them (WebKitGTK shows
// and fades a fresh overlay scrollbar for every new scroller, seconds of
// repaints), and list rows carry one so that a row added or removed leaves
// the others as they are.
function nodeKey(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return undefined;
  return node.id || node.getAttribute('data-key') || undefined;
}

function viewOffset() {
  const main = frameRoot.querySelector('.main-scroll');
  return topIn(main, main?.querySelector('.content > .view'));
}

/**
 * How far the view moved down in the content since `before`, when a banner
 * above it came or went. Scrolled into the content, the page follows that move
 * so what the person was looking at stays put; at the top it lets the banner
 * push the view down.
 */
function shiftAbove(scroll, before) {
  const after = viewOffset();
  return scroll > 0 && before !== null && after !== null ? after - before : 0;
}

// A subtree whose markup is what the document already holds is left alone
// without walking it. Form controls are never skipped, so that what they show
// is what the markup says even after the person changed them.
function changedElement(shown, drawn) {
  if (shown.matches('input, textarea, select') || shown.querySelector('input, textarea, select')) return true;
  return !shown.isEqualNode(drawn);
}

const MORPH_OPTIONS = { getNodeKey: nodeKey, onBeforeElUpdated: changedElement };
const PART_SELECTORS = { sidebar: '.sidebar', topbar: '.topbar', content: '.content' };

/**
 * Brings the document to the frame's markup. A part whose markup is the one
 * drawn last time is not even parsed again: while observing, the sidebar with
 * its list of briefs stays as it is and only the content is compared.
 */
function drawParts(parts) {
  const changed = Object.keys(PART_SELECTORS).filter((name) => parts[name] !== lastParts?.[name]);
  const elements = changed.map((name) => frameRoot.querySelector(PART_SELECTORS[name]));
  if (!lastParts || elements.some((element) => !element)) {
    morphdom(frameRoot, `<div>${frameMarkup(parts)}</div>`, { ...MORPH_OPTIONS, childrenOnly: true });
  } else {
    changed.forEach((name, at) => morphdom(elements[at], parts[name], MORPH_OPTIONS));
  }
  lastParts = parts;
}

/** Draws the whole page, keeping the content's scroll and the focus. */
export function renderApp() {
  if (!frameRoot) return;
  performance.mark('quellmar:render-start');
  const scroll = frameRoot.querySelector('.main-scroll')?.scrollTop ?? 0;
  const viewTop = viewOffset();
  const focus = rememberFocus();
  const view = currentView();
  // A view fades in when it appears, not on every redraw of the same view;
  // and a view that replaces another (a started session, an import) opens at
  // its top rather than at the old view's scroll position.
  const steady = view.key === lastViewKey;
  frameRoot.toggleAttribute('data-steady', steady);
  lastViewKey = view.key;
  drawParts(frameParts(view));
  bindApp();
  followPinned(frameRoot);
  const main = frameRoot.querySelector('.main-scroll');
  const wanted = steady ? scroll + shiftAbove(scroll, viewTop) : 0;
  if (main && main.scrollTop !== wanted) main.scrollTop = wanted;
  restoreFocus(focus);
  performance.measure('quellmar:render', 'quellmar:render-start');
  performance.clearMarks('quellmar:render-start');
  // A long-lived window renders every second while observing; keep the
  // timeline buffer small.
  if (++renders % 1000 === 0) performance.clearMeasures('quellmar:render');
}

// ---------------------------------------------------------------- actions

function startInterview(brief) {
  if (runningSession() || state.commandBusy || interviewBusy()) return;
  state.view = 'interview';
  state.interview.start(brief);
  scrollMainToTop();
  // The button that started it is gone; the next Tab goes on from the interview.
  focusTitle();
}

function clarifyWithAi() {
  const brief = selectedBrief();
  if (!brief || runningSession() || state.commandBusy || interviewBusy()) return;
  if (state.interview.hasWork() &&
      !window.confirm('Start again from this brief? Your current unsaved interview will be replaced.')) return;
  startInterview(brief);
}

function chooseBrief(id) {
  if (runningSession() || interviewBusy()) return;
  state.selectedBriefId = id;
  state.captureSetup.consent = false;
  navigate('workflow', 'brief');
}

function openChooser() {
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

function importSample() {
  return runCommand('import_brief', { json: JSON.stringify(sampleBrief()) }, (brief) => {
    state.selectedBriefId = brief.id;
    state.stage = 'brief';
    state.captureSetup.consent = false;
    state.notice = 'Fictional sample · observation is off.';
  });
}

function removeBrief() {
  if (runningSession()) return;
  if (!window.confirm('Remove this brief? Existing sessions keep their original brief snapshot.')) return;
  runCommand('delete_brief', { id: state.selectedBriefId }, () => {
    state.selectedBriefId = '';
    state.stage = 'brief';
    state.captureSetup.consent = false;
  });
}

function startObservation() {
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

function stopObservation() {
  runCommand('stop_observation', {}, () => {
    state.view = 'sessions';
    state.notice = 'Session saved. Take a look at your timeline.';
  });
}

function shownSessionId() {
  return reviewedSession()?.id;
}

function exportSession() {
  runCommand('save_export', { id: shownSessionId() }, (path) => {
    state.notice = `Export saved: ${String(path)}`;
  });
}

function deleteSession() {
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

// ---------------------------------------------------------------- window

async function syncMaximized() {
  state.maximized = Boolean(await state.appWindow.isMaximized());
  const button = document.getElementById('window-maximize');
  if (!button) return;
  const parts = maximizeButtonParts();
  button.setAttribute('aria-label', parts.label);
  button.title = parts.tip;
  button.innerHTML = icon(parts.iconName);
}

async function windowAction(action) {
  const appWindow = state.appWindow;
  if (!appWindow) return;
  try {
    if (action === 'minimize') await appWindow.minimize();
    else if (action === 'maximize') {
      await appWindow.toggleMaximize();
      await syncMaximized();
    } else if (action === 'close') await appWindow.close();
  } catch (error) {
    state.errorMessage = `Window control needs attention: ${errorToText(error)}`;
    renderApp();
  }
}

function showFailure(error) {
  state.errorMessage = errorToText(error);
  renderApp();
}

// ---------------------------------------------------------------- binding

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

function bindApp() {
  bindOnce(frameRoot.querySelector('.sidebar'), (sidebar) => sidebar.addEventListener('click', onSidebarClick));
  bindOnce(frameRoot.querySelector('.topbar'), (topbar) => topbar.addEventListener('click', onTopBarClick));
  const content = frameRoot.querySelector('.content');
  bindOnce(content, () => {
    content.addEventListener('click', onContentClick);
    content.addEventListener('change', onContentChange);
    content.addEventListener('input', onContentInput);
    // "toggle" does not bubble; catch it on the way down.
    content.addEventListener('toggle', onDetailsToggle, true);
  });
  bindOnce(frameRoot.querySelector('#appearance'), () => state.appearance.bind(frameRoot));
  if (state.view === 'interview') state.interview.bind(content);
}

// ---------------------------------------------------------------- start-up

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

function watchWindow() {
  state.appWindow.onResized(() => { syncMaximized().catch(showFailure); })
    .then((unlisten) => {
      window.addEventListener('pagehide', () => unlisten(), { once: true });
      return syncMaximized();
    })
    .catch(showFailure);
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
      // welcome screen until the next snapshot arrives with it.
      const { data } = state.currentSnapshot;
      const briefs = [brief, ...data.briefs.filter((known) => known.id !== brief.id)];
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

  frameRoot = document.createElement('div');
  frameRoot.className = 'frame';
  // The file input lives outside the redrawn part, so a poll's render while
  // the chooser is open cannot drop the chosen file.
  fileInput = document.createElement('input');
  fileInput.type = 'file';
  fileInput.id = 'file';
  fileInput.accept = '.json,application/json';
  fileInput.hidden = true;
  fileInput.addEventListener('change', () => { importChosenFile(); });
  root.replaceChildren(frameRoot, fileInput);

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
