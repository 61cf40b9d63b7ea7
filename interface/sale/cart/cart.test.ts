import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import { SqliteStore } from '../../foundation/store/sqliteStore';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { createFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import type { Approval, CartSession, SaleLine } from '../../domain/saleRecords';
import { CartSessionJournal } from './cartSessionJournal';
import { SaleCart, type CartDialog } from './saleCart';
import { packBoxSteps, priceFloor, tierPricePresets } from './pricing';

const START = Date.parse('2026-05-01T09:00:00.000Z');
const t = makeTranslator('kk');

const tiers: PriceTier[] = [
  { code: 'retail', name: 'Бөлшек', isDefault: true },
  { code: 'opt', name: 'Көтерме' },
  { code: 'vip', name: 'VIP' },
];
const item = (
  id: string,
  unit = 'шт',
  prices: [string, number][] = [
    ['retail', 100],
    ['opt', 80],
  ],
  over: Partial<CatalogItem> = {},
): CatalogItem => ({
  _id: id,
  name: `Тауар ${id}`,
  unit,
  barcodes: [],
  sellPrice: prices.map(([tierCode, value]) => ({ tierCode, value })),
  ...over,
});
const milk = item('milk');
const bread = item('bread', 'шт', [['retail', 150]]);
const cheese = item('cheese', 'кг', [['retail', 4000]]);
const juice = item('juice', 'л', [['retail', 500]]);
const catalog = new Map([milk, bread, cheese, juice].map((i) => [i._id, i]));

const approval: Approval = { userId: 'adm', name: 'Әкімші', via: 'pin', token: { sealed: 'test:x' } };

interface Rig {
  cart: SaleCart;
  dialogs: (CartDialog | 'close')[];
  toasts: { text: string; kind: string; undo?: () => void }[];
  saved: CartSession[];
  syncs: number;
  logs: unknown[][];
  perms: Record<string, unknown>;
  failWrite: boolean;
}

let uuidSeq = 0;
function rig(perms: Record<string, unknown> = { posDeleteLine: true, posChangeTier: true, posChangePrice: true, posDiscount: true }): Rig {
  const r: Rig = { dialogs: [], toasts: [], saved: [], syncs: 0, logs: [], perms, failWrite: false } as unknown as Rig;
  r.cart = new SaleCart({
    clock: () => Date.now(),
    uuid: () => `u${++uuidSeq}`,
    beeps: { ok: () => undefined, notFound: () => undefined },
    toast: (text, kind, action) => r.toasts.push({ text, kind, undo: action?.run }),
    dismissActionToasts: () => (r.toasts = r.toasts.filter((x) => !x.undo)),
    t,
    dialogs: { open: (d) => r.dialogs.push(d), close: () => r.dialogs.push('close') },
    cashier: () => ({ id: 'c1', permissions: r.perms }),
    itemById: (id) => catalog.get(id),
    tiers: () => tiers,
    journal: {
      saveCartSession: async (s) => {
        if (r.failWrite) throw new Error('disk full');
        r.saved.push(s);
      },
    },
    onSync: () => void r.syncs++,
    log: (...args) => r.logs.push(args),
  });
  return r;
}

const lines = (r: Rig) => r.cart.state.lines.map((l) => [l.itemId ?? l.barcode ?? '-', l.qty, l.price]);
const removals = (r: Rig) => r.cart.state.session?.removals.map((x) => [x.kind, x.qty, x.quick]) ?? [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => vi.useRealTimers());

describe('adding', () => {
  it('merges the same item, but not into a hand-priced line', () => {
    const r = rig();
    r.cart.addItems([milk]);
    r.cart.addItems([milk]);
    expect(lines(r)).toEqual([['milk', 2, 100]]);
    r.cart.confirmPrice(r.cart.state.lines[0].key, 90.555);
    r.cart.addItems([milk]);
    expect(lines(r)).toEqual([
      ['milk', 2, 90.56],
      ['milk', 1, 100],
    ]);
  });

  it('sends measured units to weighing, the rest in one call merging with itself', () => {
    const r = rig();
    r.cart.addItems([cheese, milk, juice, milk]);
    expect(r.dialogs).toEqual([{ kind: 'weigh', queue: [cheese, juice] }]);
    expect(lines(r)).toEqual([['milk', 2, 100]]);
    expect(r.cart.state.currentKey).toBe(r.cart.state.lines[0].key);
  });

  it.each([
    [0, 'weighZero'],
    [100_000.5, 'qtyTooBig'],
  ])('weighing refuses %s', (qty, error) => {
    const r = rig();
    expect(r.cart.weighed([cheese], qty)).toBe(error);
    expect(lines(r)).toEqual([]);
  });

  it('weighing adds each confirmed item and moves on past a skipped one', () => {
    const r = rig();
    expect(r.cart.weighed([cheese, juice], 1.2345)).toBeNull();
    expect(r.dialogs.at(-1)).toEqual({ kind: 'weigh', queue: [juice] });
    r.cart.weighed([juice], null);
    expect(r.dialogs.at(-1)).toBe('close');
    expect(lines(r)).toEqual([['cheese', 1.235, 4000]]);
  });

  it('prices new lines in the current tier, falling back to the default', () => {
    const r = rig();
    r.cart.switchTier('opt');
    r.cart.addItems([milk, bread]);
    expect(lines(r)).toEqual([
      ['milk', 1, 80],
      ['bread', 1, 150],
    ]);
  });

  it('an unknown code makes one "new item" line and grows it on the next scan', () => {
    const r = rig();
    expect(r.cart.addUnknownCode('4870').created).toBe(true);
    expect(r.cart.addUnknownCode('4870').created).toBe(false);
    expect(r.cart.state.lines).toMatchObject([{ name: 'Жаңа тауар', barcode: '4870', qty: 2, price: 0, unit: 'шт' }]);
  });
});

describe('quantities and removals', () => {
  it('steps up and down; a step to 0 deletes', () => {
    const r = rig();
    r.cart.addItems([milk], 2);
    const l = () => r.cart.state.lines[0];
    r.cart.step(l(), 1);
    r.cart.step(l(), -1);
    expect(lines(r)).toEqual([['milk', 2, 100]]);
    r.cart.step(l(), -1);
    r.cart.step(l(), -1);
    expect(lines(r)).toEqual([]);
    expect(removals(r)).toEqual([
      ['minus', 1, true],
      ['minus', 1, true],
      ['delete', 1, true],
    ]);
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ['missing posDecreaseQty allows', {}, true],
    ['posDecreaseQty false asks', { posDecreaseQty: false }, false],
    ['posDeleteLine overrides a false posDecreaseQty', { posDecreaseQty: false, posDeleteLine: true }, true],
  ])('decrease: %s', (_n, perms, direct) => {
    const r = rig(perms);
    r.cart.addItems([milk], 3);
    const key = r.cart.state.lines[0].key;
    r.cart.decreaseLine(key, 1);
    expect(r.cart.state.lines[0].qty).toBe(direct ? 1 : 3);
    if (!direct) expect(r.dialogs.at(-1)).toEqual({ kind: 'adminConfirm', action: { type: 'minus', key, qty: 1 } });
  });

  it('an approval lets a decrease and a delete through and is kept with the removal', () => {
    const r = rig({ posDecreaseQty: false });
    r.cart.addItems([milk], 3);
    const key = r.cart.state.lines[0].key;
    r.cart.removeLine(key);
    expect(r.dialogs.at(-1)).toEqual({ kind: 'adminConfirm', action: { type: 'delete', key } });
    r.cart.decreaseLine(key, 2, approval);
    r.cart.removeLine(key, approval);
    expect(r.cart.state.session?.removals.map((x) => x.approval)).toEqual([approval, approval]);
    expect(lines(r)).toEqual([]);
  });

  it('a decrease approved for a vanished line does nothing', () => {
    const r = rig();
    r.cart.decreaseLine('gone', 1, approval);
    expect(r.dialogs).toEqual(['close']);
    expect(r.cart.state.session).toBeNull();
  });

  it.each<[number, string | null, number]>([
    [0, 'qtyZero', 3],
    [100_000.001, 'qtyTooBig', 3],
    [100_000, null, 100_000],
    [5, null, 5],
  ])('the quantity dialog with %s', (value, error, qty) => {
    const r = rig();
    r.cart.addItems([milk], 3);
    expect(r.cart.confirmQty(r.cart.state.lines[0].key, value)).toBe(error);
    expect(r.cart.state.lines[0].qty).toBe(qty);
  });

  it('the quantity dialog lowers only through the guarded decrease', () => {
    const r = rig({ posDecreaseQty: false });
    r.cart.addItems([milk], 3);
    const key = r.cart.state.lines[0].key;
    vi.advanceTimersByTime(5_000);
    expect(r.cart.confirmQty(key, 1)).toBeNull();
    expect(r.cart.state.lines[0].qty).toBe(3);
    expect(r.dialogs.at(-1)).toEqual({ kind: 'adminConfirm', action: { type: 'minus', key, qty: 1 } });
    r.cart.confirmQty(key, 4);
    expect(r.cart.state.lines[0]).toMatchObject({ qty: 4, addedAt: START + 5_000 });
  });

  it.each([
    [9_900, true],
    [10_000, false],
  ])('a removal %s ms after the last raise is quick: %s', (ms, quick) => {
    const r = rig();
    r.cart.addItems([milk]);
    vi.advanceTimersByTime(ms);
    r.cart.removeLine(r.cart.state.lines[0].key);
    expect(removals(r)).toEqual([['delete', 1, quick]]);
  });
});

describe('undo', () => {
  it('puts a deleted line back at its place and takes its removal out', () => {
    const r = rig();
    r.cart.addItems([milk, bread]);
    r.cart.removeLine(r.cart.state.lines[0].key);
    expect(r.toasts.at(-1)?.text).toBe('Жойылды: Тауар milk');
    r.toasts.at(-1)!.undo!();
    expect(lines(r)).toEqual([
      ['milk', 1, 100],
      ['bread', 1, 150],
    ]);
    expect(removals(r)).toEqual([]);
  });

  it('does nothing after a reset', () => {
    const r = rig();
    r.cart.addItems([milk]);
    r.cart.removeLine(r.cart.state.lines[0].key);
    const undo = r.toasts.at(-1)!.undo!;
    r.cart.resetCart([]);
    undo();
    expect(lines(r)).toEqual([]);
    expect(r.toasts).toEqual([]);
  });

  it('of a cancel drops the removals but keeps lines added since', () => {
    const r = rig();
    r.cart.addItems([milk, bread]);
    r.cart.cancelReceipt();
    expect(r.toasts.at(-1)?.text).toBe('Чек болдырылмады: 2 позиция жойылды');
    r.cart.addItems([cheese], 1, false);
    r.toasts.at(-1)!.undo!();
    expect(lines(r)).toEqual([['cheese', 1, 4000]]);
    expect(removals(r)).toEqual([]);
  });

  it('of a cancel into the still empty cart brings the lines back', () => {
    const r = rig();
    r.cart.addItems([milk, bread]);
    r.cart.cancelReceipt();
    r.toasts.at(-1)!.undo!();
    expect(lines(r)).toEqual([
      ['milk', 1, 100],
      ['bread', 1, 150],
    ]);
  });

  it.each<[Record<string, unknown>, object]>([
    [{ posDeleteLine: true }, { kind: 'cancelConfirm' }],
    [{}, { kind: 'adminConfirm', action: { type: 'cancel' } }],
  ])('the cancel button with %j opens %j', (perms, dialog) => {
    const r = rig(perms);
    r.cart.cancelButton();
    expect(r.dialogs).toEqual([]);
    r.cart.addItems([milk]);
    r.cart.cancelButton();
    expect(r.dialogs).toEqual([dialog]);
    expect(lines(r)).toHaveLength(1);
  });

  it('cancel without the right asks; an empty cart does nothing', () => {
    const r = rig({});
    r.cart.cancelReceipt();
    expect(r.dialogs).toEqual([]);
    r.cart.addItems([milk]);
    r.cart.cancelReceipt();
    expect(r.dialogs).toEqual([{ kind: 'adminConfirm', action: { type: 'cancel' } }]);
  });
});

describe('the cart session', () => {
  it('deleting the last line and adding within 10 s keeps one session', async () => {
    const r = rig();
    r.cart.addItems([milk]);
    const id = r.cart.state.session!.id;
    r.cart.removeLine(r.cart.state.lines[0].key);
    await vi.advanceTimersByTimeAsync(9_000);
    r.cart.addItems([bread]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(r.saved).toEqual([]);
    expect(r.cart.state.session).toMatchObject({ id, removals: [{ kind: 'delete' }] });
  });

  it('stores an annulled session 10 s after the cart was emptied, then asks for a sync', async () => {
    const r = rig();
    r.cart.addItems([milk, bread]);
    r.cart.cancelReceipt();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.saved).toMatchObject([
      { outcome: 'annulled', cashierId: 'c1', status: 'pending', startedAt: '2026-05-01T09:00:00.000Z', endedAt: '2026-05-01T09:00:10.000Z' },
    ]);
    expect(r.saved[0].removals).toHaveLength(2);
    expect(r.syncs).toBe(1);
    expect(r.cart.state.session).toBeNull();
  });

  it('ends as idle after 3 minutes without line actions, noticed at the next one', async () => {
    const r = rig();
    r.cart.addItems([milk, bread]);
    r.cart.removeLine(r.cart.state.lines[0].key);
    const first = r.cart.state.session!.id;
    vi.advanceTimersByTime(180_001);
    r.cart.addItems([milk]);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.saved.map((s) => [s.uuid, s.outcome])).toEqual([[first, 'idle']]);
    expect(r.cart.state.session!.id).not.toBe(first);
  });

  it('a session of additions only is never stored', async () => {
    const r = rig();
    r.cart.addItems([milk]);
    vi.advanceTimersByTime(200_000);
    r.cart.addItems([milk]);
    await r.cart.closeCartSession('idle');
    expect(r.saved).toEqual([]);
  });

  it('a failed write is logged and asks for no sync', async () => {
    const r = rig();
    r.failWrite = true;
    r.cart.addItems([milk]);
    r.cart.removeLine(r.cart.state.lines[0].key);
    await r.cart.closeCartSession('annulled');
    expect(r.logs).toEqual([['[zoziz] cart session not stored', 'disk full']]);
    expect(r.syncs).toBe(0);
  });

  it('closing the screen while the annul timer runs ends the session as annulled', async () => {
    const r = rig();
    r.cart.addItems([milk]);
    r.cart.removeLine(r.cart.state.lines[0].key);
    await r.cart.dispose();
    expect(r.saved.map((s) => s.outcome)).toEqual(['annulled']);
  });
});

describe('tiers, prices and identity', () => {
  it('a line sold without saving keeps its code, and a given price as set by hand', () => {
    const r = rig();
    r.cart.addUnsavedLine({ name: 'Курт', price: 250, barcode: '4870111', unit: 'шт' });
    r.cart.addUnsavedLine({ barcode: '4870112' });
    r.cart.switchTier('opt');
    expect(r.cart.state.lines).toMatchObject([
      { name: 'Курт', price: 250, priceManual: true, barcode: '4870111', qty: 1 },
      { price: 0, barcode: '4870112', unit: 'шт' },
    ]);
    expect(r.cart.state.lines[1].priceManual).toBeUndefined();
    expect(r.cart.state.currentKey).toBe(r.cart.state.lines[1].key);
  });

  it('switching re-prices loaded catalogue lines only', () => {
    const r = rig();
    r.cart.addItems([milk]);
    r.cart.addItems([bread]);
    r.cart.confirmPrice(r.cart.state.lines[1].key, 140);
    r.cart.addUnknownCode('999');
    r.cart.addFreeLine('Әмбебап', 50);
    r.cart.switchTier('opt');
    expect(lines(r)).toEqual([
      ['milk', 1, 80],
      ['bread', 1, 140],
      ['999', 1, 0],
      ['-', 1, 50],
    ]);
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    ['without the right: a toast, the tier stays', {}, 'opt', 'retail'],
    ['outside posTierCodes: nothing', { posChangeTier: true, posTierCodes: ['vip'] }, 'opt', 'retail'],
    ['listed in posTierCodes', { posChangeTier: true, posTierCodes: ['vip'] }, 'vip', 'vip'],
  ])('switchTier %s', (_n, perms, code, after) => {
    const r = rig(perms);
    r.cart.switchTier(code);
    expect(r.cart.state.tierCode).toBe(after);
    if (!perms.posChangeTier) expect(r.toasts).toMatchObject([{ text: 'Баға деңгейін өзгертуге құқық жоқ', kind: 'error' }]);
  });

  it('a tier list without the current tier falls back to the default', () => {
    const r = rig();
    r.cart.switchTier('vip');
    r.cart.tiersChanged();
    expect(r.cart.state.tierCode).toBe('vip');
    const kept = tiers.splice(2, 1);
    try {
      r.cart.tiersChanged();
      expect(r.cart.state.tierCode).toBe('retail');
    } finally {
      tiers.push(...kept);
    }
  });

  it.each<[string, Record<string, unknown>, boolean | undefined, number | null]>([
    ['cost floor', { posPriceFloor: 'cost' }, false, 60],
    ['tier floor', { posPriceFloor: 'tier', posPriceFloorTier: 'opt' }, false, 80],
    ['tier floor, item without that tier', { posPriceFloor: 'tier', posPriceFloorTier: 'vip' }, false, null],
    ['an owner has none', { posPriceFloor: 'cost' }, true, null],
    ['no floor setting', {}, false, null],
  ])('price floor: %s', (_n, permissions, isOwner, floor) => {
    const line: SaleLine = { key: 'k', itemId: 'm', name: 'x', unit: 'шт', price: 100, qty: 1, addedAt: 0 };
    const lookup = () =>
      item(
        'm',
        'шт',
        [
          ['retail', 100],
          ['opt', 80],
        ],
        { cost: 60 },
      );
    expect(priceFloor(line, lookup, { isOwner, permissions })).toBe(floor);
  });

  it('the price dialog refuses a negative price and one under the floor, accepts 0 above none', () => {
    const r = rig({ posChangePrice: true, posPriceFloor: 'tier', posPriceFloorTier: 'opt' });
    r.cart.addItems([milk]);
    const key = r.cart.state.lines[0].key;
    expect(r.cart.confirmPrice(key, -1)).toEqual({ key: 'priceNegative' });
    expect(r.cart.confirmPrice(key, 79.99)).toEqual({ key: 'priceBelowFloor', min: 80 });
    expect(r.cart.confirmPrice(key, 80)).toBeNull();
    expect(r.cart.state.lines[0]).toMatchObject({ price: 80, priceManual: true });
  });

  it('tier presets: every pickable tier with a price for a cashier who may switch, else the current one', () => {
    const line: SaleLine = { key: 'k', itemId: 'milk', name: 'x', unit: 'шт', price: 80, qty: 1, addedAt: 0 };
    const presets = tierPricePresets(line, (id) => catalog.get(id), tiers, 'retail', { permissions: { posChangeTier: true } }, 80);
    expect(presets.map((p) => [p.label, p.value, p.colour !== null, p.current])).toEqual([
      ['Бөлшек', 100, false, false],
      ['Көтерме', 80, true, true],
    ]);
    expect(tierPricePresets(line, (id) => catalog.get(id), tiers, 'retail', {}, 80).map((p) => p.label)).toEqual(['Бөлшек']);
  });

  it.each<[string, Record<string, unknown>, Partial<SaleLine>, string]>([
    ['a catalogue line with the right', { posChangePrice: true }, { itemId: 'milk' }, 'price'],
    ['a catalogue line without it: deny toast', {}, { itemId: 'milk' }, 'toast'],
    ['an unknown-code line', {}, { barcode: '1' }, 'price'],
    ['an unknown-code line with posNewItemPrice false', { posNewItemPrice: false }, { barcode: '1' }, 'toast'],
    ['a free-price line', {}, {}, 'price'],
    ['a free-price line with posUniversal false', { posUniversal: false }, {}, 'toast'],
  ])('the price action: %s', (_n, perms, over, outcome) => {
    const r = rig(perms);
    r.cart.lineAction('price', { key: 'k', name: 'x', unit: 'шт', price: 1, qty: 1, addedAt: 0, ...over });
    if (outcome === 'price') expect(r.dialogs).toEqual([{ kind: 'price', key: 'k' }]);
    else expect(r.toasts.map((x) => x.text)).toEqual(['Бағаны өзгертуге құқық жоқ']);
  });

  it('the discount action needs posDiscount', () => {
    const r = rig({});
    r.cart.addItems([milk]);
    r.cart.lineAction('discount', r.cart.state.lines[0]);
    expect(r.toasts.map((x) => x.text)).toEqual(['Жеңілдік беруге құқық жоқ']);
  });

  it('the identity lives while the cart has lines; removing all lines clears the receipt discount', () => {
    const r = rig();
    r.cart.addItems([milk]);
    const id = r.cart.ensureSaleIdentity();
    r.cart.setReceiptNo(7);
    expect(r.cart.ensureSaleIdentity()).toEqual({ uuid: id.uuid, receiptNo: 7 });
    r.cart.setReceiptDiscount({ mode: 'pct', value: 5 });
    r.cart.removeLine(r.cart.state.lines[0].key);
    expect(r.cart.state.receiptDisc).toBeNull();
    r.cart.addItems([milk]);
    expect(r.cart.ensureSaleIdentity().uuid).not.toBe(id.uuid);
  });

  it('pack and box buttons only for quantities above 1', () => {
    expect(packBoxSteps({ packQuantity: 6, boxQuantity: 1 }, 'шт', t)).toEqual({ left: { label: '+ пачка', sub: '6 шт', add: 6 }, right: undefined });
    expect(packBoxSteps(undefined, 'шт', t)).toEqual({ left: undefined, right: undefined });
  });

  it('local item ids are replaced by the server ids', () => {
    const r = rig();
    r.cart.addItems([item('local-1')]);
    r.cart.rewriteLocalIds({ 'local-1': 'srv-1' });
    expect(r.cart.state.lines[0].itemId).toBe('srv-1');
  });
});

describe('the stored cart sessions', () => {
  let shell: FakeShell;
  beforeEach(() => {
    vi.useRealTimers();
    shell = createFakeShell();
  });
  afterEach(() => shell.dispose());

  const session = (i: number, status: CartSession['status']): CartSession => ({
    uuid: `s${i}`,
    outcome: 'idle',
    cashierId: 'c1',
    startedAt: new Date(START + i).toISOString(),
    endedAt: new Date(START + i).toISOString(),
    removals: [],
    status,
  });

  it('keeps the newest 50 synced sessions and every unsynced one', async () => {
    const store = await SqliteStore.open({ file: 'zoziz.db', clock: () => START, call: (n, a) => shell.invoke(n, a) });
    const journal = new CartSessionJournal(store);
    for (let i = 0; i < 52; i++) await journal.putCartSession(session(i, i === 1 ? 'pending' : 'synced'));
    await journal.saveCartSession(session(60, 'pending'));
    const kept = (await journal.listCartSessions()).map((s) => s.uuid);
    expect(kept).toHaveLength(52);
    expect(kept.slice(0, 3)).toEqual(['s1', 's2', 's3']);
    expect(kept.at(-1)).toBe('s60');
  });
});
