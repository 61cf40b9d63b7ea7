// The postings behind name search: n-grams of the folded names and what each name starts with,
// and 3-digit windows of the barcodes. They only propose candidates, in catalogue order; every
// candidate is checked against the search rule itself, so results are the linear pass's.
import type { CatalogEntry } from './catalog-index';
import { CODE_KEYS, NAME_KEYS, codeGrams, nameGrams } from './name-grams';
import { PostingsBuilder, type Postings } from './postings';

export interface SearchPostings {
  names: Postings;
  codes: Postings;
}

/** Builds the three postings a slice at a time: `run(budget)` does about `budget` items' work. */
export class SearchPostingsBuilder {
  private readonly stages: PostingsBuilder[];
  private stage = 0;

  constructor(entries: readonly CatalogEntry[]) {
    let longestName = 1;
    let longestCodes = 1;
    for (const e of entries) {
      if (e.text.length > longestName) longestName = e.text.length;
      if (e.codes.length > longestCodes) longestCodes = e.codes.length;
    }
    const n = entries.length;
    this.stages = [
      new PostingsBuilder(NAME_KEYS, n, (p, out) => nameGrams(entries[p].text, out), 3 * longestName + 3),
      new PostingsBuilder(CODE_KEYS, n, (p, out) => codeGrams(entries[p].codes, out), longestCodes),
    ];
  }

  /** True once every postings list is complete. */
  run(budget: number): boolean {
    while (this.stage < this.stages.length && budget > 0) {
      if (this.stages[this.stage].run(budget)) this.stage++;
      budget = 0;
    }
    return this.stage === this.stages.length;
  }

  result(): SearchPostings {
    const [names, codes] = this.stages.map((s) => s.result());
    return { names, codes };
  }
}

export function buildSearchPostings(entries: readonly CatalogEntry[]): SearchPostings {
  return new SearchPostingsBuilder(entries).result();
}
