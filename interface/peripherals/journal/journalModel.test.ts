import { describe, expect, it } from 'vitest';
import type { QueueStats } from '../../foundation/store';
import type { Refund } from '../../domain/refundRecords';
import type { SaleReceipt } from '../../domain/saleRecords';
import {
  dayMarks,
  earliestDay,
  isFullyRefunded,
  knownRefunds,
  matchesSearch,
  queuedKinds,
  refundAction,
  selectionAfter,
  shopReceiptsFrom,
  shownReceipts,
  totalOf,
} from './journalModel';

const receipt = (no: number, over: Partial<SaleReceipt> = {}): SaleReceipt => ({
  uuid: `r${no}`,
  receiptNo: no,
  createdAt: new Date(2026, 4, 10, 12, 0).toISOString(),
  cashierId: 'c1',
  cashierName: 'Әсел',
  priceTierCode: 'retail',
  lines: [
    { key: 'a', name: 'Нан', unit: 'шт', price: 150, qty: 2, addedAt: 0 },
    { key: 'b', name: 'Сүт', unit: 'шт', price: 400, qty: 1, addedAt: 0 },
  ],
  payments: [{ method: 'cash', amount: 700 }],
  total: 700,
  change: 0,
  status: 'synced',
  ...over,
});

const refund = (uuid: string, receiptUuid: string, lines: Array<[number, number]>): Refund => ({
  uuid,
  refundNo: 1,
  createdAt: new Date(2026, 4, 10, 13, 0).toISOString(),
  receiptUuid,
  receiptNo: 1,
  cashierId: 'c1',
  cashierName: 'Әсел',
  lines: lines.map(([position, qty]) => ({ position, key: String(position), name: 'x', unit: 'шт', price: 1, qty })),
  method: 'cash',
  total: 1,
  status: 'pending',
});

describe('the journal lists', () => {
  it('searches by number, customer and line names, trimmed and in any case', () => {
    const cases: Array<[SaleReceipt, string, boolean]> = [
      [receipt(12), '12', true],
      [receipt(112), '12', true],
      [receipt(120), '12', true],
      [receipt(21), '12', false],
      [receipt(5, { customer: { _id: 'k', name: 'ТОО Арман-12' } }), '12', true],
      [receipt(5, { lines: [{ key: 'a', name: 'Кабель 12м', unit: 'шт', price: 1, qty: 1, addedAt: 0 }] }), ' 12 ', true],
      [receipt(5), '  НАН ', true],
      [receipt(5), 'шай', false],
      [receipt(5), '   ', true],
    ];
    for (const [r, q, hit] of cases) expect([r.receiptNo, q, matchesSearch(r, q)]).toEqual([r.receiptNo, q, hit]);
  });

  it('reaches 30 days back locally and 366 in the whole shop', () => {
    const now = new Date(2026, 4, 10, 18, 30);
    expect(earliestDay('local', now)).toEqual(new Date(2026, 3, 10));
    expect(earliestDay('shop', now)).toEqual(new Date(2025, 4, 9));
  });

  it('shows the unsent receipts only in the local scope with the switch on, then filters by the search', () => {
    const dayList = [receipt(1), receipt(2)];
    const unsent = [receipt(3, { status: 'pending' }), receipt(13, { status: 'error' })];
    const nos = (l: SaleReceipt[]) => l.map((r) => r.receiptNo);
    expect(nos(shownReceipts({ scope: 'local', unsentOnly: true, dayList, unsent, search: '' }))).toEqual([3, 13]);
    expect(nos(shownReceipts({ scope: 'local', unsentOnly: true, dayList, unsent, search: '13' }))).toEqual([13]);
    expect(nos(shownReceipts({ scope: 'shop', unsentOnly: true, dayList, unsent, search: '' }))).toEqual([1, 2]);
    expect(nos(shownReceipts({ scope: 'local', unsentOnly: false, dayList, unsent, search: '2' }))).toEqual([2]);
  });

  it('keeps a matching selection only while searching', () => {
    const list = [receipt(1), receipt(2)];
    expect(selectionAfter('r2', list, '')).toBe('r1');
    expect(selectionAfter('r2', list, 'x')).toBe('r2');
    expect(selectionAfter('r9', list, 'x')).toBe('r1');
    expect(selectionAfter('r1', [], 'x')).toBeNull();
  });

  it('marks days with receipts, flags days with unsent ones, and sums a day', () => {
    const other = new Date(2026, 4, 9, 23, 59).toISOString();
    const marks = dayMarks([receipt(1), receipt(2, { createdAt: other, status: 'error' })]);
    expect([[...marks.marked], [...marks.alert]]).toEqual([['2026-05-10', '2026-05-09'], ['2026-05-09']]);
    expect(totalOf([receipt(1, { total: 0.1 }), receipt(2, { total: 0.2 })])).toBe(0.3);
  });

  it('names the queued kinds besides receipts in their fixed order', () => {
    const stats: QueueStats = {
      total: 6,
      errors: 1,
      oldestAt: null,
      byKind: { receipts: 2, refunds: 0, cashMoves: 1, sessionEvents: 2, cartSessions: 0, newItems: 0, itemEdits: 1 },
    };
    expect(queuedKinds(stats).map((k) => `${k.label}:${k.count}`)).toEqual(['queueCashMoves:1', 'queueShifts:2', 'queueItemEdits:1']);
  });
});

describe('refunds in the journal', () => {
  it('counts the shop receipts refunds once, the local record first', () => {
    const local = refund('f1', 'r1', [[0, 1]]);
    const shop = [{ ...receipt(1), refunds: [{ ...local, status: 'synced' as const }, refund('f2', 'r1', [[1, 1]])] }];
    expect(knownRefunds([local], shop).map((r) => `${r.uuid}:${r.status}`)).toEqual(['f1:pending', 'f2:pending']);
    expect(knownRefunds([local], null)).toEqual([local]);
  });

  it('decides the refund button from the status, what is left and the rights', () => {
    const r = receipt(1);
    const partly = [refund('f1', 'r1', [[0, 2]])];
    const fully = [
      refund('f1', 'r1', [[0, 1.5]]),
      refund('f2', 'r1', [
        [0, 0.5],
        [1, 1],
      ]),
    ];
    const elsewhere = [
      refund('f3', 'r9', [
        [0, 2],
        [1, 1],
      ]),
    ];
    expect(isFullyRefunded(r, fully)).toBe(true);
    const cases: Array<[SaleReceipt, Refund[], boolean, boolean, string]> = [
      [r, [], true, true, 'refund'],
      [r, partly, true, false, 'refund'],
      [r, elsewhere, false, true, 'ask'],
      [r, [], false, false, 'noRight'],
      [r, fully, true, true, 'hidden'],
      [receipt(1, { status: 'error' }), [], true, true, 'hidden'],
    ];
    for (const [rec, refunds, right, ask, want] of cases) expect(refundAction(rec, refunds, right, ask)).toBe(want);
  });
});

describe("the server's shop receipts", () => {
  it('keeps the entries the journal can show and drops the rest', () => {
    const good = { ...receipt(1), deviceName: 'Касса 2', refunds: [refund('f1', 'r1', [[0, 1]])] };
    const answer = {
      receipts: [
        good,
        { ...receipt(2), refunds: 'none' },
        { ...receipt(3), lines: null },
        { ...receipt(4), uuid: 4 },
        null,
        'x',
        { ...receipt(5), lines: [{ qty: 1 }] },
      ],
    };
    expect(shopReceiptsFrom(answer).map((r) => [r.receiptNo, r.refunds?.length])).toEqual([
      [1, 1],
      [2, 0],
    ]);
    for (const bad of [null, [], { receipts: 'x' }, 'text']) expect(shopReceiptsFrom(bad)).toEqual([]);
  });
});
