// Markup of the interview screen. Every function returns HTML text; every value
// that comes from the user, a command or the interviewer passes through `esc`.
// Buttons, captions, hints and panels use the frame's own classes; the rest is
// styled by interview.css under the `ai-` prefix.
import { FORM_LIMITS, LOCAL_MODELS, TEXT, TOPIC_FIELDS, fieldCaption, guideQuestions } from './logic.js';
import { slot } from '../slot.js';

const WIDE_FIELDS = new Set(['steps', 'boundaries']);

const disabledWhen = (flag) => (flag ? ' disabled' : '');

function providerNote(c) {
  if (c.checking) return 'Checking availability without sending your interview.';
  if (c.status?.message) return c.status.message;
  return c.mode === 'local'
    ? 'Uses your downloaded Ollama model. No cloud fallback or automatic downloads.'
    : 'Requires your private Quellmar preview access setup. You review every transcript before it leaves this computer.';
}

function providerControls(c, esc, icon) {
  const busy = disabledWhen(c.isBusy());
  const option = (mode, iconName, label, extra) => {
    const chosen = c.mode === mode;
    return `<button type="button" class="ai-provider${chosen ? ' selected' : ''}" data-ai-mode="${mode}" aria-pressed="${chosen}"${busy}>
      ${icon(iconName)}<span class="ai-provider-name">${label}</span>${extra}</button>`;
  };
  const models = c.mode === 'local'
    ? `<label class="visually-hidden" for="ai-model">Local model</label>
       <select id="ai-model" class="ai-model"${busy}>${LOCAL_MODELS.map((m) =>
        `<option value="${esc(m.tag)}"${m.tag === c.model ? ' selected' : ''}>${esc(m.label)}</option>`).join('')}</select>`
    : '';
  const connected = c.status?.available === true;
  const state = c.checking ? 'Checking connection…' : connected ? 'Connected' : 'Setup needed';
  const localHint = c.mode === 'local'
    ? '<p class="hint ai-local-hint">Gemma 4 is still experimental. Check its facts and assumptions. Model files must already be downloaded in Ollama.</p>'
    : '';
  return `<div class="ai-provider-block">
    <div class="ai-provider-row">
      <div class="ai-providers" role="group" aria-label="AI connection">
        ${option('api', 'globe', 'Quellmar API', '')}
        ${option('local', 'monitor', 'On this computer', '<small>Experimental</small>')}
      </div>
      <div class="ai-connection">
        ${slot('ai-model-slot', models)}
        <span class="ai-connection-state${connected ? ' connected' : ''}" role="status"><span class="ai-state-dot" aria-hidden="true"></span>${state}</span>
        <button type="button" class="button ghost small" id="ai-check"${disabledWhen(c.checking || c.isBusy())}>Check connection</button>
      </div>
    </div>
    <p class="ai-provider-note">${esc(providerNote(c))}</p>
    ${localHint}
  </div>`;
}

function tabs(c, icon) {
  const tab = (key, id, iconName, label, extra) => {
    const chosen = c.tab === key;
    return `<button type="button" role="tab" class="ai-tab${chosen ? ' selected' : ''}" id="${id}" data-ai-tab="${key}" aria-controls="ai-panel" aria-selected="${chosen}" tabindex="${chosen ? 0 : -1}">${icon(iconName)}<span>${label}</span>${extra}</button>`;
  };
  const dot = c.response ? '<span class="ai-tab-dot" aria-hidden="true"></span>' : '';
  return `<div class="ai-tabs" role="tablist" aria-label="Interview workspace">
    ${tab('interview', 'ai-tab-interview', 'chat', 'Interview', '')}
    ${tab('brief', 'ai-tab-brief', 'file', 'Draft brief', dot)}
  </div>`;
}

/** One list item per turn. In the conversation a reply's questions stand in the guide instead. */
function transcript(turns, response, esc, icon, inConversation) {
  let answer = 0;
  const items = turns.map((turn, index) => {
    const user = turn.role === 'user';
    if (user) answer += 1;
    const questionsInGuide = inConversation && !user && response && index === turns.length - 1;
    return `<li class="ai-turn ${user ? 'from-user' : 'from-ai'}">
      <div class="ai-turn-head"><span class="ai-avatar">${icon(user ? 'monitor' : 'sparkles')}</span><span class="ai-turn-name">${user ? 'You' : 'Quellmar'}</span><span class="ai-turn-tag">${user ? `Answer ${answer}` : 'AI suggestion'}</span></div>
      <p class="ai-turn-text">${esc(questionsInGuide ? response.message : turn.text)}</p>
    </li>`;
  });
  return `<ol class="ai-transcript">${items.join('')}</ol>`;
}

function sharingPanel(c, esc, icon) {
  const turns = c.candidate();
  const providerName = c.status?.providerName || TEXT.defaultProviderName;
  const retention = c.status?.retention || TEXT.defaultRetention;
  return `<section class="ai-review" aria-labelledby="ai-review-title">
    <div class="ai-review-head">
      <div>
        <h2 id="ai-review-title">${icon('globe')}<span>Review what leaves this computer</span></h2>
        <p class="ai-review-route">Quellmar API → ${esc(providerName)}</p>
      </div>
      <button type="button" class="button ghost small ai-icon-button" id="ai-review-close" aria-label="Close sharing review">${icon('close')}</button>
    </div>
    <p class="hint ai-retention">${esc(retention)}</p>
    <details class="details ai-review-details" open>
      <summary>${icon('expand')}<span>Full transcript · ${turns.length} messages</span></summary>
      <div class="details-body">${transcript(turns, c.response, esc, icon, false)}</div>
    </details>
    <label class="check-row consent-row"><input type="checkbox" id="ai-share-consent"${c.sharingConsent ? ' checked' : ''}><span>I agree to send this exact transcript to Quellmar API and ${esc(providerName)} for this request.</span></label>
    <div class="actions"><button type="button" class="button primary" id="ai-send-reviewed"${disabledWhen(!(c.sharingConsent && c.canSend()))}>${icon('arrow')}<span>Send reviewed transcript</span></button></div>
  </section>`;
}

export function composerHint(c) {
  return c.limitHint() || TEXT.memoryHint;
}

// A text area drops one line feed right after its opening tag; the extra one
// keeps a value that starts with a line break intact.
function textarea(attributes, value, esc) {
  return `<textarea ${attributes}>\n${esc(value)}</textarea>`;
}

function interviewPanel(c, esc, icon) {
  const intro = `<div class="ai-intro">
      <h2>Tell me about one repeating task.</h2>
      <p>What do you do, which apps do you use, and where does it get repetitive?</p>
      <p class="hint">A rough description is enough to begin.</p>
    </div>`;
  const thinking = c.sending
    ? `<div class="ai-thinking" role="status"><span class="ai-dots" aria-hidden="true"><span></span><span></span><span></span></span><span>Thinking through your routine…</span><button type="button" class="button ghost small" id="ai-cancel">Cancel</button></div>`
    : '';
  const questions = guideQuestions(c.response);
  const guide = questions.length
    ? `<div class="ai-guide"><p class="ai-guide-title">Take these one at a time</p><ol>${questions.map((q) => `<li>${esc(q.prompt)}</li>`).join('')}</ol></div>`
    : '';
  const sendLabel = c.mode === 'api' ? 'Review &amp; send' : 'Send message';
  const composer = textarea(
    `id="ai-composer" rows="3" maxlength="${FORM_LIMITS.composer}" placeholder="For example, every Friday I combine three reports in Excel and email the totals…"${disabledWhen(c.sending || c.saving)}`,
    c.draft, esc);
  return `<div class="ai-conversation" id="ai-conversation" role="log" aria-label="Interview conversation" tabindex="0">
      ${c.turns.length ? transcript(c.turns, c.response, esc, icon, true) : intro}
      ${thinking}
    </div>
    ${slot('ai-guide-slot', guide)}
    <div class="ai-composer">
      <label class="visually-hidden" for="ai-composer">Your message to the interviewer</label>
      ${composer}
      <div class="ai-composer-foot">
        <p class="hint" id="ai-composer-hint">${esc(composerHint(c))}</p>
        <button type="button" class="button primary" id="ai-send"${disabledWhen(!c.canSend())}><span>${sendLabel}</span>${icon('arrow')}</button>
      </div>
    </div>
    ${slot('ai-review-slot', c.sharing ? sharingPanel(c, esc, icon) : '')}
    <p class="ai-scope-note">${icon('shield')}<span>AI helps draft requirements; it does not run actions. Only this conversation is included. No observed activity, window titles, or other workflows are attached.</span></p>`;
}

function draftPanel(c, esc, icon) {
  const busy = disabledWhen(c.isBusy());
  const fields = TOPIC_FIELDS.map(({ key, label, placeholder }) => {
    const id = `ai-field-${key}`;
    const area = textarea(
      `id="${id}" data-ai-field="${key}" rows="3" maxlength="${FORM_LIMITS.field}" placeholder="${esc(placeholder)}" aria-describedby="${id}-caption"${busy}`,
      c.fields[key], esc);
    return `<div class="field ai-topic${WIDE_FIELDS.has(key) ? ' wide' : ''}">
        <label class="field-label" for="${id}">${esc(label)}</label>
        ${area}
        <p class="ai-caption" id="${id}-caption">${esc(fieldCaption(key, c.edited, c.response, c.turns))}</p>
      </div>`;
  }).join('');
  const unknowns = c.response?.unknowns ?? [];
  const unresolved = unknowns.length
    ? `<div class="ai-unresolved"><h3>Still to resolve</h3><ul>${unknowns.map((u) => `<li>${esc(u)}</li>`).join('')}</ul></div>`
    : '';
  return `<div class="ai-draft">
    <h2>Your workflow, in your words.</h2>
    <p class="hint ai-draft-lede">Edit every detail before saving. Blank sections and open questions stay visible.<br>These edits stay local. Put corrections in your next message if you want the AI to use them.</p>
    <div class="field ai-name">
      <label class="field-label" for="ai-title">Workflow name</label>
      <input type="text" id="ai-title" maxlength="${FORM_LIMITS.title}" placeholder="Weekly report" value="${esc(c.title)}"${busy}>
    </div>
    <div class="ai-topics">${fields}</div>
    ${slot('ai-unresolved-slot', unresolved)}
    <div class="ai-save-row">
      <label class="check-row"><input type="checkbox" id="ai-brief-reviewed"${c.reviewed ? ' checked' : ''}${busy}><span>I have checked these requirements.<small>This only marks the brief reviewed. It grants no permission to observe, share, or run anything.</small></span></label>
      <div class="ai-save-actions">
        <button type="button" class="button primary" id="ai-save"${disabledWhen(!c.canSave())}>${icon('check')}<span>${c.saving ? 'Saving…' : 'Save workflow locally'}</span></button>
        <span class="hint ai-save-hint" id="ai-save-hint" data-widest="${TEXT.saveReviewed}">${c.reviewed ? TEXT.saveReviewed : TEXT.saveDraft}</span>
      </div>
    </div>
  </div>`;
}

/** The whole interview screen. */
export function renderScreen(c, esc, icon) {
  const chosenTab = c.tab === 'brief' ? 'ai-tab-brief' : 'ai-tab-interview';
  return `<section class="view ai-screen" id="ai-screen" aria-labelledby="screen-title">
    <div class="ai-heading">
      <div>
        <p class="caption">ONE ROUTINE AT A TIME</p>
        <h1 id="screen-title" tabindex="-1">Make the routine clear.</h1>
        <p class="lede">A few good questions. A brief you can edit and keep.</p>
      </div>
      <button type="button" class="button ghost small" id="ai-discard"${disabledWhen(c.isBusy())}>Discard interview</button>
    </div>
    ${providerControls(c, esc, icon)}
    ${slot('ai-failure-slot', c.failure ? `<div class="pinned"><div class="banner error-banner ai-failure" role="alert"><span>${esc(c.failure)}</span></div></div>` : '')}
    ${tabs(c, icon)}
    <div class="ai-panel" id="ai-panel" role="tabpanel" aria-labelledby="${chosenTab}">
      ${c.tab === 'brief' ? draftPanel(c, esc, icon) : interviewPanel(c, esc, icon)}
    </div>
  </section>`;
}
