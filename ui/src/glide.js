// A scrolling area's glide to where the page wants it, moved by the page
// itself frame by frame. The engine's own smooth scrolling (Chromium's, and so
// WebView2's) may hold the position for several frames before or during its
// glide, so that neither the page nor a reader can tell a glide under way from
// an area at rest, and a later redraw sees it move on. Here every frame of a
// glide comes at least a pixel nearer, and an area already where it should be
// is not touched at all.

// Share of the remaining way covered in each frame of 60 per second.
const RATE = 0.2;
const FRAME_MS = 1000 / 60;

const glides = new WeakMap();

function reducedMotion() {
  return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

// `top` rounded, inside the range the area can scroll.
function within(scroller, top) {
  return Math.max(0, Math.min(Math.round(top), scroller.scrollHeight - scroller.clientHeight));
}

function step(scroller, glide, now) {
  // Scrolled by the person (wheel, keys, scroll bar) since the last frame: the glide yields.
  if (!scroller.isConnected || Math.abs(scroller.scrollTop - glide.at) >= 1) {
    glides.delete(scroller);
    return;
  }
  const target = within(scroller, glide.target);
  const left = target - glide.at;
  const frames = glide.last === null ? 1 : Math.max(1, (now - glide.last) / FRAME_MS);
  glide.last = now;
  const move = Math.sign(left) * Math.max(1, Math.round(Math.abs(left) * (1 - (1 - RATE) ** frames)));
  const before = scroller.scrollTop;
  scroller.scrollTop = Math.abs(move) >= Math.abs(left) ? target : glide.at + move;
  glide.at = scroller.scrollTop;
  if (Math.abs(target - glide.at) < 1) {
    glides.delete(scroller);
    return;
  }
  // The engine took no step (it rounds to its device pixels): finish at once.
  if (glide.at === before) {
    scroller.scrollTop = target;
    glides.delete(scroller);
    return;
  }
  requestAnimationFrame((time) => step(scroller, glide, time));
}

/**
 * Brings `scroller` to the scroll position `top`: at once where the person
 * asks for reduced motion, else gliding there over the next frames. Called
 * again during a glide, it carries on from where the area is towards the new
 * place.
 */
export function glideTo(scroller, top) {
  const target = within(scroller, top);
  const glide = glides.get(scroller);
  if (glide) {
    Object.assign(glide, { target, at: scroller.scrollTop });
    return;
  }
  if (Math.abs(scroller.scrollTop - target) < 1) return;
  if (reducedMotion()) {
    scroller.scrollTop = target;
    return;
  }
  const started = { target, at: scroller.scrollTop, last: null };
  glides.set(scroller, started);
  requestAnimationFrame((time) => step(scroller, started, time));
}
