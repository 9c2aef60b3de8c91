// The frame's render: morphs the document into the frame's markup, so only
// what changed is touched, and keeps the content's scroll and the focus. What
// follows each drawing (the handlers, the pinned banners) is the after-render
// hook that start-up gives, so this file imports no handler.
import morphdom from 'morphdom';

import { currentView, frameMarkup, frameParts } from './markup.js';
import { topIn } from '../scroll.js';

let frameRoot = null;
let afterRender = () => {};
let renders = 0;
let lastViewKey = '';
let lastParts = null;

/** The frame draws into `root` from now on; `after(root)` runs after every render. */
export function mountFrame(root, after) {
  frameRoot = root;
  afterRender = after;
}

/** The first element of the frame that `selector` matches, or null before the frame exists. */
export function frameElement(selector) {
  return frameRoot?.querySelector(selector) ?? null;
}

function rememberFocus() {
  const active = document.activeElement;
  if (!active || active === document.body) return null;
  if (active.id) return { id: active.id };
  for (const attribute of ['data-view', 'data-stage', 'data-session']) {
    if (active.hasAttribute(attribute)) return { attribute, value: active.getAttribute(attribute) };
  }
  return null;
}

function restoreFocus(remembered) {
  if (!remembered) return;
  let target = null;
  if (remembered.id) {
    target = document.getElementById(remembered.id);
  } else {
    target = [...frameRoot.querySelectorAll(`[${remembered.attribute}]`)]
      .find((element) => element.getAttribute(remembered.attribute) === remembered.value);
  }
  target?.focus({ preventScroll: true });
}

// Elements are matched by id, else by their data-key: the two scrolling
// containers carry one so that no redraw ever replaces them (WebKitGTK shows
// and fades a fresh overlay scrollbar for every new scroller, seconds of
// repaints); list rows carry one so that a row added or removed leaves the
// others as they are; and a slot, in which a part comes and goes, carries one
// so that the elements after it are never paired anew.
function nodeKey(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return undefined;
  return node.id || node.getAttribute('data-key') || undefined;
}

function viewOffset() {
  const main = frameRoot.querySelector('.main-scroll');
  return topIn(main, main?.querySelector('.content > .view'));
}

/**
 * How far the view moved down in the content since `before`, when a banner
 * above it came or went. Scrolled into the content, the page follows that move
 * so what the person was looking at stays put; at the top it lets the banner
 * push the view down.
 */
function shiftAbove(scroll, before) {
  const after = viewOffset();
  return scroll > 0 && before !== null && after !== null ? after - before : 0;
}

// A subtree whose markup is what the document already holds is left alone
// without walking it. Form controls are never skipped, so that what they show
// is what the markup says even after the person changed them.
function changedElement(shown, drawn) {
  if (shown.matches('input, textarea, select') || shown.querySelector('input, textarea, select')) return true;
  return !shown.isEqualNode(drawn);
}

const MORPH_OPTIONS = { getNodeKey: nodeKey, onBeforeElUpdated: changedElement };
const PART_SELECTORS = { sidebar: '.sidebar', topbar: '.topbar', content: '.content' };

/**
 * Brings the document to the frame's markup. A part whose markup is the one
 * drawn last time is not even parsed again: while observing, the sidebar with
 * its list of briefs stays as it is and only the content is compared.
 */
function drawParts(parts) {
  const changed = Object.keys(PART_SELECTORS).filter((name) => parts[name] !== lastParts?.[name]);
  const elements = changed.map((name) => frameRoot.querySelector(PART_SELECTORS[name]));
  if (!lastParts || elements.some((element) => !element)) {
    morphdom(frameRoot, `<div>${frameMarkup(parts)}</div>`, { ...MORPH_OPTIONS, childrenOnly: true });
  } else {
    changed.forEach((name, at) => morphdom(elements[at], parts[name], MORPH_OPTIONS));
  }
  lastParts = parts;
}

/** Draws the whole page, keeping the content's scroll and the focus. */
export function renderApp() {
  if (!frameRoot) return;
  performance.mark('quellmar:render-start');
  const scroll = frameRoot.querySelector('.main-scroll')?.scrollTop ?? 0;
  const viewTop = viewOffset();
  const focus = rememberFocus();
  const view = currentView();
  // A view fades in when it appears, not on every redraw of the same view;
  // and a view that replaces another (a started session, an import) opens at
  // its top rather than at the old view's scroll position.
  const steady = view.key === lastViewKey;
  frameRoot.toggleAttribute('data-steady', steady);
  lastViewKey = view.key;
  drawParts(frameParts(view));
  afterRender(frameRoot);
  const main = frameRoot.querySelector('.main-scroll');
  const wanted = steady ? scroll + shiftAbove(scroll, viewTop) : 0;
  if (main && main.scrollTop !== wanted) main.scrollTop = wanted;
  restoreFocus(focus);
  performance.measure('quellmar:render', 'quellmar:render-start');
  performance.clearMarks('quellmar:render-start');
  // A long-lived window renders every second while observing; keep the
  // timeline buffer small.
  if (++renders % 1000 === 0) performance.clearMeasures('quellmar:render');
}
