// Listeners for containers that outlive the renders drawing into them: a
// redraw keeps an element whose markup it only changed, so each element gets
// its listeners once, when it first appears.
const bound = new WeakSet();

/** Calls `attach(element)` the first time it sees `element`; null is ignored. */
export function bindOnce(element, attach) {
  if (!element || bound.has(element)) return;
  bound.add(element);
  attach(element);
}
