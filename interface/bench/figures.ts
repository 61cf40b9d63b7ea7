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

/**
 * A figure from a printed table's cells: the value as "12.3 ms" (a number and its unit) and the
 * goal as "<= 600 ms", "≤ 16 ms", ">= 500" or "≥ 500 records/s"; a goal that is no such text is
 * kept as text beside the value.
 */
export function figureFromCells(group: string, name: string, value: string, goal?: string): void {
  const v = /^\s*(-?[\d.,]+)\s*(.*)$/.exec(value);
  const g = goal ? /^\s*(<=|≤|>=|≥|<|>)\s*(-?[\d.,]+)\s*(.*)$/.exec(goal) : null;
  const num = (s: string) => Number(s.replace(/,/g, ''));
  figure({
    group,
    name,
    value: v ? num(v[1]) : null,
    unit: v ? v[2].trim() : '',
    ...(g ? { goal: num(g[2]), better: g[1] === '>=' || g[1] === '≥' || g[1] === '>' ? 'higher' : 'lower' } : goal ? { goal } : {}),
    ...(v ? {} : { note: value }),
  });
}
