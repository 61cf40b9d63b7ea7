// The browser store: IndexedDB, with the same operations and answers as the desktop store.
// The request-to-promise helpers are written here: they are a dozen lines, and a wrapper library
// would still leave the reopen, page-leave and migration rules to this module.
import { type Clock, isoAt, systemClock } from '../values/clock';
import { lsKeys, statusOf } from './localStorageStore';
import {
  DAY_MS,
  RECORD_KINDS,
  recordTime,
  syncedKeepDays,
  type HeldRow,
  type LocalStore,
  type ReceiptRow,
  type RecordKind,
  type RecordOf,
  type RecordRow,
} from './types';

export const IDB_VERSION = 1;
export const IDB_OPEN_TIMEOUT_MS = 8_000;
export const IDB_OPEN_TIMEOUT_MESSAGE = 'IndexedDB: open не ответил';

type StoreName = 'kv' | 'receipts' | 'held' | 'records';
interface KvDoc {
  key: string;
  value: string;
}
interface ReceiptDoc {
  uuid: string;
  receiptNo: number;
  createdAt: string;
  status: string;
  data: string;
}
interface HeldDoc {
  id: string;
  createdAt: string;
  data: string;
}
interface RecordDoc {
  id?: number;
  kind: string;
  uuid: string;
  at: string;
  status: string;
  data: string;
}

/** The database name for a prefix: "orvanta-zoziz", or "orvanta-zoziz-demo". */
export const idbName = (prefix: string) => `orvanta-${prefix}`;

function req<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('IndexedDB transaction failed'));
    tx.onabort = () => reject(tx.error ?? new DOMException('IndexedDB transaction aborted', 'AbortError'));
  });
}

function createSchema(db: IDBDatabase): void {
  const have = db.objectStoreNames;
  if (!have.contains('kv')) db.createObjectStore('kv', { keyPath: 'key' });
  if (!have.contains('receipts')) {
    const receipts = db.createObjectStore('receipts', { keyPath: 'uuid' });
    receipts.createIndex('created', 'createdAt');
    receipts.createIndex('statusCreated', ['status', 'createdAt']);
  }
  if (!have.contains('held')) db.createObjectStore('held', { keyPath: 'id' });
  if (!have.contains('records')) {
    const records = db.createObjectStore('records', { keyPath: 'id', autoIncrement: true });
    records.createIndex('kindUuid', ['kind', 'uuid'], { unique: true });
    records.createIndex('kind', 'kind');
  }
}

/** Opens the database, or fails with the time-out text when the engine never answers. */
function openDatabase(factory: IDBFactory, name: string, timeoutMs: number): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      settled = true;
      reject(new Error(IDB_OPEN_TIMEOUT_MESSAGE));
    }, timeoutMs);
    const fail = (e: unknown) => {
      clearTimeout(timer);
      if (settled) return;
      settled = true;
      reject(e instanceof Error || (typeof DOMException !== 'undefined' && e instanceof DOMException) ? e : new Error(String(e)));
    };
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(name, IDB_VERSION);
    } catch (e) {
      fail(e);
      return;
    }
    request.onupgradeneeded = () => createSchema(request.result);
    request.onsuccess = () => {
      clearTimeout(timer);
      // An answer after the time-out finds the store already given up: leave no connection open.
      if (settled) return request.result.close();
      settled = true;
      resolve(request.result);
    };
    request.onerror = () => fail(request.error ?? new Error('IndexedDB: open failed'));
  });
}

/** Runs `work` alone when the browser has locks; without them at once. */
async function underLock(locks: LockManager | null | undefined, name: string, work: () => Promise<void>): Promise<void> {
  if (!locks) return work();
  await locks.request(name, work);
}

/** A stored entry's text as a number, as the counters read it: missing or not a number is 0. */
function numberOf(text: string | undefined): number {
  if (text === undefined) return 0;
  try {
    return Number(JSON.parse(text)) || 0;
  } catch {
    return 0;
  }
}

function parseData<T>(doc: { data: string }): T {
  return JSON.parse(doc.data) as T;
}

const unstamped = (data: { shop?: unknown }) => data.shop === undefined || data.shop === null;

export interface IdbStoreOptions {
  /** "zoziz", or "zoziz-demo" in demo mode. */
  prefix: string;
  factory: IDBFactory;
  /** Data left in the localStorage layout is moved in from here on opening. */
  storage?: Storage | null;
  locks?: LockManager | null;
  /** Where the page's leaving is heard (the window). */
  page?: EventTarget | null;
  clock?: Clock;
  openTimeoutMs?: number;
}

export class IdbStore implements LocalStore {
  private db: IDBDatabase | null;
  private readonly running = new Set<IDBTransaction>();
  /** Connections closed by the engine or another tab, not by this page's leaving. */
  private readonly dropped = new WeakSet<IDBDatabase>();

  private constructor(
    db: IDBDatabase,
    private readonly options: IdbStoreOptions,
    private readonly clock: Clock,
  ) {
    this.db = db;
    this.watch(db);
    options.page?.addEventListener('pagehide', () => this.leave());
  }

  /** Opens the database, moves in localStorage leftovers and old key-value record lists. */
  static async open(options: IdbStoreOptions): Promise<IdbStore> {
    const name = idbName(options.prefix);
    const db = await openDatabase(options.factory, name, options.openTimeoutMs ?? IDB_OPEN_TIMEOUT_MS);
    const store = new IdbStore(db, options, options.clock ?? systemClock);
    const storage = options.storage;
    if (storage) await underLock(options.locks, `${name}:migrate`, () => store.moveFromLocalStorage(storage));
    try {
      await store.migrateKvLists();
    } catch (e) {
      console.error('[db] перенос записей из kv', e);
    }
    return store;
  }

  private watch(db: IDBDatabase): void {
    const drop = () => {
      this.dropped.add(db);
      if (this.db === db) this.db = null;
    };
    // Another tab upgrading, or the engine closing the connection: the next call reopens.
    db.onversionchange = () => {
      db.close();
      drop();
    };
    db.onclose = drop;
  }

  /** Leaving the page: abort what is open and close, as the engine would do anyway. */
  private leave(): void {
    for (const tx of this.running) {
      try {
        tx.abort();
      } catch {
        // Already finished.
      }
    }
    this.running.clear();
    this.db?.close();
    this.db = null;
  }

  private async connection(): Promise<IDBDatabase> {
    if (this.db) return this.db;
    const db = await openDatabase(this.options.factory, idbName(this.options.prefix), this.options.openTimeoutMs ?? IDB_OPEN_TIMEOUT_MS);
    this.db = db;
    this.watch(db);
    return db;
  }

  /**
   * One transaction. When it fails because the connection was closed under it, the database is
   * opened again and the work runs once more.
   */
  private async run<T>(stores: StoreName[], mode: IDBTransactionMode, work: (tx: IDBTransaction) => Promise<T>): Promise<T> {
    for (let attempt = 0; ; attempt++) {
      const db = await this.connection();
      let tx: IDBTransaction;
      try {
        tx = db.transaction(stores, mode);
      } catch (e) {
        if (attempt === 0 && (e as { name?: unknown }).name === 'InvalidStateError') {
          if (this.db === db) this.db = null;
          continue;
        }
        throw e;
      }
      this.running.add(tx);
      const done = finished(tx);
      done.catch(() => undefined);
      try {
        const value = await work(tx);
        await done;
        return value;
      } catch (e) {
        try {
          tx.abort();
        } catch {
          // The transaction has already ended.
        }
        // Aborted with its connection: nothing of it was written, so it runs once more.
        if (attempt === 0 && this.dropped.has(db)) continue;
        throw e;
      } finally {
        this.running.delete(tx);
      }
    }
  }

  /**
   * Moves the localStorage layout's collections in, in one transaction; a source key is removed
   * only when nobody changed it meanwhile. Values that are not lists stay where they are.
   */
  private async moveFromLocalStorage(storage: Storage): Promise<void> {
    const prefix = this.options.prefix;
    const sources: Array<{ key: string; text: string; write(tx: IDBTransaction): Promise<void> }> = [];
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
    const listOf = (key: string, text: string): unknown[] | null => {
      let value: unknown;
      try {
        value = JSON.parse(text);
      } catch {
        value = undefined;
      }
      if (Array.isArray(value)) return value;
      console.warn('[db] не перенесён ключ', key);
      return null;
    };
    for (const key of keys) {
      const text = storage.getItem(key);
      if (text === null) continue;
      if (key === lsKeys.receipts(prefix)) {
        const list = listOf(key, text);
        if (list) sources.push({ key, text, write: (tx) => this.eachReceipt(tx, list as ReceiptRow[]) });
      } else if (key === lsKeys.held(prefix)) {
        const list = listOf(key, text);
        if (list) sources.push({ key, text, write: (tx) => this.eachHeld(tx, list as HeldRow[]) });
      } else if (key.startsWith(lsKeys.records(prefix, ''))) {
        const kind = key.slice(lsKeys.records(prefix, '').length);
        if (!(RECORD_KINDS as readonly string[]).includes(kind)) continue;
        const list = listOf(key, text);
        if (list) sources.push({ key, text, write: (tx) => this.eachRecord(tx, kind as RecordKind, list as RecordRow[]) });
      } else if (key.startsWith(lsKeys.kv(prefix, ''))) {
        const name = key.slice(lsKeys.kv(prefix, '').length);
        sources.push({
          key,
          text,
          write: async (tx) => {
            // Written here after the last move, so it is newer than what the database holds.
            tx.objectStore('kv').put({ key: name, value: text } satisfies KvDoc);
          },
        });
      }
    }
    if (sources.length === 0) return;
    await this.run(['kv', 'receipts', 'held', 'records'], 'readwrite', async (tx) => {
      for (const source of sources) await source.write(tx);
    });
    for (const source of sources) if (storage.getItem(source.key) === source.text) storage.removeItem(source.key);
  }

  private async eachReceipt(tx: IDBTransaction, list: ReceiptRow[]): Promise<void> {
    for (const receipt of list) {
      if (receipt && typeof receipt === 'object' && typeof receipt.uuid === 'string') await this.writeReceipt(tx, receipt);
    }
  }

  private async eachHeld(tx: IDBTransaction, list: HeldRow[]): Promise<void> {
    for (const cart of list) if (cart && typeof cart === 'object' && typeof cart.id === 'string') await this.writeHeld(tx, cart);
  }

  private async eachRecord(tx: IDBTransaction, kind: RecordKind, list: RecordRow[]): Promise<void> {
    const now = () => isoAt(this.clock());
    for (const record of list) {
      if (!record || typeof record !== 'object' || typeof record.uuid !== 'string' || !record.uuid) continue;
      await this.writeRecord(tx, kind, record.uuid, recordTime(record, now), statusOf(record), record, false);
    }
  }

  /**
   * Older versions kept each record kind as one list under its kind's key. Rows already moved are
   * left alone, so a run cut short before the delete repeats safely.
   */
  async migrateKvLists(): Promise<void> {
    const now = () => isoAt(this.clock());
    for (const kind of RECORD_KINDS) {
      await this.run(['kv', 'records'], 'readwrite', async (tx) => {
        const doc = await req<KvDoc | undefined>(tx.objectStore('kv').get(kind));
        if (!doc) return;
        let list: unknown;
        try {
          list = JSON.parse(doc.value);
        } catch {
          return;
        }
        if (!Array.isArray(list)) return;
        for (const element of list as RecordRow[]) {
          if (!element || typeof element !== 'object' || typeof element.uuid !== 'string' || !element.uuid) continue;
          const status = typeof element.status === 'string' && element.status ? element.status : 'pending';
          await this.writeRecord(tx, kind, element.uuid, recordTime(element, now), status, element, true);
        }
        tx.objectStore('kv').delete(kind);
      });
    }
  }

  /** A value that cannot be parsed counts as missing. */
  async getKV<T = unknown>(key: string): Promise<T | null> {
    const doc = await this.run(['kv'], 'readonly', (tx) => req<KvDoc | undefined>(tx.objectStore('kv').get(key)));
    if (!doc) return null;
    try {
      return JSON.parse(doc.value) as T;
    } catch {
      return null;
    }
  }

  async setKV(key: string, value: unknown): Promise<void> {
    await this.setKVs({ [key]: value });
  }

  async setKVs(entries: Readonly<Record<string, unknown>>): Promise<void> {
    await this.run(['kv'], 'readwrite', async (tx) => this.writeKvs(tx, entries));
  }

  private writeKvs(tx: IDBTransaction, entries: Readonly<Record<string, unknown>>): void {
    const kv = tx.objectStore('kv');
    for (const [key, value] of Object.entries(entries)) kv.put({ key, value: JSON.stringify(value ?? null) } satisfies KvDoc);
  }

  async delKV(key: string): Promise<void> {
    await this.run(['kv'], 'readwrite', async (tx) => {
      tx.objectStore('kv').delete(key);
    });
  }

  /** Number and creation time stay as first written; status and data are replaced. */
  private async writeReceipt(tx: IDBTransaction, receipt: ReceiptRow): Promise<void> {
    const receipts = tx.objectStore('receipts');
    const old = await req<ReceiptDoc | undefined>(receipts.get(receipt.uuid));
    receipts.put({
      uuid: receipt.uuid,
      receiptNo: old ? old.receiptNo : receipt.receiptNo,
      createdAt: old ? old.createdAt : receipt.createdAt,
      status: statusOf(receipt),
      data: JSON.stringify(receipt),
    } satisfies ReceiptDoc);
  }

  async putReceipt(receipt: ReceiptRow): Promise<void> {
    await this.run(['receipts'], 'readwrite', (tx) => this.writeReceipt(tx, receipt));
  }

  async putReceiptWith(receipt: ReceiptRow, entries: Readonly<Record<string, unknown>>, grow?: string): Promise<void> {
    await this.run(['receipts', 'kv'], 'readwrite', async (tx) => {
      await this.writeReceipt(tx, receipt);
      let kept = entries;
      if (grow !== undefined && Object.hasOwn(entries, grow)) {
        const old = await req<KvDoc | undefined>(tx.objectStore('kv').get(grow));
        if (numberOf(old?.value) > (Number(entries[grow]) || 0)) {
          const { [grow]: _lower, ...rest } = entries;
          kept = rest;
        }
      }
      this.writeKvs(tx, kept);
    });
  }

  private receiptDocs(query: (receipts: IDBObjectStore) => IDBRequest<ReceiptDoc[]>): Promise<ReceiptDoc[]> {
    return this.run(['receipts'], 'readonly', (tx) => req(query(tx.objectStore('receipts'))));
  }

  async listReceipts<R extends ReceiptRow = ReceiptRow>(): Promise<R[]> {
    const docs = await this.receiptDocs((r) => r.index('created').getAll());
    return docs.reverse().map((d) => parseData<R>(d));
  }

  async listPendingReceipts<R extends ReceiptRow = ReceiptRow>(): Promise<R[]> {
    // Arrays sort after texts: ["pending"] … ["pending", []] holds every pending creation time.
    const docs = await this.receiptDocs((r) => r.index('statusCreated').getAll(IDBKeyRange.bound(['pending'], ['pending', []])));
    return docs.map((d) => parseData<R>(d));
  }

  async listUnsynced<R extends ReceiptRow = ReceiptRow>(): Promise<R[]> {
    const docs = await this.receiptDocs((r) => r.getAll());
    return docs.filter((d) => d.status !== 'synced').map((d) => parseData<R>(d));
  }

  async adopt(shopId: string): Promise<void> {
    await this.run(['receipts', 'records'], 'readwrite', async (tx) => {
      for (const name of ['receipts', 'records'] as const) {
        const store = tx.objectStore(name);
        for (const doc of await req<Array<ReceiptDoc | RecordDoc>>(store.getAll())) {
          const data = parseData<{ shop?: unknown }>(doc);
          if (unstamped(data)) store.put({ ...doc, data: JSON.stringify({ ...data, shop: shopId }) });
        }
      }
    });
  }

  async listRecords<K extends RecordKind>(kind: K): Promise<RecordOf<K>[]> {
    const docs = await this.run(['records'], 'readonly', (tx) => req<RecordDoc[]>(tx.objectStore('records').index('kind').getAll(kind)));
    return docs.map((d) => parseData<RecordOf<K>>(d));
  }

  /** Inserts, or replaces status and data keeping the first time; `keep` leaves an existing row as it is. */
  private async writeRecord(tx: IDBTransaction, kind: RecordKind, uuid: string, at: string, status: string, record: RecordRow, keep: boolean): Promise<void> {
    const records = tx.objectStore('records');
    const old = await req<RecordDoc | undefined>(records.index('kindUuid').get([kind, uuid]));
    if (old && keep) return;
    if (old) records.put({ ...old, status, data: JSON.stringify(record) } satisfies RecordDoc);
    else records.add({ kind, uuid, at, status, data: JSON.stringify(record) } satisfies RecordDoc);
  }

  async putRecord<K extends RecordKind>(kind: K, uuid: string, at: string, status: string, record: RecordOf<K>): Promise<void> {
    await this.run(['records'], 'readwrite', (tx) => this.writeRecord(tx, kind, uuid, at, status, record, false));
  }

  async deleteRecords(kind: RecordKind, uuids: readonly string[]): Promise<void> {
    if (uuids.length === 0) return;
    await this.run(['records'], 'readwrite', async (tx) => {
      const records = tx.objectStore('records');
      for (const uuid of uuids) {
        const id = await req(records.index('kindUuid').getKey([kind, uuid]));
        if (id !== undefined) records.delete(id);
      }
    });
  }

  async listHeld<H extends HeldRow = HeldRow>(): Promise<H[]> {
    const docs = await this.run(['held'], 'readonly', (tx) => req<HeldDoc[]>(tx.objectStore('held').getAll()));
    return docs.sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0)).map((d) => parseData<H>(d));
  }

  private async writeHeld(tx: IDBTransaction, cart: HeldRow): Promise<void> {
    const held = tx.objectStore('held');
    const old = await req<HeldDoc | undefined>(held.get(cart.id));
    held.put({ id: cart.id, createdAt: old ? old.createdAt : cart.createdAt, data: JSON.stringify(cart) } satisfies HeldDoc);
  }

  async putHeld(cart: HeldRow): Promise<void> {
    await this.run(['held'], 'readwrite', (tx) => this.writeHeld(tx, cart));
  }

  async delHeld(id: string): Promise<void> {
    await this.run(['held'], 'readwrite', async (tx) => {
      tx.objectStore('held').delete(id);
    });
  }

  async purge(): Promise<void> {
    const cutoff = isoAt(this.clock() - syncedKeepDays * DAY_MS);
    await this.run(['receipts'], 'readwrite', async (tx) => {
      const receipts = tx.objectStore('receipts');
      // Created strictly before the cut-off: the upper bound is open.
      const keys = await req(receipts.index('statusCreated').getAllKeys(IDBKeyRange.bound(['synced'], ['synced', cutoff], false, true)));
      for (const key of keys) receipts.delete(key);
    });
  }

  async compact(): Promise<void> {
    // The engine manages the database's space itself.
  }
}
