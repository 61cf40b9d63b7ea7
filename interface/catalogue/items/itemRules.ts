// The rules every item editor applies: limits, units, weight barcodes, placeholder names, number
// texts, the markup hint and the refusals of the server that name a taken code. Pure: messages
// come back as a key with its parameters, the dialog translates them.
import type { TranslationKey, TranslationParams } from '../../foundation/i18n';
import { ean13CheckDigit } from '../../foundation/catalog/ean13';
import { isApiError } from '../../server/api/apiError';

export const maxItemPrice = 10_000_000;
export const itemNameMax = 128;
export const barcodeMaxLength = 32;
export const maxBarcodes = 30;
export const pluMax = 99_999;
export const keyBurstMs = 35;
export const itemUnits = ['шт', 'кг', 'л', 'м'] as const;
export type ItemUnit = (typeof itemUnits)[number];
export const weightUnit: ItemUnit = 'кг';

/** A message for the dialog: a dictionary key and what fills its placeholders. */
export interface ItemMessage {
  key: TranslationKey;
  params?: TranslationParams;
}

const unitAliases: Readonly<Record<string, ItemUnit>> = {
  дана: 'шт',
  штук: 'шт',
  уп: 'шт',
  упак: 'шт',
  пачка: 'шт',
  литр: 'л',
  метр: 'м',
  kg: 'кг',
};

export function normaliseUnit(unit: string | null | undefined): ItemUnit {
  let text = String(unit ?? '')
    .trim()
    .toLowerCase();
  if (text.endsWith('.')) text = text.slice(0, -1);
  if ((itemUnits as readonly string[]).includes(text)) return text as ItemUnit;
  return unitAliases[text] ?? 'шт';
}

/** The item part of a label scale's barcode: 7 digits starting with 2. */
export function isWeightBarcode(code: string): boolean {
  return /^2\d{6}$/.test(code);
}

const PLACEHOLDER = /^(?:товар|новый товар|новый продукт|жаңа тауар|жана тауар|тауар|без названия|без назв|тест|test|unknown|item|product)[\s\d#№.*xх-]*$/u;

/** A name that says nothing about the item ("Товар 12", "test#3"). */
export function isPlaceholderName(name: string): boolean {
  return PLACEHOLDER.test(name.trim().toLowerCase());
}

const DECIMAL = /^\d*(?:\.\d{0,3})?$/;

/** The typing rule of price and quantity fields: the cleaned text, or the previous one when it does not fit. */
export function cleanDecimalText(text: string, previous: string): string {
  let t = text.replace(/,/g, '.').replace(/\s+/g, '');
  if (t.startsWith('.')) t = `0${t}`;
  t = t.replace(/^0+(?=\d)/, '');
  if (!DECIMAL.test(t)) return previous;
  if (t.replace('.', '').length > 12) return previous;
  return t;
}

/** A typed number: undefined for an empty text, NaN for one that is not a finite number. */
export function parseNumberText(text: string): number | undefined {
  const t = text.trim().replace(',', '.');
  if (t === '') return undefined;
  if (!/^[+-]?(?:\d+\.?\d*|\.\d+)$/.test(t)) return NaN;
  const n = Number(t);
  return Number.isFinite(n) ? n : NaN;
}

/** A typed PLU: undefined for an empty text, NaN unless a whole number from 1 to 99,999. */
export function parsePluText(text: string): number | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  if (!/^\d+$/.test(t)) return NaN;
  const n = Number(t);
  return n >= 1 && n <= pluMax ? n : NaN;
}

/** The PLU field takes digits only, five at most. */
export function pluFieldText(typed: string): string {
  return typed.replace(/\D/g, '').slice(0, 5);
}

function shortCode(code: string): string {
  const chars = [...code];
  return chars.length > 40 ? `${chars.slice(0, 40).join('')}…` : code;
}

/** The first too-long code, else too many codes, else nothing. */
export function checkBarcodes(codes: readonly string[]): ItemMessage | undefined {
  const long = codes.find((c) => [...c].length > barcodeMaxLength);
  if (long !== undefined) return { key: 'itemBarcodeTooLong', params: { code: shortCode(long), max: barcodeMaxLength } };
  if (codes.length > maxBarcodes) return { key: 'itemTooManyBarcodes', params: { max: maxBarcodes } };
  return undefined;
}

/** The trimmed name's refusal, if any. */
export function checkName(name: string): ItemMessage | undefined {
  const trimmed = name.trim();
  if (trimmed === '') return { key: 'needName' };
  if ([...trimmed].length > itemNameMax) return { key: 'itemNameTooLong', params: { max: itemNameMax } };
  return undefined;
}

/** A price or cost that an editor can send: a number from 0 to the highest price. */
export function isPriceInRange(n: number | undefined): boolean {
  return n !== undefined && !Number.isNaN(n) && n >= 0 && n <= maxItemPrice;
}

function bodyText(body: unknown, name: string): string {
  if (typeof body !== 'object' || body === null) return '';
  const v = (body as Record<string, unknown>)[name];
  return v === undefined || v === null ? '' : String(v);
}

/** The server's refusal of a weight code or PLU that another item has. */
export function takenCodeMessage(error: unknown): ItemMessage | undefined {
  if (!isApiError(error) || error.status !== 409) return undefined;
  const key = error.code === 'WEIGHT_CODE_TAKEN' ? 'itemWeightCodeTaken' : error.code === 'PLU_TAKEN' ? 'itemPluTaken' : undefined;
  if (!key) return undefined;
  return { key, params: { value: bodyText(error.body, 'value'), name: bodyText(error.body, 'item') } };
}

/** The body's item name of a refusal ("BARCODE_TAKEN"), empty when it names none. */
export function refusalItemName(error: unknown): string {
  return isApiError(error) ? bodyText(error.body, 'item') : '';
}

export interface MarkupLine extends ItemMessage {
  error: boolean;
}

/** The markup of the default tier's price over the cost, or the warning that it is below cost. */
export function markupHint(costText: string, priceText: string): MarkupLine | undefined {
  const cost = parseNumberText(costText);
  const price = parseNumberText(priceText);
  if (cost === undefined || price === undefined || !(cost > 0) || !(price > 0)) return undefined;
  if (price < cost) return { key: 'itemBelowCost', error: true };
  const p = Math.round(((price - cost) / cost) * 1000) / 10;
  return { key: 'itemMarkup', params: { p: String(p).replace('.', ',') }, error: false };
}

/**
 * The 7-digit weight barcode of a full label-scale code of this shop: 13 digits, a shop prefix and
 * a right check digit; otherwise undefined.
 */
export function scaleLabelCode(code: string, prefixes: ReadonlySet<string>): string | undefined {
  if (!/^\d{13}$/.test(code) || !prefixes.has(code.slice(0, 2))) return undefined;
  if (Number(code[12]) !== ean13CheckDigit(code.slice(0, 12))) return undefined;
  return code.slice(0, 7);
}

/** The first code that another catalogue item already has, with that item's name. */
export function takenBarcode(
  codes: readonly string[],
  taken: ((code: string) => string | null | undefined) | undefined,
): { code: string; name: string } | undefined {
  if (!taken) return undefined;
  for (const code of codes) {
    const name = taken(code);
    if (name) return { code, name };
  }
  return undefined;
}
