// The interview screen's controller. The frame talks to it only through the
// members below and hands it its hooks: invoke (send a command), render
// (redraw the page), saved (a brief was stored), leave (back to the
// workflows), esc and icon.
//
// This is the screen's first, small form: it opens and closes an interview and
// draws a placeholder; the conversation itself joins later behind the same
// members.
export class InterviewController {
  constructor(hooks) {
    this.hooks = hooks;
    this.active = false;
    this.sending = false;
    this.saving = false;
    this.canceling = false;
    this.checking = false;
    this.draft = '';
    this.turns = [];
    this.title = '';
  }

  isActive() {
    return this.active;
  }

  /** Sending, saving or cancelling; a status check alone is not busy. */
  isBusy() {
    return this.sending || this.saving || this.canceling;
  }

  canLeave() {
    return !this.isBusy();
  }

  hasWork() {
    return this.draft.trim() !== '' || this.turns.length > 0 || this.title !== '';
  }

  /** Opens the interview; with a brief, starts it afresh from that brief. */
  start(brief) {
    if (brief) {
      this.turns = [];
      this.title = brief.title;
      this.draft = 'Help me clarify this workflow brief.';
    }
    this.active = true;
    this.hooks.render();
  }

  discard() {
    this.active = false;
    this.turns = [];
    this.draft = '';
    this.title = '';
    this.hooks.leave();
  }

  render() {
    const { esc, icon } = this.hooks;
    return `<section class="view interview-view" aria-labelledby="screen-title">
      <p class="caption">INTERVIEW</p>
      <h1 id="screen-title" tabindex="-1">${this.title ? esc(this.title) : 'Describe your routine'}</h1>
      <p class="lede">Interview stays in memory until you save a brief.</p>
      <div class="actions">
        <button type="button" class="button secondary" id="discard-interview">${icon('trash')}<span>Discard interview</span></button>
      </div>
    </section>`;
  }

  bind(root) {
    root.querySelector('#discard-interview')?.addEventListener('click', () => this.discard());
  }
}
