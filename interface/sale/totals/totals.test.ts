import { describe, expect, it } from 'vitest';
import type { DiscountSpec, LoyaltyCard } from '../../domain/saleRecords';
import { SqliteStore } from '../../foundation/store/sqliteStore';
import { createFakeShell } from '../../tests/fakeShell/fakeShell';
import { adjustCardBalances, adjustCardBalancesFromStore, cardOutcome, findCard } from './cards';
import { allocateDiscounts, lineOwnDiscount, maxDiscountPercent, receiptDiscountRoom, type DiscountLine } from './discounts';
import { computeSaleTotals } from './saleTotals';

type L = DiscountLine & { max: number };
let n = 0;
const line = (price: number, max: number, qty = 1, disc?: DiscountSpec): L => ({ key: `k${++n}`, price, qty, max, disc });
const maxOf = (l: DiscountLine) => (l as L).max;
const shares = (lines: L[], request: DiscountSpec | null) => {
  const a = allocateDiscounts(lines, maxOf, request);
  return { each: lines.map((l) => a.byKey.get(l.key)), total: a.total };
};

describe('allocateDiscounts', () => {
  it.each<[string, L[], DiscountSpec | null, (number | undefined)[], number]>([
    [
      'a sum split with the odd tiyn to the first line',
      [line(100, 100), line(100, 100), line(100, 100)],
      { mode: 'sum', value: 100 },
      [33.34, 33.33, 33.33],
      100,
    ],
    ['a sum held to every cap', [line(100, 10), line(100, 10), line(100, 10)], { mode: 'sum', value: 100 }, [10, 10, 10], 30],
    [
      'own discounts first, the sum spread over the room left',
      [line(1000, 5), line(500, 20, 1, { mode: 'pct', value: 10 }), line(250, 50, 2)],
      { mode: 'sum', value: 300 },
      [50, 100, 200],
      350,
    ],
    ['one tiyn goes to the first of equal lines', [line(10, 100), line(10, 100), line(10, 100)], { mode: 'sum', value: 0.01 }, [0.01, 0, 0], 0.01],
    ['own 15 % capped at 10 % leaves no room for the receipt', [line(200, 10, 1, { mode: 'pct', value: 15 })], { mode: 'pct', value: 5 }, [20], 20],
    ['a receipt percent is held to the room', [line(50, 6)], { mode: 'pct', value: 10 }, [3], 3],
    ['no maximum anywhere gives nothing', [line(100, 0, 1, { mode: 'sum', value: 5 })], { mode: 'sum', value: 50 }, [0], 0],
    ['a request of 0 counts as none', [line(100, 100)], { mode: 'sum', value: 0 }, [0], 0],
    ['per-unit own discount', [line(100, 50, 3, { mode: 'unit', value: 20 })], null, [60], 60],
    ['a mode other than pct spreads as a sum', [line(100, 100), line(300, 100)], { mode: 'unit', value: 40 }, [10, 30], 40],
  ])('%s', (_name, lines, request, each, total) => {
    expect(shares(lines, request)).toEqual({ each, total });
  });

  it('a sum spread gives whole tiyn adding up to the discount', () => {
    let seed = 7;
    const rnd = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    for (let round = 0; round < 200; round++) {
      const lines = Array.from({ length: 1 + Math.floor(rnd() * 30) }, () => line(Math.round(rnd() * 500_00) / 100 + 1, 100, Math.ceil(rnd() * 3)));
      const gross = lines.reduce((s, l) => s + Math.round(l.price * l.qty * 100), 0);
      const amount = Math.floor(rnd() * gross) / 100;
      const a = allocateDiscounts(lines, maxOf, { mode: 'sum', value: amount });
      const tiyn = [...a.byKey.values()].map((d) => Math.round(d * 100));
      for (const [i, d] of [...a.byKey.values()].entries()) expect(Math.abs(d * 100 - tiyn[i])).toBeLessThan(1e-6);
      expect(tiyn.reduce((s, x) => s + x, 0)).toBe(Math.round(amount * 100));
    }
  });

  it('the room and own discounts behind the dialog', () => {
    const lines = [line(1000, 5), line(500, 20, 1, { mode: 'pct', value: 10 })];
    expect(lineOwnDiscount(lines[1], 20)).toBe(50);
    expect(receiptDiscountRoom(lines, maxOf)).toBe(100);
  });

  it.each([
    ['the item maximum', { maxDiscount: 15 }, 30, 15],
    ['the shop default without one', {}, 30, 30],
    ['0 without either', {}, undefined, 0],
    ['clamped to 100', { maxDiscount: 150 }, 30, 100],
  ])('maximum percent: %s', (_n, item, shopDefault, pct) => {
    expect(maxDiscountPercent({ itemId: 'a' }, () => item, shopDefault)).toBe(pct);
  });
});

describe('SaleTotals', () => {
  const card = (over: Partial<LoyaltyCard>): LoyaltyCard => ({ _id: 'c', code: '1', kind: 'discount', percent: 10, ...over });
  const lines = [line(700, 0, 1), line(300, 100, 1)];
  it.each<[string, Partial<Parameters<typeof computeSaleTotals>[0]>, object]>([
    ['plain', {}, { gross: 1000, manual: 0, cardDiscount: 0, beforeBonus: 1000, bonusUsed: 0, toPay: 1000 }],
    [
      'manual then card on what is left',
      { receiptDisc: { mode: 'sum', value: 100 }, card: card({}) },
      { manual: 100, cardDiscount: 90, beforeBonus: 810, toPay: 810 },
    ],
    ['card percent missing', { card: card({ percent: undefined as unknown as number }) }, { cardDiscount: 0, toPay: 1000 }],
    ['bonus up to the amount', { card: card({ kind: 'cashback', balance: 50_000 }), useBonus: true }, { cardDiscount: 0, bonusUsed: 1000, toPay: 0 }],
    ['bonus from a smaller balance', { card: card({ kind: 'cashback', balance: 50 }), useBonus: true }, { bonusUsed: 50, toPay: 950 }],
    ['negative balance uses none', { card: card({ kind: 'cashback', balance: -5 }), useBonus: true }, { bonusUsed: 0, toPay: 1000 }],
    ['switch off uses none', { card: card({ kind: 'cashback', balance: 50 }) }, { bonusUsed: 0 }],
  ])('%s', (_n, input, expected) => {
    expect(computeSaleTotals({ lines, maxPctOf: maxOf, ...input })).toMatchObject(expected);
  });
});

describe('loyalty cards', () => {
  const now = Date.parse('2026-05-01T10:00:00Z');
  const base: LoyaltyCard = { _id: 'c1', code: '4001', kind: 'discount', percent: 5 };
  it.each<[string, Partial<LoyaltyCard>, string]>([
    ['expired before the kind is looked at', { kind: 'employee', userId: 'u1', expiresAt: '2026-04-30T00:00:00Z' }, 'expired'],
    ['an employee card names the seller', { kind: 'employee', userId: 'u1', holder: 'Әсел' }, 'seller'],
    ['an employee card given to nobody', { kind: 'employee' }, 'noEmployee'],
    ['a discount card not yet expired', { expiresAt: '2026-06-01T00:00:00Z' }, 'applied'],
  ])('%s', (_n, over, kind) => {
    expect(cardOutcome({ ...base, ...over }, now).kind).toBe(kind);
  });

  it('the seller is the card user with the holder name', () => {
    expect(cardOutcome({ ...base, kind: 'employee', userId: 'u1', holder: 'Әсел' }, now)).toEqual({ kind: 'seller', seller: { _id: 'u1', name: 'Әсел' } });
  });

  it('finds a card by its code or with a leading zero', () => {
    const cards = [base, { ...base, _id: 'c2', code: '0123456' }];
    expect(findCard(cards, '4001')?._id).toBe('c1');
    expect(findCard(cards, '123456')?._id).toBe('c2');
    expect(findCard(cards, '999')).toBeNull();
  });

  it('adjustCardBalances applies every receipt the server has not accepted, per card', () => {
    const cards = [
      { ...base, balance: 100 },
      { ...base, _id: 'c2', balance: 10 },
      { ...base, _id: 'c3', balance: 7 },
    ];
    const receipts = [
      {
        status: 'pending',
        card: { _id: 'c1' },
        payments: [
          { method: 'bonus' as const, amount: 30 },
          { method: 'cash' as const, amount: 70 },
        ],
        bonusAccrued: 3.5,
      },
      { status: 'error', card: { _id: 'c1' }, payments: [], bonusAccrued: 1.25 },
      { status: 'synced', card: { _id: 'c2' }, payments: [{ method: 'bonus' as const, amount: 10 }] },
      { status: 'pending', payments: [{ method: 'bonus' as const, amount: 5 }] },
    ];
    expect(adjustCardBalances(cards, receipts).map((c) => c.balance)).toEqual([74.75, 10, 7]);
  });

  it('reads the receipts the server has not accepted from the store', async () => {
    const shell = createFakeShell();
    try {
      const store = await SqliteStore.open({ file: 'zoziz.db', clock: () => now, call: (n, a) => shell.invoke(n, a) });
      const at = new Date(now).toISOString();
      await store.putReceipt({ uuid: 'r1', receiptNo: 1, createdAt: at, status: 'pending', card: { _id: 'c1' }, payments: [], bonusAccrued: 2 } as never);
      await store.putReceipt({ uuid: 'r2', receiptNo: 2, createdAt: at, status: 'synced', card: { _id: 'c1' }, payments: [], bonusAccrued: 50 } as never);
      expect((await adjustCardBalancesFromStore([{ ...base, balance: 10 }], store)).map((c) => c.balance)).toEqual([12]);
    } finally {
      shell.dispose();
    }
  });
});
