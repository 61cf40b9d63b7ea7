// Lookups by barcode (with the UPC-A / EAN-13 leading-zero variants) and by weight PLU.
import type { CatalogItem } from '../values/catalogItem';
import type { CatalogIndex } from './catalogIndex';

const TWELVE_DIGITS = /^\d{12}$/;
const ZERO_AND_TWELVE = /^0\d{12}$/;
const PLU_TEXT = /^\d{1,6}$/;

/** Every item under the code, in catalogue order; the caller has trimmed the code already. */
export function findByBarcode(index: CatalogIndex, code: string): CatalogItem[] {
  const direct = index.byBarcode.get(code);
  if (direct?.length) return direct;
  if (TWELVE_DIGITS.test(code)) return index.byBarcode.get(`0${code}`) ?? [];
  if (ZERO_AND_TWELVE.test(code)) return index.byBarcode.get(code.slice(1)) ?? [];
  return [];
}

/** A text of 1 to 6 digits read as a weight PLU. */
export function findByPlu(index: CatalogIndex, text: string): CatalogItem | null {
  if (!PLU_TEXT.test(text)) return null;
  return index.byPlu.get(Number(text)) ?? null;
}
