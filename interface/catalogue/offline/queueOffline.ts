// What the item dialogs do when the server cannot be reached: the new item or the change is
// kept in the register's queues, shows at once in the catalogue the cashier sells from, and the
// dialog gets the item as the register now holds it.
import type { CatalogItem, TierPrice } from '../../foundation/values/catalogItem';
import { isLocalItemId } from '../../server/sync/localIds';
import type { NewItem, QueuedDraft } from './itemRecords';
import type { ItemQueues } from './itemQueues';
import type { OfflineItemLists } from './offlineItemLists';

export interface OfflineItemDeps {
  queues: ItemQueues;
  lists: OfflineItemLists;
  /** The catalogue the register sells from (server items with queued work laid over them). */
  catalogItems(): readonly CatalogItem[];
  /** The interface's texts ("itemEditNotFound"). */
  t(key: string): string;
}

/** The item as a dialog gets it back from the register's queues. */
export interface QueuedItemAnswer {
  _id: string;
  name: string;
  barcodes: string[];
  unit: string;
  sellPrice: TierPrice[];
  weightPlu?: number | null;
  purchasePrice?: number;
  minStock: number | null;
  queued: true;
}

/** The register has no such item to show or change while the server is away. */
export class ItemNotOnRegisterError extends Error {}

export interface OfflineNewItem {
  /** Made before the server was asked, and sent as `clientUuid` then and on every replay. */
  localId: string;
  cashierId: string;
  /** The cashier's cached token; stored sealed, or left out when it cannot be sealed. */
  token?: unknown;
  item: NewItem;
}

/** Queues a new item under the local id its creation was tried with. */
export async function queueNewItemOffline(deps: OfflineItemDeps, input: OfflineNewItem): Promise<QueuedItemAnswer> {
  if (!isLocalItemId(input.localId)) throw new Error(`not a local item id: ${input.localId}`);
  const draft = await deps.queues.queueNewItem(input.cashierId, input.item, input.token, input.localId);
  deps.lists.putDraft(draft);
  return { ...draft.item, _id: draft.uuid, minStock: null, queued: true };
}

/**
 * A change of an item still queued as a draft goes into the draft itself (minimum stock aside:
 * the draft has none). `server` names the draft's server id when it is created already: the
 * change then goes on as a change of that item.
 */
export async function editQueuedItem(
  deps: OfflineItemDeps,
  localId: string,
  patch: Readonly<Record<string, unknown>>,
): Promise<{ saved: QueuedItemAnswer } | { server: string }> {
  return deps.queues.withNewItemWrite(async () => {
    const draft = await deps.queues.findNewItem(localId);
    if (draft?.status === 'pending') {
      const { minStock: _m, ...fields } = patch;
      const next: QueuedDraft = { ...draft, item: { ...draft.item, ...fields } as QueuedDraft['item'] };
      await deps.queues.putNewItem(next);
      deps.lists.putDraft(next);
      return { saved: { ...next.item, _id: localId, minStock: null, queued: true } };
    }
    if (draft?.status === 'synced' && draft.serverId) return { server: draft.serverId };
    const kept = (await deps.queues.keptLocalIds())[localId];
    if (!draft && kept) return { server: kept };
    throw new ItemNotOnRegisterError(deps.t('itemEditNotFound'));
  });
}

export interface OfflineItemEdit {
  /** The id the dialog asked for: a server id, or a local id whose draft is created already. */
  itemId: string;
  cashierId: string;
  token?: unknown;
  patch: Record<string, unknown>;
  base?: Record<string, unknown>;
}

/** Queues a change of an existing item; the catalogue shows it at once. */
export async function queueItemEditOffline(deps: OfflineItemDeps, input: OfflineItemEdit): Promise<QueuedItemAnswer> {
  const entry = deps.catalogItems().find((i) => i._id === input.itemId);
  const { patch } = input;
  const name = typeof patch.name === 'string' ? patch.name : (entry?.name ?? '');
  const edit = await deps.queues.queueItemEdit({
    cashierId: input.cashierId,
    token: input.token,
    itemId: input.itemId,
    name,
    patch,
    ...(input.base ? { base: input.base } : {}),
  });
  deps.lists.addEdit(edit);
  const pick = <T>(field: string, fallback: T): T => (field in patch ? (patch[field] as T) : fallback);
  return {
    _id: input.itemId,
    name,
    barcodes: pick('barcodes', entry?.barcodes ?? []),
    unit: pick('unit', entry?.unit ?? 'шт'),
    sellPrice: pick('sellPrice', entry?.sellPrice ?? []),
    minStock: pick<number | null>('minStock', null),
    queued: true,
  };
}

/**
 * The item for the edit dialog without the server: a pending draft's own item, else the
 * register's catalogue copy. Either is partial (no minimum stock).
 */
export async function loadItemOffline(deps: OfflineItemDeps, itemId: string): Promise<Record<string, unknown> & { _id: string; partial: true }> {
  if (isLocalItemId(itemId)) {
    const draft = await deps.queues.findNewItem(itemId);
    if (draft?.status === 'pending') return { ...draft.item, _id: itemId, minStock: null, partial: true };
  }
  const entry = deps.catalogItems().find((i) => i._id === itemId);
  if (!entry) throw new ItemNotOnRegisterError(deps.t('itemEditNotFound'));
  return {
    _id: entry._id,
    name: entry.name,
    barcodes: entry.barcodes,
    unit: entry.unit,
    sellPrice: entry.sellPrice,
    weightPlu: entry.weightPlu ?? null,
    minStock: null,
    partial: true,
  };
}
