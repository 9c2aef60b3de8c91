// The interview screen's state and operations. The whole interview lives in page
// memory until it is saved as a brief; the native interviewer is reached only
// through the frame's invoke hook (ai_status, ai_interview, ai_cancel) and the
// brief is stored through import_brief.
import {
  CONSENT_PROVIDER,
  LOCAL_MODELS,
  TEXT,
  assistantText,
  buildBrief,
  emptyFields,
  errorText,
  fieldsFromResponse,
  isBlank,
  limitHint,
  makeCandidate,
  newId,
  seedDraft,
  titleFromGoal,
  turnsText,
  utcNow,
} from './logic.js';
import { renderScreen } from './view.js';
import { bindScreen, updateSaveControls } from './handlers.js';
import { revealExchange, revealReview, revealSaveRow, revealThinking } from './resting.js';

// What the review names besides the transcript: a consent covers these too.
const sharingTerms = (status) => JSON.stringify([status?.providerName ?? '', status?.retention ?? '']);

export class InterviewController {
  /**
   * @param hooks invoke (command, args) → Promise, render (), saved (brief), leave (),
   *   esc (value) → text, icon (name) → markup.
   */
  constructor(hooks) {
    this.hooks = hooks;
    this.mode = 'api';
    this.model = LOCAL_MODELS[0].tag;
    this.status = null;
    this.checking = false;
    this.sending = false;
    this.canceling = false;
    this.saving = false;
    this.requestGeneration = 0;
    this.statusGeneration = 0;
    this.draftId = newId('user');
    this.tab = 'interview';
    this.failure = '';
    // The interview itself starts empty, exactly as after a save or a discard.
    this.clearInterview();
  }

  isActive() {
    return this.active;
  }

  isBusy() {
    return this.sending || this.saving || this.canceling;
  }

  hasWork() {
    return !isBlank(this.draft) || this.turns.length > 0 || this.title !== '' ||
      Object.values(this.fields).some((text) => text !== '');
  }

  canLeave() {
    return !this.isBusy();
  }

  candidate() {
    return makeCandidate(this.turns, this.draftId, this.draft);
  }

  limitHint() {
    return limitHint(this.turns, this.draft, this.candidate());
  }

  canSend() {
    return this.status?.available === true && !isBlank(this.draft) && this.limitHint() === '' &&
      !this.checking && !this.isBusy();
  }

  canSave() {
    return !isBlank(this.fields.goal) && !isBlank(this.title) && !this.isBusy();
  }

  errorText(error) {
    return errorText(error);
  }

  /** Withdraws the consent and closes the review. */
  invalidateSharing() {
    this.consentTo(false, '');
    this.sharing = false;
  }

  /**
   * Every change of the consent goes through here, so what it covers never
   * goes stale: ticked, it covers `snapshot` (by default the candidate as it
   * is now) and the terms that the review shows now.
   */
  consentTo(ticked, snapshot = turnsText(this.candidate())) {
    this.sharingConsent = ticked;
    this.sharingSnapshot = snapshot;
    this.sharingTerms = ticked ? sharingTerms(this.status) : '';
  }

  /** Opens the interview; with a brief, starts over from that brief. */
  start(brief) {
    this.active = true;
    if (brief) {
      this.turns = [];
      this.response = null;
      this.fields = emptyFields();
      this.edited = new Set();
      this.title = String(brief.title ?? '');
      this.titleEdited = true;
      this.reviewed = false;
      this.draft = seedDraft(brief);
      this.draftId = newId('user');
      this.tab = 'interview';
      this.invalidateSharing();
    }
    this.hooks.render();
    if (!this.status && !this.checking) this.check();
  }

  async check() {
    const generation = ++this.statusGeneration;
    this.checking = true;
    this.failure = '';
    this.status = null;
    this.hooks.render();
    const args = this.mode === 'local' ? { mode: this.mode, model: this.model } : { mode: this.mode };
    try {
      let status = await this.hooks.invoke('ai_status', args);
      if (status?.mode === 'api' && status.available && (!status.providerName || !status.retention)) {
        status = { ...status, available: false, message: TEXT.noticeMissing };
      }
      if (generation === this.statusGeneration) {
        this.status = status;
        // Agreed to for another provider or retention: the person agrees again to what the review now shows.
        if (this.sharingConsent && sharingTerms(status) !== this.sharingTerms) this.invalidateSharing();
      }
    } catch (error) {
      if (generation === this.statusGeneration) this.failure = errorText(error);
    }
    if (generation === this.statusGeneration) {
      this.checking = false;
      this.hooks.render();
    }
  }

  async send() {
    if (!this.canSend()) return;
    const turns = this.candidate();
    const reviewedText = turnsText(turns);
    if (this.mode === 'api' && !(this.sharingConsent && this.sharingSnapshot === reviewedText)) {
      this.sharing = true;
      this.consentTo(false, reviewedText);
      this.hooks.render();
      if (globalThis.document) revealReview(globalThis.document);
      return;
    }
    const generation = ++this.requestGeneration;
    const request = { schemaVersion: 1, mode: this.mode };
    if (this.mode === 'local') request.model = this.model;
    request.turns = turns;
    if (this.mode === 'api') {
      request.consent = {
        confirmed: true,
        provider: CONSENT_PROVIDER,
        providerName: this.status.providerName,
        retention: this.status.retention,
        turns: turns.map((turn) => ({ ...turn })),
      };
    }
    this.sending = true;
    this.failure = '';
    // One consent covers one request.
    this.consentTo(false, this.sharingSnapshot);
    this.hooks.render();
    // The way to cancel is in sight, wherever the request was sent from.
    if (globalThis.document) revealThinking(this, globalThis.document);
    try {
      const response = await this.hooks.invoke('ai_interview', { request });
      if (generation !== this.requestGeneration) return;
      this.applyResponse(turns, response);
    } catch (error) {
      if (generation !== this.requestGeneration) return;
      this.failure = errorText(error);
      this.invalidateSharing();
    }
    this.sending = false;
    this.hooks.render();
    this.focusComposer();
    if (globalThis.document) revealExchange(this, globalThis.document);
  }

  // Everything is worked out before anything is assigned, so a malformed reply
  // fails as a whole and leaves the transcript as it was sent.
  applyResponse(turns, response) {
    const reply = { id: newId('assistant'), role: 'assistant', text: assistantText(response) };
    const fields = fieldsFromResponse(this.fields, this.edited, response);
    const title = this.titleEdited ? this.title : titleFromGoal(fields.goal);
    this.response = response;
    this.turns = [...turns, reply];
    this.fields = fields;
    this.title = title;
    this.draft = '';
    this.draftId = newId('user');
    this.invalidateSharing();
    this.reviewed = false;
  }

  async cancel() {
    if (!this.sending) return;
    const cloud = this.mode === 'api' ? TEXT.cloudSentence : '';
    this.requestGeneration += 1;
    this.sending = false;
    this.canceling = true;
    this.invalidateSharing();
    this.failure = TEXT.canceling + cloud;
    this.hooks.render();
    try {
      await this.hooks.invoke('ai_cancel', {});
      this.failure = TEXT.canceled + cloud;
    } catch (error) {
      this.failure = errorText(error);
    }
    this.canceling = false;
    this.hooks.render();
  }

  async save() {
    if (this.saving || this.sending || isBlank(this.fields.goal) || isBlank(this.title)) return;
    this.saving = true;
    this.failure = '';
    this.hooks.render();
    const brief = buildBrief({
      id: newId('interview'),
      title: this.title,
      createdAt: utcNow(),
      reviewed: this.reviewed,
      fields: this.fields,
      response: this.response,
    });
    try {
      const stored = await this.hooks.invoke('import_brief', { json: JSON.stringify(brief) });
      this.clearInterview();
      this.hooks.saved(stored);
    } catch (error) {
      this.failure = errorText(error);
    }
    this.saving = false;
    this.hooks.render();
    if (this.failure && globalThis.document) revealSaveRow(globalThis.document);
  }

  /** Drops the unsaved interview after the user confirms, and leaves the screen. */
  discard() {
    if (this.isBusy()) return;
    if (this.hasWork() && !globalThis.confirm(TEXT.discardConfirm)) return;
    this.clearInterview();
    this.failure = '';
    this.hooks.leave();
  }

  clearInterview() {
    this.active = false;
    this.turns = [];
    this.draft = '';
    this.response = null;
    this.fields = emptyFields();
    this.edited = new Set();
    this.title = '';
    this.titleEdited = false;
    this.reviewed = false;
    this.invalidateSharing();
  }

  /** Switches provider or model: the old status and any review no longer apply. */
  chooseProvider(mode, model) {
    this.mode = mode;
    this.model = model;
    this.status = null;
    this.invalidateSharing();
    this.check();
  }

  focusComposer() {
    const composer = globalThis.document?.getElementById('ai-composer');
    composer?.focus({ preventScroll: true });
  }

  render() {
    return renderScreen(this, this.hooks.esc, this.hooks.icon);
  }

  bind(root = globalThis.document) {
    bindScreen(this, root);
  }

  updateSave(root = globalThis.document) {
    updateSaveControls(this, root);
  }
}
