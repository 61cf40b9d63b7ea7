// What Enter in a stock document's item field finds: the scanner layout is repaired, then the
// first item with that barcode, else the only name match.
import type { CatalogIndex } from '../../foundation/catalog/catalogIndex';
import { findByBarcode } from '../../foundation/catalog/lookup';
import { CatalogSearch } from '../../foundation/catalog/search';
import { repairScannedDigits } from '../../foundation/input/digitKeys';
import type { CatalogItem } from '../../foundation/values/catalogItem';

export const MATCH_LIMIT = 8;

export type CodeResult = { kind: 'empty' } | { kind: 'found'; item: CatalogItem } | { kind: 'missing'; code: string } | { kind: 'several' };

export function matchesFor(index: CatalogIndex, text: string): CatalogItem[] {
  return text.trim() ? CatalogSearch(index, text, MATCH_LIMIT) : [];
}

export function resolveCode(index: CatalogIndex, typed: string, repair: (s: string) => string = repairScannedDigits): CodeResult {
  const code = repair(typed.trim());
  if (!code) return { kind: 'empty' };
  const byCode = findByBarcode(index, code)[0];
  if (byCode) return { kind: 'found', item: byCode };
  const matches = CatalogSearch(index, code, 2);
  if (matches.length === 1) return { kind: 'found', item: matches[0] };
  return matches.length === 0 ? { kind: 'missing', code } : { kind: 'several' };
}
