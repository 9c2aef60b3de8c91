// The frame's road to the native side: every command and snapshot, the one
// way a button runs a workspace command (busy state, banners, the focus
// afterwards), and navigation between the views.
import { errorToText, previewCommand } from '../logic.js';
import { uncoverFocus } from '../scroll.js';
import { runningSession, state } from '../state.js';
import { frameElement, renderApp } from './render.js';

const AI_COMMANDS = new Set(['ai_status', 'ai_interview', 'ai_cancel']);

export const bridge = () => window.__QUELLMAR__;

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

/** Shows a failure of the page itself in the error banner. */
export function showFailure(error) {
  state.errorMessage = errorToText(error);
  renderApp();
}

export function focusTitle() {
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
    uncoverFocus(frameElement('.live-banners'));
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

export function scrollMainToTop() {
  const main = document.querySelector('.main-scroll');
  if (main) main.scrollTop = 0;
}
