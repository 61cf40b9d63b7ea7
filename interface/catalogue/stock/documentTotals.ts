// The one rounding rule of stock document totals: each line is rounded as shown, and the total
// is the sum of the shown lines, so a printed or listed document always adds up.
import { round2, round3 } from '../../foundation/values/rounding';

export interface PricedLine {
  qty: number;
  price: number;
}

/** A line's amount: the quantity as shown (0.001) times the price as shown (0.01), rounded to 0.01. */
export function documentLineTotal(line: PricedLine): number {
  return round2(round3(line.qty) * round2(line.price));
}

export function documentTotal(lines: readonly PricedLine[]): number {
  return round2(lines.reduce((sum, l) => sum + documentLineTotal(l), 0));
}
