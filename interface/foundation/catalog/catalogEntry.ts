// One item of the catalogue index as name and code search read it.
import type { CatalogItem } from '../values/catalogItem';

export interface CatalogEntry {
  readonly item: CatalogItem;
  /** The folded name. */
  readonly text: string;
  /** The barcodes as stored, joined with line feeds. */
  readonly codes: string;
}
