// The last-resort browser store: every collection is one JSON value under a prefixed
// localStorage key. Used only when IndexedDB cannot be opened.
import { type Clock, isoAt, systemClock } from '../values/clock';
import { DAY_MS, RECORD_KINDS, syncedKeepDays, type HeldRow, type LocalStore, type ReceiptRow, type RecordKind, type RecordOf, type RecordRow } from './types';

/** The keys of this layout, also read by the IndexedDB store when it moves such data in. */
export const lsKeys = {
  receipts: (prefix: string) => `${prefix}:receipts`,
  held: (prefix: string) => `${prefix}:held`,
  kv: (prefix: string, key: string) => `${prefix}:kv:${key}`,
  records: (prefix: string, kind: string) => `${prefix}:records:${kind}`,
};

/** A receipt's or record's status as the stores index it: a missing one counts as "pending". */
export const statusOf = (row: { status?: string }): string => row.status ?? 'pending';

/** The list with `row` in place of the one it matches, or added at the end. */
function withRow<T>(list: T[], row: T, same: (other: T) => boolean): T[] {
  const at = list.findIndex(same);
  if (at >= 0) list[at] = row;
  else list.push(row);
  return list;
}

const byCreated = (a: { createdAt: string }, b: { createdAt: string }) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0);

export interface LocalStorageStoreOptions {
  storage: Storage;
  /** "zoziz", or "zoziz-demo" in demo mode. */
  prefix: string;
  clock?: Clock;
}

export class LocalStorageStore implements LocalStore {
  private constructor(
    private readonly storage: Storage,
    private readonly prefix: string,
    private readonly clock: Clock,
  ) {}

  /** Makes the store and merges old key-value record lists into their collections by uuid. */
  static async open(options: LocalStorageStoreOptions): Promise<LocalStorageStore> {
    const store = new LocalStorageStore(options.storage, options.prefix, options.clock ?? systemClock);
    for (const kind of RECORD_KINDS) {
      const old = await store.getKV<unknown>(kind);
      if (!Array.isArray(old)) continue;
      const list = store.list<RecordRow>(lsKeys.records(store.prefix, kind));
      const have = new Set(list.map((r) => r.uuid));
      for (const element of old as RecordRow[]) {
        if (!element || typeof element !== 'object' || typeof element.uuid !== 'string' || !element.uuid || have.has(element.uuid)) continue;
        have.add(element.uuid);
        list.push(element);
      }
      store.write(lsKeys.records(store.prefix, kind), list);
      await store.delKV(kind);
    }
    return store;
  }

  /** A missing or damaged value reads as missing, as the browser stores promise. */
  private read(key: string): unknown {
    const text = this.storage.getItem(key);
    if (text === null) return null;
    try {
      return JSON.parse(text) as unknown;
    } catch {
      return null;
    }
  }

  private list<T>(key: string): T[] {
    const value = this.read(key);
    return Array.isArray(value) ? (value as T[]) : [];
  }

  private write(key: string, value: unknown): void {
    this.storage.setItem(key, JSON.stringify(value ?? null));
  }

  /** Writes several keys or none: a failed write puts back what the earlier ones replaced. */
  private writeAll(values: ReadonlyArray<[string, unknown]>): void {
    const before: Array<[string, string | null]> = [];
    try {
      for (const [key, value] of values) {
        before.push([key, this.storage.getItem(key)]);
        this.write(key, value);
      }
    } catch (e) {
      for (const [key, text] of before.reverse()) {
        if (text === null) this.storage.removeItem(key);
        else this.storage.setItem(key, text);
      }
      throw e;
    }
  }

  async getKV<T = unknown>(key: string): Promise<T | null> {
    return this.read(lsKeys.kv(this.prefix, key)) as T | null;
  }

  async setKV(key: string, value: unknown): Promise<void> {
    this.write(lsKeys.kv(this.prefix, key), value);
  }

  async setKVs(entries: Readonly<Record<string, unknown>>): Promise<void> {
    this.writeAll(Object.entries(entries).map(([key, value]) => [lsKeys.kv(this.prefix, key), value]));
  }

  async delKV(key: string): Promise<void> {
    this.storage.removeItem(lsKeys.kv(this.prefix, key));
  }

  private receiptsWith(receipt: ReceiptRow): ReceiptRow[] {
    return withRow(this.list<ReceiptRow>(lsKeys.receipts(this.prefix)), receipt, (r) => r.uuid === receipt.uuid);
  }

  async putReceipt(receipt: ReceiptRow): Promise<void> {
    this.write(lsKeys.receipts(this.prefix), this.receiptsWith(receipt));
  }

  async putReceiptWith(receipt: ReceiptRow, entries: Readonly<Record<string, unknown>>, grow?: string): Promise<void> {
    const lower = (key: string, value: unknown) => key === grow && (Number(this.read(lsKeys.kv(this.prefix, key))) || 0) > (Number(value) || 0);
    this.writeAll([
      [lsKeys.receipts(this.prefix), this.receiptsWith(receipt)],
      ...Object.entries(entries)
        .filter(([key, value]) => !lower(key, value))
        .map(([key, value]): [string, unknown] => [lsKeys.kv(this.prefix, key), value]),
    ]);
  }

  async listReceipts<R extends ReceiptRow = ReceiptRow>(): Promise<R[]> {
    return this.list<R>(lsKeys.receipts(this.prefix)).sort(byCreated).reverse();
  }

  async listPendingReceipts<R extends ReceiptRow = ReceiptRow>(): Promise<R[]> {
    return this.list<R>(lsKeys.receipts(this.prefix))
      .filter((r) => statusOf(r) === 'pending')
      .sort(byCreated);
  }

  async listUnsynced<R extends ReceiptRow = ReceiptRow>(): Promise<R[]> {
    return this.list<R>(lsKeys.receipts(this.prefix)).filter((r) => statusOf(r) !== 'synced');
  }

  async adopt(shopId: string): Promise<void> {
    const stamp = <T extends { shop?: string | null }>(rows: T[]) => rows.map((r) => (r.shop === undefined || r.shop === null ? { ...r, shop: shopId } : r));
    this.write(lsKeys.receipts(this.prefix), stamp(this.list<ReceiptRow>(lsKeys.receipts(this.prefix))));
    for (const kind of RECORD_KINDS) {
      const key = lsKeys.records(this.prefix, kind);
      if (this.storage.getItem(key) !== null) this.write(key, stamp(this.list<RecordRow>(key)));
    }
  }

  async listRecords<K extends RecordKind>(kind: K): Promise<RecordOf<K>[]> {
    return this.list<RecordOf<K>>(lsKeys.records(this.prefix, kind));
  }

  async putRecord<K extends RecordKind>(kind: K, uuid: string, _at: string, _status: string, record: RecordOf<K>): Promise<void> {
    // The record carries its own time and status; this layout keeps no index columns beside it.
    const key = lsKeys.records(this.prefix, kind);
    this.write(
      key,
      withRow(this.list<RecordRow>(key), record, (r) => r.uuid === uuid),
    );
  }

  async deleteRecords(kind: RecordKind, uuids: readonly string[]): Promise<void> {
    const gone = new Set(uuids);
    const key = lsKeys.records(this.prefix, kind);
    this.write(
      key,
      this.list<RecordRow>(key).filter((r) => !gone.has(r.uuid ?? '')),
    );
  }

  async listHeld<H extends HeldRow = HeldRow>(): Promise<H[]> {
    return this.list<H>(lsKeys.held(this.prefix)).sort(byCreated);
  }

  async putHeld(cart: HeldRow): Promise<void> {
    this.write(
      lsKeys.held(this.prefix),
      withRow(this.list<HeldRow>(lsKeys.held(this.prefix)), cart, (h) => h.id === cart.id),
    );
  }

  async delHeld(id: string): Promise<void> {
    this.write(
      lsKeys.held(this.prefix),
      this.list<HeldRow>(lsKeys.held(this.prefix)).filter((h) => h.id !== id),
    );
  }

  async purge(): Promise<void> {
    const cutoff = isoAt(this.clock() - syncedKeepDays * DAY_MS);
    const list = this.list<ReceiptRow>(lsKeys.receipts(this.prefix));
    this.write(
      lsKeys.receipts(this.prefix),
      list.filter((r) => !(statusOf(r) === 'synced' && r.createdAt < cutoff)),
    );
  }

  async compact(): Promise<void> {
    // Nothing to shrink: every write replaces its whole value.
  }
}
