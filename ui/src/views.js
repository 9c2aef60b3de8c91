// Markup of the workflow, scope and session views. Every function returns a
// string; every value from the workspace or the user passes through esc.
import { icon } from './icons.js';
import {
  KNOWN_APPS, appLabel, canStartObservation, captureSummary, esc, eventIcon, eventLabel, formatDateTime,
  formatTime, readinessSummary, selectedApps, startHint, timelineWindow,
} from './logic.js';
import { slot } from './slot.js';
import { reviewedSession, state } from './state.js';

// Set by the build to the brand image's hashed path.
export const BRAND_IMAGE = typeof __BRAND_IMAGE__ === 'string' ? __BRAND_IMAGE__ : '';

const disabledWhen = (flag) => (flag ? ' disabled' : '');

function heading(markup) {
  return `<h1 id="screen-title" tabindex="-1">${markup}</h1>`;
}

function details(key, summary, body, extraClass = '') {
  const open = state.openDetails.has(key) ? ' open' : '';
  return `<details class="details ${extraClass}" data-details="${esc(key)}"${open}>
    <summary>${icon('expand')}<span>${summary}</span></summary>
    <div class="details-body">${body}</div>
  </details>`;
}

function lockLine(text) {
  return `<p class="lock-line">${icon('lock')}<span>${text}</span></p>`;
}

export function welcomeView() {
  const busy = disabledWhen(state.commandBusy);
  return `<section class="view welcome">
    <div class="brand-badge"><img src="${esc(BRAND_IMAGE)}" alt="" draggable="false"></div>
    <p class="caption">LESS ROUTINE. MORE ROOM.</p>
    ${heading('What would you like<br>to simplify?')}
    <p class="lede">Start with one repeating task.<br>Find a little more room in your day.<br>Start with a conversation about your routine.</p>
    <div class="actions welcome-actions">
      <button type="button" class="button primary" id="start-interview"${busy}>${icon('sparkles')}<span>Start an interview</span></button>
      <button type="button" class="button secondary" id="import-empty"${busy}>${icon('arrow')}<span>Import a workflow</span></button>
      <button type="button" class="button ghost" id="sample"${busy}>${icon('arrow')}<span>Try a sample workflow</span></button>
    </div>
    <p class="tip">One repeating task. A few focused questions.<br>You choose what to share and what to keep.</p>
    ${lockLine('Saved workflows stay on this computer.')}
  </section>`;
}

export function briefView(brief) {
  const busy = disabledWhen(state.commandBusy);
  const answers = brief.answers ?? {};
  const steps = brief.steps?.length
    ? brief.steps.map((step) => `<li>${esc(step)}</li>`).join('')
    : '<li>No steps added yet. Review the requirements below.</li>';
  const questions = brief.openQuestions ?? [];
  const clarify = questions.length
    ? `<div class="clarify-block">
        <h2>Still to clarify</h2>
        <p>${esc(questions[0])}</p>
        ${questions.length > 1 ? `<small>+${questions.length - 1} more in requirements</small>` : ''}
      </div>`
    : '';
  return `<section class="view brief-view">
    <p class="caption">STEP 1 OF 2 · YOUR ROUTINE</p>
    ${heading(esc(brief.title))}
    <p class="lede">${answers.task ? esc(answers.task) : 'Your workflow is ready to explore.'}</p>
    <div class="facts">
      <span class="fact">${icon('clock')}<span>${answers.frequency ? esc(answers.frequency) : 'Frequency not set'}</span></span>
      <span class="fact">${answers.effort ? esc(answers.effort) : 'Effort not set'}</span>
      <span class="tag">${brief.status === 'reviewed' ? 'Reviewed brief' : 'Draft brief'}</span>
    </div>
    <div class="actions">
      <button type="button" class="button primary" data-stage="scope"${busy}>${icon('arrow')}<span>Choose apps</span></button>
      <button type="button" class="button secondary" id="interview-brief"${busy}>${icon('chat')}<span>Clarify with AI</span></button>
      <button type="button" class="button ghost danger" id="remove-brief"${busy}><span>Remove brief</span></button>
    </div>
    <p class="hint">Reviewing a brief does not authorize automation.</p>
    <div class="panel">
      <h2>The routine</h2>
      <ol class="routine">${steps}</ol>
    </div>
    ${slot('clarify-slot', clarify)}
    ${requirementsDetails(brief)}
  </section>`;
}

const REQUIREMENT_ROWS = [
  ['Trigger', 'trigger'],
  ['Frequency', 'frequency'],
  ['Steps', 'steps'],
  ['Exceptions', 'exceptions'],
  ['Success criteria', 'success'],
  ['Approval boundaries', 'approvals'],
  ['Current effort', 'effort'],
];

export function requirementsDetails(brief) {
  const answers = brief.answers ?? {};
  const clarifications = brief.clarifications ?? {};
  const listOf = (key) => (Array.isArray(clarifications[key]) ? clarifications[key] : []);
  const orNotSpecified = (markup) => markup || 'Not specified';
  const apps = listOf('apps').map(esc).join('<br>');
  const rows = [`<div class="requirement"><dt>Apps &amp; inputs</dt><dd>${orNotSpecified(apps)}</dd></div>`];
  for (const [label, key] of REQUIREMENT_ROWS) {
    const extra = listOf(key).map((text) => `<p class="clarified">Clarified: ${esc(text)}</p>`).join('');
    rows.push(`<div class="requirement"><dt>${label}</dt><dd>${orNotSpecified(esc(answers[key]))}${extra}</dd></div>`);
  }
  const questions = brief.openQuestions ?? [];
  const questionBlock = questions.length
    ? `<h3>Questions to resolve</h3><ul class="questions">${questions.map((q) => `<li>${esc(q)}</li>`).join('')}</ul>`
    : '';
  const readiness = readinessSummary(brief.readiness);
  const readinessBlock = readiness
    ? `<div class="readiness">
        <p><strong>${readiness.ready ? 'Ready for feasibility review' : 'Details still to resolve'}</strong></p>
        ${readiness.nextStep ? `<p>${esc(readiness.nextStep)}</p>` : ''}
        ${readiness.review ? `<p class="review-fields">${esc(readiness.review)}</p>` : ''}
      </div>`
    : '';
  return details(`brief-${brief.id}`, 'Requirements &amp; exceptions',
    `<dl class="requirements">${rows.join('')}</dl>${questionBlock}${readinessBlock}`, 'requirements-details');
}

export function scopeView(brief) {
  const setup = state.captureSetup;
  const busy = disabledWhen(state.commandBusy);
  const apps = selectedApps(setup);
  const tiles = KNOWN_APPS.map((app) => {
    const ticked = setup.apps.includes(app.name);
    return `<label class="app-tile">
      <input type="checkbox" data-app="${app.name}"${ticked ? ' checked' : ''}${busy}>
      <span class="app-icon">${icon(app.icon)}</span>
      <span class="app-name">${app.label}</span>
      <span class="app-check">${icon('check')}</span>
    </label>`;
  }).join('');
  const options = `<label class="field">
      <span class="field-label">Other app names</span>
      <input type="text" id="custom" placeholder="notepad.exe, your-app.exe" value="${esc(setup.custom)}" autocomplete="off" spellcheck="false"${busy}>
    </label>
    <p class="hint">Find exact .exe names in Task Manager → Details. Up to 12 apps total.</p>
    <label class="check-row">
      <input type="checkbox" id="titles"${setup.titles ? ' checked' : ''}${busy}>
      <span><span>Include window titles</span><small>Off by default. Titles may contain private document names.</small></span>
    </label>`;
  return `<section class="view scope-view">
    <button type="button" class="back-link" data-stage="brief" title="${esc(brief.title)}">${icon('back')}<span>${esc(brief.title)}</span></button>
    <p class="caption">STEP 2 OF 2 · SET YOUR BOUNDARIES</p>
    ${heading('Which apps are part of it?')}
    <p class="lede">Only these apps will be named in your session.</p>
    <fieldset class="panel scope-group">
      <legend class="group-head"><span>Apps to observe</span><span class="count" id="scope-count">${apps.length} selected</span></legend>
      <div class="app-grid">${tiles}</div>
      ${details('capture-options', 'Other apps &amp; optional details', options, 'capture-options')}
      <p class="capture-summary" id="capture-summary">${icon('shield')}<span>${captureSummary(setup.titles)}</span></p>
      <label class="check-row consent-row">
        <input type="checkbox" id="consent"${setup.consent ? ' checked' : ''}${busy}>
        <span>I agree to record this selected-app activity locally.</span>
      </label>
    </fieldset>
    <div class="actions start-row">
      <button type="button" class="button primary" id="start"${disabledWhen(!canStartObservation(setup, state.commandBusy))}>${icon('play')}<span>Start observation</span></button>
      <span class="hint" id="start-hint" aria-live="polite">${esc(startHint(setup))}</span>
    </div>
    <p class="hint">Pause or stop any time. Observation continues while this app is in the background.</p>
  </section>`;
}

function appChips(session) {
  return `<ul class="app-chips">${(session.allowedApps ?? [])
    .map((name) => `<li>${icon('monitor')}<span>${esc(appLabel(name))}</span></li>`).join('')}</ul>`;
}

export function currentSessionView(session) {
  const active = session.status === 'active';
  const count = session.events?.length ?? 0;
  return `<section class="view session-view">
    <p class="caption">${active ? 'CURRENT SESSION' : 'SESSION PAUSED'}</p>
    ${heading(esc(session.brief?.title))}
    <p class="lede">${active ? 'Go through your routine. We’ll keep the app-switch timeline here.' : 'Take your time. No activity is being recorded while paused.'}</p>
    <div class="panel session-summary">
      <span class="ring${active ? ' active' : ''}">${icon(active ? 'eye' : 'pause')}</span>
      <div class="summary-text">
        <strong>${active ? 'Observing selected apps' : 'Observation paused'}</strong>
        <span>${count} events · Started ${esc(formatTime(session.startedAt))}</span>
      </div>
      <span class="tag">${session.captureTitles ? 'Titles on' : 'Titles off'}</span>
    </div>
    ${appChips(session)}
    <p class="hint">Scope is locked for this session. Other apps appear as anonymous gaps.</p>
    <div class="timeline-head"><h2>Activity timeline</h2><span class="hint">Saved locally</span></div>
    ${timeline(session)}
  </section>`;
}

export function sessionsView() {
  const sessions = state.currentSnapshot.data.sessions;
  if (!sessions.length) {
    return `<section class="view empty-sessions">
      <span class="empty-symbol">${icon('clock')}</span>
      ${heading('Your sessions will live here.')}
      <p class="lede">Observe a routine, then review its timeline.<br>Export what you need. Delete what you don’t.</p>
      <div class="actions"><button type="button" class="button secondary" data-view="workflow">${icon('arrow')}<span>Go to workflows</span></button></div>
      ${lockLine('Only saved on this computer.')}
    </section>`;
  }
  const shown = reviewedSession();
  const list = sessions.map((session) => `<li data-key="${esc(`session:${session.id}`)}"><button type="button" class="session-item${session === shown ? ' selected' : ''}" data-session="${esc(session.id)}" title="${esc(session.brief?.title)}">
      <strong>${esc(session.brief?.title)}</strong>
      <span>${esc(formatDateTime(session.startedAt))}</span>
      <small>${session.events?.length ?? 0} events · ${esc(session.status)}</small>
    </button></li>`).join('');
  const running = shown.status === 'active' || shown.status === 'paused';
  const locked = disabledWhen(running || state.commandBusy);
  const stopped = shown.stoppedAt ? ` → ${esc(formatTime(shown.stoppedAt))}` : '';
  return `<section class="view sessions-view">
    <div class="sessions-columns">
      <nav class="session-list" aria-label="Saved sessions">
        <h2>Saved sessions</h2>
        <ul>${list}</ul>
      </nav>
      <div class="session-review">
        <p class="caption">SESSION REVIEW</p>
        ${heading(esc(shown.brief?.title))}
        <div class="facts">
          <span class="fact">${icon('clock')}<span>${esc(formatDateTime(shown.startedAt))}${stopped}</span></span>
          <span class="tag">${esc(shown.status)}</span>
        </div>
        ${appChips(shown)}
        <p class="hint">${shown.captureTitles ? 'Selected-app titles were included.' : 'Window titles were off.'} One-second sampling can miss short switches.</p>
        ${timeline(shown)}
        <div class="actions">
          <button type="button" class="button secondary" id="export"${locked}>${icon('down')}<span>Export locally</span></button>
          <button type="button" class="button ghost danger" id="delete-session"${locked}>${icon('trash')}<span>Delete session</span></button>
        </div>
        <p class="hint">Deleting also removes this session’s app-created export. Copies saved elsewhere remain.</p>
      </div>
    </div>
  </section>`;
}

export function timeline(session) {
  const { events, truncated } = timelineWindow(session.events);
  if (!events.length) {
    return `<ol class="timeline"><li class="timeline-item empty">Waiting for the first event.</li></ol>${slot('timeline-note-slot', '')}`;
  }
  // Rows are keyed by their place in the whole timeline, so a new event adds
  // one row and drops the oldest instead of rewriting every row.
  const first = (session.events?.length ?? 0) - events.length;
  const key = (index) => esc(`${session.id}:${first + index}`);
  const items = events.map((event, index) => `<li class="timeline-item kind-${esc(event.kind)}" data-key="${key(index)}">
      <span class="timeline-icon">${icon(eventIcon(event.kind))}</span>
      <div class="timeline-body">
        <strong>${esc(eventLabel(event))}</strong>
        ${event.title ? `<p class="timeline-title">${esc(event.title)}</p>` : ''}
        ${event.kind === 'focus' ? `<small>${esc(event.process)} · App switch</small>` : ''}
      </div>
      <time datetime="${esc(event.at)}">${esc(formatTime(event.at))}</time>
    </li>`).join('');
  const note = truncated ? '<p class="hint">Latest 16 events. Your export includes the complete session.</p>' : '';
  return `<ol class="timeline">${items}</ol>${slot('timeline-note-slot', note)}`;
}
