// The postings behind name search: n-grams of the folded names and what each name starts with,
// and 3-digit windows of the barcodes. They only propose candidates, in catalogue order; every
// candidate is checked against the search rule itself, so results are the linear pass's.
import type { CatalogEntry } from './catalogIndex';
import { CODE_KEYS, NAME_KEYS, codeGrams, nameGrams } from './nameGrams';
import { PostingsBuilder, type Postings } from './postings';

export interface SearchPostings {
  names: Postings;
  codes: Postings;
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

export function buildSearchPostings(entries: readonly CatalogEntry[]): SearchPostings {
  return {
    names: namePostingsBuilder(entries.map((e) => e.text)).result(),
    codes: codePostingsBuilder(entries.map((e) => e.codes)).result(),
  };
}
