// Where the conversation comes to rest after a render, and what an exchange,
// the sharing review and a failed save bring into view; the geometry itself is
// the page's (scroll.js).
import { reveal, revealBelow, revealSpan, scrollingAncestor, topIn } from '../scroll.js';

function newestTurn(conversation) {
  const turns = conversation.querySelectorAll('.ai-turn');
  return turns[turns.length - 1];
}

/**
 * Where the conversation rests after a render: at its end, but never past the
 * start of the interviewer's newest reply, so a long reply is read from its
 * first line.
 */
export function transcriptEnd(c, conversation) {
  const end = conversation.scrollHeight - conversation.clientHeight;
  const newest = newestTurn(conversation);
  if (c.sending || !newest?.classList.contains('from-ai')) return end;
  const start = topIn(conversation, newest) - parseFloat(getComputedStyle(conversation).paddingTop);
  return Math.max(0, Math.min(end, start));
}

/**
 * After an exchange: the whole composer in sight and, above it, the start of
 * the newest reply (and so the questions that stand between them).
 */
export function revealExchange(c, root) {
  const composer = root.querySelector('.ai-composer');
  const conversation = root.querySelector('#ai-conversation');
  if (!composer || !conversation) return;
  const newest = newestTurn(conversation);
  let replyTop = null;
  if (newest?.classList.contains('from-ai')) {
    // The conversation may still be gliding to where it rests; measure from there.
    const box = conversation.getBoundingClientRect();
    const resting = box.top + conversation.clientTop - transcriptEnd(c, conversation);
    replyTop = Math.max(box.top, resting + topIn(conversation, newest));
  }
  revealBelow(composer, replyTop);
}

/** The sharing review as it opens: whole where it fits, else from its heading. */
export function revealReview(root) {
  reveal(root.querySelector('.ai-review'));
}

/**
 * While a request runs: the line with its Cancel, where it rests at the foot
 * of the conversation once that has glided to its end.
 */
export function revealThinking(c, root) {
  const conversation = root.querySelector('#ai-conversation');
  const thinking = conversation?.querySelector('.ai-thinking');
  if (!thinking) return;
  const box = conversation.getBoundingClientRect();
  const top = box.top + conversation.clientTop - transcriptEnd(c, conversation) + topIn(conversation, thinking);
  revealSpan(scrollingAncestor(conversation), top, top + thinking.offsetHeight);
}

/** After a failed save: the Save row, clear of the failure that now stays pinned above. */
export function revealSaveRow(root) {
  reveal(root.querySelector('.ai-save-row'));
}
