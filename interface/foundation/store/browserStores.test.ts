import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import { MemoryStorage } from '../../tests/storeContract/memoryStorage';
import { NOW, STORE_CASES, type Backend } from '../../tests/storeContract/storeCases';
import { IDB_OPEN_TIMEOUT_MESSAGE, IdbStore } from './idbStore';
import { LocalStorageStore } from './localStorageStore';
import { openLocalStore, resetLocalStoreForTests, storeFallbackReason } from './localStore';
import { SqliteStore } from './sqliteStore';

const clock = () => NOW;
let shell: FakeShell | undefined;
afterEach(() => {
  shell?.dispose();
  shell = undefined;
  resetLocalStoreForTests();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const backends: Array<[string, () => Backend]> = [
  [
    'SQLite',
    () => {
      shell = createFakeShell();
      const s = shell;
      return { open: () => SqliteStore.open({ file: 'zoziz.db', clock, call: (name, args) => s.invoke(name, args) }) };
    },
  ],
  [
    'IndexedDB',
    () => {
      const factory = new IDBFactory();
      return { open: () => IdbStore.open({ prefix: 'zoziz', factory, clock }) };
    },
  ],
  [
    'localStorage',
    () => {
      const storage = new MemoryStorage();
      return { open: () => LocalStorageStore.open({ storage, prefix: 'zoziz', clock }) };
    },
  ],
];

describe.each(backends)('the %s store keeps the common contract', (_name, make) => {
  it.each(STORE_CASES.map((c) => [c.name, c] as const))('%s', async (_case, c) => {
    await c.run(make());
  });
});

describe('the IndexedDB store', () => {
  let factory: IDBFactory;
  let storage: MemoryStorage;
  beforeEach(() => {
    factory = new IDBFactory();
    storage = new MemoryStorage();
  });

  it('creates "orvanta-" + prefix at version 1 with its stores and indexes', async () => {
    await IdbStore.open({ prefix: 'zoziz-demo', factory, clock });
    const db = await new Promise<IDBDatabase>((resolve) => {
      const r = factory.open('orvanta-zoziz-demo');
      r.onsuccess = () => resolve(r.result);
    });
    expect(db.version).toBe(1);
    expect([...db.objectStoreNames].sort()).toEqual(['held', 'kv', 'receipts', 'records']);
    const tx = db.transaction(['receipts', 'records']);
    expect([...tx.objectStore('receipts').indexNames].sort()).toEqual(['created', 'statusCreated']);
    expect(tx.objectStore('records').index('kindUuid').unique).toBe(true);
    db.close();
  });

  it('gives up opening after 8 s with its own message', async () => {
    vi.useFakeTimers();
    const silent = { open: () => ({}) as IDBOpenDBRequest } as unknown as IDBFactory;
    const opening = IdbStore.open({ prefix: 'zoziz', factory: silent, clock });
    const seen = expect(opening).rejects.toThrow(IDB_OPEN_TIMEOUT_MESSAGE);
    await vi.advanceTimersByTimeAsync(7_999);
    let settled = false;
    void opening.catch(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await seen;
  });

  it('moves the localStorage layout in, keeping keys that are not lists or belong to others', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    storage.setItem('zoziz:receipts', JSON.stringify([{ uuid: 'r1', receiptNo: 1, createdAt: '2026-01-01T00:00:00.000Z', status: 'pending' }]));
    storage.setItem('zoziz:held', JSON.stringify([{ id: 'h1', createdAt: '2026-01-01T00:00:00.000Z' }]));
    storage.setItem('zoziz:records:refunds', JSON.stringify([{ uuid: 'f1', at: '2026-01-02T00:00:00.000Z' }]));
    storage.setItem('zoziz:kv:receiptNo', '12');
    storage.setItem('zoziz:records:cashMoves', '{"broken":true}');
    storage.setItem('zoziz:camera', 'on');
    const store = await IdbStore.open({ prefix: 'zoziz', factory, storage, clock });
    expect((await store.listReceipts()).map((r) => r.uuid)).toEqual(['r1']);
    expect((await store.listHeld()).map((h) => h.id)).toEqual(['h1']);
    expect((await store.listRecords('refunds')).map((r) => r.uuid)).toEqual(['f1']);
    expect(await store.getKV('receiptNo')).toBe(12);
    expect(storage.getItem('zoziz:receipts')).toBeNull();
    expect(storage.getItem('zoziz:kv:receiptNo')).toBeNull();
    expect(storage.getItem('zoziz:records:cashMoves')).toBe('{"broken":true}');
    expect(storage.getItem('zoziz:camera')).toBe('on');
    expect(console.warn).toHaveBeenCalledWith('[db] не перенесён ключ', 'zoziz:records:cashMoves');
  });

  it('moves under the migration lock and keeps a source key that changed meanwhile', async () => {
    storage.setItem('zoziz:kv:receiptNo', '12');
    const names: string[] = [];
    const locks = {
      // The work reads its sources at once; another tab writes the key before the move ends.
      request: async (name: string, work: () => Promise<void>) => {
        names.push(name);
        const moving = work();
        storage.setItem('zoziz:kv:receiptNo', '13');
        await moving;
      },
    } as unknown as LockManager;
    const store = await IdbStore.open({ prefix: 'zoziz', factory, storage, locks, clock });
    expect(names).toEqual(['orvanta-zoziz:migrate']);
    expect(await store.getKV('receiptNo')).toBe(12);
    expect(storage.getItem('zoziz:kv:receiptNo')).toBe('13');
  });

  it('reopens a connection that was closed under it, and after the page was left', async () => {
    const page = new EventTarget();
    const store = await IdbStore.open({ prefix: 'zoziz', factory, clock, page });
    await store.setKV('receiptNo', 1);
    (store as unknown as { db: IDBDatabase }).db.close();
    await store.setKV('receiptNo', 2);
    expect(await store.getKV('receiptNo')).toBe(2);
    page.dispatchEvent(new Event('pagehide'));
    expect(await store.getKV('receiptNo')).toBe(2);
  });

  it('runs a transaction again when the engine closed its connection under it', async () => {
    const store = await IdbStore.open({ prefix: 'zoziz', factory, clock });
    const db = (store as unknown as { db: IDBDatabase }).db;
    const transaction = db.transaction.bind(db);
    let first = true;
    db.transaction = ((...args: Parameters<IDBDatabase['transaction']>) => {
      const tx = transaction(...args);
      if (first) {
        first = false;
        // As the engine does when it drops a connection: the transaction aborts, "close" follows.
        queueMicrotask(() => {
          tx.abort();
          db.onclose?.call(db, new Event('close'));
        });
      }
      return tx;
    }) as IDBDatabase['transaction'];
    await store.setKV('receiptNo', 5);
    expect(await store.getKV('receiptNo')).toBe(5);
  });

  it('reads an unparsable entry as missing', async () => {
    const store = await IdbStore.open({ prefix: 'zoziz', factory, clock });
    const db = (store as unknown as { db: IDBDatabase }).db;
    await new Promise<void>((resolve) => {
      const tx = db.transaction('kv', 'readwrite');
      tx.objectStore('kv').put({ key: 'settings', value: '{oops' });
      tx.oncomplete = () => resolve();
    });
    expect(await store.getKV('settings')).toBeNull();
  });
});

describe('the localStorage store', () => {
  it('writes several entries or none when the storage is full', async () => {
    const storage = new MemoryStorage();
    const store = await LocalStorageStore.open({ storage, prefix: 'zoziz', clock });
    await store.setKV('receiptNo', 5);
    storage.quota = 60;
    await expect(store.setKVs({ receiptNo: 6, settings: { lang: 'ru', footer: 'x'.repeat(80) } as never })).rejects.toThrow('quota');
    expect(await store.getKV('receiptNo')).toBe(5);
    expect(await store.getKV('settings')).toBeNull();
    await expect(store.putReceiptWith({ uuid: 'r', receiptNo: 1, createdAt: 'x'.repeat(80), status: 'pending' }, { receiptNo: 6 })).rejects.toThrow('quota');
    expect(await store.listReceipts()).toEqual([]);
    expect(await store.getKV('receiptNo')).toBe(5);
  });

  it('uses the demo prefix apart from the real one', async () => {
    const storage = new MemoryStorage();
    await (await LocalStorageStore.open({ storage, prefix: 'zoziz-demo', clock })).setKV('receiptNo', 1);
    expect(storage.getItem('zoziz-demo:kv:receiptNo')).toBe('1');
    expect(await (await LocalStorageStore.open({ storage, prefix: 'zoziz', clock })).getKV('receiptNo')).toBeNull();
  });
});

describe('choosing the browser backend', () => {
  it('takes IndexedDB when it opens', async () => {
    const storage = new MemoryStorage();
    const store = await openLocalStore({ browser: { indexedDB: new IDBFactory(), localStorage: storage }, clock });
    await store.setKV('receiptNo', 3);
    expect(storage.getItem('zoziz:kv:receiptNo')).toBeNull();
    expect(storeFallbackReason()).toBeNull();
  });

  it.each([
    [
      'IndexedDB refuses to open',
      {
        open: () => {
          throw new DOMException('denied by the user', 'SecurityError');
        },
      } as unknown as IDBFactory,
      'SecurityError: denied by the user',
    ],
    ['the browser has no IndexedDB', null, 'Error: IndexedDB is not offered by this browser'],
  ])('falls back to localStorage when %s, and says why', async (_what, indexedDB, reason) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const storage = new MemoryStorage();
    const store = await openLocalStore({ browser: { indexedDB, localStorage: storage }, clock });
    await store.setKV('receiptNo', 3);
    expect(storage.getItem('zoziz:kv:receiptNo')).toBe('3');
    expect(storeFallbackReason()).toBe(reason);
    expect(console.error).toHaveBeenCalledWith('[db] IndexedDB недоступна — localStorage', expect.anything());
  });

  it('fails when the browser offers no storage at all', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(openLocalStore({ browser: { indexedDB: null, localStorage: null } })).rejects.toThrow('neither IndexedDB nor localStorage');
  });
});
