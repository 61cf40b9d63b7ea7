// The catalogue item and price tier as the server delivers them (the fields shared code reads).
// The catalogue's shape check lets an item through with its id, name and prices; codes and unit
// may be missing, so every reader says what stands in for them.

export interface PriceTier {
  code: string;
  name?: string;
  isDefault?: boolean;
}

export interface TierPrice {
  tierCode: string;
  value: number;
}

export interface CatalogItem {
  _id: string;
  name: string;
  unit?: string;
  sellPrice: TierPrice[];
  barcodes?: string[];
  weightPlu?: number | null;
  tags?: string[];
  cost?: number;
  maxDiscount?: number;
  packQuantity?: number;
  boxQuantity?: number;
  minStock?: number;
}

/** The text entries of a list the server sent (its codes); anything else is left out. */
export function textList(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

/** The tier prices of a list the server sent; an entry without a tier code and a number is left out. */
export function tierPrices(v: unknown): TierPrice[] {
  return Array.isArray(v)
    ? v.filter((p): p is TierPrice => typeof p === 'object' && p !== null && typeof p.tierCode === 'string' && typeof p.value === 'number')
    : [];
}
