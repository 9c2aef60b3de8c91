// Drives the shell from inside its own page and reports each finding to the
// probe program, which judges them. The program names the scenario.
const bridge = window.__QUELLMAR__;

const report = (name, ok, detail = '') =>
  bridge.invoke('probe_report', { name, ok: Boolean(ok), detail: String(detail) });

const describe = (value) => (typeof value === 'string' ? value : JSON.stringify(value));

async function rejection(promise) {
  try {
    return { resolved: true, value: await promise };
  } catch (error) {
    return { resolved: false, value: error };
  }
}

async function expectRejection(name, promise, text) {
  const outcome = await rejection(promise);
  await report(name, !outcome.resolved && describe(outcome.value) === describe(text), describe(outcome.value));
}

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function blocked(request) {
  try {
    await request();
    return false;
  } catch (_) {
    return true;
  }
}

function loads(make) {
  return new Promise((resolve) => {
    const element = make();
    element.onload = () => resolve(true);
    element.onerror = () => resolve(false);
    setTimeout(() => resolve(false), 2000);
    document.body.appendChild(element);
  });
}

const violations = [];
document.addEventListener('securitypolicyviolation', (event) =>
  violations.push({ directive: event.effectiveDirective, uri: event.blockedURI }),
);

async function channel(config) {
  await report('bridge attribute', bridge.dragRegionAttribute === 'data-quellmar-drag-region', bridge.dragRegionAttribute);
  const echoed = await bridge.invoke('echo', { list: [1, 2], text: 'grüße' });
  await report('echo resolves with the value', describe(echoed) === describe({ list: [1, 2], text: 'grüße' }), describe(echoed));
  await expectRejection('structured rejection', bridge.invoke('fail_with', { value: { code: 'busy', message: 'Busy.' } }), { code: 'busy', message: 'Busy.' });
  await expectRejection('unknown command', bridge.invoke('frobnicate', {}), 'Command frobnicate not found');
  await expectRejection('case matters', bridge.invoke('Echo', {}), 'Command Echo not found');
  const later = await bridge.invoke('later', { ms: 30 });
  await report('reply from another thread', later === 'later', describe(later));
  const twice = await bridge.invoke('twice', {});
  await report('only the first reply counts', twice === 'first', describe(twice));
  await expectRejection('an unanswered call is rejected', bridge.invoke('dropped', {}), 'Command dropped was not answered');
  const noArgs = await bridge.invoke('echo');
  await report('missing arguments become an empty object', describe(noArgs) === '{}', describe(noArgs));
  await expectRejection('arguments must be an object', bridge.invoke('echo', [1]), 'invalid args for command `echo`: the arguments must be an object');

  for (const action of ['hide', 'show', 'set_size', 'set_position', 'set_title', 'maximize', 'unmaximize', 'center', 'set_focus', 'create']) {
    await expectRejection(`window action ${action} is refused`, bridge.invoke(`plugin:window|${action}`, { label: 'main' }), `Command plugin:window|${action} not allowed`);
  }
  await expectRejection('other shell calls are refused', bridge.invoke('plugin:shell|open', { path: 'http://127.0.0.1/' }), 'Command plugin:shell|open not allowed');
  await expectRejection('another window is not found', bridge.invoke('plugin:window|minimize', { label: 'other' }), 'Window other not found');
  await report('is-maximised answers', (await bridge.window.isMaximized()) === false, '');

  const target = `http://127.0.0.1:${config.port}`;
  await report('fetch to loopback is blocked', await blocked(() => fetch(`${target}/fetch`)), '');
  await report('XMLHttpRequest is blocked', await blocked(() => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', `${target}/xhr`);
    xhr.onload = resolve;
    xhr.onerror = reject;
    xhr.send();
  })), '');
  await report('WebSocket is blocked', await blocked(() => new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${config.port}/ws`);
    socket.onopen = resolve;
    socket.onerror = reject;
  })), '');
  await report('image from the network is blocked', !(await loads(() => Object.assign(new Image(), { src: `${target}/image.png` }))), '');
  await loads(() => Object.assign(document.createElement('iframe'), { src: `${target}/frame` }));
  await settle(100);
  await report('the policy refuses frames', violations.some((v) => v.directive.startsWith('frame-src')), describe(violations));
  navigator.sendBeacon(`${target}/beacon`, 'x'); // the probe counts what reaches its listener
  await report('another host of our scheme is blocked', await blocked(() => fetch('quellmar://elsewhere/index.html')), '');
  const own = await fetch('/index.html');
  await report('our own files load', own.ok && own.headers.get('content-type') === 'text/html', own.headers.get('content-type'));
  const policy = own.headers.get('content-security-policy') || '';
  await report('the policy names the bridge hash', /script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'/.test(policy), policy);
  const fallback = await fetch('/no/such/page');
  await report('unknown paths fall back to the page', fallback.ok && (await fallback.text()).includes('shell probe'), fallback.status);
  const before = location.href;
  window.location.href = `${target}/navigate`;
  await settle(300);
  await report('navigation away is refused', location.href === before, location.href);
  await report('new windows are refused', window.open(`${target}/popup`) === null, '');
  let evalRan = false;
  try {
    eval('evalRan = true');
  } catch (_) {
    evalRan = false;
  }
  await report('eval is blocked', !evalRan, '');
  await report('inline scripts are blocked', window.inlineScriptRan !== true, '');
  await report('secure context', window.isSecureContext && typeof crypto.randomUUID === 'function', String(window.isSecureContext));
  localStorage.setItem('quellmar.probe', 'kept');
  await report('local storage works', localStorage.getItem('quellmar.probe') === 'kept', '');

  await pieces();

  const started = performance.now();
  const big = await bridge.invoke('big', { bytes: 18000000 });
  const elapsed = performance.now() - started;
  await report('an 18 MB reply arrives whole', typeof big === 'string' && big.length === 18000000, `${elapsed.toFixed(0)} ms`);
  await bridge.invoke('probe_measure', { name: 'big_reply_ms', value: elapsed });
}

async function resize() {
  const seen = [];
  const unlisten = await bridge.window.onResized((event) => seen.push(event.payload));
  await bridge.window.toggleMaximize();
  for (let i = 0; i < 40 && !(await bridge.window.isMaximized()); i++) await settle(50);
  await report('toggle maximise maximises', await bridge.window.isMaximized(), '');
  for (let i = 0; i < 40 && seen.length === 0; i++) await settle(50);
  await report('the resize event reaches the page', seen.length > 0 && seen[0].width > 0, describe(seen[0]));
  await bridge.window.toggleMaximize();
  for (let i = 0; i < 40 && (await bridge.window.isMaximized()); i++) await settle(50);
  await report('toggle maximise restores', !(await bridge.window.isMaximized()), '');
  await bridge.window.minimize();
  for (let i = 0; i < 40 && !document.hidden; i++) await settle(50);
  await report('minimise hides the page', document.hidden, document.visibilityState);
  unlisten();
  const count = seen.length;
  await bridge.window.toggleMaximize();
  await settle(300);
  await report('unlisten stops the events', seen.length === count, `${seen.length} after ${count}`);
  await bridge.window.toggleMaximize();
}

async function close() {
  await report('close is asked for', true, '');
  await bridge.window.close();
}

const SAMPLE_BRIEF = {
  schemaVersion: 1,
  id: 'synthetic-weekly-report',
  title: 'Weekly report · sample',
  createdAt: '2026-10-04T12:00:00Z',
  status: 'reviewed',
  mode: 'adaptive-guide',
  answers: {
    task: 'Combine three sample reports and draft a weekly summary.',
    frequency: 'Every Friday',
    trigger: 'Reports arrive by 9 AM Friday.',
    steps: 'Download reports. Combine rows in a spreadsheet. Review totals. Draft a summary.',
    exceptions: 'A report may be late or contain duplicate rows.',
    success: 'The totals match the source reports and the summary lists missing inputs.',
    approvals: 'A person approves before sending any email.',
    effort: 'About 30 minutes per week.',
  },
  steps: ['Download the sample reports', 'Combine rows and check totals', 'Draft a summary for review'],
  openQuestions: ['Which report fields should match?'],
};

// The program's snapshot through the window's channel: the same value while nothing
// changed, a change of a command in the very next one, unchanged records shared.
async function snapshots() {
  const brief = await bridge.invoke('import_brief', { json: JSON.stringify(SAMPLE_BRIEF) });
  const first = await bridge.invoke('snapshot', {});
  const again = await bridge.invoke('snapshot', {});
  await report('an unchanged snapshot is the same value', again === first && again.data === first.data, '');
  const other = { ...SAMPLE_BRIEF, id: 'probe-second-brief', title: 'Second probe brief' };
  await bridge.invoke('import_brief', { json: JSON.stringify(other) });
  const next = await bridge.invoke('snapshot', {});
  const titles = next.data.briefs.map((b) => b.title);
  await report('a change shows in the next snapshot', next.data !== first.data && titles.includes(other.title), describe(titles));
  const kept = next.data.briefs.find((b) => b.id === brief.id);
  await report('an unchanged brief is shared', kept === first.data.briefs.find((b) => b.id === brief.id), '');
  await bridge.invoke('delete_brief', { id: other.id });
  await bridge.invoke('delete_brief', { id: brief.id });
  const emptied = await bridge.invoke('snapshot', {});
  await report('removals show in the next snapshot', emptied.data.briefs.length === first.data.briefs.length - 1, '');
}

// The program's own commands through the real dispatcher.
async function commands() {
  const snapshot = await bridge.invoke('snapshot', {});
  await report('snapshot answers', typeof snapshot.storagePath === 'string' && snapshot.qaMode === false, snapshot.storagePath);
  await expectRejection('unknown command', bridge.invoke('export', {}), 'Command export not found');
  await expectRejection('a command name is case-sensitive', bridge.invoke('Snapshot', {}), 'Command Snapshot not found');
  await expectRejection('missing arguments are refused', bridge.invoke('import_brief', {}), 'invalid args `json` for command `import_brief`: command import_brief missing required key json');
  await expectRejection('hide is refused', bridge.invoke('plugin:window|hide', { label: 'main' }), 'Command plugin:window|hide not allowed');
  await expectRejection('finish_qa needs check mode', bridge.invoke('finish_qa', {}), 'Synthetic QA mode is required.');
  await report('fetch to loopback is blocked', await blocked(() => fetch('http://127.0.0.1:9/')), '');
  await snapshots();
  const runs = Number(localStorage.getItem('quellmar.probe.runs') || '0');
  localStorage.setItem('quellmar.probe.runs', String(runs + 1));
  await report('local storage', true, `runs before ${runs}`);
}

// Starts an observation and waits, active, for the window to be closed.
// A value that comes in pieces: the bridge hands out the same frozen object while
// nothing changed, and after a change a new one that shares every unchanged piece.
async function pieces() {
  const set = (items) => bridge.invoke('pieces_set', { items: items.map(([key, value]) => [key, JSON.stringify(value)]) });
  await set([['1', { name: 'one' }], ['2', { name: 'two', list: [1] }]]);
  const first = await bridge.invoke('pieces', {});
  await report('a value in pieces arrives whole',
    describe(first) === describe({ list: [{ name: 'one' }, { name: 'two', list: [1] }], count: 2 }), describe(first));
  const again = await bridge.invoke('pieces', {});
  await report('an unchanged value is the very same object', again === first, '');
  await report('what the bridge keeps is frozen',
    Object.isFrozen(first) && Object.isFrozen(first.list) && Object.isFrozen(first.list[1].list), '');

  await set([['1', { name: 'one' }], ['3', { name: 'three' }]]);
  const changed = await bridge.invoke('pieces', {});
  await report('a change gives a new value',
    changed !== first && describe(changed) === describe({ list: [{ name: 'one' }, { name: 'three' }], count: 2 }),
    describe(changed));
  await report('an unchanged piece is shared', changed.list[0] === first.list[0], '');

  // Two calls at once: the second reply is made for a value the page no longer holds.
  await set([['3', { name: 'three' }], ['4', { name: 'four' }]]);
  const both = await Promise.all([bridge.invoke('pieces', {}), bridge.invoke('pieces', {})]);
  const expected = describe({ list: [{ name: 'three' }, { name: 'four' }], count: 2 });
  await report('calls at once each get the whole value', both.every((value) => describe(value) === expected), describe(both));
  await report('a piece kept from an earlier value serves again', both[0].list[0] === changed.list[1], '');
}

async function observe(closeItself) {
  const brief = await bridge.invoke('import_brief', { json: JSON.stringify(SAMPLE_BRIEF) });
  await bridge.invoke('start_observation', { briefId: brief.id, allowedApps: ['quellmar.exe'], captureTitles: false, consent: true });
  const snapshot = await bridge.invoke('snapshot', {});
  await report('the session is active', snapshot.data.sessions[0].status === 'active', snapshot.data.sessions[0].status);
  await bridge.invoke('probe_ready', {});
  if (closeItself) await bridge.window.close();
}

// Interviews whose replies the service holds past the web engine's idle time (10 s
// without a message), each round with its own pattern of calls while one waits: none,
// one just after the engine's idle time, a steady stream, or one early and one late.
// Every reply must arrive whole and the window must stay up.
async function lateReplies(config) {
  const turns = [
    { id: 'u1', role: 'user', text: 'I build the weekly sales report.' },
    { id: 'a2', role: 'assistant', text: 'Which tools do you use?' },
    { id: 'u3', role: 'user', text: 'Excel and Outlook.' },
  ];
  const request = {
    schemaVersion: 1,
    mode: 'api',
    turns,
    consent: { confirmed: true, provider: 'Quellmar API', providerName: 'OpenAI', retention: config.retention, turns },
  };
  let seed = config.seed >>> 0 || 1;
  const random = () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed / 4294967296;
  };
  const patterns = {
    quiet: [],
    'after idle': [10200],
    stream: null,
    'early and late': [500 + random() * 2500, 12000],
  };
  const names = Object.keys(patterns);
  const between = [() => bridge.invoke('snapshot', {}), () => bridge.window.isMaximized()];
  let late = 0;
  for (let round = 0; round < config.rounds; round++) {
    const name = names[round % names.length];
    const started = performance.now();
    let pending = true;
    const reply = rejection(bridge.invoke('ai_interview', { request })).finally(() => {
      pending = false;
    });
    const calls = [];
    const plan = patterns[name];
    const times = [];
    if (plan === null) for (let at = 300 + random() * 1500; at < 15000; at += 300 + random() * 2200) times.push(at);
    else times.push(...plan);
    for (const at of times) {
      const wait = started + at - performance.now();
      if (wait > 0) await Promise.race([settle(wait), reply]);
      if (!pending) break;
      calls.push(rejection(between[calls.length % between.length]()));
    }
    const outcome = await reply;
    const elapsed = performance.now() - started;
    const answers = await Promise.all(calls);
    const whole = outcome.resolved && outcome.value && outcome.value.message === 'Thanks, noted.';
    const callsOk = answers.every((a, i) => a.resolved && (i % 2 === 0 ? typeof a.value.storagePath === 'string' : a.value === false));
    if (elapsed > 10000) late++;
    await report(`late reply ${round + 1} (${name})`, whole && callsOk && elapsed > 10000,
      `${(elapsed / 1000).toFixed(1)} s, ${calls.length} calls between; ${whole ? 'whole' : describe(outcome.value)}${callsOk ? '' : '; a call between failed'}`);
  }
  const after = await bridge.invoke('snapshot', {});
  await report('the channel still answers', typeof after.storagePath === 'string', `${late} replies over 10 s`);
}

async function main() {
  const config = await bridge.invoke('probe_config', {});
  try {
    if (config.scenario === 'channel') await channel(config);
    else if (config.scenario === 'resize') await resize();
    else if (config.scenario === 'close') await close();
    else if (config.scenario === 'commands') await commands();
    else if (config.scenario === 'late-replies') await lateReplies(config);
    else if (config.scenario === 'observe') return await observe(false);
    else if (config.scenario === 'observe-close') return await observe(true);
    else if (config.scenario === 'idle') return await bridge.invoke('probe_ready', {});
  } catch (error) {
    await report('the scenario ran to its end', false, describe(error && error.message ? error.message : error));
  }
  await bridge.invoke('probe_done', {});
  if (config.scenario === 'commands' || config.scenario === 'late-replies') await bridge.window.close();
}

if (!bridge) {
  document.title = 'no bridge';
} else {
  main();
}
