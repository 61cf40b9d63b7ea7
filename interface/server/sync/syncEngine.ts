// The one routine that pushes the offline queue to the server: one pass at a time, seven steps in
// a fixed order (new items, item edits, receipts, refunds, cash moves, session events, cart
// sessions), each deciding per failure whether the record is rejected, waits, or ends the step.
import type { LocalStore, QueueStats, RecordKind, RecordOf } from '../../foundation/store';
import { recordTime } from '../../foundation/store';
import type { SaleReceipt } from '../../domain/saleRecords';
import type { DeviceApi } from '../api/deviceApi';
import { setQueueReport } from '../api/queueReport';
import { StepChain } from '../shop/stepChain';
import { openSecret as defaultOpenSecret } from './credentials';
import type { OpenSecret } from './credentials';
import { localIdResolver, waitsForLocalItem } from './localIds';
import type { DraftRef, LocalIdResolver } from './localIds';
import { cartSessionPayload, cashMovePayload, refundPayload, salePayload } from './payloads';
import { adoptedItemId, verdictFor } from './policy';
import type { SyncKind } from './policy';

export const SYNC_INTERVAL_MS = 15_000;
export const ERROR_RESET_MS = 600_000;

export type SyncStore = Pick<LocalStore, 'putReceipt' | 'listPendingReceipts' | 'listUnsynced' | 'listRecords' | 'putRecord'> & {
  queueStats(): Promise<QueueStats>;
};

export interface NewItemDraft extends DraftRef {
  at: string;
  cashierId: string;
  token?: unknown;
  item: Record<string, unknown> & { name?: string };
  error?: string;
}

export interface ItemEdit {
  uuid: string;
  at: string;
  status: string;
  cashierId: string;
  token?: unknown;
  itemId: string;
  name: string;
  patch: Record<string, unknown>;
  base?: Record<string, unknown>;
  skipped?: string[];
  error?: string;
}

/**
 * The drafts' own bookkeeping, shared with the item dialogs: writes on their one chain, changes
 * made to a draft while it was being sent, and the local ids the server has replaced. Without
 * it the engine writes the drafts itself.
 */
export interface DraftLedger {
  /** The draft is created (or an existing item adopted) under this server id. */
  settle(draft: NewItemDraft, serverId: string | undefined): Promise<void>;
  /** The server refused the draft for good. */
  reject(draft: NewItemDraft, message: string): Promise<void>;
  /** Replaced local ids kept beyond their drafts. */
  keptLocalIds(): Promise<Readonly<Record<string, string>>>;
  /** Rewrites the waiting records that name a replaced local id. */
  followLocalIds(map: Readonly<Record<string, string>>): Promise<void>;
}

export interface SessionEventRecord {
  uuid: string;
  kind: 'open' | 'close';
  cashierId: string;
  at: string;
  status: string;
  error?: string;
}

export interface SyncDeps {
  store: SyncStore;
  drafts?: DraftLedger;
  /** The client of the linked register (or of demo mode); null without one. */
  api(): DeviceApi | null;
  /** The store is scoped to the shop of the current bootstrap. */
  ready(): boolean;
  now(): number;
  openSecret?: OpenSecret;
  handleApiError(e: unknown): void;
  setOnline(online: boolean): void;
  /** The counts after each pass (the pending badge and the queue report). */
  onStats?(stats: QueueStats): void;
  /** Clients, cards and keys again after a pass that met pending receipts; failures ignored. */
  refreshAfterReceipts?(): void;
  /** A new item the server created from a draft. */
  itemCreated?(item: Record<string, unknown>): void;
  /** An edit the server saved: the saved item. */
  itemSaved?(item: Record<string, unknown>): void;
  /** Any draft or edit changed: the root reloads its lists and refreshes the catalogue. */
  itemsChanged?(): void;
  toast?(kind: 'info' | 'error', key: string, params: Record<string, string>): void;
  /** The interface's texts, for labels inside toasts. */
  t?(key: string): string;
  /** A price tier's name by code, for skipped "price:" fields. */
  tierName?(code: string): string | undefined;
}

/** How one step went: whether it stopped, and whether it met pending receipts. */
interface PassState {
  newItemsStopped: boolean;
  sawReceipts: boolean;
  itemsChanged: boolean;
}

const SKIPPED_LABELS: Record<string, string> = {
  name: 'itemName',
  barcodes: 'itemEditBarcodes',
  unit: 'itemEditUnit',
  minStock: 'itemEditMinStock',
  weightPlu: 'itemPlu',
  purchasePrice: 'itemCost',
};

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function withoutError<T extends { error?: string }>(r: T): T {
  const out = { ...r };
  delete out.error;
  return out;
}

function withoutToken<T extends { token?: unknown }>(r: T): T {
  const { token: _drop, ...rest } = r;
  return rest as T;
}

export class SyncEngine {
  private running: Promise<void> | null = null;
  private lastErrorReset = 0;
  /** The first pass of a run follows every replaced local id: a rewrite cut short by a crash ends there. */
  private followedOnce = false;
  private readonly open: OpenSecret;

  constructor(private readonly deps: SyncDeps) {
    this.open = deps.openSecret ?? defaultOpenSecret;
  }

  get isRunning(): boolean {
    return this.running !== null;
  }

  /**
   * Runs one pass. While one runs, a request joins it (nothing new starts); without a client or a
   * scoped store it does nothing.
   */
  syncPass(): Promise<void> {
    if (this.running) return this.running;
    const api = this.deps.api();
    if (!api || !this.deps.ready()) return Promise.resolve();
    const pass = this.pass(api).finally(() => {
      this.running = null;
    });
    this.running = pass;
    return pass;
  }

  private async pass(api: DeviceApi): Promise<void> {
    await this.resetErrors();
    const state: PassState = { newItemsStopped: false, sawReceipts: false, itemsChanged: false };
    await this.sendNewItems(api, state);
    if (!state.newItemsStopped) await this.sendItemEdits(api, state);
    if (state.itemsChanged) this.deps.itemsChanged?.();
    const drafts = await this.deps.store.listRecords('newItems');
    const kept = (await this.deps.drafts?.keptLocalIds()) ?? {};
    await this.followLocalIds(drafts, kept, state);
    const resolve = localIdResolver(drafts, kept);
    await this.sendReceipts(api, state, resolve);
    await this.sendRecords('refunds', (r) => refundPayload(r, this.open).then((b) => api.refund(b)));
    await this.sendRecords('cashMoves', (m) => cashMovePayload(m, this.open).then((b) => api.cashMove(b)));
    await this.sendRecords('sessionEvents', (ev) => api.sessionEvent(ev));
    await this.sendRecords(
      'cartSessions',
      (s) => cartSessionPayload(s, resolve, this.open).then((b) => api.cartSession(b)),
      (s) =>
        waitsForLocalItem(
          s.removals.map((x) => x.itemId),
          resolve,
        ),
    );
    const stats = await this.deps.store.queueStats();
    setQueueReport(stats);
    this.deps.onStats?.(stats);
    if (state.sawReceipts) this.deps.refreshAfterReceipts?.();
  }

  /** At most once in 10 minutes, rejected receipts, refunds and cash moves are tried again. */
  private async resetErrors(): Promise<void> {
    const now = this.deps.now();
    if (now - this.lastErrorReset <= ERROR_RESET_MS) return;
    this.lastErrorReset = now;
    const { store } = this.deps;
    for (const r of await store.listUnsynced<SaleReceipt>()) {
      if (r.status === 'error') await store.putReceipt({ ...r, status: 'pending' });
    }
    for (const kind of ['refunds', 'cashMoves'] as const) {
      for (const rec of await store.listRecords(kind)) {
        if (rec.status === 'error') await this.put(kind, { ...rec, status: 'pending' as const });
      }
    }
  }

  private async followLocalIds(drafts: readonly NewItemDraft[], kept: Readonly<Record<string, string>>, state: PassState): Promise<void> {
    const ledger = this.deps.drafts;
    if (!ledger || (this.followedOnce && !state.itemsChanged)) return;
    const map: Record<string, string> = { ...kept };
    for (const d of drafts) if (d.status === 'synced' && d.serverId) map[d.uuid] = d.serverId;
    try {
      await ledger.followLocalIds(map);
      this.followedOnce = true;
    } catch (e) {
      // The records still resolve their ids when sent; the next pass that settles a draft tries again.
      console.error('[sync] local item ids not followed', e);
    }
  }

  private put<K extends RecordKind>(kind: K, rec: RecordOf<K> & { uuid: string }): Promise<void> {
    return this.deps.store.putRecord(
      kind,
      rec.uuid,
      recordTime(rec, () => new Date(this.deps.now()).toISOString()),
      rec.status ?? 'pending',
      rec,
    );
  }

  private failed(kind: SyncKind, e: unknown) {
    this.deps.handleApiError(e);
    return verdictFor(kind, e);
  }

  private async sendNewItems(api: DeviceApi, state: PassState): Promise<void> {
    const drafts = (await this.deps.store.listRecords('newItems')).filter((d) => d.status === 'pending');
    for (const draft of drafts) {
      const cashierToken = draft.token === undefined ? undefined : await this.open(draft.token);
      let serverItem: Record<string, unknown> | undefined;
      let serverId: string | undefined;
      try {
        const answer = await api.createItem(draft.cashierId, draft.item, draft.uuid, { createdAt: draft.at, cashierToken });
        serverItem = answer?.item;
        serverId = typeof serverItem?._id === 'string' ? serverItem._id : undefined;
        this.deps.setOnline(true);
      } catch (e) {
        const verdict = this.failed('newItems', e);
        if (verdict === 'stop') {
          state.newItemsStopped = true;
          return;
        }
        if (verdict === 'pending') continue;
        if (verdict === 'adopt') serverId = adoptedItemId(e);
        else {
          const msg = messageOf(e);
          if (this.deps.drafts) await this.deps.drafts.reject(draft, msg);
          else await this.put('newItems', { ...withoutToken(draft), status: 'error', error: msg });
          this.deps.toast?.('error', 'itemNewRejected', { name: String(draft.item.name ?? ''), msg });
          state.itemsChanged = true;
          continue;
        }
      }
      if (this.deps.drafts) await this.deps.drafts.settle(draft, serverId);
      else {
        const { error: _e, ...rest } = withoutToken(draft);
        await this.put('newItems', { ...rest, status: 'synced', serverId });
      }
      if (serverItem) this.deps.itemCreated?.(serverItem);
      state.itemsChanged = true;
    }
  }

  private skippedText(fields: string[]): string {
    const label = (f: string): string => {
      if (SKIPPED_LABELS[f]) return this.deps.t?.(SKIPPED_LABELS[f]) ?? f;
      if (f.startsWith('price:')) {
        const code = f.slice(6);
        return this.deps.tierName?.(code) ?? code;
      }
      return f;
    };
    return fields.map(label).join(', ');
  }

  private async sendItemEdits(api: DeviceApi, state: PassState): Promise<void> {
    const edits = (await this.deps.store.listRecords('itemEdits')).filter((x) => x.status === 'pending');
    if (edits.length === 0) return;
    const resolve = localIdResolver(await this.deps.store.listRecords('newItems'), (await this.deps.drafts?.keptLocalIds()) ?? {});
    for (const edit of edits) {
      const id = resolve(edit.itemId);
      if (id === null) continue;
      if (id === undefined) {
        const msg = this.deps.t?.('itemEditNoItem') ?? 'itemEditNoItem';
        await this.put('itemEdits', { ...withoutToken(edit), status: 'error', error: msg });
        this.deps.toast?.('error', 'itemEditRejected', { name: edit.name, msg });
        state.itemsChanged = true;
        continue;
      }
      const cashierToken = edit.token === undefined ? undefined : await this.open(edit.token);
      try {
        const answer = await api.saveItem(id, edit.cashierId, edit.patch, {
          createdAt: edit.at,
          cashierToken,
          base: edit.base,
        });
        const skipped = Array.isArray(answer?.skipped) ? answer.skipped.filter((f): f is string => typeof f === 'string') : [];
        const { error: _e, ...rest } = withoutToken(edit);
        await this.put('itemEdits', { ...rest, status: 'synced', skipped });
        if (answer?.item) this.deps.itemSaved?.(answer.item);
        if (skipped.length > 0) this.deps.toast?.('info', 'itemEditConflict', { name: edit.name, fields: this.skippedText(skipped) });
        state.itemsChanged = true;
      } catch (e) {
        const verdict = this.failed('itemEdits', e);
        if (verdict === 'stop') return;
        if (verdict !== 'error') continue;
        const msg = messageOf(e);
        await this.put('itemEdits', { ...withoutToken(edit), status: 'error', error: msg });
        this.deps.toast?.('error', 'itemEditRejected', { name: edit.name, msg });
        state.itemsChanged = true;
      }
    }
  }

  private async sendReceipts(api: DeviceApi, state: PassState, resolve: LocalIdResolver): Promise<void> {
    const receipts = await this.deps.store.listPendingReceipts<SaleReceipt>();
    if (receipts.length > 0) state.sawReceipts = true;
    // The "synced" mark of one receipt is written while the next one is on its way; the step
    // waits for every mark before it ends. A mark lost to a crash only means the receipt is sent
    // again, and the server answers a repeated receipt as already taken.
    const marks = new StepChain();
    let lastMark: Promise<void> = Promise.resolve();
    let failure: { error: unknown } | null = null;
    const mark = (write: () => Promise<void>) => {
      lastMark = marks.run(write).catch((error: unknown) => void (failure ??= { error }));
    };
    try {
      await this.sendReceiptList(api, state, resolve, receipts, mark);
    } finally {
      await lastMark;
    }
    if (failure) throw (failure as { error: unknown }).error;
  }

  private async sendReceiptList(
    api: DeviceApi,
    state: PassState,
    resolve: LocalIdResolver,
    receipts: SaleReceipt[],
    mark: (write: () => Promise<void>) => void,
  ): Promise<void> {
    for (const r of receipts) {
      const ids = [...r.lines.map((l) => l.itemId), ...(r.removals ?? []).map((x) => x.itemId)];
      if (waitsForLocalItem(ids, resolve)) {
        if (state.newItemsStopped) return;
        continue;
      }
      try {
        const answer = await api.sale(await salePayload(r, resolve, this.open));
        this.deps.setOnline(true);
        const resolved = (id: string | undefined) => (id === undefined ? undefined : (resolve(id) ?? undefined));
        const { error: _e, ...rest } = r;
        const synced = {
          ...rest,
          status: 'synced',
          serverId: answer?.order?._id,
          lines: r.lines.map((l) => ({ ...l, itemId: resolved(l.itemId) })),
          removals: r.removals?.map((x) => ({ ...x, itemId: resolved(x.itemId) })),
        } as SaleReceipt;
        mark(() => this.deps.store.putReceipt(synced));
      } catch (e) {
        const verdict = this.failed('receipts', e);
        if (verdict === 'stop') return;
        if (verdict === 'error') mark(() => this.deps.store.putReceipt({ ...r, status: 'error', error: messageOf(e) } as SaleReceipt));
      }
    }
  }

  /** Steps 4 to 7: each pending record of the kind sent in storage order, with the kind's policy. */
  private async sendRecords<K extends 'refunds' | 'cashMoves' | 'sessionEvents' | 'cartSessions'>(
    kind: K,
    send: (r: RecordOf<K>) => Promise<unknown>,
    waits?: (r: RecordOf<K>) => boolean,
  ): Promise<void> {
    const records = (await this.deps.store.listRecords(kind)).filter((r) => r.status === 'pending');
    for (const rec of records) {
      if (waits?.(rec)) continue;
      try {
        await send(rec);
        await this.put(kind, { ...withoutError(rec), status: 'synced' as const });
      } catch (e) {
        const verdict = this.failed(kind, e);
        if (verdict === 'stop') return;
        if (verdict === 'pending') {
          if (rec.error !== undefined) await this.put(kind, withoutError(rec));
          continue;
        }
        await this.put(kind, { ...rec, status: 'error' as const, error: messageOf(e) });
      }
    }
  }
}
