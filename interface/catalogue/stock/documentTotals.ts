// Sums of stock documents (purchases, transfers, write-offs, stock counts). One rule everywhere, so
// that the shown line sums add up to the shown total: each line is round2(round3(q) × round2(p)),
// the total is those line sums added and rounded once more.
import { round2, round3 } from '../../foundation/values/rounding';

export interface PricedQty {
  qty: number;
  price: number;
}

/** One line: the quantity to 0.001 times the price to 0.01, rounded as money. */
export function docLineSum(qty: number, price: number): number {
  return round2(round3(qty) * round2(price));
}

/** The document's total: the line sums added, rounded to 0.01. */
export function docTotal(lines: readonly PricedQty[]): number {
  return round2(lines.reduce((sum, l) => sum + docLineSum(l.qty, l.price), 0));
}

/**
 * What a document holds, as one text: item, quantity and price of every line, in item order, so a
 * stored document can be told apart from another one with the same count and total.
 */
export function contentDigest(lines: readonly { itemId: string; quantity: number; price?: number }[]): string {
  return lines
    .map((l) => `${l.itemId}\u0001${round3(l.quantity)}\u0001${l.price === undefined ? '' : round2(l.price)}`)
    .sort()
    .join('\u0002');
}
