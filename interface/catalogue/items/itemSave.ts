// Saving new items and item edits: the server at once, and the register's queues only when the
// server cannot be reached (or cannot take an offline log-in's proof). This module holds the
// online path and the one test that decides the fallback; the queues themselves sit behind
// `OfflineItemQueue`, so an answer of "savedOffline" only ever comes from the queue's hands.
import type { CatalogItem, TierPrice } from '../../foundation/values/catalogItem';
import { newUuid } from '../../foundation/values/uuid';
import { isApiError } from '../../server/api/apiError';
import type { ApiError } from '../../server/api/apiError';

/** The fields of an item to create. */
export interface NewItem {
  name: string;
  barcodes: string[];
  unit: string;
  sellPrice: TierPrice[];
  purchasePrice?: number;
  weightPlu?: number;
}

/** Field → value of a change set (the new values in `patch`, the loaded ones in `base`). */
export interface ItemFields {
  name?: string;
  barcodes?: string[];
  unit?: string;
  weightPlu?: number | null;
  minStock?: number | null;
  sellPrice?: TierPrice[];
  purchasePrice?: number;
}

/** An item as the edit dialog works on it. */
export interface EditorItem {
  _id: string;
  name: string;
  barcodes: string[];
  unit: string;
  sellPrice: TierPrice[];
  weightPlu?: number | null;
  minStock?: number | null;
  purchasePrice?: number;
  /** Read from the register's own copy: minimum stock and cost are not known. */
  partial?: boolean;
}

/** What a save hands back to the dialog; `queued` when the register kept it for later. */
export interface SavedItem extends EditorItem {
  queued?: boolean;
}

export type SaveOutcome =
  | { kind: 'saved'; item: SavedItem }
  /** Kept on the register; a new item carries its local id. */
  | { kind: 'savedOffline'; item: SavedItem }
  /** The server has another item with this barcode, weight code or PLU. */
  | { kind: 'conflict'; code: 'BARCODE_TAKEN' | 'WEIGHT_CODE_TAKEN' | 'PLU_TAKEN'; error: ApiError }
  /** Refused (by the server, or the item is not known here); the dialog shows the error. */
  | { kind: 'rejected'; error: unknown };

export interface NewItemRequest {
  /** "local-" and a UUID: the item's id on the register until the server's is known, and the create's client id. */
  localId: string;
  cashierId: string;
  item: NewItem;
}

export interface ItemEditRequest {
  itemId: string;
  cashierId: string;
  patch: ItemFields;
  base: ItemFields;
}

/** What the register knows of a local id. */
export type LocalItemState =
  | { kind: 'pending'; item: NewItem }
  | { kind: 'synced'; serverId: string }
  /** Unknown, rejected by the server, or settled without a server id. */
  | { kind: 'gone' };

/** The register's queues of new items and item edits. */
export interface OfflineItemQueue {
  /** Stores the new item under `localId`; answers it as the catalogue now shows it. */
  newItem(req: NewItemRequest): Promise<SavedItem>;
  /** Stores the edit; answers the item as the catalogue now shows it, `queued` true. */
  itemEdit(req: ItemEditRequest): Promise<SavedItem>;
  localItem(localId: string): Promise<LocalItemState>;
  /** Merges the patch into a still pending new item (on the write chain); null once it is no longer pending. */
  editPending(localId: string, patch: ItemFields): Promise<SavedItem | null>;
  /** The register's own copy of an item: the catalogue with pending edits, then pending new items. */
  catalogueCopy(id: string): CatalogItem | undefined;
}

/** The server calls this module makes, each for a cashier. */
export interface ItemServer {
  getItem(id: string, cashierId: string): Promise<{ item: unknown }>;
  saveItem(id: string, cashierId: string, patch: ItemFields): Promise<unknown>;
  createItem(cashierId: string, item: NewItem, clientUuid: string): Promise<unknown>;
}

export interface ItemSaveDeps {
  server: ItemServer;
  online: () => boolean;
  /** Runs a call, repeating it once after an online re-log-in when the server asks for the cashier's proof. */
  withCashierProof: <T>(call: () => Promise<T>) => Promise<T>;
  /** A 403 "CASHIER_PROOF" while the cashier's proof is an offline one. */
  isOfflineProofError: (e: unknown) => boolean;
  queueOffline: OfflineItemQueue;
  /** The text of "not reachable and not in the register's catalogue". */
  notFoundText: () => string;
}

export const LOCAL_ID_PREFIX = 'local-';

export function isLocalItemId(id: unknown): id is string {
  return typeof id === 'string' && id.startsWith(LOCAL_ID_PREFIX);
}

export function newLocalItemId(uuid: () => string = newUuid): string {
  return `${LOCAL_ID_PREFIX}${uuid()}`;
}

/** No usable answer came, or the server cannot take an offline log-in's proof: the queues take over. */
export function fallsBackToQueue(e: unknown, isOfflineProofError: (e: unknown) => boolean): boolean {
  return (isApiError(e) && e.status === 0) || isOfflineProofError(e);
}

const CONFLICTS = new Set(['BARCODE_TAKEN', 'WEIGHT_CODE_TAKEN', 'PLU_TAKEN']);

function refused(e: unknown): SaveOutcome {
  if (isApiError(e) && e.status === 409 && e.code && CONFLICTS.has(e.code)) {
    return { kind: 'conflict', code: e.code as 'BARCODE_TAKEN' | 'WEIGHT_CODE_TAKEN' | 'PLU_TAKEN', error: e };
  }
  return { kind: 'rejected', error: e };
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The `item` of an answer, as an editor item (missing lists become empty). */
export function answeredItem(answer: unknown, id?: string): SavedItem {
  const raw = isObject(answer) && isObject(answer.item) ? answer.item : {};
  const item: SavedItem = {
    ...(raw as Partial<SavedItem>),
    _id: id ?? String(raw._id ?? ''),
    name: typeof raw.name === 'string' ? raw.name : '',
    barcodes: Array.isArray(raw.barcodes) ? raw.barcodes.map(String) : [],
    unit: typeof raw.unit === 'string' ? raw.unit : 'шт',
    sellPrice: Array.isArray(raw.sellPrice) ? (raw.sellPrice as TierPrice[]) : [],
  };
  return item;
}

/** A created item as the catalogue keeps it: the catalogue fields, no tags yet. */
export function catalogItemOf(item: SavedItem): CatalogItem {
  const { _id, name, barcodes, unit, sellPrice, weightPlu } = item;
  return { _id, name, barcodes: [...barcodes], unit, sellPrice: [...sellPrice], tags: [], ...(weightPlu === undefined ? {} : { weightPlu }) };
}

async function queued(run: () => Promise<SavedItem>): Promise<SaveOutcome> {
  try {
    return { kind: 'savedOffline', item: await run() };
  } catch (e) {
    return { kind: 'rejected', error: e };
  }
}

/** Creates the item on the server, or keeps it on the register under the same local id. */
export async function saveNewItem(deps: ItemSaveDeps, req: NewItemRequest): Promise<SaveOutcome> {
  if (deps.online()) {
    try {
      const answer = await deps.withCashierProof(() => deps.server.createItem(req.cashierId, req.item, req.localId));
      return { kind: 'saved', item: answeredItem(answer) };
    } catch (e) {
      const inProgress = isApiError(e) && e.status === 409 && e.code === 'ITEM_CREATE_IN_PROGRESS';
      if (!inProgress && !fallsBackToQueue(e, deps.isOfflineProofError)) return refused(e);
    }
  }
  // The same local id goes out as the client id on replay, so a create the server had already
  // committed completes there instead of making a second item.
  return queued(() => deps.queueOffline.newItem(req));
}

/** Saves the change of an item on the server, or keeps it on the register. */
export async function saveItemEdit(deps: ItemSaveDeps, req: ItemEditRequest): Promise<SaveOutcome> {
  const askedId = req.itemId;
  let id = askedId;
  if (isLocalItemId(askedId)) {
    let state: LocalItemState;
    try {
      state = await deps.queueOffline.localItem(askedId);
      if (state.kind === 'pending') {
        const merged = await deps.queueOffline.editPending(askedId, req.patch);
        if (merged) return { kind: 'savedOffline', item: { ...merged, _id: askedId, minStock: null, queued: true } };
        state = await deps.queueOffline.localItem(askedId);
      }
    } catch (e) {
      return { kind: 'rejected', error: e };
    }
    if (state.kind !== 'synced') return { kind: 'rejected', error: new Error(deps.notFoundText()) };
    id = state.serverId;
  }
  if (deps.online()) {
    try {
      const answer = await deps.withCashierProof(() => deps.server.saveItem(id, req.cashierId, req.patch));
      return { kind: 'saved', item: answeredItem(answer, askedId) };
    } catch (e) {
      if (!fallsBackToQueue(e, deps.isOfflineProofError)) return refused(e);
    }
  }
  return queued(async () => ({ ...(await deps.queueOffline.itemEdit({ ...req, itemId: id })), _id: askedId, queued: true }));
}

function copyForEditor(item: CatalogItem): EditorItem {
  return {
    _id: item._id,
    name: item.name,
    barcodes: [...(item.barcodes ?? [])],
    unit: item.unit ?? '',
    sellPrice: [...(item.sellPrice ?? [])],
    weightPlu: item.weightPlu ?? null,
    minStock: null,
    partial: true,
  };
}

/** The item for the edit dialog: the server's when it answers, else the register's own copy. */
export async function loadItemForEdit(deps: ItemSaveDeps, itemId: string, cashierId: string): Promise<EditorItem> {
  let id = itemId;
  if (isLocalItemId(itemId)) {
    const state = await deps.queueOffline.localItem(itemId);
    if (state.kind === 'pending') return { ...state.item, _id: itemId, minStock: null, partial: true };
    if (state.kind === 'synced') id = state.serverId;
  }
  if (deps.online()) {
    try {
      const answer = await deps.withCashierProof(() => deps.server.getItem(id, cashierId));
      return answeredItem(answer);
    } catch (e) {
      if (!fallsBackToQueue(e, deps.isOfflineProofError)) throw e;
    }
  }
  const copy = deps.queueOffline.catalogueCopy(id);
  if (!copy) throw new Error(deps.notFoundText());
  return copyForEditor(copy);
}
