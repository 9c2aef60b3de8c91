// The banners pinned at the top of the scrolling area (class `pinned`): the
// frame's error and notice, and under them a view's own (the interview's
// failure line). Their heights decide where a view's banner sticks and how
// much scroll padding keeps a control that the keyboard brings into view
// clear of them; both are custom properties on the frame's root, which no
// redraw touches.
import { MARGIN } from '../scroll.js';

const observed = new Set();
let root = null;
let resizes = null;

function setLength(name, pixels) {
  const value = pixels === null ? '' : `${Math.ceil(pixels)}px`;
  if (root.style.getPropertyValue(name) !== value) {
    if (value) root.style.setProperty(name, value);
    else root.style.removeProperty(name);
  }
}

function stack() {
  const pinned = [...observed];
  const live = pinned.find((element) => !element.closest('.view'));
  setLength('--live-cover', live ? live.offsetHeight : null);
  if (!pinned.length) {
    setLength('--pinned-cover', null);
    return;
  }
  // Each one sticks where the ones above it end; the lowest one's foot is the cover.
  const lowest = pinned.reduce((low, element) => {
    const foot = parseFloat(getComputedStyle(element).top) + element.offsetHeight;
    return Math.max(low, foot);
  }, 0);
  setLength('--pinned-cover', lowest + MARGIN);
}

/**
 * Called after every render with the frame's root: follows the pinned banners
 * that show now, and their sizes as the window or their text changes.
 */
export function followPinned(frameRoot) {
  root = frameRoot;
  resizes ??= new ResizeObserver(stack);
  const shown = new Set(root.querySelectorAll('.content .pinned'));
  let changed = false;
  for (const element of observed) {
    if (shown.has(element)) continue;
    resizes.unobserve(element);
    observed.delete(element);
    changed = true;
  }
  for (const element of shown) {
    if (observed.has(element)) continue;
    resizes.observe(element);
    observed.add(element);
    changed = true;
  }
  // An arrival or departure counts at once, not a frame later.
  if (changed) stack();
}
