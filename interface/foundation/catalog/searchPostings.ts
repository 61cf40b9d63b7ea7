// The postings behind name search: n-grams of the folded names and what each name starts with,
// and 3-digit windows of the barcodes. They only propose candidates, in catalogue order; every
// candidate is checked against the search rule itself, so results are the linear pass's.
import type { CatalogEntry } from './catalogEntry';
import { CODE_KEYS, NAME_KEYS, codeGrams, nameGrams } from './nameGrams';
import { PostingsBuilder, type Postings } from './postings';

/** Postings of the items from `first` on, positions counted from there. */
export interface PostingsPart {
  readonly first: number;
  readonly postings: Postings;
}

/**
 * The postings in parts over consecutive runs of items, in catalogue order: parts are built side
 * by side, and visiting them in turn gives the positions in ascending order.
 */
export interface SearchPostings {
  names: readonly PostingsPart[];
  codes: readonly PostingsPart[];
}

/** Workers the name postings of a large catalogue are built on, and parts each builds in turn. */
export const NAME_WORKERS = 3;
export const PARTS_A_WORKER = 2;
/** No part is smaller than this (a small catalogue is one part). */
const PART_AT_LEAST = 4096;

/** Where each part starts, and the end: `parts` runs as even as can be, none of them empty. */
export function partBounds(count: number, parts = NAME_WORKERS * PARTS_A_WORKER): number[] {
  const n = Math.max(1, Math.min(parts, Math.floor(count / PART_AT_LEAST)));
  return Array.from({ length: n + 1 }, (_, k) => Math.round((k * count) / n));
}

const longestOf = (texts: readonly string[]) => {
  let longest = 1;
  for (const t of texts) if (t.length > longest) longest = t.length;
  return longest;
};

/** Postings of the folded names' n-grams and of what each starts with. */
export function namePostingsBuilder(texts: readonly string[]): PostingsBuilder {
  return new PostingsBuilder(NAME_KEYS, texts.length, (p, out) => nameGrams(texts[p], out), 3 * longestOf(texts) + 3);
}

/** Postings of the 3-digit windows of each item's joined barcodes. */
export function codePostingsBuilder(codes: readonly string[]): PostingsBuilder {
  return new PostingsBuilder(CODE_KEYS, codes.length, (p, out) => codeGrams(codes[p], out), longestOf(codes));
}

/** Built in one go; the names in the parts `bounds` gives (one part by default). */
export function buildSearchPostings(entries: readonly CatalogEntry[], bounds = [0, entries.length]): SearchPostings {
  const names: PostingsPart[] = [];
  for (let k = 0; k + 1 < bounds.length; k++) {
    const texts = entries.slice(bounds[k], bounds[k + 1]).map((e) => e.text);
    names.push({ first: bounds[k], postings: namePostingsBuilder(texts).result() });
  }
  return { names, codes: [{ first: 0, postings: codePostingsBuilder(entries.map((e) => e.codes)).result() }] };
}
