// Shelf labels for cart lines: one label per line, repeated by its quantity when asked.
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { PriceLabel } from './priceLabelsHtml';

export const MAX_LABEL_COPIES = 500;

export interface LabelLine {
  itemId?: string;
  name: string;
  qty: number;
  unit: string;
  barcode?: string;
}

export interface LabelSource<L extends LabelLine> {
  itemById(id: string): CatalogItem | undefined;
  priceOf(line: L): number | undefined;
  shopName: string;
}

/** Copies of one line's label: its quantity rounded half up, 1 to 500; always 1 without `perQty`. */
export function labelCopies(qty: number, perQty: boolean): number {
  if (!perQty) return 1;
  const n = Math.floor(qty + 0.5);
  return Number.isFinite(n) ? Math.max(1, Math.min(MAX_LABEL_COPIES, n)) : 1;
}

export function labelForLine<L extends LabelLine>(line: L, src: LabelSource<L>): PriceLabel {
  const item = line.itemId ? src.itemById(line.itemId) : undefined;
  const itemCode = item?.barcodes?.find((b) => typeof b === 'string' && b.trim() !== '')?.trim();
  const code = itemCode ?? (line.barcode?.trim() || undefined);
  const label: PriceLabel = { title: line.name, unit: line.unit, price: src.priceOf(line) };
  if (code) label.barcode = code;
  if (src.shopName) label.caption = src.shopName;
  return label;
}

/** The labels of the lines, in order, each repeated by its copies. */
export function labelsForLines<L extends LabelLine>(lines: readonly L[], src: LabelSource<L>, perQty: boolean): PriceLabel[] {
  const out: PriceLabel[] = [];
  for (const line of lines) {
    const label = labelForLine(line, src);
    for (let i = labelCopies(line.qty, perQty); i > 0; i--) out.push(label);
  }
  return out;
}

export function labelCount(lines: readonly LabelLine[], perQty: boolean): number {
  return lines.reduce((n, l) => n + labelCopies(l.qty, perQty), 0);
}
