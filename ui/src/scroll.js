// Scroll geometry of the page, measured after a render so it holds whether the
// page was redrawn whole or changed in place: where an element lies in the
// area that scrolls it, and the least scroll that keeps in sight what the
// person must see next.

// Room left between what is brought into view and the edge of the area (or a
// banner pinned there).
export const MARGIN = 12;

/** The nearest ancestor that scrolls vertically, or null. */
export function scrollingAncestor(element) {
  for (let node = element?.parentElement; node; node = node.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(node).overflowY)) return node;
  }
  return null;
}

/** The visible band of a scrolling area, in viewport coordinates. */
function band(scroller) {
  const box = scroller.getBoundingClientRect();
  const top = box.top + scroller.clientTop;
  return { top, bottom: top + scroller.clientHeight };
}

/**
 * The top of `element` in the content of `scroller`, from the scroller's
 * padding edge: the `scrollTop` that would put it at the top of the area.
 * Independent of how far the area is scrolled and, where the scroller is the
 * element's offset parent, of any transform (a view fading in is drawn a
 * little lower).
 */
export function topIn(scroller, element) {
  if (!scroller || !element) return null;
  if (element.offsetParent === scroller) return element.offsetTop;
  return element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop +
    scroller.scrollTop;
}

/**
 * Scrolls the area around `whole` so that box is wholly in view and, as far as
 * that allows, the line `keepTop` (a viewport y, for example where the newest
 * reply starts) stays in view above it. `whole` wins when both do not fit.
 */
export function revealBelow(whole, keepTop = null) {
  const scroller = scrollingAncestor(whole);
  if (!scroller) return;
  const { top, bottom } = band(scroller);
  const box = whole.getBoundingClientRect();
  const upper = Math.min(box.top, keepTop ?? box.top);
  // A positive move scrolls down. `least` brings the box's foot in; `most`
  // keeps the upper line from leaving at the top.
  const least = box.bottom - (bottom - MARGIN);
  const most = upper - (top + MARGIN);
  let move = 0;
  if (least > 0) move = least;
  else if (most < 0) move = Math.max(most, least);
  if (move) scroller.scrollTop += move;
}

// A scroll padding in pixels, or MARGIN where the area sets none.
function paddingOf(value) {
  const pixels = parseFloat(value);
  return Number.isFinite(pixels) ? pixels : MARGIN;
}

/**
 * Scrolls the area around `element` (by default the nearest that scrolls it)
 * the least that brings the element wholly into view, clear of the area's
 * scroll padding (the main area's covers the banners pinned at its top). One
 * taller than the view is shown from its top.
 */
export function reveal(element, scroller = scrollingAncestor(element)) {
  if (!element) return;
  const box = element.getBoundingClientRect();
  revealSpan(scroller, box.top, box.bottom);
}

/** As `reveal`, for the band from `spanTop` to `spanBottom` (viewport y) in `scroller`. */
export function revealSpan(scroller, spanTop, spanBottom) {
  if (!scroller) return;
  const { top, bottom } = band(scroller);
  const style = getComputedStyle(scroller);
  const upper = top + paddingOf(style.scrollPaddingTop);
  const lower = bottom - paddingOf(style.scrollPaddingBottom);
  const move = Math.min(Math.max(0, spanBottom - lower), spanTop - upper);
  if (move) scroller.scrollTop += move;
}

/**
 * When `cover` (a banner that stays at the top of the area) lies over the
 * focused element, scrolls the area just enough to bring that element out.
 */
export function uncoverFocus(cover) {
  const focused = document.activeElement;
  if (!cover || !focused || focused === document.body || !cover.isConnected) return;
  const scroller = scrollingAncestor(cover);
  if (!scroller || !scroller.contains(focused)) return;
  const banner = cover.getBoundingClientRect();
  const box = focused.getBoundingClientRect();
  // Only an element that the banner hides in part or whole; one scrolled out
  // of view above it stays where the person left it.
  if (box.bottom <= banner.top || box.top >= banner.bottom + MARGIN) return;
  scroller.scrollTop -= banner.bottom + MARGIN - box.top;
}
