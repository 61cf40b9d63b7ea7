// The cached catalogue's JSON text made from the text the server sent: its fields stay as they
// came, and the fields the cache sets are written after them, where a later field of the same
// name wins when the entry is read. A catalogue of tens of megabytes is then never turned back
// into text on the page's thread, where that takes most of a second. Written here: a JSON library
// would parse the text first, which is the very cost this avoids.

/**
 * The text of `{ ...parsed, ...added }`, where `parsed` is what `serverText` parses to; null when
 * that is no JSON object. Fields of `added` that are undefined are left out, as in JSON text.
 */
export function extendedJsonText(serverText: string, added: Readonly<Record<string, unknown>>): string | null {
  const open = serverText.search(/\S/);
  let close = serverText.length - 1;
  while (close > open && /\s/.test(serverText[close])) close--;
  if (open < 0 || serverText[open] !== '{' || serverText[close] !== '}') return null;
  const fields = Object.entries(added)
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => `${JSON.stringify(k)}:${JSON.stringify(v)}`)
    .join(',');
  if (fields === '') return serverText;
  // Whether anything stands before the closing brace, found without copying tens of megabytes.
  let last = close - 1;
  while (last > open && /\s/.test(serverText[last])) last--;
  const empty = last === open;
  return `${serverText.slice(0, close)}${empty ? '' : ','}${fields}}`;
}

/** Items turned into text between two yields: a few milliseconds of work. */
const ITEMS_A_TURN = 2_000;

/**
 * `JSON.stringify(value)` for a value whose field `items` is a long list, the items a run at a
 * time with the page given its thread back between runs: at 200,000 items the one call holds the
 * page for most of a second. The text is the one call's, character for character.
 */
export async function jsonTextInTurns(value: { readonly items: readonly unknown[] }, yieldToPage: () => Promise<void>): Promise<string> {
  const head = JSON.stringify({ ...value, items: [] });
  const opening = '{"items":[';
  // Only when the items come first does the text start with them; anything else in one go.
  if (!head.startsWith(`${opening}]`)) return JSON.stringify(value);
  const { items } = value;
  let text = opening;
  for (let from = 0; from < items.length; from += ITEMS_A_TURN) {
    if (from > 0) await yieldToPage();
    const end = Math.min(items.length, from + ITEMS_A_TURN);
    const run = new Array<string>(end - from);
    // What the whole call writes for an item it cannot write: null.
    for (let i = from; i < end; i++) run[i - from] = JSON.stringify(items[i]) ?? 'null';
    text += (from > 0 ? ',' : '') + run.join(',');
  }
  return text + head.slice(opening.length);
}
