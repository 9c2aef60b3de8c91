// Event handlers of the interview screen. One delegated listener per event
// kind on the screen's own element, keyed by ids and data- attributes; a
// redraw keeps that element, so its listeners are attached once.
import { TEXT } from './logic.js';
import { bindOnce } from '../listeners.js';
import { glideTo } from '../glide.js';
import { transcriptEnd } from './resting.js';
import { composerHint } from './view.js';

function byId(root, id) {
  return root.querySelector(`#${id}`);
}

/** Refreshes the save controls in place after an edit of the name or a topic field. */
export function updateSaveControls(c, root) {
  const reviewed = byId(root, 'ai-brief-reviewed');
  if (reviewed) reviewed.checked = false;
  const save = byId(root, 'ai-save');
  if (save) save.disabled = !c.canSave();
  const hint = byId(root, 'ai-save-hint');
  if (hint) hint.textContent = TEXT.saveDraft;
}

function updateComposerControls(c, root) {
  const send = byId(root, 'ai-send');
  if (send) send.disabled = !c.canSend();
  const hint = byId(root, 'ai-composer-hint');
  if (hint) hint.textContent = composerHint(c);
}

const TABS = ['interview', 'brief'];

function chooseTab(c, root, tab) {
  c.tab = tab;
  c.hooks.render();
  root.querySelector(`[data-ai-tab="${c.tab}"]`)?.focus();
}

/** The usual keys of a tab list: Left and Right move round it, Home and End to its ends; the focus follows. */
function onTabKey(c, root, event) {
  const at = TABS.indexOf(event.target.dataset.aiTab);
  const next = {
    ArrowLeft: (at + TABS.length - 1) % TABS.length,
    ArrowRight: (at + 1) % TABS.length,
    Home: 0,
    End: TABS.length - 1,
  }[event.key];
  if (next === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  chooseTab(c, root, TABS[next]);
}

function onClick(c, root, event) {
  const target = event.target.closest('button');
  if (!target || target.disabled) return;
  if (target.dataset.aiMode) {
    if (c.isBusy()) return;
    c.failure = '';
    c.chooseProvider(target.dataset.aiMode, c.model);
    return;
  }
  if (target.dataset.aiTab) {
    chooseTab(c, root, target.dataset.aiTab);
    return;
  }
  switch (target.id) {
    case 'ai-check': c.check(); break;
    case 'ai-send':
    case 'ai-send-reviewed': c.send(); break;
    case 'ai-cancel': c.cancel(); break;
    case 'ai-review-close':
      c.invalidateSharing();
      c.hooks.render();
      break;
    case 'ai-save': c.save(); break;
    case 'ai-discard': c.discard(); break;
    default: break;
  }
}

function onInput(c, root, event) {
  const target = event.target;
  if (target.id === 'ai-composer') {
    c.draft = target.value;
    // The consent covered other text: withdraw it, and close the review where
    // it shows. The redraw keeps the composer itself, so the focus, the caret
    // and any composition stay as they are.
    const reviewShown = c.sharing;
    c.invalidateSharing();
    if (reviewShown) c.hooks.render();
    else updateComposerControls(c, root);
    return;
  }
  if (target.id === 'ai-title') {
    c.title = target.value;
    c.titleEdited = true;
    c.reviewed = false;
    c.updateSave(root);
    return;
  }
  const key = target.dataset?.aiField;
  if (key) {
    c.fields[key] = target.value;
    c.edited.add(key);
    c.reviewed = false;
    const caption = byId(root, `${target.id}-caption`);
    if (caption) caption.textContent = 'Edited by you';
    c.updateSave(root);
  }
}

function onChange(c, root, event) {
  const target = event.target;
  switch (target.id) {
    case 'ai-model':
      c.chooseProvider(c.mode, target.value);
      break;
    case 'ai-share-consent': {
      c.consentTo(target.checked);
      const button = byId(root, 'ai-send-reviewed');
      if (button) button.disabled = !(c.sharingConsent && c.canSend());
      break;
    }
    case 'ai-brief-reviewed':
      c.reviewed = target.checked;
      c.hooks.render();
      break;
    default: break;
  }
}

function onKeydown(c, root, event) {
  if (event.target.dataset?.aiTab) {
    onTabKey(c, root, event);
    return;
  }
  if (event.target.id !== 'ai-composer' || event.key !== 'Enter') return;
  if (!event.ctrlKey && !event.metaKey) return;
  event.preventDefault();
  c.send();
}

/** Attaches the screen's handlers when it first shows and brings the transcript to where it rests. */
export function bindScreen(c, root) {
  const screen = byId(root, 'ai-screen');
  if (!screen) return;
  bindOnce(screen, () => {
    const doc = screen.ownerDocument;
    screen.addEventListener('click', (event) => onClick(c, doc, event));
    screen.addEventListener('input', (event) => onInput(c, doc, event));
    screen.addEventListener('change', (event) => onChange(c, doc, event));
    screen.addEventListener('keydown', (event) => onKeydown(c, doc, event));
  });
  const conversation = byId(screen, 'ai-conversation');
  if (conversation) glideTo(conversation, transcriptEnd(c, conversation));
}
