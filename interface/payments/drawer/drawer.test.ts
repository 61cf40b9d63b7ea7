// The drawer's arithmetic as tables, and its moves against a real SQLite store with the vault.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import type { Payment, SaleReceipt } from '../../domain/saleRecords';
import { forgetVault, isSealed, unseal } from '../../server/link/vault';
import type { Refund } from '../../domain/refundRecords';
import { cashMoveAction } from './cashMoveAction';
import { listCashMoves, loadDrawerState, openingFloat, saveCashMove, shiftCloseDrawer } from './cashMoves';
import { cashPaid, checkMoveEntry, collectAmount, computeDrawerState, movesToPrune } from './drawerState';
import type { CashMove } from './drawerState';

const at = (hh: number, mm = 0) => `2026-03-01T${String(hh).padStart(2, '0')}:${String(mm).padStart(2, '0')}:00.000Z`;
let n = 0;
const move = (kind: CashMove['kind'], amount: number, when: string, extra: Partial<CashMove> = {}): CashMove => ({
  uuid: `m-${++n}`,
  kind,
  amount,
  userId: 'a1',
  userName: 'Әкімші',
  at: when,
  status: 'synced',
  ...extra,
});
const sale = (createdAt: string, payments: Payment[]): Pick<SaleReceipt, 'payments' | 'createdAt'> => ({ createdAt, payments });
const cashRefund = (createdAt: string, total: number, method: Refund['method'] = 'cash') => ({ createdAt, total, method });

describe('expected cash', () => {
  const day = [move('set', 10_000, at(9)), move('in', 500, at(11)), move('out', 3000, at(12))];
  const sales = [
    sale(at(10), [
      { method: 'cash', amount: 2500 },
      { method: 'card', amount: 1000 },
    ]),
  ];
  const refunds = [cashRefund(at(13), 200), cashRefund(at(13), 700, 'card')];

  it('counts the opening amount, cash sales, moves and cash refunds', () => {
    const s = computeDrawerState(day, sales, refunds);
    expect(s).toMatchObject({ since: at(9), opening: 10_000, cashSales: 2500, cashIn: 500, cashOut: 3000, cashRefunds: 200, expected: 9800 });
    expect(s.moves.map((m) => m.kind)).toEqual(['out', 'in', 'set']);
  });

  it('counts the cash kept, not the money tendered', () => {
    expect(
      cashPaid({
        payments: [
          { method: 'cash', amount: 4200, tendered: 5000 },
          { method: 'card', amount: 300 },
        ],
      }),
    ).toBe(4200);
  });

  it('counts nothing from before the last opening amount', () => {
    const earlyIn = move('in', 900, at(8), { status: 'pending' });
    const moves = [...day, move('set', 4000, at(14)), earlyIn, move('in', 100, at(15))];
    const s = computeDrawerState(moves, [...sales, sale(at(16), [{ method: 'cash', amount: 50 }])], refunds);
    expect(s).toMatchObject({ since: at(14), opening: 4000, cashSales: 50, cashIn: 100, cashOut: 0, cashRefunds: 0, expected: 4150 });
    expect(s.moves.map((m) => m.uuid)).not.toContain(earlyIn.uuid);
  });

  it('without any opening amount everything counts and nothing is collected', () => {
    const s = computeDrawerState([move('in', 100, at(8))], sales, refunds);
    expect(s).toMatchObject({ since: null, opening: 0, expected: 2400 });
    expect(collectAmount(s, 0)).toBe(0);
  });

  it('pruning keeps every move from the last opening amount on, every unsent one, and the last 200', () => {
    const minute = (i: number) => new Date(Date.UTC(2026, 2, 1, 0, i)).toISOString();
    const before = Array.from({ length: 60 }, (_, i) => move('in', 1, minute(i), { status: i === 3 ? 'pending' : 'synced' }));
    const set = move('set', 0, minute(99));
    const after = Array.from({ length: 250 }, (_, i) => move('in', 1, minute(100 + i)));
    const dropped = movesToPrune([...before, set, ...after]);
    // 311 moves: the first 111 fall outside the last 200, but only the 59 synced ones before the "set" go.
    expect(dropped).toEqual(before.filter((m) => m.status === 'synced').map((m) => m.uuid));
    expect(movesToPrune([...before, set, ...after.slice(0, 150)])).toEqual(
      before
        .slice(0, 11)
        .filter((m) => m.status === 'synced')
        .map((m) => m.uuid),
    );
    expect(movesToPrune(before)).toEqual([]);
  });

  it.each([
    ['everything above the float', 9800, 5000, 4800],
    ['nothing when the drawer holds less than the float', 3000, 5000, 0],
    ['everything without a float', 9800, 0, 9800],
    ['a negative float keeps nothing', 9800, -50, 9800],
  ])('collects %s', (_name, expected, float, amount) => {
    expect(collectAmount({ since: at(9), expected }, float)).toBe(amount);
  });

  const open = { since: at(9), expected: 9800 };
  it.each([
    ['out', '10000', open, { ok: false, key: 'drawerOutTooMuch', sum: 9800 }],
    ['out', '9800', open, { ok: true, amount: 9800 }],
    ['in', '0', open, { ok: false, key: 'drawerAmountZero' }],
    ['in', 'abc', open, { ok: false, key: 'drawerAmountZero' }],
    ['in', '150,555', open, { ok: true, amount: 150.56 }],
    ['set', '0', { since: null, expected: 0 }, { ok: true, amount: 0 }],
    ['set', '-5', open, { ok: false, key: 'drawerAmountZero' }],
  ] as const)('an entry of %s %s', (kind, typed, state, result) => {
    expect(checkMoveEntry(kind, typed, state)).toEqual(result);
  });
});

describe('moves in the store', () => {
  let shell: FakeShell;
  let store: ShopScopedStore;
  let ids = 0;
  let clock = at(9);
  const deps = () => ({ store, now: () => clock, uuid: () => `auto-${++ids}`, warn: () => undefined });
  const cashier = { id: 'c1', name: 'Айгүл', token: 'tok-c1' };

  beforeEach(async () => {
    forgetVault();
    shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('drawer')) });
    store = await openLocalStore({ call: (name, args) => shell.invoke(name, args), scope: { shopId: 'shop-1' } });
    clock = at(9);
  });
  afterEach(() => shell.dispose());

  it('a move by hand keeps its uuid through a retry and stores its token sealed', async () => {
    let syncs = 0;
    const act = cashMoveAction({ store, now: () => clock, requestSync: () => syncs++ });
    await act({ uuid: 'entry-1', kind: 'in', amount: 500.004, person: cashier });
    clock = at(9, 1);
    await act({ uuid: 'entry-1', kind: 'in', amount: 500, person: cashier });
    const moves = await listCashMoves(store);
    expect(moves).toHaveLength(1);
    expect(moves[0]).toMatchObject({ uuid: 'entry-1', kind: 'in', amount: 500, userId: 'c1', userName: 'Айгүл', status: 'pending' });
    expect(isSealed(moves[0].userToken)).toBe(true);
    expect(JSON.stringify(moves)).not.toContain('tok-c1');
    expect(await unseal(moves[0].userToken as never)).toBe('tok-c1');
    expect(syncs).toBe(2);
  });

  it('a token that cannot be sealed is left out, never stored plain', async () => {
    const act = cashMoveAction({ store, now: () => clock, requestSync: () => undefined, seal: async () => null });
    await act({ uuid: 'entry-2', kind: 'out', amount: 10, person: cashier });
    expect((await listCashMoves(store))[0]).not.toHaveProperty('userToken');
  });

  it('writes the float as the first opening amount once, also when asked twice at once', async () => {
    const ensure = openingFloat(deps());
    expect(await Promise.all([ensure(5000, cashier, 'Размен'), ensure(5000, cashier, 'Размен')])).toEqual([true, true]);
    expect(await ensure(5000, cashier, 'Размен')).toBe(false);
    const moves = await listCashMoves(store);
    expect(moves).toHaveLength(1);
    expect(moves[0]).toMatchObject({ kind: 'set', amount: 5000, comment: 'Размен', auto: true, status: 'pending' });
    expect(await openingFloat(deps())(0, cashier, 'Размен')).toBe(false);
  });

  it('the shift close collects what is above the float, its token sealed', async () => {
    await saveCashMove(store, move('set', 10_000, at(9)));
    await store.putReceipt({ uuid: 's1', receiptNo: 1, createdAt: at(10), status: 'synced', payments: [{ method: 'cash', amount: 2500 }] } as never);
    await saveCashMove(store, move('out', 2700, at(11)));
    const drawer = shiftCloseDrawer(store);
    const state = await drawer.load();
    expect(drawer.collectAmount(state, 5000)).toBe(4800);
    await drawer.saveCashMove({ ...move('out', 4800, at(18), { status: 'pending', auto: true, comment: 'Автоинкассация' }), userToken: 'tok-c1' });
    expect((await loadDrawerState(store)).expected).toBe(5000);
    expect(drawer.collectAmount(await drawer.load(), 5000)).toBe(0);
    const last = (await listCashMoves(store)).at(-1)!;
    expect(last).toMatchObject({ kind: 'out', amount: 4800, auto: true, comment: 'Автоинкассация', at: at(18), status: 'pending' });
    expect(isSealed(last.userToken)).toBe(true);
    await shiftCloseDrawer(store, async () => null).saveCashMove({ ...move('in', 1, at(19)), userToken: 'tok-c1' });
    expect((await listCashMoves(store)).at(-1)).not.toHaveProperty('userToken');
  });

  it('a save prunes what pruning drops, and a failed prune does not fail the save', async () => {
    const minute = (i: number) => new Date(Date.UTC(2026, 2, 1, 0, i)).toISOString();
    const moves = [
      move('in', 1, minute(1), { uuid: 'old-synced' }),
      move('in', 1, minute(2), { uuid: 'old-pending', status: 'pending' }),
      move('set', 0, minute(3), { uuid: 'set' }),
      move('in', 1, minute(4), { uuid: 'after-1' }),
    ];
    for (const m of moves) await store.putRecord('cashMoves', m.uuid, m.at, m.status, m);
    const warnings: string[] = [];
    const failing = Object.assign(Object.create(store), { deleteRecords: async () => Promise.reject(new Error('disk')) });
    await saveCashMove(failing, move('in', 5, minute(5), { uuid: 'new-1' }), (m) => warnings.push(m), 3);
    expect(warnings).toEqual(['[zoziz] cash moves not pruned']);
    expect((await listCashMoves(store)).map((m) => m.uuid)).toContain('new-1');
    await saveCashMove(store, move('in', 5, minute(6), { uuid: 'new-2' }), undefined, 3);
    expect((await listCashMoves(store)).map((m) => m.uuid)).toEqual(['old-pending', 'set', 'after-1', 'new-1', 'new-2']);
  });
});
