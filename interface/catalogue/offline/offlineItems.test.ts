// Items made and changed with the back office down, over a real SQLite store that is closed and
// opened again as a restarted register would: the sync pass creates each item once, keeps the
// replaced local ids, and what named the local item (held carts, the open cart, unsent receipts,
// refunds and cart sessions) names the server's item afterwards.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openLocalStore } from '../../foundation/store';
import type { RecordRows, ShopScopedStore } from '../../foundation/store';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { SaleLine, SaleReceipt } from '../../domain/saleRecords';
import { OPEN_CART_KEY } from '../../domain/heldCart';
import { isApiError } from '../../server/api/apiError';
import { DeviceApi } from '../../server/api/deviceApi';
import { forgetVault } from '../../server/link/vault';
import { SyncEngine, type ItemEdit } from '../../server/sync/syncEngine';
import { installFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import { startFakeServer, type FakeBackOffice, type FakeDevice, type Fault, type Json } from '../../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { draftLedger } from './draftLedger';
import type { NewItem, QueuedDraft } from './itemRecords';
import { ItemQueues, LOCAL_ITEM_IDS_KEY } from './itemQueues';
import { OfflineItemLists } from './offlineItemLists';
import { editQueuedItem, ItemNotOnRegisterError, loadItemOffline, queueItemEditOffline, queueNewItemOffline, type OfflineItemDeps } from './queueOffline';

/** The store's records as bare rows: these records are only as whole as each case needs. */
const bare = (s: RecordRows): RecordRows => s;

const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);
const DAY = 86_400_000;
const BREAD: CatalogItem = { _id: 'i1', name: 'Нан', unit: 'шт', barcodes: ['4870000000017'], sellPrice: [{ tierCode: 'retail', value: 150 }] };
const AIRAN: NewItem = { name: 'Айран', barcodes: ['4870000000024'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 400 }] };

let server: FakeBackOffice;
let device: FakeDevice;
let dataDir: string;
let shell: FakeShell | null = null;

/** One run of the register: its store over the data folder, queues, lists, ledger and sync engine. */
interface Register {
  store: ShopScopedStore;
  queues: ItemQueues;
  lists: OfflineItemLists;
  deps: OfflineItemDeps;
  api: DeviceApi;
  engine: SyncEngine;
  clock: { now: number };
  toasts: string[];
}

async function startRegister(opts: { api?: (real: DeviceApi) => DeviceApi } = {}): Promise<Register> {
  shell?.dispose();
  forgetVault();
  shell = installFakeShell({ dataDir, commands: fakeVaultCommands(fixedVaultKey('offline-items')) });
  const sh = shell;
  const store = await openLocalStore({ call: (n, a) => sh.invoke(n, a), scope: { shopId: 'shop-1' } });
  const clock = { now: T0 };
  let n = 0;
  const queues = new ItemQueues({
    store,
    now: () => clock.now,
    uuid: () => `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}-${Math.random().toString(16).slice(2, 8)}`,
  });
  const lists = new OfflineItemLists(queues);
  await lists.reload();
  const serverItems: CatalogItem[] = [BREAD];
  const deps: OfflineItemDeps = { queues, lists, catalogItems: () => lists.catalog(serverItems), t: (k) => `«${k}»` };
  const real = new DeviceApi({ serverUrl: server.base, deviceToken: device.token }, undefined, 'test');
  const api = opts.api ? opts.api(real) : real;
  const toasts: string[] = [];
  const engine = new SyncEngine({
    store,
    drafts: draftLedger({ queues, store, now: () => clock.now }),
    api: () => api,
    ready: () => true,
    now: () => clock.now,
    handleApiError: () => undefined,
    setOnline: () => undefined,
    toast: (kind, key, p) => toasts.push(`${kind}:${key}:${p.name}`),
    t: (k) => `«${k}»`,
    itemsChanged: () => void lists.reload(),
  });
  return { store, queues, lists, deps, api, engine, clock, toasts };
}

/** What the item dialogs do: the server first, the queue when it cannot be reached. */
async function createItem(r: Register, item: NewItem): Promise<string> {
  const localId = r.queues.newLocalItemId();
  try {
    await r.api.createItem('c1', item as unknown as Json, localId);
    throw new Error('the back office was expected to be down');
  } catch (e) {
    if (!isApiError(e) || e.status !== 0) throw e;
  }
  const saved = await queueNewItemOffline(r.deps, { localId, cashierId: 'c1', token: 'cashier-token', item });
  expect(saved).toMatchObject({ _id: localId, name: item.name, minStock: null, queued: true });
  return localId;
}

const line = (itemId: string, price = 400): SaleLine => ({ key: `l-${itemId}`, itemId, name: 'Айран', unit: 'шт', price, qty: 1, addedAt: 0 });
const removal = (itemId: string) => ({
  uuid: `rm-${itemId}`,
  at: new Date(T0).toISOString(),
  kind: 'delete',
  itemId,
  name: 'Айран',
  unit: 'шт',
  qty: 1,
  price: 400,
  quick: false,
  cashierId: 'c1',
});
const receipt = (uuid: string, lines: SaleLine[], status: 'pending' | 'error' = 'pending'): SaleReceipt => ({
  uuid,
  receiptNo: 1,
  createdAt: new Date(T0).toISOString(),
  cashierId: 'c1',
  cashierName: 'Айгүл',
  priceTierCode: 'retail',
  lines,
  payments: [{ method: 'cash', amount: 400 }],
  total: 400,
  change: 0,
  status,
});

/** The records of a shift that sold the local item: a held cart, the open cart, a receipt, its refund, a cart session. */
async function recordsNaming(r: Register, localId: string): Promise<void> {
  await r.store.putHeld({
    id: 'held-1',
    createdAt: new Date(T0).toISOString(),
    lines: [line(localId), line('i1', 150)],
    session: { id: 's1', startedAt: '', lastAt: 0, removals: [removal(localId)] },
  } as never);
  await r.store.setKV(OPEN_CART_KEY, {
    id: OPEN_CART_KEY,
    createdAt: new Date(T0).toISOString(),
    cashierName: 'Айгүл',
    priceTierCode: '',
    lines: [line(localId)],
  });
  await r.store.putReceipt(receipt('r-1', [line(localId)]));
  const refund = {
    uuid: 'rf-1',
    refundNo: 1,
    createdAt: new Date(T0 + 1000).toISOString(),
    receiptUuid: 'r-1',
    cashierId: 'c1',
    lines: [{ position: 0, key: 'l', itemId: localId, name: 'Айран', unit: 'шт', price: 400, qty: 1 }],
    method: 'cash',
    total: 400,
    status: 'pending',
  };
  await bare(r.store).putRecord('refunds', refund.uuid, refund.createdAt, 'pending', refund);
  const session = {
    uuid: 'cs-1',
    outcome: 'idle',
    cashierId: 'c1',
    startedAt: new Date(T0).toISOString(),
    endedAt: new Date(T0).toISOString(),
    removals: [removal(localId)],
    status: 'pending',
  };
  await bare(r.store).putRecord('cartSessions', session.uuid, session.startedAt, 'pending', session);
}

/** Every item id the waiting and stored records name. */
async function namedIds(r: Register) {
  const ids = (rows: Array<{ itemId?: string }> | undefined) => (rows ?? []).map((x) => x.itemId);
  const [held] = await r.store.listHeld<{ id: string; createdAt: string; lines: SaleLine[]; session: { removals: Array<{ itemId?: string }> } }>();
  const open = await r.store.getKV(OPEN_CART_KEY);
  const [rc] = await r.store.listReceipts<SaleReceipt>();
  const [refund] = await r.store.listRecords('refunds');
  const [session] = await r.store.listRecords('cartSessions');
  return {
    held: [...ids(held.lines), ...ids(held.session.removals)],
    open: ids(open?.lines),
    receipt: [rc.status, ...ids(rc.lines)],
    refund: [refund.status, ...ids(refund.lines)],
    session: [session.status, ...ids(session.removals)],
  };
}

/** The back office's invariant: the item made under this local id exists, once, and nothing else holds its barcodes. */
function createdOnce(localId: string): Json {
  const record = server.records.get('items')?.get(localId);
  expect(record).toBeDefined();
  const codes = new Set(record!.barcodes as string[]);
  const holders = server.catalog.items.filter((i) => i._id === record!._id || (i.barcodes as string[] | undefined)?.some((c) => codes.has(c)));
  expect(holders.map((i) => i._id)).toEqual([record!._id]);
  return holders[0];
}

// A back office of its own for each case: a connection kept open from an earlier case cannot
// meet a server that was stopped and started since.
beforeEach(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-offline-items-'));
  server = await startFakeServer();
  device = server.linkDevice('Касса 1');
  server.setCatalog([{ ...BREAD }]);
});
afterEach(async () => {
  await server.stop();
  shell?.dispose();
  shell = null;
  rmSync(dataDir, { recursive: true, force: true });
});

// Each case opens the database several times and talks to the back office: more than a loaded
// machine does in vitest's default 5 s.
describe('a new item and an edit made with the back office down', { timeout: 60_000 }, () => {
  it('survive a restart, are created once when it is back, and everything that named the local item follows', async () => {
    await server.stop();
    let r = await startRegister();
    const localId = await createItem(r, AIRAN);
    expect(localId).toMatch(/^local-/);
    // Edited again before it reached the server: the draft itself changes, no edit is queued.
    expect(await editQueuedItem(r.deps, localId, { sellPrice: [{ tierCode: 'retail', value: 450 }], minStock: 3 })).toEqual({
      saved: expect.objectContaining({ _id: localId, sellPrice: [{ tierCode: 'retail', value: 450 }], minStock: null, queued: true }),
    });
    expect(
      await queueItemEditOffline(r.deps, { itemId: 'i1', cashierId: 'c1', token: 'cashier-token', patch: { name: 'Нан ақ' }, base: { name: 'Нан' } }),
    ).toEqual({
      _id: 'i1',
      name: 'Нан ақ',
      barcodes: BREAD.barcodes,
      unit: 'шт',
      sellPrice: BREAD.sellPrice,
      minStock: null,
      queued: true,
    });
    // The cashier sells from the catalogue with both at once.
    expect(r.deps.catalogItems().map((i) => [i._id, i.name, i.sellPrice[0].value])).toEqual([
      ['i1', 'Нан ақ', 150],
      [localId, 'Айран', 450],
    ]);
    await recordsNaming(r, localId);
    expect((await r.store.listRecords('itemEdits')).length).toBe(1);
    // The cashier's token is stored sealed only.
    const rows = shell!.sql.call('plugin:sql|select', { db: 'sqlite:zoziz.db', query: 'SELECT data FROM records', values: [] });
    expect(JSON.stringify(await rows)).not.toContain('cashier-token');

    // A pass while the server is still down changes nothing and rejects nothing.
    await r.engine.syncPass();
    r = await startRegister();
    expect(r.deps.catalogItems().map((i) => [i._id, i.name, i.sellPrice[0].value])).toEqual([
      ['i1', 'Нан ақ', 150],
      [localId, 'Айран', 450],
    ]);
    await r.engine.syncPass();
    expect(await namedIds(r)).toMatchObject({ receipt: ['pending', localId], held: [localId, 'i1', localId] });

    await server.start();
    await r.engine.syncPass();
    const created = createdOnce(localId);
    const serverId = String(created._id);
    expect(created.sellPrice).toEqual([{ tierCode: 'retail', value: 450 }]);
    const [sent] = server.requestsTo('POST /pos-terminal/items').map((q) => q.body as Json);
    expect(sent).toMatchObject({ clientUuid: localId, createdAt: new Date(T0).toISOString(), cashierToken: 'cashier-token' });
    expect(server.catalog.items.find((i) => i._id === 'i1')?.name).toBe('Нан ақ');
    expect(await namedIds(r)).toEqual({
      held: [serverId, 'i1', serverId],
      open: [serverId],
      receipt: ['synced', serverId],
      refund: ['synced', serverId],
      session: ['synced', serverId],
    });
    expect((server.records.get('sales')!.get('r-1')!.items as Json[])[0].itemId).toBe(serverId);
    expect((server.records.get('cartSessions')!.get('cs-1')!.removals as Json[])[0].itemId).toBe(serverId);
    const [draft] = await r.queues.listNewItems();
    expect(draft).toMatchObject({ status: 'synced', serverId });
    expect(draft.token).toBeUndefined();
    expect(await r.store.getKV(LOCAL_ITEM_IDS_KEY)).toEqual({ [localId]: serverId });
    await r.lists.reload();
    expect(r.lists.state.localIds).toEqual({ [localId]: serverId });
    expect(r.lists.pendingItems).toEqual([]);

    // Later passes and another restart create nothing more.
    r = await startRegister();
    await r.engine.syncPass();
    await r.engine.syncPass();
    expect(server.requestsTo('POST /pos-terminal/items')).toHaveLength(1);
    createdOnce(localId);
  });

  it('a creation the server committed but whose answer was lost is not made twice', async () => {
    await server.stop();
    let r = await startRegister();
    const localId = await createItem(r, AIRAN);
    await recordsNaming(r, localId);
    await server.start();
    server.failNext('POST /pos-terminal/items', { kind: 'commitThenDrop' });
    await r.engine.syncPass();
    expect((await r.queues.listNewItems())[0].status).toBe('pending');
    expect((await namedIds(r)).receipt).toEqual(['pending', localId]);
    r = await startRegister();
    await r.engine.syncPass();
    const serverId = String(createdOnce(localId)._id);
    expect(server.requestsTo('POST /pos-terminal/items')).toHaveLength(2);
    expect((await namedIds(r)).held).toEqual([serverId, 'i1', serverId]);
  });

  it('an item changed while its creation is on its way gets the change as an edit of the server item', async () => {
    let release!: () => void;
    const gate = new Promise<void>((res) => (release = res));
    let sending!: () => void;
    const sent = new Promise<void>((res) => (sending = res));
    const r = await startRegister({
      api: (real) =>
        Object.assign(Object.create(real) as DeviceApi, {
          createItem: async (...args: Parameters<DeviceApi['createItem']>) => {
            const answer = real.createItem(...args);
            await answer.catch(() => undefined);
            sending();
            await gate;
            return answer;
          },
        }),
    });
    const localId = await queueNewItemOffline(r.deps, { localId: r.queues.newLocalItemId(), cashierId: 'c1', token: 'tok', item: AIRAN }).then((a) => a._id);
    const pass = r.engine.syncPass();
    await sent;
    const changed = await editQueuedItem(r.deps, localId, { name: 'Айран 1 л', sellPrice: [{ tierCode: 'retail', value: 480 }] });
    expect(changed).toEqual({ saved: expect.objectContaining({ name: 'Айран 1 л' }) });
    release();
    await pass;
    const created = createdOnce(localId);
    expect(created.name).toBe('Айран 1 л');
    expect(created.sellPrice).toEqual([{ tierCode: 'retail', value: 480 }]);
    const edits = await r.queues.listItemEdits();
    expect(edits).toEqual([
      expect.objectContaining({
        itemId: created._id,
        name: 'Айран 1 л',
        status: 'synced',
        patch: { name: 'Айран 1 л', sellPrice: [{ tierCode: 'retail', value: 480 }] },
        base: { name: 'Айран', sellPrice: [{ tierCode: 'retail', value: 400 }] },
      }),
    ]);
    expect(edits[0].token).toBeUndefined();
    const put = server.requestsTo('PUT /pos-terminal/items/:id')[0].body as Json;
    expect(put).toMatchObject({ cashierToken: 'tok', base: { name: 'Айран' } });
  });

  it.each([
    {
      name: 'a barcode the server has adopts its item',
      fault: { kind: 'status', status: 409, body: { message: 'taken', code: 'BARCODE_TAKEN', itemId: 'srv-9' } },
      want: { status: 'synced', serverId: 'srv-9' },
      held: 'srv-9',
      edit: 'synced',
    },
    {
      name: 'a creation in progress waits',
      fault: { kind: 'status', status: 409, body: { message: 'busy', code: 'ITEM_CREATE_IN_PROGRESS' } },
      want: { status: 'pending' },
      held: 'local',
      edit: 'pending',
    },
    {
      name: 'a refusal is final',
      fault: { kind: 'status', status: 400, body: { message: 'нет имени' } },
      want: { status: 'error', error: 'нет имени' },
      held: 'local',
      edit: 'error',
    },
  ] as const)('$name', async ({ fault, want, held, edit }) => {
    server.setCatalog([{ ...BREAD }, { _id: 'srv-9', name: 'Айран', barcodes: AIRAN.barcodes, sellPrice: [], unit: 'шт' }]);
    await server.stop();
    const r = await startRegister();
    const localId = await createItem(r, AIRAN);
    await recordsNaming(r, localId);
    await queueItemEditOffline(r.deps, { itemId: localId, cashierId: 'c1', patch: { unit: 'л' } });
    await server.start();
    server.failNext('POST /pos-terminal/items', fault as Fault);
    await r.engine.syncPass();
    const [draft] = await r.queues.listNewItems();
    expect(draft).toMatchObject(want);
    if (want.status !== 'pending') expect(draft.token).toBeUndefined();
    expect((await namedIds(r)).held[0]).toBe(held === 'local' ? localId : held);
    expect((await r.queues.listItemEdits())[0].status).toBe(edit);
  });
});

describe('the queues', { timeout: 60_000 }, () => {
  it('keep a replaced local id after its draft is dropped, so a receipt sent later still names the item', async () => {
    const r = await startRegister();
    const old: QueuedDraft = { uuid: 'local-old', at: new Date(T0).toISOString(), cashierId: 'c1', item: { ...AIRAN }, status: 'pending' };
    await r.queues.putNewItem(old);
    await r.engine.syncPass();
    const serverId = String(createdOnce('local-old')._id);
    // A sale of it rejected back then, put back to pending by the journal a month later.
    await r.store.putReceipt(receipt('r-late', [line('local-old')], 'error'));
    r.clock.now = T0 + 31 * DAY;
    await r.queues.queueNewItem('c1', { ...AIRAN, name: 'Қымыз', barcodes: [] }, undefined);
    expect((await r.queues.listNewItems()).map((d) => d.uuid)).not.toContain('local-old');
    await r.store.putReceipt({ ...receipt('r-late', [line('local-old')]) });
    await r.engine.syncPass();
    expect((server.records.get('sales')!.get('r-late')!.items as Json[])[0].itemId).toBe(serverId);
  });

  it('a register stopped between settling a draft and rewriting its records finishes the rewrite at its first pass', async () => {
    let r = await startRegister();
    await r.queues.putNewItem({ uuid: 'local-s', at: new Date(T0).toISOString(), cashierId: 'c1', item: { ...AIRAN }, status: 'synced', serverId: 'srv-s' });
    await r.queues.keepLocalIds({ 'local-s': 'srv-s' });
    await recordsNaming(r, 'local-s');
    r = await startRegister();
    server.failNext('POST /pos-terminal/sales', { kind: 'status', status: 503 });
    await r.engine.syncPass();
    expect(await namedIds(r)).toMatchObject({ held: ['srv-s', 'i1', 'srv-s'], open: ['srv-s'], receipt: ['pending', 'srv-s'] });
    expect(server.requestsTo('POST /pos-terminal/items')).toHaveLength(0);
  });

  it('drop synced drafts older than 30 days and synced edits beyond the last 50; pending and rejected ones stay', async () => {
    const r = await startRegister();
    const at = (days: number) => new Date(T0 - days * DAY).toISOString();
    const draft = (uuid: string, days: number, status: string): QueuedDraft => ({
      uuid,
      at: at(days),
      cashierId: 'c1',
      item: { ...AIRAN },
      status,
      serverId: `s-${uuid}`,
    });
    for (const d of [draft('local-31', 31, 'synced'), draft('local-29', 29, 'synced'), draft('local-p', 60, 'pending'), draft('local-e', 60, 'error')])
      await r.queues.putNewItem(d);
    await r.queues.queueNewItem('c1', AIRAN, undefined);
    expect((await r.queues.listNewItems()).map((d) => d.uuid).slice(0, 3)).toEqual(['local-29', 'local-p', 'local-e']);
    expect(await r.queues.keptLocalIds()).toEqual({ 'local-31': 's-local-31' });

    const edit = (n: number, status: string): ItemEdit => ({ uuid: `e-${n}`, at: at(0), status, cashierId: 'c1', itemId: 'i1', name: 'Нан', patch: {} });
    await r.queues.putItemEdit(edit(0, 'pending'));
    await r.queues.putItemEdit(edit(1, 'error'));
    for (let n = 2; n <= 52; n++) await r.queues.putItemEdit(edit(n, 'synced'));
    await r.queues.queueItemEdit({ cashierId: 'c1', itemId: 'i1', name: 'Нан', patch: { name: 'x' } });
    const uuids = (await r.queues.listItemEdits()).map((e) => e.uuid);
    expect(uuids.filter((u) => u.startsWith('e-')).length).toBe(52);
    expect(uuids.slice(0, 3)).toEqual(['e-0', 'e-1', 'e-3']);
  });

  it('updateNewItem clears an earlier error and the token, and answers the draft as it was', async () => {
    const r = await startRegister();
    const draft = await r.queues.queueNewItem('c1', AIRAN, 'tok', 'local-u');
    await r.queues.putNewItem({ ...draft, error: 'old' });
    const before = await r.queues.updateNewItem('local-u', { status: 'pending' });
    expect(before).toMatchObject({ error: 'old', token: expect.anything() });
    const now = await r.queues.findNewItem('local-u');
    expect(now).not.toHaveProperty('error');
    expect(now).not.toHaveProperty('token');
    expect(await r.queues.updateNewItem('local-none', { status: 'synced' })).toBeUndefined();
  });

  it('without the server the register can only show and change what it holds', async () => {
    await server.stop();
    const r = await startRegister();
    const localId = await createItem(r, AIRAN);
    expect(await loadItemOffline(r.deps, localId)).toMatchObject({ _id: localId, name: 'Айран', minStock: null, partial: true });
    expect(await loadItemOffline(r.deps, 'i1')).toMatchObject({ _id: 'i1', name: 'Нан', weightPlu: null, partial: true });
    await expect(loadItemOffline(r.deps, 'i-unknown')).rejects.toThrow(new ItemNotOnRegisterError('«itemEditNotFound»'));
    await r.queues.updateNewItem(localId, { status: 'error', error: 'no' });
    await expect(editQueuedItem(r.deps, localId, { name: 'x' })).rejects.toThrow('«itemEditNotFound»');
    await expect(editQueuedItem(r.deps, 'local-gone', { name: 'x' })).rejects.toBeInstanceOf(ItemNotOnRegisterError);
    await r.queues.updateNewItem(localId, { status: 'synced', serverId: 'srv-1' });
    expect(await editQueuedItem(r.deps, localId, { name: 'x' })).toEqual({ server: 'srv-1' });
  });
});
