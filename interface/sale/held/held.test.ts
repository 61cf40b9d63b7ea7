import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import { SqliteStore } from '../../foundation/store/sqliteStore';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { createFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import { CartSessionJournal } from '../cart/cartSessionJournal';
import { SaleCart } from '../cart/saleCart';
import type { CartSession, SaleLine } from '../../domain/saleRecords';
import { deletionSession, restorePlan } from './heldCart';
import { OPEN_CART_KEY, type HeldCart } from '../../domain/heldCart';
import { HeldCarts, type HeldDialog } from './heldCarts';
import { watchOpenCartSnapshot } from './openCartSnapshot';
import { recoverAtStart } from './recoverAtStart';
import type { RecoveryOp } from '../../payments/journal/recoveryGateway';

const START = Date.parse('2026-05-01T09:00:00.000Z');
const t = makeTranslator('ru');
const tiers: PriceTier[] = [
  { code: 'retail', name: 'Розница', isDefault: true },
  { code: 'opt', name: 'Опт' },
  { code: 'vip', name: 'VIP' },
];
const item = (id: string, retail: number, opt: number): CatalogItem => ({
  _id: id,
  name: id,
  unit: 'шт',
  barcodes: [],
  sellPrice: [
    { tierCode: 'retail', value: retail },
    { tierCode: 'opt', value: opt },
  ],
});
const catalog = new Map([item('milk', 100, 80), item('bread', 150, 120)].map((i) => [i._id, i]));
const line = (key: string, over: Partial<SaleLine> = {}): SaleLine => ({ key, itemId: key, name: key, unit: 'шт', price: 80, qty: 2, addedAt: START, ...over });

describe('restoring a held cart in its tier or repriced', () => {
  const held = (code: string, lines: SaleLine[]) => ({ priceTierCode: code, lines });
  const wholesale = [
    line('milk'),
    line('bread', { price: 99, priceManual: true }),
    line('unknown', { itemId: undefined, barcode: '200', price: 55 }),
    line('gone', { itemId: 'gone', price: 7 }),
  ];
  const prices = (ls: SaleLine[]) => ls.map((l) => l.price);

  it.each([
    ['the default tier comes back as held', 'retail', {}, 'retail', false, [80, 99, 55, 7]],
    ['a pickable tier with the right comes back as held', 'opt', { posChangeTier: true }, 'opt', false, [80, 99, 55, 7]],
    ['without the right catalogue lines take the default price', 'opt', {}, 'retail', true, [100, 99, 55, 7]],
    ['a tier outside posTierCodes is repriced', 'opt', { posChangeTier: true, posTierCodes: ['vip'] }, 'retail', true, [100, 99, 55, 7]],
    ['a tier that no longer exists is repriced', 'old', { posChangeTier: true }, 'retail', true, [100, 99, 55, 7]],
  ])('%s', (_name, code, permissions, tierCode, repriced, expected) => {
    const plan = restorePlan(held(code, wholesale), { tiers, cashier: { permissions }, itemById: (id) => catalog.get(id), localIds: {} });
    expect([plan.tierCode, plan.repriced, prices(plan.lines)]).toEqual([tierCode, repriced, expected]);
  });

  it('rewrites local ids before repricing, so the item is found', () => {
    const plan = restorePlan(held('opt', [line('x', { itemId: 'local-1' })]), {
      tiers,
      cashier: {},
      itemById: (id) => catalog.get(id),
      localIds: { 'local-1': 'milk' },
    });
    expect(plan.lines.map((l) => [l.itemId, l.price])).toEqual([['milk', 100]]);
  });
});

describe('the session of a deleted held cart', () => {
  it('carries the earlier removals and one delete per line, quantities rounded', () => {
    let n = 0;
    const minus = {
      uuid: 'r0',
      at: '2026-05-01T08:00:00.000Z',
      kind: 'minus' as const,
      name: 'milk',
      unit: 'шт',
      qty: 1,
      price: 80,
      quick: false,
      cashierId: 'c0',
    };
    const held: HeldCart = {
      id: 'h1',
      createdAt: '2026-05-01T08:30:00.000Z',
      cashierName: 'Әсел',
      priceTierCode: 'retail',
      lines: [line('a', { qty: 1.00049 }), line('b'), line('c', { itemId: undefined, barcode: '200' })],
      session: { id: 's1', startedAt: '2026-05-01T07:59:00.000Z', lastAt: 0, removals: [minus] },
    };
    const s = deletionSession(held, START, () => `u${++n}`, 'c1', { userId: 'adm', name: 'Админ', via: 'pin' });
    expect([s.uuid, s.outcome, s.startedAt, s.endedAt, s.status]).toEqual([
      's1',
      'annulled',
      '2026-05-01T07:59:00.000Z',
      '2026-05-01T09:00:00.000Z',
      'pending',
    ]);
    expect(s.removals.map((r) => [r.kind, r.qty, r.quick, r.cashierId, r.barcode ?? null, r.approval?.userId ?? null])).toEqual([
      ['minus', 1, false, 'c0', null, null],
      ['delete', 1, false, 'c1', null, 'adm'],
      ['delete', 2, false, 'c1', null, 'adm'],
      ['delete', 2, false, 'c1', '200', 'adm'],
    ]);
    // Without a session, the record is named by the cart and starts when the cart was held.
    const bare = deletionSession({ ...held, session: undefined }, START, () => 'u', 'c1');
    expect([bare.uuid, bare.startedAt, bare.removals.length]).toEqual(['h1', held.createdAt, 3]);
  });
});

describe('held carts over the store', () => {
  let shell: FakeShell;
  let store: SqliteStore;
  let seq = 0;

  beforeEach(async () => {
    vi.useFakeTimers();
    vi.setSystemTime(START);
    shell = createFakeShell();
    store = await SqliteStore.open({ file: 'zoziz.db', clock: () => Date.now(), call: (n, a) => shell.invoke(n, a) });
  });
  afterEach(() => {
    shell.dispose();
    vi.useRealTimers();
  });

  function rig(permissions: Record<string, unknown> = { posDeleteLine: true, posChangeTier: true }) {
    const r = {
      dialogs: [] as (HeldDialog | 'close' | string)[],
      toasts: [] as string[],
      syncs: 0,
      perms: permissions,
      cart: null as unknown as SaleCart,
      held: null as unknown as HeldCarts,
      journal: new CartSessionJournal(store),
    };
    const cashier = () => ({ id: 'c1', name: 'Әсел', permissions: r.perms });
    r.cart = new SaleCart({
      clock: () => Date.now(),
      uuid: () => `u${++seq}`,
      beeps: { ok: () => undefined, notFound: () => undefined },
      toast: (text) => r.toasts.push(text),
      dismissActionToasts: () => undefined,
      t,
      dialogs: { open: (d) => r.dialogs.push(d.kind), close: () => r.dialogs.push('close') },
      cashier,
      itemById: (id) => catalog.get(id),
      tiers: () => tiers,
      journal: r.journal,
      onSync: () => void r.syncs++,
    });
    r.held = new HeldCarts({
      store,
      cart: r.cart,
      clock: () => Date.now(),
      uuid: () => `h${++seq}`,
      cashier,
      tiers: () => tiers,
      itemById: (id) => catalog.get(id),
      localIds: () => ({}),
      journal: r.journal,
      onSync: () => void r.syncs++,
      toast: (text) => r.toasts.push(text),
      t,
      dialogs: { open: (d) => r.dialogs.push(d), close: () => r.dialogs.push('close') },
    });
    return r;
  }

  /** A wholesale cart with a minus removal and an identity made by the payment dialog. */
  function fill(r: ReturnType<typeof rig>) {
    r.cart.switchTier('opt');
    r.cart.addItems([catalog.get('milk')!], 3);
    r.cart.addItems([catalog.get('bread')!]);
    r.cart.decreaseLine(r.cart.state.lines[0].key, 2);
    r.cart.setReceiptDiscount({ mode: 'pct', value: 5 });
    return r.cart.ensureSaleIdentity();
  }

  it('F4 on an empty cart opens the list; the root hook does nothing', async () => {
    const r = rig();
    await r.held.holdCart();
    await r.held.hold();
    expect(r.dialogs).toEqual([{ kind: 'held' }]);
    expect(await store.listHeld()).toEqual([]);
  });

  it('holds and restores the same sale: identity, session, discount, tier', async () => {
    const r = rig();
    const identity = fill(r);
    const session = r.cart.state.session!;
    await store.setKV(OPEN_CART_KEY, { id: OPEN_CART_KEY, lines: [] });
    await r.held.holdCart();

    const [stored] = await store.listHeld<HeldCart>();
    expect([stored.cashierName, stored.priceTierCode, stored.lines.length, stored.sale, stored.session?.removals.length, stored.receiptDisc]).toEqual([
      'Әсел',
      'opt',
      2,
      identity,
      1,
      { mode: 'pct', value: 5 },
    ]);
    expect(r.held.held.map((h) => h.id)).toEqual([stored.id]);
    const empty = r.cart.state;
    expect([empty.lines.length, empty.tierCode, empty.session, empty.identity, empty.receiptDisc]).toEqual([0, 'retail', null, null, null]);
    expect(r.toasts).toEqual(['Клиент отложен']);
    expect(await store.getKV(OPEN_CART_KEY)).toBeNull();

    vi.setSystemTime(START + 60_000);
    expect(await r.held.restoreHeldCart(r.held.held[0])).toBe(true);
    const back = r.cart.state;
    expect([back.identity, back.tierCode, back.receiptDisc, back.session?.id, back.session?.lastAt, back.lines.map((l) => [l.qty, l.price])]).toEqual([
      identity,
      'opt',
      { mode: 'pct', value: 5 },
      session.id,
      START + 60_000,
      [
        [2, 80],
        [1, 120],
      ],
    ]);
    expect([await store.listHeld(), r.held.held, r.dialogs.at(-1)]).toEqual([[], [], 'close']);
  });

  it('a failed write keeps the cart on screen and the list as it was', async () => {
    const r = rig();
    fill(r);
    const before = r.cart.state;
    vi.spyOn(store, 'putHeld').mockRejectedValueOnce(new Error('disk full'));
    await expect(r.held.holdCart()).rejects.toThrow('disk full');
    expect([r.cart.state, r.held.held]).toEqual([before, []]);
  });

  it('holds a line scanned while the store was writing instead of wiping it', async () => {
    const r = rig();
    fill(r);
    const put = store.putHeld.bind(store);
    let once = true;
    vi.spyOn(store, 'putHeld').mockImplementation(async (cart) => {
      await put(cart);
      if (once) r.cart.addItems([catalog.get('milk')!]);
      once = false;
    });
    await r.held.holdCart();
    const rows = await store.listHeld<HeldCart>();
    expect([rows.length, rows[0].lines.map((l) => l.qty), r.cart.state.lines, r.held.held[0].lines.length]).toEqual([1, [3, 1], [], 2]);
  });

  it('restores only into an empty cart, closing an open session with removals first', async () => {
    const r = rig();
    fill(r);
    await r.held.holdCart();
    const held = r.held.held[0];
    r.cart.addItems([catalog.get('milk')!]);
    expect(await r.held.restoreHeldCart(held)).toBe(false);
    r.cart.removeLine(r.cart.state.lines[0].key);
    await r.held.restoreHeldCart(held);
    const sessions = await r.journal.listCartSessions();
    expect(sessions.map((s) => [s.outcome, s.removals.length])).toEqual([['idle', 1]]);
    expect(r.cart.state.session?.id).toBe(held.session?.id);
  });

  it('a scan landing while the restore writes keeps its line and the held cart', async () => {
    const r = rig();
    fill(r);
    await r.held.holdCart();
    const del = store.delHeld.bind(store);
    vi.spyOn(store, 'delHeld').mockImplementationOnce(async (id) => {
      await del(id);
      r.cart.addItems([catalog.get('bread')!]);
    });
    expect(await r.held.restoreHeldCart(r.held.held[0])).toBe(false);
    expect([r.cart.state.lines.map((l) => l.itemId), (await store.listHeld()).length, r.held.held.length]).toEqual([['bread'], 1, 1]);
  });

  it('restoring a wholesale cart without the right says it was repriced', async () => {
    const r = rig();
    fill(r);
    await r.held.holdCart();
    r.perms = { posDeleteLine: true };
    await r.held.restoreHeldCart(r.held.held[0]);
    expect([r.cart.state.tierCode, r.cart.state.lines.map((l) => l.price), r.toasts.at(-1)]).toEqual([
      'retail',
      [100, 150],
      'Ценовой уровень «Опт» недоступен — чек пересчитан по основным ценам',
    ]);
  });

  it('deleting needs the right or an approval, and stores an annulled session', async () => {
    const r = rig({ posChangeTier: true });
    fill(r);
    r.perms = { posChangeTier: true, posDeleteLine: true };
    r.cart.addItems([catalog.get('milk')!]);
    await r.held.holdCart();
    r.cart.addItems([catalog.get('bread')!]);
    await r.held.holdCart();
    r.perms = {};
    const [first, second] = r.held.held;

    await r.held.deleteHeldCart(first);
    expect(r.dialogs.at(-1)).toEqual({ kind: 'adminConfirm', action: { type: 'held', held: first } });
    expect(r.held.held).toHaveLength(2);

    const approval = { userId: 'adm', name: 'Админ', via: 'pin' as const };
    await r.held.deleteApproved({ id: 'no-longer-held', lines: [] }, approval);
    expect(r.held.held).toHaveLength(2);
    await r.held.deleteApproved({ id: first.id, lines: first.lines }, approval);
    expect(r.dialogs.at(-1)).toEqual({ kind: 'held' });
    await r.held.deleteHeldCart(second, approval);
    expect(r.dialogs.at(-1)).toBe('close');

    const sessions = await r.journal.listCartSessions();
    expect(sessions.map((s: CartSession) => [s.outcome, s.removals.map((x) => x.kind).join()])).toEqual([
      ['annulled', 'minus,delete,delete'],
      ['annulled', 'delete'],
    ]);
    expect([await store.listHeld(), r.held.held, r.syncs > 0]).toEqual([[], [], true]);
  });

  it('a deletion whose session could not be stored keeps the held cart', async () => {
    const r = rig();
    fill(r);
    await r.held.holdCart();
    vi.spyOn(r.journal, 'saveCartSession').mockRejectedValueOnce(new Error('disk full'));
    await expect(r.held.deleteHeldCart(r.held.held[0])).rejects.toThrow('disk full');
    expect([(await store.listHeld()).length, r.held.held.length]).toEqual([1, 1]);
  });

  describe('recovery at start', () => {
    const snapshot = (over: Partial<HeldCart> = {}): HeldCart => ({
      id: OPEN_CART_KEY,
      createdAt: '2026-05-01T08:00:00.000Z',
      cashierName: 'Әсел',
      priceTierCode: 'retail',
      lines: [line('milk')],
      sale: { uuid: 'sale-1' },
      ...over,
    });
    const receipt = (uuid: string, txId?: string) => ({
      uuid,
      receiptNo: 1,
      createdAt: '2026-05-01T08:10:00.000Z',
      status: 'pending',
      payments: [{ method: 'card', amount: 160, ...(txId ? { terminal: { provider: 'kaspi', terminalName: 'K', method: 'card', txId } } : {}) }],
    });

    async function run(terminalOps: RecoveryOp[] = []) {
      const toasts: string[] = [];
      const removed: string[] = [];
      const r = rig();
      const result = await recoverAtStart({
        store,
        terminals: { listUndeclinedTerminalOps: async () => terminalOps, removeTerminalOp: async (id) => void removed.push(id) },
        reloadHeld: () => r.held.reload(),
        uuid: () => 'new-held',
        toast: (text) => toasts.push(text),
        t,
      });
      return { result, toasts, removed, kv: await store.getKV(OPEN_CART_KEY), held: await store.listHeld<HeldCart>() };
    }

    it.each([
      ['no snapshot', undefined, null, 'none', 0, []],
      ['an empty cart', snapshot({ lines: [] }), null, 'empty', 0, []],
      ['a damaged value', 'not a cart', null, 'empty', 0, []],
      ['a cart with lines', snapshot(), null, 'held', 1, ['Чек, который набирали до перезапуска кассы, — в «Отложенных»', 'Ждут отложенные клиенты: 1']],
      ['a cart whose sale is stored', snapshot(), receipt('sale-1'), 'sold', 0, []],
      [
        'a cart whose sale is another',
        snapshot(),
        receipt('sale-2'),
        'held',
        1,
        ['Чек, который набирали до перезапуска кассы, — в «Отложенных»', 'Ждут отложенные клиенты: 1'],
      ],
    ])('%s', async (_name, value, stored, outcome, heldCount, toasts) => {
      if (value !== undefined) await store.setKV(OPEN_CART_KEY, value);
      if (stored) await store.putReceipt(stored);
      const got = await run();
      expect([got.result.snapshot, got.held.length, got.kv, got.toasts]).toEqual([outcome, heldCount, null, toasts]);
      if (heldCount) expect([got.held[0].id, got.held[0].sale, got.result.held.length]).toEqual(['new-held', { uuid: 'sale-1' }, 1]);
    });

    it('keeps the snapshot when it cannot be held', async () => {
      await store.setKV(OPEN_CART_KEY, snapshot());
      vi.spyOn(store, 'putHeld').mockRejectedValueOnce(new Error('disk full'));
      const got = await run();
      expect([got.result.snapshot, got.held.length, (got.kv as HeldCart).lines.length]).toEqual(['none', 0, 1]);
    });

    it('removes terminal entries a stored receipt or refund accounts for and queues the rest', async () => {
      await store.putReceipt(receipt('sale-9', 'tx-sale'));
      await store.putRecord('refunds', 'ref-1', '2026-05-01T08:20:00.000Z', 'pending', { uuid: 'ref-1', terminal: { txId: 'tx-refund' } } as never);
      const op = (id: string, kind: 'sale' | 'refund', txId?: string): RecoveryOp => ({
        id,
        kind,
        amount: 160,
        terminalName: 'K',
        at: '2026-05-01T08:00:00.000Z',
        ...(txId ? { done: { txId } } : {}),
      });
      const got = await run([
        op('saved', 'sale', 'tx-sale'),
        op('paid-unsaved', 'sale', 'tx-other'),
        op('open', 'sale'),
        op('refunded', 'refund', 'tx-refund'),
        op('refund-unsaved', 'refund', 'tx-sale'),
      ]);
      expect(got.removed).toEqual(['saved', 'refunded']);
      expect(got.result.queue.map((o) => o.id)).toEqual(['paid-unsaved', 'open', 'refund-unsaved']);
    });
  });

  describe('the snapshot on visibility changes', () => {
    function page() {
      const listeners = new Set<() => void>();
      const doc = {
        visibilityState: 'visible' as DocumentVisibilityState,
        addEventListener: (_: string, fn: () => void) => listeners.add(fn),
        removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
      };
      const show = (state: DocumentVisibilityState) => {
        doc.visibilityState = state;
        for (const fn of listeners) fn();
      };
      return { doc: doc as unknown as Document, show, listeners };
    }

    it('writes a non-empty cart when hidden, clears it when shown, keeps it while paying', async () => {
      const r = rig();
      let paying = false;
      let reached = 0;
      const p = page();
      const stop = watchOpenCartSnapshot(p.doc, {
        store: async () => (reached++, store),
        cart: () => r.cart.state,
        cashierName: () => 'Әсел',
        clock: () => Date.now(),
        paying: () => paying,
      });
      const kv = () => store.getKV<HeldCart>(OPEN_CART_KEY);
      fill(r);
      p.show('hidden');
      await vi.waitFor(async () => expect((await kv())?.lines.length).toBe(2));
      expect((await kv())?.sale).toEqual(r.cart.state.identity);
      paying = true;
      p.show('visible');
      expect([reached, (await kv())?.lines.length]).toEqual([1, 2]);
      paying = false;
      p.show('visible');
      await vi.waitFor(async () => expect(await kv()).toBeNull());
      r.cart.resetCart([]);
      await store.setKV(OPEN_CART_KEY, { stale: true });
      p.show('hidden');
      await vi.waitFor(async () => expect(await kv()).toBeNull());
      stop();
      expect(p.listeners.size).toBe(0);
    });
  });
});
