// The item editors' forms as plain values: the checks before a save (first failure wins, with the
// field it concerns), the change set of an edit, and the new item of the new-item form.
import type { PriceTier, TierPrice } from '../../foundation/values/catalogItem';
import { checkBarcodes, checkName, isPriceInRange, parseNumberText, parsePluText, weightUnit } from './itemRules';
import type { ItemMessage } from './itemRules';
import type { EditorItem, ItemFields, NewItem } from './itemSave';

export interface ItemFormValues {
  name: string;
  /** The full barcode list (committed codes with the draft's complete ones). */
  codes: string[];
  unit: string;
  pluText: string;
  minStockText: string;
  /** Tier code → typed price. */
  prices: Readonly<Record<string, string>>;
  costText: string;
}

/** The field a refusal concerns, so the dialog can focus it. */
export type FormField = 'name' | 'barcodes' | 'plu' | 'minStock' | 'price' | 'cost';

export interface FormRefusal {
  message: ItemMessage;
  field: FormField;
}

export type FormCheck<T> = { ok: true; value: T } | ({ ok: false } & FormRefusal);

const refuse = <T>(message: ItemMessage, field: FormField): FormCheck<T> => ({ ok: false, message, field });

export function defaultTier(tiers: readonly PriceTier[]): PriceTier | undefined {
  return tiers.find((t) => t.isDefault) ?? tiers[0];
}

function tierPrices(values: ItemFormValues, tiers: readonly PriceTier[]): FormCheck<TierPrice[]> {
  const list: TierPrice[] = [];
  for (const tier of tiers) {
    const text = values.prices[tier.code] ?? '';
    const n = parseNumberText(text);
    if (n === undefined) continue;
    if (!isPriceInRange(n)) return refuse({ key: 'itemEditBadPrice', params: { tier: tier.name ?? tier.code } }, 'price');
    list.push({ tierCode: tier.code, value: n });
  }
  return { ok: true, value: list };
}

function checkCost(text: string): FormCheck<number | undefined> {
  const n = parseNumberText(text);
  if (n !== undefined && !isPriceInRange(n)) return refuse({ key: 'itemBadCost' }, 'cost');
  return { ok: true, value: n };
}

function checkPlu(values: ItemFormValues): FormCheck<number | null> {
  if (values.unit !== weightUnit) return { ok: true, value: null };
  const plu = parsePluText(values.pluText);
  if (plu !== undefined && Number.isNaN(plu)) return refuse({ key: 'itemBadPlu' }, 'plu');
  return { ok: true, value: plu ?? null };
}

export interface CheckedEdit {
  name: string;
  codes: string[];
  unit: string;
  weightPlu: number | null;
  minStock: number | null;
  sellPrice: TierPrice[];
  cost: number | undefined;
}

/** The edit form's checks, in the order the cashier is told about them. */
export function checkEditForm(values: ItemFormValues, tiers: readonly PriceTier[]): FormCheck<CheckedEdit> {
  const name = checkName(values.name);
  if (name) return refuse(name, 'name');
  const codes = checkBarcodes(values.codes);
  if (codes) return refuse(codes, 'barcodes');
  const plu = checkPlu(values);
  if (!plu.ok) return plu;
  const minStock = parseNumberText(values.minStockText);
  if (minStock !== undefined && (Number.isNaN(minStock) || minStock < 0)) return refuse({ key: 'itemEditBadNumber' }, 'minStock');
  const prices = tierPrices(values, tiers);
  if (!prices.ok) return prices;
  if (prices.value.length === 0) return refuse({ key: 'needPrice' }, 'price');
  const cost = checkCost(values.costText);
  if (!cost.ok) return cost;
  return {
    ok: true,
    value: {
      name: values.name.trim(),
      codes: values.codes,
      unit: values.unit,
      weightPlu: plu.value,
      minStock: minStock ?? null,
      sellPrice: prices.value,
      cost: cost.value,
    },
  };
}

const json = (v: unknown) => JSON.stringify(v === undefined ? null : v);

function pricePairs(list: readonly TierPrice[] | undefined): Array<[string, number]> {
  return [...(list ?? [])].sort((a, b) => (a.tierCode < b.tierCode ? -1 : a.tierCode > b.tierCode ? 1 : 0)).map((p) => [p.tierCode, p.value]);
}

export interface ChangeSet {
  patch: ItemFields;
  base: ItemFields;
}

/** What changed against the loaded item; an empty patch means nothing to send. */
export function editChangeSet(loaded: EditorItem, next: CheckedEdit, withMinStock: boolean): ChangeSet {
  const patch: Record<string, unknown> = {};
  const base: Record<string, unknown> = {};
  const put = (field: keyof ItemFields, now: unknown, was: unknown) => {
    if (json(now) === json(was)) return;
    patch[field] = now;
    base[field] = was === undefined ? null : was;
  };
  put('name', next.name, loaded.name);
  put('barcodes', next.codes, loaded.barcodes);
  put('unit', next.unit, loaded.unit);
  put('weightPlu', next.weightPlu, loaded.weightPlu);
  if (withMinStock && !loaded.partial) put('minStock', next.minStock, loaded.minStock);
  if (json(pricePairs(next.sellPrice)) !== json(pricePairs(loaded.sellPrice))) {
    patch.sellPrice = next.sellPrice;
    base.sellPrice = loaded.sellPrice ?? [];
  }
  // A cost is only ever set here, never removed: an emptied or zero cost sends nothing.
  const loadedCost = loaded.purchasePrice ?? 0;
  if (next.cost !== undefined && next.cost > 0 && next.cost !== loadedCost) {
    patch.purchasePrice = next.cost;
    if (!loaded.partial) base.purchasePrice = loadedCost;
  }
  return { patch: patch as ItemFields, base: base as ItemFields };
}

export function isEmptyChange(c: ChangeSet): boolean {
  return Object.keys(c.patch).length === 0;
}

/** The new-item form's checks (the taken-barcode check runs before them, in the dialog). */
export function checkNewItemForm(values: ItemFormValues, tiers: readonly PriceTier[]): FormCheck<NewItem> {
  const name = checkName(values.name);
  if (name) return refuse(name, 'name');
  const codes = checkBarcodes(values.codes);
  if (codes) return refuse(codes, 'barcodes');
  const prices = tierPrices(values, tiers);
  if (!prices.ok) return prices;
  const main = defaultTier(tiers);
  const mainPrice = main ? prices.value.find((p) => p.tierCode === main.code) : undefined;
  if (!mainPrice || !(mainPrice.value > 0)) return refuse({ key: 'needPrice' }, 'price');
  const cost = checkCost(values.costText);
  if (!cost.ok) return cost;
  const plu = checkPlu(values);
  if (!plu.ok) return plu;
  const item: NewItem = { name: values.name.trim(), barcodes: values.codes, unit: values.unit, sellPrice: prices.value };
  if (cost.value !== undefined && cost.value !== 0) item.purchasePrice = cost.value;
  if (plu.value !== null) item.weightPlu = plu.value;
  return { ok: true, value: item };
}

/** What "sell only" hands on: the first code, the name and the default price when there are any. */
export interface SellOnlyDraft {
  barcode?: string;
  name?: string;
  price?: number;
  unit: string;
}

export function sellOnlyDraft(values: ItemFormValues, tiers: readonly PriceTier[]): SellOnlyDraft {
  const draft: SellOnlyDraft = { unit: values.unit };
  if (values.codes[0]) draft.barcode = values.codes[0];
  const name = values.name.trim();
  if (name) draft.name = name;
  const main = defaultTier(tiers);
  const price = main ? parseNumberText(values.prices[main.code] ?? '') : undefined;
  if (price !== undefined && price > 0) draft.price = price;
  return draft;
}

const DIFF_FIELDS = ['name', 'barcodes', 'unit', 'sellPrice', 'purchasePrice', 'weightPlu'] as const;

/** The changes from the item as it was sent (a) to the item now (b); a cost is never removed this way. */
export function itemDiff(a: Partial<NewItem>, b: Partial<NewItem>): ChangeSet | undefined {
  const patch: Record<string, unknown> = {};
  const base: Record<string, unknown> = {};
  for (const field of DIFF_FIELDS) {
    if (json(a[field]) === json(b[field])) continue;
    if (field === 'purchasePrice' && !b.purchasePrice) continue;
    patch[field] = b[field] ?? null;
    base[field] = a[field] ?? null;
  }
  return Object.keys(patch).length ? { patch: patch as ItemFields, base: base as ItemFields } : undefined;
}
