// Name search: items whose name starts with the first word come first, then the other matches,
// each group in catalogue order. The result is that of one walk over the catalogue that stops as
// soon as the first group is full; with the index's postings the same result is reached by
// checking only the candidates the postings propose, since a large catalogue makes the walk too
// slow for typing.
import type { CatalogItem } from '../values/catalogItem';
import type { CatalogIndex } from './catalogIndex';
import type { CatalogEntries } from './catalogEntry';
import { foldForSearch } from './fold';
import { findByPlu } from './lookup';
import { digitKeys, startKey, wordKeys } from './nameGrams';
import { visitAll } from './postings';
import type { SearchPostings } from './searchPostings';

const DIGITS_3 = /^\d{3,}$/;

interface Query {
  /** The folded query, for the barcode part. */
  folded: string;
  tokens: string[];
  first: string;
  inCodes: boolean;
  limit: number;
}

const matchesName = (text: string, tokens: readonly string[]) => tokens.every((t) => text.includes(t));

/** The walk: both groups as it leaves them when it stops. */
function walk(entries: CatalogEntries, q: Query): CatalogItem[] {
  const starts: CatalogItem[] = [];
  const others: CatalogItem[] = [];
  for (let p = 0; p < entries.length; p++) {
    const text = entries.text(p);
    if (!matchesName(text, q.tokens) && !(q.inCodes && entries.codes(p).includes(q.folded))) continue;
    if (text.startsWith(q.first)) {
      starts.push(entries.item(p));
      if (starts.length >= q.limit) break;
    } else if (others.length < q.limit) {
      others.push(entries.item(p));
    }
  }
  return starts.concat(others);
}

/** Positions under every key, checked by `accept`, up to `limit` of them, ascending. */
function collect(parts: SearchPostings['names'], keys: number[], limit: number, accept: (position: number) => boolean): number[] {
  const found: number[] = [];
  for (const { first, postings } of parts) {
    visitAll(postings, keys, (p) => {
      if (accept(first + p)) found.push(first + p);
      return found.length >= limit;
    });
    if (found.length >= limit) break;
  }
  return found;
}

/**
 * The same groups from the postings. When the first group fills, the walk has stopped there and
 * the cut leaves only that group; otherwise it has seen every match, and the first `limit` other
 * matches follow. The other matches by name and by barcode come from separate postings: the
 * first `limit` of their union lie within the first `limit` of each.
 */
function fromPostings(entries: CatalogEntries, postings: SearchPostings, q: Query): CatalogItem[] {
  const nameKeys = q.tokens.flatMap(wordKeys);
  const startsWithFirst = (p: number) => entries.text(p).startsWith(q.first);
  const starts = collect(postings.names, [startKey(q.first), ...nameKeys], q.limit, (p) => startsWithFirst(p) && matchesName(entries.text(p), q.tokens));
  if (starts.length >= q.limit) return starts.map((p) => entries.item(p));
  let others = collect(postings.names, nameKeys, q.limit, (p) => !startsWithFirst(p) && matchesName(entries.text(p), q.tokens));
  if (q.inCodes) {
    const byCode = collect(postings.codes, digitKeys(q.folded), q.limit, (p) => !startsWithFirst(p) && entries.codes(p).includes(q.folded));
    others = [...new Set([...others, ...byCode])].sort((a, b) => a - b).slice(0, q.limit);
  }
  return starts.concat(others).map((p) => entries.item(p));
}

export function CatalogSearch(index: CatalogIndex, query: string, limit = 40, pluFirst = false, barcodePart = true): CatalogItem[] {
  const folded = foldForSearch(query.trim());
  if (!folded) return [];
  const pluHit = pluFirst ? findByPlu(index, folded) : null;
  const tokens = folded.split(/\s+/);
  const q: Query = { folded, tokens, first: tokens[0], inCodes: barcodePart && DIGITS_3.test(folded), limit };
  const postings = index.postings;
  // The postings answer whole positive limits; anything else takes the walk, whose stopping rule
  // defines those cases.
  const found = postings && Number.isInteger(limit) && limit > 0 ? fromPostings(index.entries, postings, q) : walk(index.entries, q);
  const result = pluHit ? [pluHit, ...found.filter((item) => item !== pluHit)] : found;
  return result.slice(0, limit);
}
