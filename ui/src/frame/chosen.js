// The sidebar's list of briefs keeps the chosen brief in sight: when another
// brief is marked, or the marked one arrives or moves (an import or a save
// picks one far down the list), the list scrolls the least that shows it. A
// redraw that leaves the mark where it was leaves the person's own scroll.
import { reveal } from '../scroll.js';

let marked = null;
let markedAt = -1;

/** Called after every render with the frame's root. */
export function followChosen(frameRoot) {
  const list = frameRoot.querySelector('.brief-list');
  const chosen = list?.querySelector('.brief-item.selected') ?? null;
  const at = chosen ? [...list.children].indexOf(chosen) : -1;
  if (chosen === marked && at === markedAt) return;
  marked = chosen;
  markedAt = at;
  if (chosen) reveal(chosen, list);
}
