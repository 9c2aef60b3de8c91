// Drives the program's real page through one local interview, as a person would
// with mouse and keyboard, and reports each finding to the test program.
const bridge = window.__QUELLMAR__;

const report = (name, ok, detail = '') =>
  bridge.invoke('probe_report', { name, ok: Boolean(ok), detail: String(detail) });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, find, seconds = 15) {
  for (let waited = 0; waited < seconds * 1000; waited += 50) {
    const found = find();
    if (found) return found;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const $ = (selector) => document.querySelector(selector);
const textOf = (selector) => $(selector)?.textContent.trim() ?? '';

async function press(selector) {
  const button = await waitFor(`${selector} to be enabled`, () => {
    const element = $(selector);
    return element && !element.disabled ? element : null;
  });
  button.click();
}

function type(selector, value) {
  const field = $(selector);
  field.focus();
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

async function interview() {
  await press('#start-interview');
  await waitFor('the interview screen', () => $('#ai-screen'));
  await press('[data-ai-mode="local"]');
  await waitFor('the local connection', () => $('.ai-connection-state.connected'));
  await report('the local model is connected', textOf('.ai-provider-note') === 'Local model is ready. No cloud fallback is used.',
    textOf('.ai-provider-note'));

  type('#ai-composer', 'Every Friday I combine three sales reports in Excel and email the totals.');
  await press('#ai-send');
  await waitFor('the reply', () => $('.ai-turn.from-ai'), 30);
  const tags = [...document.querySelectorAll('.ai-turn-tag')].map((tag) => tag.textContent.trim());
  await report('the transcript shows the answer and the reply', JSON.stringify(tags) === '["Answer 1","AI suggestion"]', tags);
  await report('the reply message shows', textOf('.from-ai .ai-turn-text') === 'Thanks, noted.', textOf('.from-ai .ai-turn-text'));
  await report('the question stands in the guide', textOf('.ai-guide li') === 'When do the reports arrive?', textOf('.ai-guide li'));

  await press('#ai-tab-brief');
  await waitFor('the draft brief', () => $('#ai-title'));
  await report('the task comes from the goal fact', $('#ai-field-goal').value === 'Combine the weekly sales reports. Then email them.',
    $('#ai-field-goal').value);
  await report('the name is the first sentence', $('#ai-title').value === 'Combine the weekly sales reports', $('#ai-title').value);
  await report('the caption cites the answer', textOf('#ai-field-goal-caption') === 'AI draft · based on Answer 1',
    textOf('#ai-field-goal-caption'));
  type('#ai-field-steps', '1. Download the reports\n2) Combine them\n- Email the totals');
  $('#ai-brief-reviewed').click();
  await press('#ai-save');
  await waitFor('the saved notice', () => textOf('.notice-banner') === 'Workflow saved locally. Observation is off.');
  await report('the saved brief opens', textOf('#screen-title') === 'Combine the weekly sales reports', textOf('#screen-title'));

  const snapshot = await bridge.invoke('snapshot', {});
  const [brief] = snapshot.data.briefs;
  await report('the workspace holds the reviewed brief', snapshot.data.briefs.length === 1 && brief.status === 'reviewed' &&
    brief.id.startsWith('interview-') && brief.openQuestions.join('|') === 'trigger|When do the reports arrive?',
    JSON.stringify(brief));
  await report('the steps are saved without markers',
    JSON.stringify(brief.steps) === '["Download the reports","Combine them","Email the totals"]', JSON.stringify(brief.steps));
}

async function main() {
  try {
    await interview();
  } catch (error) {
    const state = [textOf('.ai-connection-state'), textOf('.ai-provider-note'), textOf('.ai-failure')].filter(Boolean).join(' / ');
    await report('the interview ran to its end', false, `${error?.message ?? error} (${state})`);
  }
  await bridge.invoke('probe_done', {});
  await bridge.window.close();
}

if (bridge) main();
