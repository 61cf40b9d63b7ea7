// The refund arithmetic shared by the refund dialog and the receipts journal. Sums are worked out
// on cumulative quantities: a refund is worth what everything refunded after it is worth minus what
// was refunded before it, so a line refunded one unit at a time adds up to exactly its net sum and
// the last unit of a receipt always fits what is left of its payments.
import { round2, round3 } from '../../foundation/values/rounding';
import type { PaymentMethod, SaleReceipt } from '../../domain/saleRecords';
import type { Refund } from '../../domain/refundRecords';
import type { ServerRefund } from '../../server/api/shapes';

export type { ServerRefund };

type RefundLike = Pick<Refund, 'receiptUuid' | 'lines' | 'method' | 'total'>;
type RefundedReceipt = Pick<SaleReceipt, 'uuid' | 'lines' | 'payments' | 'total' | 'roundOff' | 'discount'>;

const EPS = 0.000000001;

const ofReceipt = <R extends Pick<Refund, 'receiptUuid'>>(receipt: Pick<SaleReceipt, 'uuid'>, refunds: readonly R[]) =>
  refunds.filter((r) => r.receiptUuid === receipt.uuid);

/** Line position → quantity already refunded. */
export function refundedQtyByLine(receipt: Pick<SaleReceipt, 'uuid'>, refunds: readonly RefundLike[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const r of ofReceipt(receipt, refunds)) for (const l of r.lines) out.set(l.position, round3((out.get(l.position) ?? 0) + (Number(l.qty) || 0)));
  return out;
}

/** What a method can still pay back: what its first payment took minus what it already refunded. */
export function refundableByMethod(receipt: Pick<SaleReceipt, 'uuid' | 'payments'>, refunds: readonly RefundLike[], method: PaymentMethod): number {
  const paid = receipt.payments.find((p) => p.method === method)?.amount ?? 0;
  const back = ofReceipt(receipt, refunds)
    .filter((r) => r.method === method)
    .reduce((sum, r) => sum + (Number(r.total) || 0), 0);
  return round2(paid - back);
}

/** The line's discount part, with the receipt's sub-tenge round-off given to its largest line. */
function discountParts(receipt: RefundedReceipt): number[] {
  const parts = receipt.lines.map((l) => ((l.discount ?? 0) > 0 ? Math.min(round2(l.discount!), round2(l.price * l.qty)) : 0));
  const r = round2(receipt.roundOff ?? 0);
  if (r > 0 && r < 1 && receipt.lines.length > 0) {
    let best = 0;
    receipt.lines.forEach((l, i) => {
      if (round2(l.price * l.qty) - parts[i] > round2(receipt.lines[best].price * receipt.lines[best].qty) - parts[best]) best = i;
    });
    parts[best] = round2(parts[best] + r);
  }
  return parts;
}

/** One net unit price per line (not rounded). */
export function netUnitPrices(receipt: RefundedReceipt): number[] {
  const parts = discountParts(receipt);
  return receipt.lines.map((l, i) => (l.qty ? l.price - parts[i] / l.qty : l.price));
}

/** The loyalty card's share: the receipt total over the goods' net value. */
function cardRatio(receipt: RefundedReceipt): number {
  const d = receipt.discount ?? 0;
  return d > 0 && receipt.total + d > 0 ? receipt.total / (receipt.total + d) : 1;
}

/** What the given quantities of the lines are worth, loyalty discount included. */
export function valueOfQuantities(receipt: RefundedReceipt, qty: (position: number) => number): number {
  const prices = netUnitPrices(receipt);
  const goods = receipt.lines.reduce((sum, _l, i) => sum + round2(prices[i] * qty(i)), 0);
  return round2(goods * cardRatio(receipt));
}

/**
 * The sum of refunding `chosen` on top of what `refunded` already took back: the value of the
 * quantities after this refund minus the value of those before it.
 */
export function refundTotal(receipt: RefundedReceipt, chosen: (position: number) => number, refunded: (position: number) => number = () => 0): number {
  const after = valueOfQuantities(receipt, (i) => round3(refunded(i) + chosen(i)));
  const before = valueOfQuantities(receipt, refunded);
  return round2(after - before);
}

/**
 * One line's part of a refund by the same rule, before the loyalty card's share: what the line's
 * quantity after this refund is worth minus what it was worth before, so the lines add up to the sum.
 */
export function lineRefundValue(netUnitPrice: number, chosen: number, refunded: number): number {
  if (chosen <= 0) return 0;
  return round2(round2(netUnitPrice * round3(refunded + chosen)) - round2(netUnitPrice * refunded));
}

export function isFullyRefunded(receipt: Pick<SaleReceipt, 'uuid' | 'lines'>, refunds: readonly RefundLike[]): boolean {
  const done = refundedQtyByLine(receipt, refunds);
  return receipt.lines.every((l, i) => (done.get(i) ?? 0) >= l.qty - EPS);
}

/** The first list, then the records of the others whose uuid is not yet present. */
export function mergeRefunds<R extends Pick<Refund, 'uuid'>>(first: readonly R[], ...more: ReadonlyArray<readonly R[]>): R[] {
  const seen = new Set(first.map((r) => r.uuid));
  const out = [...first];
  for (const list of more)
    for (const r of list)
      if (!seen.has(r.uuid)) {
        seen.add(r.uuid);
        out.push(r);
      }
  return out;
}

/** A refund as the server reports it for a receipt. */
/** The server's refunds as records for the arithmetic only; they are never stored. */
export function refundsFromServer(receipt: Pick<SaleReceipt, 'uuid' | 'receiptNo' | 'lines'>, list: readonly ServerRefund[]): Refund[] {
  return list.map((s) => ({
    uuid: s.clientUuid,
    refundNo: s.refundNo ?? 0,
    createdAt: s.refundedAt,
    receiptUuid: receipt.uuid,
    receiptNo: receipt.receiptNo,
    cashierId: '',
    cashierName: '',
    lines: s.items.map((it) => {
      const line = receipt.lines[it.position];
      return {
        position: it.position,
        key: line?.key ?? String(it.position),
        itemId: line ? line.itemId : '',
        name: line?.name ?? '',
        unit: line?.unit ?? '',
        price: 0,
        qty: it.quantity,
      };
    }),
    method: s.method,
    total: s.total,
    status: 'synced',
  }));
}

/** The methods a refund may use, in payment order: paid above 0 and not yet paid back. */
export function refundMethods(receipt: Pick<SaleReceipt, 'uuid' | 'payments'>, refunds: readonly RefundLike[]): PaymentMethod[] {
  const out: PaymentMethod[] = [];
  for (const p of receipt.payments) if (p.amount > 0 && !out.includes(p.method) && refundableByMethod(receipt, refunds, p.method) > 0) out.push(p.method);
  return out;
}

export function defaultRefundMethod(offered: readonly PaymentMethod[]): PaymentMethod {
  return offered.includes('cash') ? 'cash' : (offered[0] ?? 'cash');
}

export interface RefundAmount {
  /** The money paid back: whole tenge by card. */
  amount: number;
  /** Card only: what whole tenge leave behind, 0 otherwise. */
  roundOff: number;
  /** The method's limit when the sum is above it. */
  over: number | null;
}

/**
 * The amount for a method, checked against the method's limit as it is paid back: a card returns
 * whole tenge, so its limit is compared with the whole tenge of the sum. An amount above the limit
 * by a cent or less is the cumulative rounding of earlier refunds and is paid as the limit; above
 * that it is refused.
 */
export function refundAmount(sum: number, method: PaymentMethod, limit: number): RefundAmount {
  const paid = method === 'card' ? Math.floor(sum + EPS) : sum;
  if (paid > limit + 0.01 + EPS) return { amount: paid, roundOff: 0, over: limit };
  if (method !== 'card') return { amount: Math.min(sum, limit), roundOff: 0, over: null };
  const amount = Math.min(paid, Math.floor(limit + EPS));
  return { amount, roundOff: round2(sum - amount), over: null };
}

/** A chosen quantity kept within what is left of the line. */
export function clampQty(value: number, remaining: number): number {
  return Math.min(remaining, Math.max(0, round3(Number.isFinite(value) ? value : 0)));
}

/** The minus and plus buttons move by one unit, or by what is left when less. */
export function qtyStep(remaining: number): number {
  return Math.min(1, remaining);
}
