// The live result list of the search panel: a name search of the query, left out when Enter will
// resolve the query as a code anyway (an exact barcode, a PLU hit, a weight barcode).
import type { CatalogIndex } from '../../foundation/catalog/catalogIndex';
import { findByBarcode, findByPlu } from '../../foundation/catalog/lookup';
import { CatalogSearch } from '../../foundation/catalog/search';
import { decodeWeightBarcode } from '../../foundation/catalog/weightBarcode';
import type { CatalogItem } from '../../foundation/values/catalogItem';

export const RESULT_LIMIT = 40;
const LETTER = /\p{L}/u;

export interface SearchListing {
  /** Null while the list is not shown (blank query or a code left for Enter). */
  rows: CatalogItem[] | null;
  /** The row Enter adds when no arrow key chose one: the first, for a query with a letter. */
  defaultRow: number;
}

export function searchListing(
  index: CatalogIndex,
  query: string,
  opts: { pluSearch?: boolean; barcodeSearch?: boolean; prefixes: ReadonlySet<string> },
): SearchListing {
  const q = query.trim();
  if (!q) return { rows: null, defaultRow: -1 };
  const plu = opts.pluSearch === true;
  if (findByBarcode(index, q).length > 0 || (plu && findByPlu(index, q)) || decodeWeightBarcode(index, q, opts.prefixes)) {
    return { rows: null, defaultRow: -1 };
  }
  const rows = CatalogSearch(index, q, RESULT_LIMIT, plu, opts.barcodeSearch !== false);
  return { rows, defaultRow: rows.length > 0 && LETTER.test(q) ? 0 : -1 };
}

/** Arrow keys move within the list, clamped to its ends. */
export function moveHighlight(current: number, delta: 1 | -1, count: number): number {
  if (count === 0) return -1;
  return Math.min(count - 1, Math.max(0, current + delta));
}
