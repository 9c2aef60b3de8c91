// The interview controller against a scripted command channel, without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { InterviewController } from '../../../ui/src/interview/controller.js';

const API_STATUS = {
  mode: 'api', available: true, model: 'm', models: [], provider: 'Quellmar API',
  providerName: 'OpenAI', retention: 'Kept 30 days.', code: null, message: 'Quellmar API is ready. Review sharing before each request.',
};

// Each call waits until the test settles it: channel.calls[i].resolve(value) / .reject(error).
function channel() {
  const calls = [];
  const invoke = (command, args) => new Promise((resolve, reject) => calls.push({ command, args, resolve, reject }));
  return { calls, invoke };
}

function controller(invoke) {
  const hooks = { invoke, render() {}, saved() {}, leave() {}, esc: String, icon: () => '' };
  return new InterviewController(hooks);
}


test('a newer status check wins; the older reply and its error are dropped', async () => {
  const ch = channel();
  const c = controller(ch.invoke);
  const first = c.check();
  c.mode = 'local';
  const second = c.check();
  assert.deepEqual(ch.calls.map((call) => call.args), [{ mode: 'api' }, { mode: 'local', model: 'gemma4:e4b-it-q4_K_M' }]);
  ch.calls[1].resolve({ ...API_STATUS, mode: 'local', available: false, message: 'Ollama is not reachable.' });
  await second;
  assert.equal(c.checking, false);
  ch.calls[0].reject({ code: 'timeout', message: 'late' });
  await first;
  assert.equal(c.failure, '');
  assert.equal(c.status.message, 'Ollama is not reachable.');
});

test('an available service status without its notice is taken as unavailable', async () => {
  for (const missing of [{ providerName: '' }, { retention: '' }]) {
    const ch = channel();
    const c = controller(ch.invoke);
    const pending = c.check();
    ch.calls[0].resolve({ ...API_STATUS, ...missing });
    await pending;
    assert.equal(c.status.available, false);
    assert.equal(c.status.message, 'Your AI service needs its provider and retention notice configured before sharing can begin.');
    c.draft = 'hello';
    assert.equal(c.canSend(), false);
  }
});

test('an api request carries the consent for exactly the reviewed candidate, keys in order', async () => {
  const ch = channel();
  const c = controller(ch.invoke);
  c.status = API_STATUS;
  c.turns = [{ id: 'user-a', role: 'user', text: 'first' }, { id: 'assistant-b', role: 'assistant', text: 'q?' }];
  c.draft = '  second  ';
  await c.send();
  assert.equal(ch.calls.length, 0, 'the first press only opens the review');
  assert.equal(c.sharing, true);
  c.sharingConsent = true; // what the consent box does, with the snapshot already taken
  const pending = c.send();
  const { command, args } = ch.calls[0];
  assert.equal(command, 'ai_interview');
  const turns = [...c.turns, { id: c.draftId, role: 'user', text: 'second' }];
  assert.equal(JSON.stringify(args.request), JSON.stringify({
    schemaVersion: 1, mode: 'api', turns,
    consent: { confirmed: true, provider: 'Quellmar API', providerName: 'OpenAI', retention: 'Kept 30 days.', turns },
  }));
  assert.equal(c.sharingConsent, false, 'a consent covers one request');
  ch.calls[0].resolve({ schemaVersion: 1, message: 'ok', facts: [], questions: [], unknowns: [], readyForBrief: false });
  await pending;
  assert.equal(c.turns.length, 4);
  assert.equal(c.sharing, false);
});

test('a local request names the model and carries no consent', async () => {
  const ch = channel();
  const c = controller(ch.invoke);
  c.mode = 'local';
  c.model = 'gemma4:e2b-it-qat';
  c.status = { ...API_STATUS, mode: 'local' };
  c.draft = 'hello';
  const pending = c.send();
  assert.deepEqual(Object.keys(ch.calls[0].args.request), ['schemaVersion', 'mode', 'model', 'turns']);
  assert.equal(ch.calls[0].args.request.model, 'gemma4:e2b-it-qat');
  ch.calls[0].reject({ code: 'busy', message: 'An interview request is already running. Wait or cancel it first.' });
  await pending;
  assert.equal(c.failure, 'An interview request is already running. Wait or cancel it first.');
  assert.equal(c.draft, 'hello');
  assert.equal(c.turns.length, 0);
});

test('a refused save keeps the whole draft and shows the refusal as it came', async () => {
  const ch = channel();
  const c = controller(ch.invoke);
  c.fields.goal = 'Task';
  c.title = 'Title';
  const pending = c.save();
  assert.equal(c.isBusy(), true);
  ch.calls[0].reject('This brief is too large. Keep each answer below 20,000 characters.');
  await pending;
  assert.equal(c.isBusy(), false);
  assert.equal(c.failure, 'This brief is too large. Keep each answer below 20,000 characters.');
  assert.equal(c.fields.goal, 'Task');
});
