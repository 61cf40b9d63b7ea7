// The catalogue's items as name and code search read them, by catalogue position.
import type { CatalogItem } from '../values/catalogItem';

export interface CatalogEntries {
  readonly length: number;
  item(position: number): CatalogItem;
  /** The folded name. */
  text(position: number): string;
  /** The barcodes as stored, joined with line feeds. */
  codes(position: number): string;
}
