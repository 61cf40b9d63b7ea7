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

/**
 * Makes each repeated part of the items one value, in place: a unit, tier code or tag one string,
 * a price entry (tier code and value, nothing else) one object, and a list of tags one list. A
 * parsed catalogue holds its own copy of each per item: at a million items three million price
 * objects and a million tag lists where some tens of thousands would do. A shared entry or list is
 * frozen, so a write meant for one item fails instead of changing every item that shares it.
 *
 * One sharer serves a catalogue read in runs: each run shared as soon as it is parsed, so its
 * copies die young, before the engine moves them among the items it keeps. A list it has shared
 * whole (`done`) is not walked again by `shareRepeatedParts`.
 */
export class RepeatedParts {
  private readonly texts = new Map<string, string>();
  /** By tier code, then by value: no key text is made for each of millions of entries. */
  private readonly prices = new Map<string, Map<number, TierPrice>>();
  /** Lists of one tag (most items' lists) by that tag; longer lists by their JSON text. */
  private readonly singleTags = new Map<string, string[]>();
  private readonly tagLists = new Map<string, string[]>();

  private one(text: string): string {
    const first = this.texts.get(text);
    if (first !== undefined) return first;
    this.texts.set(text, text);
    return text;
  }

  private onePrice(p: TierPrice): TierPrice {
    let byValue = this.prices.get(p.tierCode);
    if (byValue === undefined) this.prices.set(p.tierCode, (byValue = new Map()));
    const first = byValue.get(p.value);
    if (first !== undefined) return first;
    p.tierCode = this.one(p.tierCode);
    byValue.set(p.value, Object.freeze(p));
    return p;
  }

  private oneTagList(tags: string[]): string[] {
    const [map, key] = tags.length === 1 ? [this.singleTags, tags[0]] : [this.tagLists, JSON.stringify(tags)];
    const first = map.get(key);
    if (first !== undefined) return first;
    map.set(key, Object.freeze(tags) as string[]);
    return tags;
  }

  /** `items` are shared whole: the one call for every read (`shareRepeatedParts`) passes over them. */
  done(items: readonly CatalogItem[]): void {
    sharedWhole.add(items);
  }

  share(items: readonly CatalogItem[], from = 0): void {
    for (let i = from; i < items.length; i++) {
      const item = items[i];
      if (typeof item !== 'object' || item === null) continue;
      if (typeof item.unit === 'string') item.unit = this.one(item.unit);
      const list: unknown = item.sellPrice;
      if (Array.isArray(list)) {
        const entries = list as unknown[];
        for (let k = 0; k < entries.length; k++) {
          const p = entries[k] as Partial<TierPrice> | null;
          // A frozen entry is one shared already.
          if (!p || typeof p !== 'object' || Object.isFrozen(p) || typeof p.tierCode !== 'string') continue;
          if (typeof p.value === 'number' && onlyTierAndValue(p)) entries[k] = this.onePrice(p as TierPrice);
          else p.tierCode = this.one(p.tierCode);
        }
      }
      const tags: unknown = item.tags;
      if (Array.isArray(tags) && !Object.isFrozen(tags)) {
        let texts = true;
        for (let k = 0; k < tags.length; k++) {
          if (typeof tags[k] === 'string') tags[k] = this.one(tags[k] as string);
          else texts = false;
        }
        if (texts) item.tags = this.oneTagList(tags as string[]);
      }
    }
  }
}

/** Whether a price entry has no field beside its tier code and value (counted without a list of its keys). */
function onlyTierAndValue(p: object): boolean {
  let n = 0;
  for (const key in p) if (Object.hasOwn(p, key) && ++n > 2) return false;
  return n === 2;
}

/** Lists whose parts a sharer has made one value each already. */
const sharedWhole = new WeakSet<readonly CatalogItem[]>();

/** The repeated parts of one whole catalogue made one value each (see `RepeatedParts`), once. */
export function shareRepeatedParts(items: readonly CatalogItem[]): void {
  if (sharedWhole.has(items)) return;
  const parts = new RepeatedParts();
  parts.share(items);
  parts.done(items);
}
