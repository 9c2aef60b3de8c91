// The page's state: one module-wide record, and the values derived from it.
// The workspace itself is only ever the last snapshot; everything else here is
// form state, selections and what the frame needs to draw itself.
import { findRunningSession } from './logic.js';

export function emptySnapshot() {
  return { data: { briefs: [], sessions: [] }, storagePath: '', qaMode: false };
}

export const state = {
  currentSnapshot: emptySnapshot(),
  selectedBriefId: '',
  selectedSessionId: '',
  view: 'workflow',
  stage: 'brief',
  notice: '',
  errorMessage: '',
  commandBusy: false,
  appWindow: null,
  maximized: false,
  previewMode: false,
  aiTestMode: false,
  captureSetup: { apps: [], custom: '', titles: false, consent: false },
  openDetails: new Set(),
  interview: null,
  appearance: null,
};

export function runningSession() {
  return findRunningSession(state.currentSnapshot.data);
}

export function selectedBrief() {
  return state.currentSnapshot.data.briefs.find((brief) => brief.id === state.selectedBriefId);
}

/** The session that the Sessions view shows: the selected one, else the newest. */
export function reviewedSession() {
  const sessions = state.currentSnapshot.data.sessions;
  return sessions.find((session) => session.id === state.selectedSessionId) ?? sessions[0];
}

export function interviewBusy() {
  return state.interview?.isBusy() ?? false;
}
