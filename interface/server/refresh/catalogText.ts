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
