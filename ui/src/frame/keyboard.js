// Tab from the page's last stop goes round to its first, Shift+Tab from the
// first to the last. Left alone, the web view hands the focus out of the page
// there, to a stop of the window that shows no focus at all.
const CANDIDATES = 'a[href], button, input, select, textarea, summary, [tabindex]';

function isStop(element) {
  if (element.tabIndex < 0 || element.disabled || element.closest('[inert]')) return false;
  if (element.localName === 'summary' && element.parentElement?.querySelector(':scope > summary') !== element) {
    return false;
  }
  // Not drawn (hidden, inside a closed section) or not seen: no stop.
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible';
}

/** The first and the last stop of the page's Tab order, in document order (the page sets no positive tabindex). */
function ends() {
  const all = document.body.querySelectorAll(CANDIDATES);
  let first = null;
  let last = null;
  for (const element of all) {
    if (isStop(element)) { first = element; break; }
  }
  for (let at = all.length - 1; at >= 0; at--) {
    if (isStop(all[at])) { last = all[at]; break; }
  }
  return { first, last };
}

function onKeydown(event) {
  // WebKitGTK names Shift+Tab's key "Unidentified" (the keysym is ISO_Left_Tab); its code is still Tab.
  const tab = event.key === 'Tab' || event.code === 'Tab';
  if (!tab || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  const { first, last } = ends();
  if (!first) return;
  const active = document.activeElement;
  const nowhere = !active || active === document.body || active === document.documentElement;
  let target = null;
  if (event.shiftKey && (active === first || nowhere)) target = last;
  else if (!event.shiftKey && (active === last || nowhere)) target = first;
  if (!target) return;
  event.preventDefault();
  target.focus();
}

/** Keeps the Tab order going round inside the page, from start-up on. */
export function wrapTabOrder() {
  document.addEventListener('keydown', onKeydown);
}
