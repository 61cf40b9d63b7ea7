// The postings behind name search: n-grams of the folded names and what each name starts with,
// and 3-digit windows of the barcodes. They only propose candidates, in catalogue order; every
// candidate is checked against the search rule itself, so results are the linear pass's.
import type { CatalogEntries } from './catalogEntry';
import { CODE_KEYS, NAME_KEYS, codeGrams, nameGrams } from './nameGrams';
import { PostingsBuilder, shortParts, type Postings } from './postings';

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

/**
 * Built in one go; the names in the parts `bounds` gives (one part by default), each cut further
 * where `shortParts` cuts it, and the barcodes cut there.
 */
export function buildSearchPostings(entries: CatalogEntries, bounds = [0, entries.length]): SearchPostings {
  const read = (from: number, to: number, text: (p: number) => string) => Array.from({ length: to - from }, (_, k) => text(from + k));
  const built = (from: number, to: number, make: (from: number, to: number) => Postings): PostingsPart[] => {
    const cuts = shortParts(from, to);
    return cuts.slice(0, -1).map((first, k) => ({ first, postings: make(first, cuts[k + 1]) }));
  };
  const names: PostingsPart[] = [];
  for (let k = 0; k + 1 < bounds.length; k++)
    names.push(...built(bounds[k], bounds[k + 1], (a, b) => namePostingsBuilder(read(a, b, (p) => entries.text(p))).result()));
  const codes = built(0, entries.length, (a, b) => codePostingsBuilder(read(a, b, (p) => entries.codes(p))).result());
  return { names, codes };
}
