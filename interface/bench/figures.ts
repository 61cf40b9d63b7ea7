// A figure for the table that ends ./bench (its format is told in scripts/bench-table.mjs): one
// JSON line appended to the file ./bench names in ZOZIZ_BENCH_FIGURES; nothing outside ./bench.
import { appendFileSync } from 'node:fs';

export interface Figure {
  /** The table's heading for it. */
  group: string;
  name: string;
  /** Null when it could not be measured. */
  value: number | null;
  unit: string;
  /** A number in the figure's unit, or a text with `met` beside it. */
  goal?: number | string;
  better?: 'lower' | 'higher';
  met?: boolean;
  note?: string;
}

export function figure(f: Figure): void {
  const file = process.env.ZOZIZ_BENCH_FIGURES;
  if (!file) return;
  appendFileSync(file, `${JSON.stringify(f)}\n`);
}

/** The value at fraction `p` (0 to 1) of the sorted times. */
export function percentile(ms: readonly number[], p: number): number {
  const sorted = [...ms].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}
