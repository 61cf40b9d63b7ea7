// Faults between the register and its server, one table: each case breaks the link in its own way
// while a pass or a refresh runs; then the fault heals, a pass runs, and one checker proves that
// nothing was lost, doubled, reordered or left rejected.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { FakeBackOffice, FakeDevice, Fault } from '../../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { openLocalStore } from '../../foundation/store';
import type { RecordRows, ShopScopedStore } from '../../foundation/store';
import type { SaleReceipt } from '../../domain/saleRecords';
import { DeviceApi } from '../api/deviceApi';
import { resetQueueReport } from '../api/queueReport';
import { forgetVault, seal } from '../link/vault';
import { ShopRefresh } from '../refresh/shopRefresh';
import { DELTA_WINDOW_MS } from '../refresh/catalogSync';
import { createApiErrorHandler, parkOpenCart } from './apiErrorHandler';
import { ERROR_RESET_MS, SyncEngine } from './syncEngine';

/** The store's records as bare rows: these records are only as whole as each case needs. */
const bare = (s: RecordRows): RecordRows => s;

const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);
const iso = (s: number) => new Date(T0 + s * 1000).toISOString();

let server: FakeBackOffice;
let device: FakeDevice;
let shell: FakeShell;
let store: ShopScopedStore;

interface Rig {
  engine: SyncEngine;
  refresh: ShopRefresh;
  clock: { now: number };
  hooks: { paying: boolean; held: number };
  revoked: number;
  online: boolean | null;
  /** The local order of every queued record, by server kind. */
  queued: Record<'sales' | 'refunds' | 'cashMoves' | 'sessionEvents' | 'cartSessions', string[]>;
}

function item(id: string, name = id) {
  return { _id: id, name, sellPrice: [{ code: 'retail', value: 100 }], barcodes: [] };
}

function receipt(n: number, extra: Partial<SaleReceipt> = {}): SaleReceipt {
  return {
    uuid: `r-${n}`,
    receiptNo: n,
    createdAt: iso(n),
    cashierId: 'c1',
    cashierName: 'Айгүл',
    priceTierCode: 'retail',
    lines: [{ key: 'l1', itemId: 'i1', name: 'Нан', unit: 'шт', price: 150, qty: 2, addedAt: 0 }],
    payments: [{ method: 'cash', amount: 300 }],
    total: 300,
    change: 0,
    status: 'pending',
    ...extra,
  };
}

/** Three sales, a refund of the first, a cash move, two session events and a cart session. */
async function seedQueue(rig: Rig): Promise<void> {
  const token = await seal('tok-c1');
  for (const n of [1, 2, 3]) await store.putReceipt(receipt(n, { cashierAuth: { mode: 'online', token } }));
  const refund = {
    uuid: 'rf-1',
    refundNo: 1,
    createdAt: iso(10),
    receiptUuid: 'r-1',
    cashierId: 'c1',
    lines: [{ position: 0, qty: 1 }],
    method: 'cash',
    total: 150,
    status: 'pending',
  };
  await bare(store).putRecord('refunds', refund.uuid, refund.createdAt, 'pending', refund);
  const move = { uuid: 'cm-1', kind: 'in', amount: 5000, userId: 'c1', userToken: token, at: iso(11), status: 'pending' };
  await bare(store).putRecord('cashMoves', move.uuid, move.at, 'pending', move);
  for (const [n, kind] of [
    [12, 'open'],
    [13, 'close'],
  ] as const) {
    const ev = { uuid: `ev-${n}`, kind, cashierId: 'c1', at: iso(n), status: 'pending' };
    await bare(store).putRecord('sessionEvents', ev.uuid, ev.at, 'pending', ev);
  }
  const cart = { uuid: 'cs-1', outcome: 'annulled', cashierId: 'c1', startedAt: iso(14), endedAt: iso(15), removals: [], status: 'pending' };
  await bare(store).putRecord('cartSessions', cart.uuid, cart.startedAt, 'pending', cart);
  rig.queued = { sales: ['r-1', 'r-2', 'r-3'], refunds: ['rf-1'], cashMoves: ['cm-1'], sessionEvents: ['ev-12', 'ev-13'], cartSessions: ['cs-1'] };
}

function makeRig(): Rig {
  const rig = { clock: { now: T0 }, hooks: { paying: false, held: 0 }, revoked: 0, online: null } as Rig;
  const api = new DeviceApi({ serverUrl: server.base, deviceToken: device.token }, undefined, '0.4.36');
  const setOnline = (v: boolean) => (rig.online = v);
  const hooks = { paying: () => rig.hooks.paying, hold: async () => void rig.hooks.held++ };
  const handleApiError = createApiErrorHandler({ setOnline, parkOpenCart: () => parkOpenCart(hooks), revoked: () => rig.revoked++ });
  rig.refresh = new ShopRefresh({ api: () => api, store, now: () => rig.clock.now, handleApiError, setOnline });
  rig.engine = new SyncEngine({
    store,
    api: () => api,
    ready: () => true,
    now: () => rig.clock.now,
    handleApiError,
    setOnline,
    refreshAfterReceipts: () => rig.refresh.refreshAfterReceipts(),
  });
  return rig;
}

function heal(): Promise<string> {
  server.clearFaults();
  server.catalog.countSkew = 0;
  for (const d of server.devices.values()) d.revoked = false;
  return server.start();
}

/**
 * The invariant of every case: after healing and one pass, the server holds each queued uuid
 * exactly once, each kind in the register's order and every refund after its sale; the local
 * queue is empty with nothing in "error"; the stored catalogue is the server's, item for item.
 */
async function expectConverged(rig: Rig): Promise<void> {
  await heal();
  await rig.engine.syncPass();
  await rig.refresh.refreshShopData();
  for (const [kind, ids] of Object.entries(rig.queued)) {
    const taken = server.accepted.filter((a) => a.kind === kind).map((a) => a.id);
    expect(taken, kind).toEqual(ids);
    expect(server.records.get(kind)?.size ?? 0, kind).toBe(ids.length);
  }
  const order = server.accepted.map((a) => a.id);
  for (const [k, rf] of server.records.get('refunds') ?? []) expect(order.indexOf(String(rf.orderClientUuid))).toBeLessThan(order.indexOf(k));
  const stats = await store.queueStats();
  expect([stats.total, stats.errors]).toEqual([0, 0]);
  for (const r of await store.listReceipts<SaleReceipt>()) expect(r.serverId).toBe((server.records.get('sales')!.get(r.uuid) as { _id: string })._id);
  const cache = await store.getKV('catalog');
  expect(cache?.items?.map((i) => i._id)).toEqual(server.catalog.items.map((i) => i._id));
  expect(rig.refresh.data.catalog.items.map((i) => i._id)).toEqual(server.catalog.items.map((i) => i._id));
}

const sales = () => server.requestsTo('POST /pos-terminal/sales');
const catalogRequests = () => server.requestsTo('GET /pos-terminal/catalog');
const pendingReceipts = async () => (await store.listReceipts<SaleReceipt>()).filter((r) => r.status === 'pending').length;

/** Runs a pass whose sale request gets no head: the clock is moved past the sale's 20 s time-out. */
async function passPastTimeout(rig: Rig): Promise<void> {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    const before = sales().length;
    const pass = rig.engine.syncPass();
    while (sales().length === before) await new Promise((r) => setImmediate(r));
    await vi.advanceTimersByTimeAsync(20_000);
    await pass;
  } finally {
    vi.useRealTimers();
  }
}

const failSales = (fault: Fault) => async (rig: Rig) => {
  server.failNext('POST /pos-terminal/sales', fault);
  await rig.engine.syncPass();
};

interface FaultCase {
  name: string;
  act(rig: Rig): Promise<void>;
  /** What the fault itself left, before it heals. */
  during?(rig: Rig): Promise<void>;
}

const stoppedAtFirstSale = async () => {
  expect(await pendingReceipts()).toBe(3);
  expect((await store.listReceipts<SaleReceipt>()).some((r) => r.status === 'error')).toBe(false);
};

const faultCases: FaultCase[] = [
  {
    name: 'refused connection',
    act: async (rig) => {
      await server.stop();
      await rig.engine.syncPass();
    },
    during: async (rig) => {
      expect(rig.online).toBe(false);
      expect((await store.queueStats()).total).toBe(8);
    },
  },
  {
    name: 'headers held past the time-out',
    act: async (rig) => (server.failNext('POST /pos-terminal/sales', { kind: 'hang' }), passPastTimeout(rig)),
    during: stoppedAtFirstSale,
  },
  {
    name: 'slow body that keeps moving',
    // A few pieces, not a byte a time: on a busy machine every gap stretches, and so would the case.
    act: failSales({ kind: 'tricklingBody', pieceMs: 1, pieces: 8 }),
    during: async () => expect(await pendingReceipts()).toBe(0),
  },
  { name: '500', act: failSales({ kind: 'status', status: 500, body: { error: 'boom' } }), during: stoppedAtFirstSale },
  { name: 'HTML 502', act: failSales({ kind: 'notJson', status: 502 }), during: stoppedAtFirstSale },
  { name: '429', act: failSales({ kind: 'status', status: 429 }), during: stoppedAtFirstSale },
  {
    name: 'commit then reset',
    act: failSales({ kind: 'commitThenDrop' }),
    during: async () => {
      expect(server.records.get('sales')?.has('r-1')).toBe(true);
      expect(await pendingReceipts()).toBe(3);
    },
  },
  {
    name: '401 naming the device during a payment, then after it',
    act: async (rig) => {
      server.revokeAll();
      rig.hooks.paying = true;
      await rig.engine.syncPass();
      await Promise.resolve();
      expect([rig.revoked, rig.hooks.held]).toEqual([0, 0]);
      rig.hooks.paying = false;
      await rig.engine.syncPass();
      await new Promise((r) => setImmediate(r));
    },
    during: async (rig) => expect([rig.revoked > 0, rig.hooks.held > 0]).toEqual([true, true]),
  },
  {
    name: '401 whose message alone names the device',
    act: async (rig) => {
      server.failNext('POST /pos-terminal/sales', { kind: 'revoked', withCode: false });
      await rig.engine.syncPass();
      await new Promise((r) => setImmediate(r));
    },
    during: async (rig) => expect(rig.revoked).toBe(1),
  },
  {
    name: 'a catalogue delta whose count is off by one',
    act: async (rig) => {
      await rig.refresh.refreshShopData();
      server.deleteItem('i2');
      server.putItem(item('i1', 'Нан жаңа'));
      server.putItem(item('i4'));
      server.catalog.countSkew = 1;
      const before = catalogRequests().length;
      await rig.refresh.refreshShopData();
      const asked = catalogRequests()
        .slice(before)
        .map((r) => r.query.get('since'));
      expect(asked).toEqual([String(server.catalog.rev - 3), null]);
    },
    during: async (rig) => expect(rig.refresh.data.catalog.items.map((i) => i.name)).toEqual(['Нан жаңа', 'i3', 'i4']),
  },
  {
    name: '304 with since',
    act: async (rig) => {
      await rig.refresh.refreshShopData();
      const stored = await store.getKV('catalog');
      rig.clock.now += 60_000;
      await rig.refresh.refreshShopData();
      expect(catalogRequests().at(-1)!.query.get('since')).toBe(String(server.catalog.rev));
      expect(await store.getKV('catalog')).toEqual(stored);
    },
  },
  {
    name: '304 without since, 25 hours after the last full download',
    act: async (rig) => {
      await rig.refresh.refreshShopData();
      rig.clock.now += DELTA_WINDOW_MS + 3_600_000;
      await rig.refresh.refreshShopData();
      const last = catalogRequests().at(-1)!;
      expect([last.query.get('since'), last.headers['if-none-match']]).toEqual([null, `"cat-${server.catalog.rev}"`]);
      expect(rig.refresh.catalog.fullAt).toBe(rig.clock.now);
    },
  },
  {
    name: 'two refreshes queued',
    act: async (rig) => {
      await rig.refresh.refreshShopData();
      server.putItem(item('i4'));
      const [a, b] = await Promise.all([rig.refresh.refreshShopData(), rig.refresh.refreshShopData()]);
      expect(a.items.map((i) => i._id)).toEqual(['i1', 'i2', 'i3', 'i4']);
      expect(b.items.map((i) => i._id)).toEqual(['i1', 'i2', 'i3', 'i4']);
      expect(
        catalogRequests()
          .slice(-2)
          .map((r) => r.query.get('since')),
      ).toEqual([String(server.catalog.rev - 1), String(server.catalog.rev)]);
    },
  },
];

beforeAll(async () => {
  server = await startFakeServer();
  device = server.linkDevice('Касса 1');
});
afterAll(() => server.stop());

let rig: Rig;
beforeEach(async () => {
  forgetVault();
  resetQueueReport();
  server.records.clear();
  server.accepted.length = 0;
  server.requests.length = 0;
  server.setCatalog([item('i1', 'Нан'), item('i2'), item('i3')]);
  shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('sync')) });
  store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
  rig = makeRig();
  await seedQueue(rig);
});
afterEach(async () => {
  vi.useRealTimers();
  rig.refresh.dispose();
  await heal();
  shell.dispose();
});

/**
 * A server that answers 409 for one record, whatever the register does: the record takes its
 * kind's verdict, and the ten queued behind it still arrive, in order, in the same pass.
 */
const refusedForEver: Array<{
  kind: keyof Rig['queued'];
  route: string;
  verdict: 'error' | 'pending';
  /** Sent again by the next pass after the 10-minute reset (session events and cart sessions wait for the journal's resend). */
  resent: boolean;
  record(n: number): { uuid: string; [field: string]: unknown };
}> = [
  { kind: 'sales', route: 'POST /pos-terminal/sales', verdict: 'error', resent: true, record: (n) => ({ ...receipt(20 + n, { uuid: `x-${n}` }) }) },
  {
    kind: 'refunds',
    route: 'POST /pos-terminal/refunds',
    verdict: 'pending',
    resent: true,
    record: (n) => ({
      uuid: `x-${n}`,
      refundNo: 20 + n,
      createdAt: iso(20 + n),
      receiptUuid: 'r-1',
      cashierId: 'c1',
      lines: [{ position: 0, qty: 1 }],
      method: 'cash',
      total: 1,
      status: 'pending',
    }),
  },
  {
    kind: 'cashMoves',
    route: 'POST /pos-terminal/cash-movements',
    verdict: 'error',
    resent: true,
    record: (n) => ({ uuid: `x-${n}`, kind: 'in', amount: 100, userId: 'c1', at: iso(20 + n), status: 'pending' }),
  },
  {
    kind: 'sessionEvents',
    route: 'POST /pos-terminal/session-events',
    verdict: 'error',
    resent: false,
    record: (n) => ({ uuid: `x-${n}`, kind: 'open', cashierId: 'c1', at: iso(20 + n), status: 'pending' }),
  },
  {
    kind: 'cartSessions',
    route: 'POST /pos-terminal/cart-sessions',
    verdict: 'error',
    resent: false,
    record: (n) => ({ uuid: `x-${n}`, outcome: 'annulled', cashierId: 'c1', startedAt: iso(20 + n), endedAt: iso(21 + n), removals: [], status: 'pending' }),
  },
];

describe('a record the server answers 409 for ever', () => {
  it.each(refusedForEver)('$kind: the refused one is $verdict and the ten behind it arrive', async ({ kind, route, verdict, resent, record }) => {
    const eleven = Array.from({ length: 11 }, (_, n) => record(n));
    for (const r of eleven) {
      if (kind === 'sales') await store.putReceipt(r as unknown as SaleReceipt);
      else await bare(store).putRecord(kind, r.uuid, String(r.at ?? r.createdAt ?? r.startedAt), 'pending', r);
    }
    server.refuseRecord(route, 'x-0', { kind: 'elsewhere' });
    const stored = async () => {
      const rows = kind === 'sales' ? await store.listReceipts() : await store.listRecords(kind);
      return (rows as Array<{ uuid: string; status: string; error?: string }>).find((r) => r.uuid === 'x-0')!;
    };
    // Twice, the second after the error reset: a record sent again meets the same answer.
    for (const pass of [1, 2]) {
      await rig.engine.syncPass();
      const taken = server.accepted.filter((a) => a.kind === kind).map((a) => a.id);
      expect(taken, `pass ${pass}`).toEqual([...rig.queued[kind], ...eleven.slice(1).map((r) => r.uuid)]);
      const { status, error } = await stored();
      expect({ status, error }, `pass ${pass}`).toEqual({ status: verdict, error: verdict === 'error' ? 'signed in elsewhere' : undefined });
      rig.clock.now += ERROR_RESET_MS + 1;
    }
    const names = (r: { body: unknown }) => [(r.body as { clientUuid?: string }).clientUuid, (r.body as { uuid?: string }).uuid].includes('x-0');
    expect(server.requestsTo(route).filter(names)).toHaveLength(resent ? 2 : 1);
    const stats = await store.queueStats();
    expect([stats.total, stats.errors]).toEqual([1, verdict === 'error' ? 1 : 0]);
  });
});

describe('faults between the register and its server', () => {
  it.each(faultCases)('$name: nothing lost, doubled or left rejected once it heals', async (c) => {
    await c.act(rig);
    await c.during?.(rig);
    await expectConverged(rig);
  });

  it('a commit whose answer was lost is sent again and the server answers it as already taken', async () => {
    await failSales({ kind: 'commitThenDrop' })(rig);
    await expectConverged(rig);
    expect(sales().filter((r) => (r.body as { clientUuid: string }).clientUuid === 'r-1')).toHaveLength(2);
  });
});
