// A scripted stand-in for the shell's page bridge. installFakeNative runs
// inside the page (Playwright serialises it as an init script), so it must not
// refer to anything outside itself. It keeps a small workspace of its own,
// answers the commands the way the native side does for the paths the tests
// take, and records every call in window.__fake.calls.
export function installFakeNative(options = {}) {
  const calls = [];
  const failures = { ...(options.fail ?? {}) };
  let data = options.data ?? { briefs: [], sessions: [] };
  let cachedSnapshot = null;
  let observerError = options.observerError ?? null;
  let maximized = false;
  const resizeListeners = [];

  if (options.bigWorkspace) {
    // About 18 MB in the file form: 100 stopped sessions of 1,413 events each.
    const brief = {
      schemaVersion: 1, id: 'big', title: 'Month-end close', createdAt: '2026-10-04T12:00:00Z', status: 'draft',
      mode: 'adaptive-guide',
      answers: { task: 'Close the month.', frequency: 'Monthly', steps: '', exceptions: '', success: '', approvals: '', trigger: '', effort: '' },
      steps: ['Export the ledger'], openQuestions: [], clarifications: {},
    };
    const sessions = [];
    for (let s = 0; s < 100; s++) {
      const events = [{ at: '2026-10-05T08:00:00.123456700+00:00', kind: 'started' }];
      for (let e = 0; e < 1411; e++) {
        events.push(e % 3 === 2
          ? { at: '2026-10-05T08:00:01.123456700+00:00', kind: 'scope-gap' }
          : { at: '2026-10-05T08:00:01.123456700+00:00', kind: 'focus', process: e % 2 ? 'excel.exe' : 'outlook.exe' });
      }
      events.push({ at: '2026-10-05T09:00:00.123456700+00:00', kind: 'stopped' });
      sessions.push({
        id: `00000000-0000-4000-8000-${String(s).padStart(12, '0')}`, brief, startedAt: '2026-10-05T08:00:00+00:00',
        stoppedAt: '2026-10-05T09:00:00+00:00', status: 'stopped', allowedApps: ['excel.exe', 'outlook.exe'],
        captureTitles: false, events,
      });
    }
    data = { briefs: [brief], sessions };
  }

  const now = () => new Date().toISOString().replace('Z', '+00:00');
  const running = () => data.sessions.find((s) => s.status === 'active' || s.status === 'paused');
  const find = (id) => data.sessions.find((s) => s.id === id);
  const changed = () => { cachedSnapshot = null; };
  const freeze = (value) => {
    if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      for (const key of Object.keys(value)) freeze(value[key]);
    }
    return value;
  };

  const handlers = {
    snapshot: () => {
      // As the shell's bridge does: the very same frozen value while nothing changed,
      // a newly parsed one after a change.
      cachedSnapshot ??= freeze({
        data: JSON.parse(JSON.stringify(data)), storagePath: '/home/user/.local/share/Quellmar/workspace',
        observerError, qaMode: Boolean(options.qaMode),
      });
      return cachedSnapshot;
    },
    import_brief: ({ json }) => {
      // As the workspace does: in place of a brief with the same id, else last.
      const brief = { clarifications: {}, ...JSON.parse(json) };
      const at = data.briefs.findIndex((b) => b.id === brief.id);
      if (at >= 0) data.briefs[at] = brief;
      else data.briefs.push(brief);
      changed();
      return brief;
    },
    start_observation: ({ briefId, allowedApps, captureTitles, consent }) => {
      if (!consent) throw 'Confirm the recording notice before starting observation.';
      if (running()) throw 'Stop the current session before starting another.';
      const brief = data.briefs.find((b) => b.id === briefId);
      if (!brief) throw 'Brief not found.';
      const id = crypto.randomUUID();
      const events = [{ at: now(), kind: 'started' }];
      // Stands in for the observation thread's first sample.
      if (options.sampleApp) events.push({ at: now(), kind: 'focus', process: options.sampleApp, ...(options.sampleTitle ? { title: options.sampleTitle } : {}) });
      data.sessions.unshift({
        id, brief: structuredClone(brief), startedAt: now(), stoppedAt: null, status: 'active',
        allowedApps: [...allowedApps].sort(), captureTitles, events,
      });
      changed();
      return id;
    },
    pause_observation: () => {
      const s = running();
      if (!s || s.status !== 'active') throw 'No active session to pause.';
      s.status = 'paused';
      s.events.push({ at: now(), kind: 'paused' });
      changed();
      return null;
    },
    resume_observation: () => {
      const s = running();
      if (!s || s.status !== 'paused') throw 'No paused session to resume.';
      s.status = 'active';
      s.events.push({ at: now(), kind: 'resumed' });
      changed();
      return null;
    },
    stop_observation: () => {
      const s = running();
      if (!s) throw 'No session is running.';
      s.status = 'stopped';
      s.stoppedAt = now();
      s.events.push({ at: now(), kind: 'stopped' });
      changed();
      return null;
    },
    delete_session: ({ id }) => {
      if (!find(id)) throw 'Session not found.';
      data.sessions = data.sessions.filter((s) => s.id !== id);
      changed();
      return null;
    },
    delete_brief: ({ id }) => {
      data.briefs = data.briefs.filter((b) => b.id !== id);
      changed();
      return null;
    },
    export_session: ({ id }) => {
      const s = find(id);
      if (!s) throw 'Session not found.';
      return JSON.stringify({ exportedAt: now(), session: s }, null, 2);
    },
    save_export: ({ id }) => {
      if (!find(id)) throw 'Session not found.';
      return `/home/user/.local/share/Quellmar/workspace/exports/quellmar-session-${id}.json`;
    },
    finish_qa: () => null,
  };

  const answer = (command, args, handler) => new Promise((resolve, reject) => {
    calls.push({ command, args, at: performance.now() });
    const delay = options.delay?.[command] ?? 0;
    setTimeout(() => {
      if (failures[command] !== undefined) {
        reject(failures[command]);
        return;
      }
      try {
        resolve(handler(args));
      } catch (error) {
        reject(error);
      }
    }, delay);
  });

  window.__fake = {
    calls,
    fail(command, text) { failures[command] = text; },
    clear(command) { delete failures[command]; },
    // As the observation thread does when a save fails: the next snapshot carries the error.
    setObserverError(text) { observerError = text; changed(); },
    get data() { return data; },
  };
  window.__QUELLMAR__ = {
    invoke(command, args) {
      const handler = handlers[command];
      if (!handler) return answer(command, args, () => { throw `Command ${command} not found`; });
      return answer(command, args, handler);
    },
    window: {
      minimize: () => answer('plugin:window|minimize', {}, () => null),
      toggleMaximize: () => answer('plugin:window|toggle_maximize', {}, () => {
        maximized = !maximized;
        for (const listener of resizeListeners) listener();
        return null;
      }),
      close: () => answer('plugin:window|close', {}, () => null),
      isMaximized: () => answer('plugin:window|is_maximized', {}, () => maximized),
      onResized: (callback) => {
        resizeListeners.push(callback);
        return Promise.resolve(() => resizeListeners.splice(resizeListeners.indexOf(callback), 1));
      },
    },
    dragRegionAttribute: 'data-quellmar-drag-region',
  };
}
