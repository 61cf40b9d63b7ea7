import { describe, expect, it } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import { formatMoney } from '../../foundation/values/formatting';
import type { ShiftReport } from '../../domain/saleRecords';
import { buildShiftReport, ShiftClose, SYNC_WAIT_AT_UPDATE_MS, type CashMoveOut, type DrawerState, type ShiftCloseDeps } from './shiftClose';

const t = makeTranslator('kk');
const FROM = '2026-05-01T08:00:00.000Z';
const NOW = Date.parse('2026-05-01T18:00:00.000Z');
const me = { id: 'k1', name: 'Айгүл' };

const sale = (total: number, payments: Array<[string, number]>, over: Record<string, unknown> = {}) => ({
  cashierId: 'k1',
  createdAt: '2026-05-01T10:00:00.000Z',
  total,
  payments: payments.map(([method, amount]) => ({ method: method as 'cash', amount })),
  ...over,
});
const refund = (total: number, method: string, over: Record<string, unknown> = {}) => ({
  cashierId: 'k1',
  createdAt: '2026-05-01T11:00:00.000Z',
  total,
  method: method as 'cash',
  ...over,
});

describe('the shift report', () => {
  const receipts = [
    sale(1000.1, [['cash', 1000.1]]),
    sale(500, [
      ['card', 300],
      ['cash', 200],
    ]),
    sale(700, [
      ['debt', 650],
      ['bonus', 50],
    ]),
    sale(999, [['cash', 999]], { cashierId: 'other' }),
    sale(888, [['cash', 888]], { createdAt: '2026-05-01T07:59:59.999Z' }),
  ];
  const refunds = [refund(100.05, 'cash'), refund(50, 'card'), refund(77, 'cash', { cashierId: 'other' })];

  it.each<[string, DrawerState | null, number, number, Partial<ShiftReport>]>([
    ['no drawer session', null, 0, 0, { drawer: null }],
    ['a drawer, nothing collected', { since: FROM, expected: 5100.05 }, 5000, 0, { drawer: 5100.05 }],
    ['a drawer collected down to its float', { since: FROM, expected: 5100.05 }, 5000, 100.05, { drawer: 5100.05, handOver: { amount: 100.05, left: 5000 } }],
    ['collected without a float: no hand-over', { since: FROM, expected: 300 }, 0, 300, { drawer: 300 }],
  ])('%s', (_name, drawer, float, collect, expected) => {
    const report = buildShiftReport({ cashier: me, from: FROM, to: '2026-05-01T18:00:00.000Z', receipts, refunds, drawer, float, collect });
    expect(report).toEqual({
      cashierName: 'Айгүл',
      from: FROM,
      to: '2026-05-01T18:00:00.000Z',
      receipts: 3,
      total: 2050.05,
      cash: 1100.05,
      card: 250,
      debt: 650,
      refunds: 2,
      refundsTotal: 150.05,
      ...expected,
    });
  });
});

interface Log {
  steps: string[];
  toasts: string[];
  moves: CashMoveOut[];
  reports: ShiftReport[];
}

function shift(over: Partial<ShiftCloseDeps> = {}, shop: Record<string, unknown> = {}, drawer: DrawerState | null = { since: FROM, expected: 7000 }) {
  const log: Log = { steps: [], toasts: [], moves: [], reports: [] };
  let release: () => void = () => undefined;
  const close = new ShiftClose({
    clock: () => NOW,
    uuid: () => 'm1',
    from: FROM,
    cashier: () => ({ ...me, token: 'tok' }),
    settings: () => ({ printSessionReport: true, printerSet: true }),
    shop: () => shop,
    receipts: async () => [sale(100, [['cash', 100]])],
    refunds: async () => [],
    drawer: {
      load: async () => drawer,
      collectAmount: (s, float) => (s?.since ? Math.max(0, s.expected - float) : 0),
      saveCashMove: async (m) => void log.moves.push(m),
    },
    printShiftReport: async (r) => {
      log.steps.push('report');
      log.reports.push(r);
    },
    syncPass: () => {
      log.steps.push('sync');
      return new Promise<void>((r) => (release = r));
    },
    onLogout: () => void log.steps.push('logout'),
    update: { pendingVersion: () => null, install: async () => null },
    sleep: async (ms) => void log.steps.push(`sleep ${ms}`),
    toast: (text) => log.toasts.push(text),
    t,
    ...over,
  });
  return { close, log, release: () => release() };
}

describe('closing the shift', () => {
  it('prints the report, collects the cash above the float, syncs without waiting and signs out, once', async () => {
    const { close, log } = shift({}, { drawerFloat: 5000, autoCollectOnClose: true });
    await Promise.all([close.logoutWithReport(), close.logoutWithReport()]);
    await close.logoutWithReport();
    expect(log.steps).toEqual(['report', 'sync', 'logout']);
    expect(log.reports[0]).toMatchObject({ receipts: 1, cash: 100, drawer: 7000, handOver: { amount: 2000, left: 5000 } });
    expect(log.moves).toEqual([
      {
        uuid: 'm1',
        kind: 'out',
        amount: 2000,
        comment: t('autoCollectComment'),
        userId: 'k1',
        userName: 'Айгүл',
        userToken: 'tok',
        at: '2026-05-01T18:00:00.000Z',
        auto: true,
        status: 'pending',
      },
    ]);
    expect(log.toasts).toEqual([t('autoCollectedFloat', { sum: formatMoney(2000), left: formatMoney(5000) })]);
  });

  it.each([
    ['report off, collection off', { printSessionReport: false, printerSet: true }, {}, [], []],
    [
      'no printer: no report, the collection still runs',
      { printSessionReport: true, printerSet: false },
      { autoCollectOnClose: true },
      [7000],
      [t('autoCollected', { sum: formatMoney(7000) })],
    ],
  ] as const)('%s', async (_name, settings, shop, amounts, toasts) => {
    const { close, log } = shift({ settings: () => settings }, shop);
    await close.logoutWithReport();
    expect([log.reports.length, log.moves.map((m) => m.amount), log.toasts]).toEqual([0, amounts, toasts]);
  });

  it('a prepared update: announced, the sync waited for at most 15 s, then sign-out and install', async () => {
    const { close, log } = shift({ update: { pendingVersion: () => '2.4.0', install: async () => 'disk full' } });
    await close.logoutWithReport();
    expect(log.steps).toEqual(['report', 'sync', `sleep ${SYNC_WAIT_AT_UPDATE_MS}`, 'logout']);
    expect(log.toasts).toEqual([t('updateInstalling', { v: '2.4.0' }), t('updateFailed', { v: '2.4.0', msg: 'disk full' })]);
  });

  it('a failing report printer does not keep the cashier from signing out', async () => {
    const { close, log } = shift({ printShiftReport: async () => Promise.reject(new Error('paper out')) });
    await close.logoutWithReport();
    expect([log.steps, log.toasts]).toEqual([['sync', 'logout'], [t('printFailed', { msg: 'paper out' })]]);
  });
});
