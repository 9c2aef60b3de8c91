// A part of the page that comes and goes sits in a slot of its own that every
// render draws. The redraw pairs elements without a key by their place, so
// without the slot an arrival or departure would pair every element after it
// anew (and move the keyed ones: a moved composer loses the focus, its scroll
// and a composition). A slot draws no box of its own (style.css).

/** The markup of the slot `key` (unique in the page) holding `markup`, which may be empty. */
export function slot(key, markup) {
  return `<div class="slot" data-key="${key}">${markup}</div>`;
}
