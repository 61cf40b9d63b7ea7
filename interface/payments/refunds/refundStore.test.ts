// Storing refunds against a real SQLite store and the vault, and one refund's way to the fake back
// office when the first answer is lost.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { FakeBackOffice, FakeDevice } from '../../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import type { SaleReceipt } from '../../domain/saleRecords';
import { DeviceApi } from '../../server/api/deviceApi';
import { SyncEngine } from '../../server/sync/syncEngine';
import { forgetVault, isSealed, unseal } from '../../server/link/vault';
import type { Refund, RefundRequest } from '../../domain/refundRecords';
import { completeRefund } from './refundCompletion';
import type { RefundAfterSave, RefundCompletionDeps, RefundIdentity } from './refundCompletion';
import { refundOpener } from './refundOpening';
import { listRefunds, saveRefund } from './refundStore';

const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);
const DAY = 86_400_000;

const sale: SaleReceipt = {
  uuid: 'sale-1',
  receiptNo: 41,
  createdAt: new Date(T0).toISOString(),
  cashierId: 'c1',
  cashierName: 'Айгүл',
  priceTierCode: 'retail',
  lines: [
    { key: 'l1', itemId: 'i1', name: 'Нан', unit: 'шт', price: 150, qty: 2, addedAt: 0 },
    { key: 'l2', itemId: 'i2', name: 'Сүт', unit: 'шт', price: 420, qty: 1, addedAt: 0 },
  ],
  payments: [{ method: 'cash', amount: 720 }],
  total: 720,
  change: 0,
  status: 'pending',
};
const request: RefundRequest = { lines: [{ position: 0, key: 'l1', itemId: 'i1', name: 'Нан', unit: 'шт', price: 150, qty: 1 }], method: 'cash', total: 150 };

let shell: FakeShell;
let store: ShopScopedStore;
let now = T0;
const tokens: Record<string, string> = { c1: 'tok-cashier', a1: 'tok-admin' };
const deps = (over: Partial<RefundCompletionDeps> = {}): RefundCompletionDeps => ({
  store,
  now: () => now,
  cashier: () => ({ id: 'c1', name: 'Айгүл' }),
  tokenFor: (id) => tokens[id],
  warn: () => undefined,
  ...over,
});

/** The sale screen's completion with nothing announced, synced or printed: the stored refund, or null. */
async function storeRefund(
  d: RefundCompletionDeps,
  identity: RefundIdentity,
  receipt: SaleReceipt,
  req: RefundRequest,
  approver: Parameters<typeof completeRefund>[4],
): Promise<Refund | null> {
  const quiet: RefundAfterSave = {
    toast: () => undefined,
    refundOkText: () => '',
    requestSync: () => undefined,
    printRefundSlip: async () => true,
    saveFailed: () => undefined,
  };
  return (await completeRefund({ ...d, ...quiet }, identity, receipt, req, approver)) || null;
}

beforeEach(async () => {
  forgetVault();
  now = T0;
  shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('refunds')) });
  store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
});
afterEach(() => {
  shell.dispose();
  vi.restoreAllMocks();
});

describe('storing a refund', () => {
  it('keeps its uuid and number through a retry and stores one record', async () => {
    await store.setKV('refundNo', 6);
    const identity: RefundIdentity = { uuid: 'rf-1' };
    const first = await storeRefund(deps(), identity, sale, request, null);
    now += 1000;
    const again = await storeRefund(deps(), identity, sale, request, null);
    expect([first?.refundNo, again?.refundNo]).toEqual([7, 7]);
    expect(await store.getKV('refundNo')).toBe(7);
    const stored = await listRefunds(store);
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({
      uuid: 'rf-1',
      refundNo: 7,
      receiptUuid: 'sale-1',
      receiptNo: 41,
      cashierId: 'c1',
      method: 'cash',
      total: 150,
      status: 'pending',
    });
  });

  it('a counter that cannot be read is said with its reason, and nothing is stored, announced or counted', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await shell.sql.call('plugin:sql|execute', {
      db: 'sqlite:zoziz.db',
      query: 'INSERT OR REPLACE INTO kv (key, value) VALUES ($1, $2)',
      values: ['refundNo', '6]'],
    });
    const events: string[] = [];
    const after: RefundAfterSave = {
      toast: (text) => events.push(text),
      refundOkText: (total) => `refundOk ${total}`,
      requestSync: () => events.push('sync'),
      printRefundSlip: async () => (events.push('print'), true),
      saveFailed: (e) => events.push(e instanceof Error ? e.message : String(e)),
    };
    const identity: RefundIdentity = { uuid: 'rf-damaged' };
    expect(await completeRefund({ ...deps(), ...after }, identity, sale, request, null)).toBe(false);
    expect(events).toEqual(['Запись «refundNo» в базе кассы повреждена']);
    expect([await listRefunds(store), identity.refundNo]).toEqual([[], undefined]);
  });

  it('a failed save leaves the number taken and answers null; the retry stores it under that number', async () => {
    const identity: RefundIdentity = { uuid: 'rf-2' };
    const broken = { ...deps(), store: Object.assign(Object.create(store), { putRecord: async () => Promise.reject(new Error('disk full')) }) };
    expect(await storeRefund(broken, identity, sale, request, null)).toBeNull();
    expect(await store.getKV('refundNo')).toBe(1);
    expect((await storeRefund(deps(), identity, sale, request, null))?.refundNo).toBe(1);
    expect(await store.getKV('refundNo')).toBe(1);
  });

  it.each([
    ['a PIN approval carries the approver token', { id: 'a1', name: 'Әкімші' }, 'approvalToken'],
    ['a key card carries its proof', { id: 'a1', name: 'Әкімші', key: { keyId: 'k9', proof: 'card-proof' } }, 'approval'],
  ] as const)('%s, sealed like the cashier token', async (_name, approver, field) => {
    const refund = (await storeRefund(deps(), { uuid: `rf-${field}` }, sale, request, approver))!;
    const [stored] = await listRefunds(store);
    expect(stored).toMatchObject({ approvedById: 'a1', approvedByName: 'Әкімші', cashierAuth: { mode: 'online' } });
    expect(JSON.stringify(stored)).not.toMatch(/tok-|card-proof/);
    expect(await unseal(stored.cashierAuth!.token as never)).toBe('tok-cashier');
    if (field === 'approvalToken') {
      expect(await unseal(stored.approvalToken as never)).toBe('tok-admin');
      expect(stored.approval).toBeUndefined();
    } else {
      expect(stored.approval).toMatchObject({ userId: 'a1', via: 'key', keyId: 'k9' });
      expect(isSealed(stored.approval!.proof)).toBe(true);
      expect(stored.approvalToken).toBeUndefined();
    }
    expect(refund.uuid).toBe(stored.uuid);
  });

  it('without a held token or a working vault no credential is stored', async () => {
    const refund = await storeRefund(deps({ tokenFor: () => undefined }), { uuid: 'rf-none' }, sale, { ...request, roundOff: 0 }, { id: 'a1', name: 'Әкімші' });
    expect(refund).not.toHaveProperty('cashierAuth');
    expect(refund).not.toHaveProperty('approvalToken');
    expect(refund).not.toHaveProperty('roundOff');
    const unsealable = await storeRefund(deps({ seal: async () => null }), { uuid: 'rf-plain' }, sale, request, null);
    expect(unsealable).not.toHaveProperty('cashierAuth');
  });

  it('a save prunes synced refunds older than 30 days, and a failed prune is not fatal', async () => {
    const old = (uuid: string, status: Refund['status'], days: number) =>
      ({
        ...request,
        uuid,
        refundNo: 1,
        createdAt: new Date(T0 - days * DAY).toISOString(),
        receiptUuid: 'x',
        receiptNo: 1,
        cashierId: 'c1',
        cashierName: '',
        status,
      }) as Refund;
    for (const r of [old('gone', 'synced', 31), old('young', 'synced', 29), old('unsent', 'pending', 40)])
      await store.putRecord('refunds', r.uuid, r.createdAt, r.status, r);
    const warnings: string[] = [];
    const failing = Object.assign(Object.create(store), { deleteRecords: async () => Promise.reject(new Error('locked')) });
    await saveRefund(failing, old('new1', 'pending', 0), T0, (m) => warnings.push(m));
    expect(warnings).toEqual(['[zoziz] refunds not pruned']);
    expect((await listRefunds(store)).map((r) => r.uuid)).toEqual(['gone', 'young', 'unsent', 'new1']);
    await saveRefund(store, old('new2', 'pending', 0), T0);
    expect((await listRefunds(store)).map((r) => r.uuid)).toEqual(['young', 'unsent', 'new1', 'new2']);
  });
});

describe('opening a refund', () => {
  const server = (refunds: unknown[] | Error) => async () => {
    if (refunds instanceof Error) throw refunds;
    return { refunds: refunds as never };
  };
  const other = { clientUuid: 'far', refundedAt: sale.createdAt, items: [{ position: 0, quantity: 1 }], method: 'cash' as const, total: 150 };

  it('counts the server refunds from other registers, and only once', async () => {
    await saveRefund(
      store,
      {
        ...request,
        uuid: 'mine',
        refundNo: 1,
        createdAt: sale.createdAt,
        receiptUuid: 'sale-1',
        receiptNo: 41,
        cashierId: 'c1',
        cashierName: '',
        status: 'synced',
      },
      T0,
    );
    const open = refundOpener({
      listRefunds: () => listRefunds(store),
      askServer: () => true,
      serverRefunds: server([{ ...other, clientUuid: 'mine' }, other]),
    });
    const opened = await open(sale);
    expect(opened).toMatchObject({ allDone: false });
    expect(opened && !opened.allDone && opened.refunds.map((r) => r.uuid)).toEqual(['mine', 'far']);
  });

  it('everything refunded opens nothing', async () => {
    const open = refundOpener({
      listRefunds: async () => [],
      askServer: () => true,
      serverRefunds: server([
        {
          ...other,
          items: [
            { position: 0, quantity: 2 },
            { position: 1, quantity: 1 },
          ],
        },
      ]),
    });
    expect(await open(sale)).toEqual({ allDone: true });
  });

  it('a failing server is logged and the local list is used; offline the server is not asked', async () => {
    const warned: string[] = [];
    let asked = 0;
    const failing = refundOpener({ listRefunds: async () => [], askServer: () => true, serverRefunds: server(new Error('502')), warn: (m) => warned.push(m) });
    expect(await failing(sale)).toEqual({ allDone: false, refunds: [] });
    expect(warned).toEqual(['[zoziz] возвраты чека с сервера']);
    const offline = refundOpener({ listRefunds: async () => [], askServer: () => false, serverRefunds: async () => (asked++, { refunds: [] }) });
    await offline(sale);
    expect(asked).toBe(0);
  });

  it('a second opening while one loads is ignored', async () => {
    let release!: () => void;
    const open = refundOpener({ listRefunds: () => new Promise((r) => (release = () => r([]))), askServer: () => false, serverRefunds: server([]) });
    const first = open(sale);
    expect(await open(sale)).toBeNull();
    release();
    expect(await first).toEqual({ allDone: false, refunds: [] });
  });
});

describe('a cash refund on its way to the back office', () => {
  let office: FakeBackOffice;
  let device: FakeDevice;
  beforeAll(async () => {
    office = await startFakeServer();
    device = office.linkDevice('Касса 1');
  });
  afterAll(() => office.stop());

  it('is stored, announced, printed and sent once although the first answer was lost', async () => {
    const api = new DeviceApi({ serverUrl: office.base, deviceToken: device.token }, undefined, '0.4.36');
    const engine = new SyncEngine({
      store,
      api: () => api,
      ready: () => true,
      now: () => now,
      handleApiError: () => undefined,
      setOnline: () => undefined,
      onStats: () => undefined,
      refreshAfterReceipts: () => undefined,
      toast: () => undefined,
      t: (key) => key,
    });
    await store.putReceipt(sale);
    const events: string[] = [];
    const after: RefundAfterSave = {
      toast: (text, kind) => events.push(`${kind}:${text}`),
      refundOkText: (total) => `refundOk ${total}`,
      requestSync: () => events.push('sync'),
      printRefundSlip: async (r) => (events.push(`print ${r.refundNo}`), true),
      saveFailed: (e) => events.push(`failed ${String(e)}`),
    };
    office.failNext('POST /pos-terminal/refunds', { kind: 'commitThenDrop' });
    const refund = await completeRefund({ ...deps(), ...after }, { uuid: 'rf-sent' }, sale, request, null);
    expect(refund).toMatchObject({ uuid: 'rf-sent', refundNo: 1 });
    expect(events).toEqual(['ok:refundOk 150', 'sync', 'print 1']);

    await engine.syncPass();
    expect((await listRefunds(store))[0].status).toBe('pending');
    now += 60_000;
    await engine.syncPass();
    expect((await listRefunds(store))[0].status).toBe('synced');
    const posts = office.requests.filter((r) => r.method === 'POST' && r.path === '/pos-terminal/refunds');
    expect(posts).toHaveLength(2);
    expect(posts.map((p) => (p.body as { clientUuid: string }).clientUuid)).toEqual(['rf-sent', 'rf-sent']);
    expect(office.accepted.filter((a) => a.kind === 'refunds')).toEqual([{ kind: 'refunds', id: 'rf-sent' }]);
    expect((posts[1].body as { cashierAuth: { token: string } }).cashierAuth.token).toBe('tok-cashier');
  });
});
