// The page's half of the synthetic check mode: a fixed run of workspace
// commands against the sample brief, ended by finish_qa. It calls the
// commands directly (not through runCommand), so the poll keeps running.
import { errorToText, sampleBrief } from './logic.js';
import { state } from './state.js';

export const QA_APPS = ['quellmar.exe'];
const WAIT_MS = 1500;

const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** Runs the check; a failure ends it with the "QA failed: " banner. */
export async function runQaSmoke({ invokeCommand, refreshSnapshot, renderApp }) {
  const startArgs = {
    briefId: 'synthetic-weekly-report',
    allowedApps: [...QA_APPS],
    captureTitles: false,
    consent: true,
  };
  const observeOnce = async () => {
    await invokeCommand('start_observation', startArgs);
    await wait(WAIT_MS);
    await invokeCommand('pause_observation', {});
    await invokeCommand('resume_observation', {});
    await invokeCommand('stop_observation', {});
  };
  try {
    await invokeCommand('import_brief', { json: JSON.stringify(sampleBrief()) });
    await observeOnce();

    const first = (await invokeCommand('snapshot', {})).data.sessions[0];
    const exported = JSON.parse(await invokeCommand('export_session', { id: first?.id }));
    const events = exported?.session?.events ?? [];
    if (exported?.session?.brief?.id !== 'synthetic-weekly-report' ||
        events.some((event) => typeof event.title === 'string' && event.title !== '')) {
      throw new Error('Synthetic export did not match the approved capture scope.');
    }
    await invokeCommand('save_export', { id: first.id });
    await invokeCommand('delete_session', { id: first.id });

    const after = await invokeCommand('snapshot', {});
    if (after.data.sessions.length) throw new Error('Synthetic session deletion failed.');

    await observeOnce();
    await invokeCommand('finish_qa', {});

    await refreshSnapshot(true);
    state.view = 'sessions';
    state.selectedSessionId = state.currentSnapshot.data.sessions[0]?.id ?? '';
    state.notice = 'Synthetic native runtime smoke completed.';
    renderApp();
  } catch (error) {
    state.errorMessage = `QA failed: ${errorToText(error)}`;
    renderApp();
  }
}
