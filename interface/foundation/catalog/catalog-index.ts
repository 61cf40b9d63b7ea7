// The catalogue index: items by barcode, by weight PLU, and folded names for search.
import type { CatalogItem } from '../values/catalog-item';
import { foldForSearch } from './fold';

export interface CatalogEntry {
  item: CatalogItem;
  /** The folded name. */
  text: string;
  /** The barcodes as stored, joined with line feeds. */
  codes: string;
}

export interface CatalogIndex {
  byBarcode: Map<string, CatalogItem[]>;
  byPlu: Map<number, CatalogItem>;
  entries: CatalogEntry[];
}

/** One pass in catalogue order. Rebuild only when the item list changes. */
export function buildCatalogIndex(items: readonly CatalogItem[]): CatalogIndex {
  const byBarcode = new Map<string, CatalogItem[]>();
  const byPlu = new Map<number, CatalogItem>();
  const entries: CatalogEntry[] = new Array(items.length);
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    const barcodes = Array.isArray(item.barcodes) ? item.barcodes : [];
    for (const raw of barcodes) {
      const code = String(raw ?? '').trim();
      if (!code) continue;
      const list = byBarcode.get(code);
      if (!list) byBarcode.set(code, [item]);
      else if (list[list.length - 1] !== item) list.push(item);
    }
    const plu = item.weightPlu;
    if (typeof plu === 'number' && Number.isInteger(plu) && plu !== 0 && !byPlu.has(plu)) byPlu.set(plu, item);
    entries[i] = { item, text: foldForSearch(String(item.name ?? '')), codes: barcodes.join('\n') };
  }
  return { byBarcode, byPlu, entries };
}
