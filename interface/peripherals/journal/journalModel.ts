// The receipts journal's lists, worked out from what the store and the server hand it: the day's
// receipts, the unsent ones, the search, the selection, the refunds known for a receipt and the
// queue line. Pure, so the dialog's rules are tested with tables.
import { addDays, dayText, startOfDay } from '../../foundation/ui/days';
import { round2, round3 } from '../../foundation/values/rounding';
import { RECORD_KINDS, syncedKeepDays } from '../../foundation/store/types';
import type { QueueStats, RecordKind } from '../../foundation/store/types';
import type { Refund } from '../../domain/refundRecords';
import type { SaleReceipt } from '../../domain/saleRecords';

export type JournalScope = 'local' | 'shop';

/** A receipt of the whole shop as the server answers it. */
export interface ShopReceipt extends SaleReceipt {
  deviceName?: string;
  posName?: string;
  refunds?: Refund[];
}

/** How far back a day can be chosen: synced local receipts are kept 30 days, the server a year. */
export const SHOP_DAYS_BACK = 366;

export function earliestDay(scope: JournalScope, now: Date): Date {
  return addDays(startOfDay(now), -(scope === 'shop' ? SHOP_DAYS_BACK : syncedKeepDays));
}

/** The local calendar day of a stored time, as yyyy-mm-dd. */
export function dayOf(iso: string): string {
  return dayText(new Date(iso));
}

export function receiptsOfDay<R extends SaleReceipt>(receipts: readonly R[], day: string): R[] {
  return receipts.filter((r) => dayOf(r.createdAt) === day);
}

export function unsentReceipts<R extends SaleReceipt>(receipts: readonly R[]): R[] {
  return receipts.filter((r) => r.status !== 'synced');
}

/** Days with receipts, and days with unsent ones, for the day picker. */
export function dayMarks(receipts: readonly SaleReceipt[]): { marked: Set<string>; alert: Set<string> } {
  const marked = new Set<string>();
  const alert = new Set<string>();
  for (const r of receipts) {
    const day = dayOf(r.createdAt);
    marked.add(day);
    if (r.status !== 'synced') alert.add(day);
  }
  return { marked, alert };
}

/** The first list, then the records of the further lists whose uuid is not yet present. */
export function mergeRefunds(first: readonly Refund[], ...more: ReadonlyArray<readonly Refund[]>): Refund[] {
  const seen = new Set(first.map((r) => r.uuid));
  const out = [...first];
  for (const list of more) {
    for (const r of list) {
      if (seen.has(r.uuid)) continue;
      seen.add(r.uuid);
      out.push(r);
    }
  }
  return out;
}

/** The local refunds, plus those the shop's receipts carry once they are loaded. */
export function knownRefunds(local: readonly Refund[], shop: readonly ShopReceipt[] | null): Refund[] {
  if (!shop) return [...local];
  return mergeRefunds(
    local,
    shop.flatMap((r) => (Array.isArray(r.refunds) ? r.refunds : [])),
  );
}

export function refundsOf(receipt: Pick<SaleReceipt, 'uuid'>, refunds: readonly Refund[]): Refund[] {
  return refunds.filter((r) => r.receiptUuid === receipt.uuid);
}

/** Refunded quantity per line position, rounded after each addition. */
export function refundedQtyByLine(receipt: Pick<SaleReceipt, 'uuid'>, refunds: readonly Refund[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const refund of refundsOf(receipt, refunds)) {
    for (const line of refund.lines ?? []) out.set(line.position, round3((out.get(line.position) ?? 0) + line.qty));
  }
  return out;
}

export function isFullyRefunded(receipt: Pick<SaleReceipt, 'uuid' | 'lines'>, refunds: readonly Refund[]): boolean {
  const done = refundedQtyByLine(receipt, refunds);
  return receipt.lines.every((line, i) => (done.get(i) ?? 0) >= line.qty - 1e-9);
}

/** Trimmed, lower-cased; a receipt matches by its number, its customer's name or a line's name. */
export function matchesSearch(receipt: SaleReceipt, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  if (String(receipt.receiptNo).includes(q)) return true;
  if (receipt.customer?.name?.toLowerCase().includes(q)) return true;
  return receipt.lines.some((l) => l.name.toLowerCase().includes(q));
}

export interface ShownInput<R extends SaleReceipt> {
  scope: JournalScope;
  unsentOnly: boolean;
  dayList: readonly R[];
  unsent: readonly R[];
  search: string;
}

export function shownReceipts<R extends SaleReceipt>({ scope, unsentOnly, dayList, unsent, search }: ShownInput<R>): R[] {
  const base = unsentOnly && scope === 'local' ? unsent : dayList;
  return base.filter((r) => matchesSearch(r, search));
}

/**
 * The selection after the shown list changed: while searching the selected receipt stays when it
 * still matches; otherwise the first shown one, or none.
 */
export function selectionAfter(selected: string | null, shown: readonly SaleReceipt[], search: string): string | null {
  if (search.trim() && selected !== null && shown.some((r) => r.uuid === selected)) return selected;
  return shown[0]?.uuid ?? null;
}

export function totalOf(receipts: readonly SaleReceipt[]): number {
  return round2(receipts.reduce((sum, r) => sum + (Number(r.total) || 0), 0));
}

/** The queued kinds besides receipts, in the fixed order, with their dictionary labels. */
export const QUEUE_LABELS: Readonly<Record<RecordKind, string>> = {
  refunds: 'queueRefunds',
  cashMoves: 'queueCashMoves',
  sessionEvents: 'queueShifts',
  cartSessions: 'queueRemovals',
  newItems: 'queueNewItems',
  itemEdits: 'queueItemEdits',
};

export function otherQueued(stats: QueueStats | null): number {
  return stats ? Math.max(0, stats.total - stats.byKind.receipts) : 0;
}

export function queuedKinds(stats: QueueStats): Array<{ kind: RecordKind; label: string; count: number }> {
  return RECORD_KINDS.filter((k) => stats.byKind[k] > 0).map((kind) => ({ kind, label: QUEUE_LABELS[kind], count: stats.byKind[kind] }));
}

export type RefundAction = 'hidden' | 'refund' | 'ask' | 'noRight';

/** What the refund button does for the selected receipt. */
export function refundAction(
  receipt: Pick<SaleReceipt, 'uuid' | 'lines' | 'status'>,
  refunds: readonly Refund[],
  canRefund: boolean,
  canAsk: boolean,
): RefundAction {
  if (receipt.status === 'error' || isFullyRefunded(receipt, refunds)) return 'hidden';
  if (canRefund) return 'refund';
  return canAsk ? 'ask' : 'noRight';
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * The receipts of the server's shop-receipts answer that the journal can show: an entry without
 * a uuid, a number, a time, lines or payments is left out rather than breaking the dialog, and
 * refunds that are not a list count as none.
 */
export function shopReceiptsFrom(answer: unknown): ShopReceipt[] {
  const list = isObject(answer) && Array.isArray(answer.receipts) ? answer.receipts : [];
  return list
    .filter(
      (r): r is ShopReceipt =>
        isObject(r) &&
        typeof r.uuid === 'string' &&
        typeof r.receiptNo === 'number' &&
        typeof r.createdAt === 'string' &&
        Array.isArray(r.lines) &&
        r.lines.every((l) => isObject(l) && typeof l.name === 'string') &&
        Array.isArray(r.payments),
    )
    .map((r) => ({
      ...r,
      refunds: Array.isArray(r.refunds) ? r.refunds.filter((f): f is Refund => isObject(f) && typeof f.uuid === 'string' && Array.isArray(f.lines)) : [],
    }));
}
