// The postings behind name search: n-grams of the folded names and what each name starts with,
// and 3-digit windows of the barcodes. They only propose candidates, in catalogue order; every
// candidate is checked against the search rule itself, so results are the linear pass's.
import type { CatalogEntry } from './catalogIndex';
import { CODE_KEYS, codeGrams } from './nameGrams';
import { namePostingsBuilder } from './namePostings';
import { PostingsBuilder, type Postings } from './postings';

export interface SearchPostings {
  names: Postings;
  codes: Postings;
}

/** Postings of the 3-digit windows of each entry's barcodes. */
export function codePostingsBuilder(entries: readonly CatalogEntry[]): PostingsBuilder {
  let longest = 1;
  for (const e of entries) if (e.codes.length > longest) longest = e.codes.length;
  return new PostingsBuilder(CODE_KEYS, entries.length, (p, out) => codeGrams(entries[p].codes, out), longest);
}

export function buildSearchPostings(entries: readonly CatalogEntry[]): SearchPostings {
  return {
    names: namePostingsBuilder(entries.map((e) => e.text)).result(),
    codes: codePostingsBuilder(entries).result(),
  };
}
