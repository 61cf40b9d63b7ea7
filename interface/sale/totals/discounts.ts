// The discount engine: a line's own request and the receipt's request turned into money per line,
// never above a line's cap (its sum × the item's maximum percent). A receipt discount in tenge is
// spread in proportion to the lines' net sums and handed out in whole tiyn that add up to it.
import { lineSum, round2 } from '../../foundation/values/rounding';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { DiscountSpec, SaleLine } from '../../domain/saleRecords';

export type DiscountLine = Pick<SaleLine, 'key' | 'price' | 'qty' | 'disc'> & Partial<Pick<SaleLine, 'itemId'>>;

export interface DiscountAllocation {
  /** Line key → own discount plus its share of the receipt discount. */
  byKey: Map<string, number>;
  total: number;
}

/** The line's maximum discount percent: the item's own, else the shop's default, else 0; within 0..100. */
export function maxDiscountPercent(
  line: Pick<SaleLine, 'itemId'>,
  itemById: (id: string) => Pick<CatalogItem, 'maxDiscount'> | undefined,
  shopDefault: unknown,
): number {
  const item = line.itemId ? itemById(line.itemId) : undefined;
  const own = item?.maxDiscount;
  const pct = typeof own === 'number' && Number.isFinite(own) ? own : typeof shopDefault === 'number' && Number.isFinite(shopDefault) ? shopDefault : 0;
  return clampPercent(pct);
}

function clampPercent(p: number): number {
  return Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0));
}

/** A request with value ≤ 0 (or none) counts as no request. */
export function activeSpec(request: DiscountSpec | null | undefined): DiscountSpec | null {
  return request && typeof request.value === 'number' && request.value > 0 ? request : null;
}

export function lineDiscountCap(line: Pick<SaleLine, 'price' | 'qty'>, maxPct: number): number {
  return round2((lineSum(line) * clampPercent(maxPct)) / 100);
}

export function lineOwnDiscount(line: DiscountLine, maxPct: number): number {
  const request = activeSpec(line.disc);
  if (!request) return 0;
  const sum = lineSum(line);
  const raw = request.mode === 'pct' ? (sum * request.value) / 100 : request.mode === 'unit' ? request.value * line.qty : request.value;
  return round2(Math.min(raw, lineDiscountCap(line, maxPct)));
}

/** How much a receipt discount can still give over all lines. */
export function receiptDiscountRoom(lines: readonly DiscountLine[], maxPctOf: (line: DiscountLine) => number): number {
  let room = 0;
  for (const line of lines) {
    const pct = maxPctOf(line);
    room += lineDiscountCap(line, pct) - lineOwnDiscount(line, pct);
  }
  return round2(room);
}

const EPS = 0.004;

export function allocateDiscounts(
  lines: readonly DiscountLine[],
  maxPctOf: (line: DiscountLine) => number,
  receiptDisc: DiscountSpec | null | undefined,
): DiscountAllocation {
  const n = lines.length;
  const discount = new Array<number>(n);
  const room = new Array<number>(n);
  const net = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    const line = lines[i];
    const pct = maxPctOf(line);
    const cap = lineDiscountCap(line, pct);
    const own = lineOwnDiscount(line, pct);
    discount[i] = own;
    room[i] = round2(cap - own);
    net[i] = round2(lineSum(line) - own);
  }
  const request = activeSpec(receiptDisc);
  if (request && request.mode === 'pct') {
    for (let i = 0; i < n; i++) {
      const share = round2((net[i] * request.value) / 100);
      discount[i] = round2(discount[i] + Math.min(share, room[i]));
    }
  } else if (request) {
    spreadSum(request.value, net, room, discount);
  }
  const byKey = new Map<string, number>();
  let total = 0;
  for (let i = 0; i < n; i++) {
    byKey.set(lines[i].key, discount[i]);
    total += discount[i];
  }
  return { byKey, total: round2(total) };
}

/** Proportional passes over the lines with room, then the amount handed out in whole tiyn. */
function spreadSum(amount: number, net: readonly number[], room: number[], discount: number[]): void {
  const n = net.length;
  const share = new Array<number>(n).fill(0);
  const active = new Array<boolean>(n);
  for (let i = 0; i < n; i++) active[i] = room[i] > 0;
  let rest = amount;
  while (rest > EPS) {
    let s = 0;
    let any = false;
    for (let i = 0; i < n; i++) {
      if (!active[i]) continue;
      any = true;
      s += net[i];
    }
    if (!any || s <= 0) break;
    let given = 0;
    for (let i = 0; i < n; i++) {
      if (!active[i]) continue;
      const x = Math.min((rest * net[i]) / s, room[i]);
      room[i] -= x;
      share[i] += x;
      given += x;
      active[i] = room[i] > EPS;
    }
    rest -= given;
    if (given < EPS) break;
  }
  const target = Math.round(round2(amount - Math.max(0, rest)) * 100);
  const tiyn = new Array<number>(n);
  const fraction = new Array<number>(n);
  const limit = new Array<number>(n);
  let handed = 0;
  for (let i = 0; i < n; i++) {
    tiyn[i] = Math.max(0, Math.floor(share[i] * 100 + 0.000001));
    fraction[i] = share[i] * 100 - tiyn[i];
    limit[i] = Math.round((room[i] + share[i]) * 100);
    handed += tiyn[i];
  }
  let leftover = target - handed;
  if (leftover > 0) {
    const order = Array.from({ length: n }, (_, i) => i).sort((a, b) => fraction[b] - fraction[a] || a - b);
    for (const i of order) {
      if (leftover <= 0) break;
      if (tiyn[i] + 1 <= limit[i]) {
        tiyn[i] += 1;
        leftover -= 1;
      }
    }
  }
  for (let i = 0; i < n; i++) if (tiyn[i] > 0) discount[i] = (Math.round(discount[i] * 100) + tiyn[i]) / 100;
}
