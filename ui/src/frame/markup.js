// The frame's markup: the sidebar, the top bar, the banners, the footer and
// the choice of the view between them. Every function returns HTML text;
// every value from the workspace or a command passes through esc.
import { icon } from '../icons.js';
import { esc } from '../logic.js';
import { slot } from '../slot.js';
import { interviewBusy, reviewedSession, runningSession, selectedBrief, state } from '../state.js';
import {
  BRAND_IMAGE, briefView, currentSessionView, scopeView, sessionsView, welcomeView,
} from '../views.js';

export const DRAG_REGION = 'data-quellmar-drag-region';

/** The view to draw, and a key that changes only when another view (or item) shows. */
export function currentView() {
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

export function maximizeButtonParts() {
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
    // The page draws these tooltips itself (data-tip, style.css): the web view
    // makes a title into a tooltip of its own that stays where it showed, with
    // the text it had, when the window moves under it as it maximises.
    windowButtons = `<div class="window-controls" role="group" aria-label="Window controls">
      <button type="button" class="window-button" id="window-minimize" aria-label="Minimize window" data-tip="Minimize">${icon('minimize')}</button>
      <button type="button" class="window-button" id="window-maximize" aria-label="${max.label}" data-tip="${max.tip}">${icon(max.iconName)}</button>
      <button type="button" class="window-button close" id="window-close" aria-label="Close window" data-tip="Close">${icon('close')}</button>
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
  return slot('banners', preview + live);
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
export function frameParts(view) {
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

export function frameMarkup(parts) {
  return `${parts.sidebar}
  <div class="main-area">
    ${parts.topbar}
    <div class="main-scroll" data-key="main-scroll">
      ${parts.content}
    </div>
  </div>`;
}
