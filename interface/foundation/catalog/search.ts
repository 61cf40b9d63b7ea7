// Name search: items whose name starts with the first word come first; the walk stops as soon as
// that group is full, so typing in a large catalogue stays responsive.
import type { CatalogItem } from '../values/catalog-item';
import type { CatalogIndex } from './catalog-index';
import { foldForSearch } from './fold';
import { findByPlu } from './lookup';

const DIGITS_3 = /^\d{3,}$/;

export function CatalogSearch(
  index: CatalogIndex,
  query: string,
  limit = 40,
  pluFirst = false,
  barcodePart = true,
): CatalogItem[] {
  const folded = foldForSearch(query.trim());
  if (!folded) return [];
  const pluHit = pluFirst ? findByPlu(index, folded) : null;
  const tokens = folded.split(/\s+/);
  const first = tokens[0];
  const inCodes = barcodePart && DIGITS_3.test(folded);

  const starts: CatalogItem[] = [];
  const others: CatalogItem[] = [];
  for (const entry of index.entries) {
    const byName = tokens.every((t) => entry.text.includes(t));
    if (!byName && !(inCodes && entry.codes.includes(folded))) continue;
    if (entry.text.startsWith(first)) {
      starts.push(entry.item);
      if (starts.length >= limit) break;
    } else if (others.length < limit) {
      others.push(entry.item);
    }
  }

  const found = starts.concat(others);
  const result = pluHit ? [pluHit, ...found.filter((item) => item !== pluHit)] : found;
  return result.slice(0, limit);
}

/** The same search under a lower-case name. */
export const catalogSearch = CatalogSearch;
