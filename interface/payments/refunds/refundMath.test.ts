import { describe, expect, it } from 'vitest';
import type { Payment, SaleLine, SaleReceipt } from '../../domain/saleRecords';
import type { Refund } from '../../domain/refundRecords';
import {
  clampQty,
  defaultRefundMethod,
  isFullyRefunded,
  mergeRefunds,
  netUnitPrices,
  qtyStep,
  refundAmount,
  lineRefundValue,
  refundableByMethod,
  refundedQtyByLine,
  refundMethods,
  refundsFromServer,
  refundTotal,
} from './refundMath';

const line = (price: number, qty: number, discount?: number, n = 0): SaleLine => ({
  key: `k${n}`,
  itemId: `i${n}`,
  name: `Тауар ${n}`,
  unit: 'шт',
  price,
  qty,
  addedAt: 0,
  discount,
});

function receipt(lines: SaleLine[], payments: Payment[], extra: Partial<SaleReceipt> = {}): SaleReceipt {
  return {
    uuid: 'r1',
    receiptNo: 7,
    createdAt: '2026-03-01T09:00:00.000Z',
    cashierId: 'c1',
    cashierName: 'Айгүл',
    priceTierCode: 'retail',
    lines,
    payments,
    total: payments.reduce((s, p) => s + p.amount, 0),
    change: 0,
    status: 'synced',
    ...extra,
  };
}

let seq = 0;
const refund = (r: SaleReceipt, method: Refund['method'], total: number, qtys: Record<number, number>): Refund => ({
  uuid: `rf-${++seq}`,
  refundNo: seq,
  createdAt: '2026-03-01T10:00:00.000Z',
  receiptUuid: r.uuid,
  receiptNo: r.receiptNo,
  cashierId: 'c1',
  cashierName: 'Айгүл',
  lines: Object.entries(qtys).map(([p, qty]) => ({ position: Number(p), key: `k${p}`, name: '', unit: 'шт', price: 0, qty })),
  method,
  total,
  status: 'pending',
});

const all = (r: SaleReceipt) => (i: number) => r.lines[i].qty;
const only = (qtys: Record<number, number>) => (i: number) => qtys[i] ?? 0;

describe('net prices and refund sums', () => {
  const withRoundOff = receipt([line(500, 2, 100, 0), line(300, 1, undefined, 1)], [{ method: 'card', amount: 1199.5 }], { roundOff: 0.5, total: 1199.5 });
  const withCard = receipt([line(400, 2, undefined, 0), line(200, 1, undefined, 1)], [{ method: 'cash', amount: 900 }], { discount: 100, total: 900 });

  it.each([
    ['the round-off goes to the largest line', withRoundOff, [449.75, 300]],
    ['a discount larger than the line is capped at its sum', receipt([line(100, 1, 250)], [{ method: 'cash', amount: 0 }]), [0]],
    ['a round-off of a whole tenge or more is not spread', receipt([line(100, 1)], [{ method: 'cash', amount: 99 }], { roundOff: 1 }), [100]],
    [
      'on a tie the first line takes the round-off',
      receipt([line(100, 1, undefined, 0), line(100, 1, undefined, 1)], [{ method: 'cash', amount: 199.7 }], { roundOff: 0.3 }),
      [99.7, 100],
    ],
  ])('%s', (_name, r, prices) => {
    expect(netUnitPrices(r).map((p) => Math.round(p * 100) / 100)).toEqual(prices);
  });

  it.each([
    ['everything of a receipt with a round-off gives its total', withRoundOff, all(withRoundOff), 1199.5],
    ['everything of a receipt with a card discount gives its total', withCard, all(withCard), 900],
    ['half the goods of a receipt with a card discount', withCard, only({ 0: 1, 1: 0.5 }), 450],
    ['nothing chosen', withCard, only({}), 0],
  ])('%s', (_name, r, chosen, sum) => {
    expect(refundTotal(r, chosen)).toBe(sum);
  });

  it('refunds of one unit at a time add up to the net sum exactly', () => {
    // 3 × 100 with a line discount of 100: a unit is worth 66.666…, which rounds up each time alone.
    const r = receipt([line(100, 3, 100, 0), line(100, 3, 100, 1)], [{ method: 'cash', amount: 400 }]);
    const refunds: Refund[] = [];
    const sums: number[] = [];
    for (const pos of [0, 0, 0, 1, 1, 1]) {
      const done = refundedQtyByLine(r, refunds);
      const sum = refundTotal(r, only({ [pos]: 1 }), (i) => done.get(i) ?? 0);
      const { amount, over } = refundAmount(sum, 'cash', refundableByMethod(r, refunds, 'cash'));
      expect(over).toBeNull();
      sums.push(amount);
      refunds.push(refund(r, 'cash', amount, { [pos]: 1 }));
    }
    expect(sums).toEqual([66.67, 66.66, 66.67, 66.67, 66.66, 66.67]);
    expect(sums.slice(0, 3).reduce((a, b) => a + b, 0)).toBeCloseTo(200, 9);
    expect(refundableByMethod(r, refunds, 'cash')).toBe(0);
    expect(isFullyRefunded(r, refunds)).toBe(true);
  });

  it('each line shows its share of a second partial refund, and the shares add up to the sum', () => {
    // A unit is worth 99.9966…: one unit alone rounds to 100, the second one adds 99.99.
    const r = receipt([line(100, 3, 0.01, 0), line(50, 2, undefined, 1)], [{ method: 'cash', amount: 399.99 }]);
    const prices = netUnitPrices(r);
    const before = refundedQtyByLine(r, [refund(r, 'cash', 100, { 0: 1 })]);
    const chosen = { 0: 1, 1: 1 };
    const shares = [0, 1].map((i) => lineRefundValue(prices[i], chosen[i as 0 | 1], before.get(i) ?? 0));
    expect(shares).toEqual([99.99, 50]);
    expect(refundTotal(r, only(chosen), (i) => before.get(i) ?? 0)).toBe(149.99);
    expect(lineRefundValue(prices[0], 0, 1)).toBe(0);
  });

  it('a weighed line refunded in two parts adds up to its net sum', () => {
    const r = receipt([line(1234.56, 0.735, 12.34)], [{ method: 'cash', amount: 895.07 }]);
    const first = refundTotal(r, only({ 0: 0.4 }));
    const second = refundTotal(r, only({ 0: 0.335 }), only({ 0: 0.4 }));
    expect(Math.round((first + second) * 100) / 100).toBe(refundTotal(r, all(r)));
  });
});

describe('methods and limits', () => {
  const mixed = receipt(
    [line(400, 3)],
    [
      { method: 'cash', amount: 500 },
      { method: 'card', amount: 700 },
    ],
  );

  it.each([
    // No method ever pays back more than it took: 800 is above both the cash and the card part.
    ['goods worth 800 in cash', 800, 'cash', { amount: 800, roundOff: 0, over: 500 }],
    ['goods worth 800 by card', 800, 'card', { amount: 800, roundOff: 0, over: 700 }],
    ['goods worth 400 in cash', 400, 'cash', { amount: 400, roundOff: 0, over: null }],
    ['goods worth 400 by card', 400, 'card', { amount: 400, roundOff: 0, over: null }],
  ] as const)('%s', (_name, sum, method, expected) => {
    expect(refundAmount(sum, method, refundableByMethod(mixed, [], method))).toEqual(expected);
  });

  it.each([
    ['card takes whole tenge; the fraction is its round-off', 1199.5, 'card', 1199.5, { amount: 1199, roundOff: 0.5, over: null }],
    ['a sum a cent above the limit is paid as the limit', 100.01, 'cash', 100, { amount: 100, roundOff: 0, over: null }],
    ['two cents above is refused', 100.02, 'cash', 100, { amount: 100.02, roundOff: 0, over: 100 }],
    ['debt is paid back as the sum', 250.5, 'debt', 300, { amount: 250.5, roundOff: 0, over: null }],
    // A card part of 700.3 charged 700: a line worth 700.2 returns 700 to the card, within its limit.
    ['a card checks its limit against the whole tenge it returns', 700.2, 'card', 700, { amount: 700, roundOff: 0.2, over: null }],
    ['a card a whole tenge above its limit is refused', 701.2, 'card', 700, { amount: 701, roundOff: 0, over: 700 }],
  ] as const)('%s', (_name, sum, method, limit, expected) => {
    expect(refundAmount(sum, method, limit)).toEqual(expected);
  });

  it('offers the methods still owed, cash first by default', () => {
    const r = receipt(
      [line(100, 5)],
      [
        { method: 'debt', amount: 200 },
        { method: 'card', amount: 300 },
        { method: 'bonus', amount: 0 },
      ],
    );
    expect(refundMethods(r, [])).toEqual(['debt', 'card']);
    expect(defaultRefundMethod(refundMethods(r, []))).toBe('debt');
    expect(refundMethods(r, [refund(r, 'debt', 200, { 0: 2 })])).toEqual(['card']);
    expect(defaultRefundMethod(refundMethods(mixed, []))).toBe('cash');
    expect(defaultRefundMethod([])).toBe('cash');
  });

  it('counts only the first payment of a method and only this receipt refunds', () => {
    const r = receipt(
      [line(100, 5)],
      [
        { method: 'cash', amount: 300 },
        { method: 'cash', amount: 200 },
      ],
    );
    const other = { ...refund(r, 'cash', 100, { 0: 1 }), receiptUuid: 'r2' };
    expect(refundableByMethod(r, [refund(r, 'cash', 100, { 0: 1 }), other], 'cash')).toBe(200);
  });
});

describe('quantities and merging', () => {
  const r = receipt([line(100, 2, undefined, 0), line(50, 0.35, undefined, 1)], [{ method: 'cash', amount: 217.5 }]);

  it('another register refund counts once, whoever reported it first', () => {
    const local = refund(r, 'cash', 100, { 0: 1 });
    const server = refundsFromServer(r, [
      { clientUuid: local.uuid, refundedAt: local.createdAt, items: [{ position: 0, quantity: 1 }], method: 'cash', total: 100 },
    ]);
    const elsewhere = refundsFromServer(r, [
      {
        clientUuid: 'far',
        refundNo: 3,
        refundedAt: local.createdAt,
        items: [
          { position: 0, quantity: 1 },
          { position: 9, quantity: 1 },
        ],
        method: 'cash',
        total: 100,
      },
    ]);
    const merged = mergeRefunds([local], server, elsewhere, [local]);
    expect(merged.map((m) => m.uuid)).toEqual([local.uuid, 'far']);
    expect(merged[0]).toBe(local);
    expect(elsewhere[0].lines[1]).toEqual({ position: 9, key: '9', itemId: '', name: '', unit: '', price: 0, qty: 1 });
    expect(elsewhere[0]).toMatchObject({ receiptUuid: 'r1', receiptNo: 7, cashierId: '', status: 'synced', refundNo: 3 });
    expect(refundedQtyByLine(r, merged).get(0)).toBe(2);
    expect(isFullyRefunded(r, merged)).toBe(false);
    expect(isFullyRefunded(r, [...merged, refund(r, 'cash', 17.5, { 1: 0.35 })])).toBe(true);
  });

  it.each([
    ['a value above what is left', 5, 2, 2],
    ['a negative value', -1, 2, 0],
    ['an unreadable value', Number.NaN, 2, 0],
    ['a value with too many decimals', 0.12345, 2, 0.123],
  ])('clamps %s', (_name, value, remaining, expected) => {
    expect(clampQty(value, remaining)).toBe(expected);
  });

  it('a weighed remainder below one unit is stepped whole', () => {
    expect([qtyStep(0.35), qtyStep(4)]).toEqual([0.35, 1]);
  });
});
