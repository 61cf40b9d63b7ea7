// What every store backend must answer alike: the desktop SQLite store, IndexedDB and
// localStorage. Plain functions that throw on a mismatch, so the same table runs under vitest
// (fake shell, fake-indexeddb, a memory storage) and inside real Chromium.
import { ShopScopedStore, type ShopScope } from '../../foundation/store/shopScope';
import type { LocalStore, RecordRow, RecordRows } from '../../foundation/store/types';

/** The store's records as bare rows: these records are only as whole as each case needs. */
const bare = (s: RecordRows): RecordRows => s;

export const NOW = Date.parse('2026-03-01T12:00:00.000Z');
export const DAY = 86_400_000;
export const iso = (ms: number) => new Date(ms).toISOString();

/** A backend under test: `open` opens the same data again each time it is called. */
export interface Backend {
  open(): Promise<LocalStore>;
}

export interface StoreCase {
  name: string;
  run(backend: Backend): Promise<void>;
}

function same(actual: unknown, expected: unknown, what: string): void {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

const receipt = (uuid: string, over: Record<string, unknown> = {}) => ({ uuid, receiptNo: 1, createdAt: iso(NOW), status: 'pending', ...over });
const uuids = (rows: Array<{ uuid?: string }>) => rows.map((r) => r.uuid);

export const STORE_CASES: StoreCase[] = [
  {
    name: 'key-value entries: missing, written, replaced, several at once, deleted',
    async run(b) {
      const s = await b.open();
      same(await s.getKV('receiptNo'), null, 'missing entry');
      await s.setKV('settings', { lang: 'ru', text: 'тенге ₸' } as never);
      same(await s.getKV('settings'), { lang: 'ru', text: 'тенге ₸' }, 'written entry');
      await s.setKV('receiptNo', 7);
      await s.setKV('receiptNo', 8);
      same(await s.getKV('receiptNo'), 8, 'replaced entry');
      await s.setKVs({ receiptNo: 9, refundNo: 3 });
      same([await s.getKV('receiptNo'), await s.getKV('refundNo')], [9, 3], 'entries written together');
      await s.delKV('refundNo');
      await s.delKV('refundNo');
      same(await s.getKV('refundNo'), null, 'deleted entry');
      same(await (await b.open()).getKV('receiptNo'), 9, 'entry after reopening');
    },
  },
  {
    name: 'receipts: one row per uuid, newest first, pending oldest first, unsynced',
    async run(b) {
      const s = await b.open();
      await s.putReceipt(receipt('old', { createdAt: iso(NOW - 2 * DAY) }));
      await s.putReceipt(receipt('mid', { createdAt: iso(NOW - DAY), status: 'synced' }));
      await s.putReceipt(receipt('new', { createdAt: iso(NOW), status: 'error' }));
      await s.putReceipt(receipt('old', { createdAt: iso(NOW - 2 * DAY), receiptNo: 5, total: 10 }));
      const list = await s.listReceipts<ReturnType<typeof receipt>>();
      same(uuids(list), ['new', 'mid', 'old'], 'newest first');
      same(list[2], receipt('old', { createdAt: iso(NOW - 2 * DAY), receiptNo: 5, total: 10 }), 'the second write is the data');
      same(uuids(await s.listPendingReceipts()), ['old'], 'pending only');
      same(uuids(await s.listUnsynced()).sort(), ['new', 'old'], 'unsynced');
      await s.putReceipt(receipt('early', { createdAt: iso(NOW - 3 * DAY) }));
      same(uuids(await s.listPendingReceipts()), ['early', 'old'], 'pending oldest first');
      await s.putReceipt(receipt('old', { createdAt: iso(NOW - 2 * DAY), status: 'synced' }));
      same(uuids(await s.listPendingReceipts()), ['early'], 'status replaced');
    },
  },
  {
    name: 'a receipt and its entries are written together',
    async run(b) {
      const s = await b.open();
      await s.putReceiptWith(receipt('r1'), { receiptNo: 41, openCart: null as never });
      same(uuids(await s.listReceipts()), ['r1'], 'receipt');
      same(await s.getKV('receiptNo'), 41, 'entry');
    },
  },
  {
    name: "a receipt's growing entry: written when missing or higher, kept when the new number is lower",
    async run(b) {
      const s = await b.open();
      await s.putReceiptWith(receipt('r9', { receiptNo: 9 }), { receiptNo: 9 }, 'receiptNo');
      same(await s.getKV('receiptNo'), 9, 'missing entry');
      await s.putReceiptWith(receipt('r10', { receiptNo: 10 }), { receiptNo: 10 }, 'receiptNo');
      same(await s.getKV('receiptNo'), 10, 'higher number');
      await s.putReceiptWith(receipt('r4', { receiptNo: 4 }), { receiptNo: 4, refundNo: 2 }, 'receiptNo');
      same([await s.getKV('receiptNo'), await s.getKV('refundNo')], [10, 2], 'lower number, the other entry written');
      await s.putReceiptWith(receipt('r8', { receiptNo: 8 }), { receiptNo: 8 });
      same(await s.getKV('receiptNo'), 8, 'without growing, the entry is replaced');
      await s.setKV('receiptNo', '12' as never);
      await s.putReceiptWith(receipt('r11', { receiptNo: 11 }), { receiptNo: 11 }, 'receiptNo');
      same(await s.getKV('receiptNo'), '12', 'a higher number kept as its digits');
      await s.setKV('receiptNo', 'damaged' as never);
      await s.putReceiptWith(receipt('r3', { receiptNo: 3 }), { receiptNo: 3 }, 'receiptNo');
      same(await s.getKV('receiptNo'), 3, 'an entry that is no number');
      same(uuids(await s.listReceipts()).sort(), ['r10', 'r11', 'r3', 'r4', 'r8', 'r9'], 'every receipt');
    },
  },
  {
    name: 'records: per kind, in the order first written, replaced in place, deleted by uuid',
    async run(b) {
      const s = await b.open();
      const rec = (uuid: string, over: Record<string, unknown> = {}): RecordRow => ({ uuid, at: iso(NOW), status: 'pending', ...over });
      await bare(s).putRecord('refunds', 'b', iso(NOW), 'pending', rec('b'));
      await bare(s).putRecord('refunds', 'a', iso(NOW), 'pending', rec('a'));
      await bare(s).putRecord('cashMoves', 'a', iso(NOW), 'pending', rec('a', { amount: 5 }));
      await bare(s).putRecord('refunds', 'b', iso(NOW + DAY), 'synced', rec('b', { status: 'synced' }));
      same(await s.listRecords('refunds'), [rec('b', { status: 'synced' }), rec('a')], 'order kept, data replaced');
      same(await s.listRecords('cashMoves'), [rec('a', { amount: 5 })], 'kinds apart');
      await s.deleteRecords('refunds', ['b', 'missing']);
      same(uuids(await s.listRecords('refunds')), ['a'], 'deleted');
      same(uuids(await s.listRecords('cashMoves')), ['a'], 'other kind untouched');
      same(await s.listRecords('newItems'), [], 'empty kind');
    },
  },
  {
    name: 'held carts: oldest first, replaced, deleted',
    async run(b) {
      const s = await b.open();
      await s.putHeld({ id: 'h2', createdAt: iso(NOW) });
      await s.putHeld({ id: 'h1', createdAt: iso(NOW - DAY) });
      await s.putHeld({ id: 'h2', createdAt: iso(NOW), lines: [1] } as never);
      same(
        await s.listHeld(),
        [
          { id: 'h1', createdAt: iso(NOW - DAY) },
          { id: 'h2', createdAt: iso(NOW), lines: [1] },
        ],
        'held list',
      );
      await s.delHeld('h1');
      same(
        (await s.listHeld()).map((h) => h.id),
        ['h2'],
        'after delete',
      );
    },
  },
  {
    name: 'adopt stamps only rows without a shop',
    async run(b) {
      const s = await b.open();
      await s.putReceipt(receipt('free'));
      await s.putReceipt(receipt('nulled', { shop: null }));
      await s.putReceipt(receipt('other', { shop: 's2' }));
      await bare(s).putRecord('sessionEvents', 'e', iso(NOW), 'pending', { uuid: 'e' });
      await s.adopt('s1');
      const shops = (await s.listReceipts()).map((r) => `${r.uuid}:${r.shop}`).sort();
      same(shops, ['free:s1', 'nulled:s1', 'other:s2'], 'receipt shops');
      same(
        (await s.listRecords('sessionEvents')).map((r) => r.shop),
        ['s1'],
        'record shop',
      );
    },
  },
  {
    name: 'purge drops synced receipts older than 30 days to the millisecond',
    async run(b) {
      const s = await b.open();
      await s.putReceipt(receipt('edge', { status: 'synced', createdAt: iso(NOW - 30 * DAY) }));
      await s.putReceipt(receipt('older', { status: 'synced', createdAt: iso(NOW - 30 * DAY - 1) }));
      await s.putReceipt(receipt('pending', { createdAt: iso(NOW - 400 * DAY) }));
      await s.purge();
      same(uuids(await s.listReceipts()).sort(), ['edge', 'pending'], 'kept receipts');
      await s.compact();
    },
  },
  {
    name: 'old key-value record lists move into records once',
    async run(b) {
      const first = await b.open();
      await first.setKV('refunds', [{ uuid: 'a', status: 'synced' }, { total: 5 }, { uuid: 'b', createdAt: iso(NOW) }]);
      await first.setKV('cashMoves', { not: 'a list' } as never);
      const s = await b.open();
      same(await s.getKV('refunds'), null, 'list entry gone');
      same(await s.getKV('cashMoves'), { not: 'a list' }, 'non-list left alone');
      same(
        await s.listRecords('refunds'),
        [
          { uuid: 'a', status: 'synced' },
          { uuid: 'b', createdAt: iso(NOW) },
        ],
        'moved rows',
      );
      // An older copy writing the list again moves it without doubling rows.
      await s.setKV('refunds', [{ uuid: 'a', status: 'pending' }]);
      await b.open();
      same(
        await (await b.open()).listRecords('refunds'),
        [
          { uuid: 'a', status: 'synced' },
          { uuid: 'b', createdAt: iso(NOW) },
        ],
        'no doubles',
      );
    },
  },
  {
    name: 'the shop scope over the backend: a shop-less write forgets "rowsShop", the next shop stamps it',
    async run(b) {
      const scope: ShopScope = { shopId: 's1' };
      const s = new ShopScopedStore(await b.open(), scope, () => NOW);
      await s.adopt('s1');
      same(await s.getKV('rowsShop'), 's1', 'rowsShop set');
      scope.shopId = null;
      await s.putReceipt(receipt('r', { status: 'error' }));
      await bare(s).putRecord('newItems', 'n', iso(NOW), 'error', { uuid: 'n', status: 'error' });
      same(await s.getKV('rowsShop'), null, 'rowsShop forgotten');
      scope.shopId = 's1';
      same(await s.listReceipts(), [], 'shop-less row hidden from the shop');
      await s.adopt('s1');
      same(uuids(await s.listReceipts()), ['r'], 'stamped and visible');
      const stats = await s.queueStats();
      same([stats.total, stats.errors, stats.byKind.receipts, stats.byKind.newItems], [1, 1, 1, 0], 'queue stats');
      await s.retryErrors();
      same(
        (await s.listPendingReceipts()).map((r) => r.uuid),
        ['r'],
        'retried',
      );
    },
  },
];
