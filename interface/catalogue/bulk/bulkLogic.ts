// The bulk dialog's rules, apart from the screen: which cart lines make a document, who may do
// what, where a transfer goes, and the bodies of the three documents.
import { round3 } from '../../foundation/values/rounding';
import { isTrue } from '../../domain/rights';
import { isLocalItemId } from '../../server/sync/localIds';
import { transferRequest } from '../stock/transferCreate';

export type BulkAction = 'writeoff' | 'transfer' | 'stockSet' | 'labels';
export type DocumentAction = Exclude<BulkAction, 'labels'>;

export const bulkActions: readonly BulkAction[] = ['writeoff', 'transfer', 'stockSet', 'labels'];

export const writeOffReasons = [
  { value: 'damaged', key: 'rsDamaged' },
  { value: 'expired', key: 'rsExpired' },
  { value: 'lost', key: 'rsLost' },
  { value: 'own_use', key: 'rsOwnUse' },
  { value: 'return_supplier', key: 'rsReturn' },
  { value: 'other', key: 'rsOther' },
] as const;
export type WriteOffReason = (typeof writeOffReasons)[number]['value'];

export const COMMENT_MAX = 500;

export interface BulkLine {
  key: string;
  itemId?: string;
  name: string;
  qty: number;
  unit: string;
  barcode?: string;
}

export interface DocumentLine {
  itemId: string;
  qty: number;
}

export interface DocumentLines {
  lines: DocumentLine[];
  /** Keys of the selected lines that went into the document. */
  usedKeys: string[];
  /** Selected lines without a server item: no catalogue item, or one still queued on the register. */
  skipped: number;
}

export const isCatalogueLine = (line: BulkLine): boolean => !!line.itemId && !isLocalItemId(line.itemId);

/** Quantities of the selected catalogue lines, summed per item in the order the items first appear. */
export function documentLines(lines: readonly BulkLine[], selected: ReadonlySet<string>): DocumentLines {
  const byItem = new Map<string, DocumentLine>();
  const usedKeys: string[] = [];
  let skipped = 0;
  for (const line of lines) {
    if (!selected.has(line.key)) continue;
    if (!isCatalogueLine(line)) {
      skipped += 1;
      continue;
    }
    const known = byItem.get(line.itemId!);
    if (known) known.qty = round3(known.qty + line.qty);
    else byItem.set(line.itemId!, { itemId: line.itemId!, qty: round3(line.qty) });
    usedKeys.push(line.key);
  }
  return { lines: [...byItem.values()], usedKeys, skipped };
}

export interface BulkCashier {
  id: string;
  isOwner?: boolean;
  permissions?: Record<string, unknown>;
  pointOfSale?: { _id: string; name?: string } | null;
}

export interface PointOfSale {
  _id: string;
  name: string;
}

/** What the transfer list told about points; `loaded` false until it answered. */
export interface TransferPoints {
  loaded: boolean;
  points: readonly PointOfSale[];
  ownPointId?: string;
}

/** Why an action is not allowed: a text key, or null when it is allowed (undefined: not yet known). */
export type Refusal = string | null | undefined;

export function mayTransferByRight(hasApi: boolean, cashier: BulkCashier): boolean {
  return hasApi && (cashier.isOwner === true || isTrue(cashier.permissions, 'manageTransfers'));
}

export function bulkRefusals(hasApi: boolean, cashier: BulkCashier, points: TransferPoints): Record<BulkAction, Refusal> {
  const stock = hasApi && (cashier.isOwner === true || isTrue(cashier.permissions, 'manageStock')) ? null : 'bulkNeedStock';
  let transfer: Refusal;
  if (!mayTransferByRight(hasApi, cashier)) transfer = 'bulkNeedTransfer';
  else if (!points.loaded) transfer = undefined;
  else if (points.points.length < 2) transfer = 'bulkOnePoint';
  else if (points.ownPointId === 'none') transfer = 'transferNoOwnPoint';
  else transfer = null;
  return { writeoff: stock, stockSet: stock, transfer, labels: null };
}

/** The list answer's points and own point; anything unreadable counts as no points. */
export function transferPointsFrom(answer: unknown): TransferPoints {
  const a = (answer ?? {}) as { points?: unknown; ownPointId?: unknown };
  const points = Array.isArray(a.points)
    ? a.points
        .filter((p): p is { _id: unknown; name?: unknown } => !!p && typeof p === 'object' && typeof (p as { _id?: unknown })._id === 'string')
        .map((p) => ({ _id: p._id as string, name: typeof p.name === 'string' ? p.name : String(p._id) }))
    : [];
  const own = typeof a.ownPointId === 'string' && a.ownPointId !== '' ? a.ownPointId : undefined;
  return own === undefined ? { loaded: true, points } : { loaded: true, points, ownPointId: own };
}

export interface Route {
  from: string;
  to: string;
}

/** "To" is the first point other than "from" whenever it is empty or equal to it. */
export function fixRoute(points: readonly PointOfSale[], from: string, to: string): Route {
  if (to !== '' && to !== from && points.some((p) => p._id === to)) return { from, to };
  return { from, to: points.find((p) => p._id !== from)?._id ?? '' };
}

/** "From" starts at the own point, else the register's point, else the first point. */
export function initialRoute(tp: TransferPoints, registerPointId: string | undefined): Route {
  const own = tp.ownPointId && tp.ownPointId !== 'none' ? tp.ownPointId : undefined;
  const from = own ?? registerPointId ?? tp.points[0]?._id ?? '';
  return fixRoute(tp.points, from, '');
}

export const fromIsFixed = (tp: TransferPoints): boolean => !!tp.ownPointId && tp.ownPointId !== 'none';

export interface DocumentForm {
  cashierId: string;
  pointId?: string;
  reason: WriteOffReason;
  comment: string;
  route: Route;
}

type Body = Record<string, unknown>;

const commentText = (comment: string) => comment.trim().slice(0, COMMENT_MAX);

function commentField(comment: string): Body {
  const c = commentText(comment);
  return c === '' ? {} : { comment: c };
}

/** The request of a document action, without the client uuid. */
export function documentBody(action: DocumentAction, form: DocumentForm, lines: readonly DocumentLine[]): Body {
  const point = form.pointId ? { pointId: form.pointId } : {};
  switch (action) {
    case 'writeoff':
      return {
        cashierId: form.cashierId,
        ...point,
        reason: form.reason,
        ...commentField(form.comment),
        lines: lines.map((l) => ({ itemId: l.itemId, quantity: l.qty })),
      };
    case 'stockSet':
      return { cashierId: form.cashierId, ...point, ...commentField(form.comment), lines: lines.map((l) => ({ itemId: l.itemId, counted: l.qty })) };
    case 'transfer':
      return transferRequest(
        form.route,
        lines.map((l) => ({ itemId: l.itemId, quantity: l.qty })),
        commentText(form.comment),
      );
  }
}

/** One client uuid per document: made at its first submit, kept while the same document is sent again. */
export interface PendingDocument {
  digest: string;
  clientUuid: string;
}

/** The uuid to send: the pending one when the body is unchanged, else a new one. */
export function clientUuidFor(pending: PendingDocument | undefined, body: Body, newUuid: () => string): PendingDocument {
  const digest = JSON.stringify(body);
  return pending && pending.digest === digest ? pending : { digest, clientUuid: newUuid() };
}
