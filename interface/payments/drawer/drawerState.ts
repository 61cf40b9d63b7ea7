// The cash that should be in the drawer, counted from the last opening amount: the moves, the cash
// kept by sales and the cash paid back by refunds since then. Pure: the store is read elsewhere.
import { round2 } from '../../foundation/values/rounding';
import type { SaleReceipt } from '../../domain/saleRecords';
import type { Refund } from '../../domain/refundRecords';
import type { CashMove, CashMoveKind } from '../../domain/cashMove';

export type { CashMove, CashMoveKind } from '../../domain/cashMove';

export interface DrawerState {
  /** When the last opening amount was set; null when none ever was. */
  since: string | null;
  opening: number;
  cashSales: number;
  cashIn: number;
  cashOut: number;
  cashRefunds: number;
  expected: number;
  /** The moves counted, newest first. */
  moves: CashMove[];
}

/** The cash a sale kept (not the money tendered). */
export function cashPaid(receipt: Pick<SaleReceipt, 'payments'>): number {
  return receipt.payments.filter((p) => p.method === 'cash').reduce((sum, p) => sum + (Number(p.amount) || 0), 0);
}

function lastSetIndex(moves: readonly CashMove[]): number {
  for (let i = moves.length - 1; i >= 0; i--) if (moves[i].kind === 'set') return i;
  return -1;
}

const sumOf = (values: number[]) => round2(values.reduce((a, b) => a + b, 0));

/** `moves` in the order they were first written. */
export function computeDrawerState(
  moves: readonly CashMove[],
  receipts: ReadonlyArray<Pick<SaleReceipt, 'payments' | 'createdAt'>>,
  refunds: ReadonlyArray<Pick<Refund, 'method' | 'total' | 'createdAt'>>,
): DrawerState {
  const ref = lastSetIndex(moves);
  const since = ref >= 0 ? moves[ref].at : null;
  const opening = ref >= 0 ? moves[ref].amount : 0;
  const counts = (at: string) => since === null || at >= since;
  const counted = moves.filter((m) => counts(m.at));
  const cashSales = sumOf(receipts.filter((r) => counts(r.createdAt)).map(cashPaid));
  const cashIn = sumOf(counted.filter((m) => m.kind === 'in').map((m) => m.amount));
  const cashOut = sumOf(counted.filter((m) => m.kind === 'out').map((m) => m.amount));
  const cashRefunds = sumOf(refunds.filter((r) => r.method === 'cash' && counts(r.createdAt)).map((r) => Number(r.total) || 0));
  return {
    since,
    opening,
    cashSales,
    cashIn,
    cashOut,
    cashRefunds,
    expected: round2(opening + cashSales + cashIn - cashOut - cashRefunds),
    moves: [...counted].reverse(),
  };
}

/** Synced moves kept before the last opening amount, counted from the end of the list. */
export const KEEP_LAST_MOVES = 200;

/** The uuids pruning drops: synced moves before the last "set" that are not among the last 200. */
export function movesToPrune(moves: readonly CashMove[], keepLast = KEEP_LAST_MOVES): string[] {
  const ref = lastSetIndex(moves);
  if (ref < 0) return [];
  const tail = moves.length - keepLast;
  return moves.filter((m, i) => i < ref && i < tail && m.status === 'synced').map((m) => m.uuid);
}

/** The cash to take out at shift close, leaving the float in the drawer. */
export function collectAmount(state: Pick<DrawerState, 'since' | 'expected'> | null, float: number): number {
  if (!state || !state.since) return 0;
  return Math.max(0, round2(state.expected - Math.max(0, float)));
}

export type EntryCheck = { ok: true; amount: number } | { ok: false; key: 'drawerAmountZero' } | { ok: false; key: 'drawerOutTooMuch'; sum: number };

/** The checks of a typed amount before a move is made; "set" takes 0. */
export function checkMoveEntry(kind: CashMoveKind, typed: string | number, state: Pick<DrawerState, 'since' | 'expected'> | null): EntryCheck {
  const value = typeof typed === 'number' ? typed : Number(String(typed).replace(',', '.').replace(/\s/g, ''));
  const amount = round2(Number.isFinite(value) ? value : 0);
  if (kind === 'set') return amount < 0 ? { ok: false, key: 'drawerAmountZero' } : { ok: true, amount };
  if (amount <= 0) return { ok: false, key: 'drawerAmountZero' };
  if (kind === 'out' && state?.since && amount > state.expected) return { ok: false, key: 'drawerOutTooMuch', sum: state.expected };
  return { ok: true, amount };
}
