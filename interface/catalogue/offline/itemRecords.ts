// The pure side of items made or changed on the register while the server is away: what a
// queued item looks like in the catalogue, the catalogue with queued work laid over it, the
// changes made to an item while it was being sent, and which local ids the server has replaced.
import { textList, tierPrices, type CatalogItem, type TierPrice } from '../../foundation/values/catalogItem';
import type { ItemEdit, NewItemDraft } from '../../server/sync/syncEngine';

/** The fields of an item to create. */
export interface NewItem {
  name: string;
  barcodes: string[];
  unit: string;
  sellPrice: TierPrice[];
  purchasePrice?: number;
  weightPlu?: number | null;
}

export type QueuedDraft = NewItemDraft & { item: NewItem & Record<string, unknown> };

/** The catalogue entry of a queued item, under its local id. */
export function newItemAsCatalogItem(draft: Pick<QueuedDraft, 'uuid' | 'item'>): CatalogItem {
  const { item } = draft;
  const out: CatalogItem = {
    _id: draft.uuid,
    name: item.name,
    barcodes: [...(item.barcodes ?? [])],
    unit: item.unit,
    tags: [],
    sellPrice: (item.sellPrice ?? []).map((p) => ({ ...p })),
  };
  if (item.weightPlu) out.weightPlu = item.weightPlu;
  return out;
}

/** The catalogue copy of an item with the queued edits laid over it, in order. */
export function applyItemEdits(item: CatalogItem, edits: readonly Pick<ItemEdit, 'patch'>[]): CatalogItem {
  let out = item;
  for (const { patch } of edits) {
    const next: CatalogItem = { ...out };
    if ('name' in patch) next.name = patch.name as string;
    if ('barcodes' in patch) next.barcodes = patch.barcodes as string[];
    if ('unit' in patch) next.unit = patch.unit as string;
    if ('sellPrice' in patch) next.sellPrice = patch.sellPrice as TierPrice[];
    if ('weightPlu' in patch) {
      if (patch.weightPlu === null || patch.weightPlu === undefined) delete next.weightPlu;
      else next.weightPlu = patch.weightPlu as number;
    }
    out = next;
  }
  return out;
}

/**
 * What the register sells from: the server catalogue with the pending edits applied, then the
 * pending drafts. A pending edit names its item by the id it had when it was made.
 */
export function offlineCatalog(serverItems: readonly CatalogItem[], drafts: readonly QueuedDraft[], edits: readonly ItemEdit[]): CatalogItem[] {
  const pending = edits.filter((e) => e.status === 'pending');
  const byItem = new Map<string, ItemEdit[]>();
  for (const e of pending) byItem.set(e.itemId, [...(byItem.get(e.itemId) ?? []), e]);
  const edited = (item: CatalogItem) => {
    const own = byItem.get(item._id);
    return own ? applyItemEdits(item, own) : item;
  };
  return [...serverItems.map(edited), ...drafts.filter((d) => d.status === 'pending').map((d) => edited(newItemAsCatalogItem(d)))];
}

/**
 * The catalogue entry of an item the server created from a queued draft: its id, name, codes,
 * unit and prices as answered; none when the answer carries no id or name.
 */
export function createdItemEntry(answer: Readonly<Record<string, unknown>>): CatalogItem | null {
  if (typeof answer._id !== 'string' || answer._id === '' || typeof answer.name !== 'string') return null;
  return {
    _id: answer._id,
    name: answer.name,
    barcodes: textList(answer.barcodes),
    unit: typeof answer.unit === 'string' ? answer.unit : '',
    tags: [],
    sellPrice: tierPrices(answer.sellPrice),
  };
}

/** {local id: server id} of every synced draft that has a server id. */
export function localIdMap(drafts: readonly Pick<NewItemDraft, 'uuid' | 'status' | 'serverId'>[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const d of drafts) if (d.status === 'synced' && d.serverId) out[d.uuid] = d.serverId;
  return out;
}

const DIFF_FIELDS = ['name', 'barcodes', 'unit', 'sellPrice', 'purchasePrice', 'weightPlu'] as const;

export interface ItemChange {
  patch: Record<string, unknown>;
  base: Record<string, unknown>;
}

/**
 * The changes from the item as sent (a) to the item as it stands (b), or null for none. A cost
 * absent or 0 in b is not a change: a cost is never removed this way.
 */
export function itemDiff(a: Record<string, unknown>, b: Record<string, unknown>): ItemChange | null {
  const patch: Record<string, unknown> = {};
  const base: Record<string, unknown> = {};
  for (const field of DIFF_FIELDS) {
    const before = a[field] ?? null;
    const after = b[field] ?? null;
    if (JSON.stringify(before) === JSON.stringify(after)) continue;
    if (field === 'purchasePrice' && (after === null || after === 0)) continue;
    patch[field] = after;
    base[field] = before;
  }
  return Object.keys(patch).length > 0 ? { patch, base } : null;
}
