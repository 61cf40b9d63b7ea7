// Weight barcodes printed by label scales: prefix and item code in 7 digits, grams in the next 5.
import type { CatalogItem } from '../values/catalogItem';
import { isGramUnit } from '../values/units';
import type { CatalogIndex } from './catalogIndex';
import { ean13CheckDigit } from './ean13';

const THIRTEEN_DIGITS = /^\d{13}$/;

export interface WeighedItem {
  item: CatalogItem;
  qty: number;
}

/**
 * The item and its weighed quantity, or null. The quantity is in kilograms, except for an item sold
 * by the gram, whose quantity is the grams themselves (else it would be charged a thousandth).
 */
export function decodeWeightBarcode(index: CatalogIndex, code: string, prefixes: ReadonlySet<string>): WeighedItem | null {
  if (!THIRTEEN_DIGITS.test(code) || !prefixes.has(code.slice(0, 2))) return null;
  if (Number(code[12]) !== ean13CheckDigit(code.slice(0, 12))) return null;
  const grams = Number(code.slice(7, 12));
  const item = index.byBarcode.get(code.slice(0, 7))?.[0];
  if (!item || grams === 0) return null;
  return { item, qty: isGramUnit(item.unit) ? grams : grams / 1000 };
}
