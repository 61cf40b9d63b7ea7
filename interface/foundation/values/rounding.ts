// Money and quantity rounding. Plain double arithmetic on purpose: stored receipts and the
// server's totals were computed the same way, so no decimal correction is applied.

/** Multiplies, rounds halves toward +∞, divides. `+ 0` turns −0 into 0 so "-0 ₸" never shows. */
function roundTo(value: number, factor: number): number {
  return Math.round(value * factor) / factor + 0;
}

/** Nearest multiple of 0.01 (money). */
export function round2(value: number): number {
  return roundTo(value, 100);
}

/** Nearest multiple of 0.001 (quantities). */
export function round3(value: number): number {
  return roundTo(value, 1000);
}

/** The sum of a line: price × quantity, rounded as money. */
export function lineSum(line: { price: number; qty: number }): number {
  return round2(line.price * line.qty);
}
