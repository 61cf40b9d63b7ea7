// The request bodies built from stored records, with their credentials opened and local item ids
// resolved. The stored records are never changed here.
import type { CartRemoval, Payment, SaleReceipt } from '../../domain/saleRecords';
import type { CartSessionPayload, CashMovePayload } from '../api/deviceApi';
import { openFields } from './credentials';
import type { OpenSecret } from './credentials';
import type { LocalIdResolver } from './localIds';

type Obj = Record<string, unknown>;

/** A refund as the store keeps it (the fields the server is sent). */
export interface QueuedRefund {
  uuid: string;
  refundNo: number;
  createdAt: string;
  receiptUuid: string;
  cashierId: string;
  approvedById?: string;
  cashierAuth?: { mode: string; token?: unknown };
  approval?: { userId: string; via: string; keyId?: string; proof?: unknown; token?: unknown };
  approvalToken?: unknown;
  lines: Array<{ position: number; qty: number; [field: string]: unknown }>;
  method: string;
  total: number;
  roundOff?: number;
  terminal?: Obj;
  status: string;
  error?: string;
}

export interface QueuedCashMove extends CashMovePayload {
  status: string;
  error?: string;
}

export interface QueuedCartSession extends CartSessionPayload {
  removals: CartRemoval[];
  status: string;
  error?: string;
}

const APPROVAL_SECRETS = ['token', 'proof'] as const;

async function openApproval<T extends Obj | undefined>(approval: T, open: OpenSecret): Promise<T> {
  return approval ? openFields(approval as Obj, APPROVAL_SECRETS, open) as Promise<T> : approval;
}

/** A removal with its approval opened and its item id resolved (an id resolving to nothing is left out). */
export async function removalPayload(r: CartRemoval, resolve: LocalIdResolver, open: OpenSecret): Promise<Obj> {
  const out: Obj = { ...r };
  if (r.approval) out.approval = await openApproval(r.approval as unknown as Obj, open);
  if (r.itemId !== undefined) {
    const id = resolve(r.itemId);
    if (id) out.itemId = id;
    else delete out.itemId;
  }
  return out;
}

async function paymentPayload(p: Payment, open: OpenSecret): Promise<Payment> {
  if (!p.terminal || p.terminal.approvedToken === undefined) return p;
  return { ...p, terminal: await openFields(p.terminal as unknown as Obj, ['approvedToken'], open) as unknown as Payment['terminal'] };
}

export async function salePayload(r: SaleReceipt, resolve: LocalIdResolver, open: OpenSecret): Promise<Obj> {
  const items = r.lines.map((l) => {
    const item: Obj = { name: l.name, price: l.price, quantity: l.qty, unit: l.unit };
    const id = l.itemId === undefined ? undefined : resolve(l.itemId);
    if (id) item.itemId = id;
    if (l.discount) item.discount = l.discount;
    return item;
  });
  return {
    clientUuid: r.uuid,
    cashierId: r.cashierId,
    receiptNo: r.receiptNo,
    soldAt: r.createdAt,
    priceTierCode: r.priceTierCode,
    customerId: r.customer?._id,
    items,
    payments: await Promise.all(r.payments.map((p) => paymentPayload(p, open))),
    cardId: r.card?._id,
    discount: r.discount,
    roundOff: r.roundOff,
    sellerId: r.seller?._id,
    cashierAuth: r.cashierAuth ? await openFields(r.cashierAuth as unknown as Obj, ['token'], open) : undefined,
    cartSessionId: r.cartSessionId,
    removals: r.removals ? await Promise.all(r.removals.map((x) => removalPayload(x, resolve, open))) : undefined,
  };
}

export async function refundPayload(r: QueuedRefund, open: OpenSecret): Promise<Obj> {
  const opened = await openFields(r as unknown as Obj, ['approvalToken'], open);
  return {
    clientUuid: r.uuid,
    orderClientUuid: r.receiptUuid,
    cashierId: r.cashierId,
    approvedById: r.approvedById,
    cashierAuth: r.cashierAuth ? await openFields(r.cashierAuth as Obj, ['token'], open) : undefined,
    approvalToken: opened.approvalToken,
    approval: await openApproval(r.approval as Obj | undefined, open),
    refundNo: r.refundNo,
    refundedAt: r.createdAt,
    method: r.method,
    total: r.total,
    roundOff: r.roundOff,
    terminal: r.terminal && r.terminal.approvedToken !== undefined ? await openFields(r.terminal, ['approvedToken'], open) : r.terminal,
    items: r.lines.map((l) => ({ position: l.position, quantity: l.qty })),
  };
}

export async function cashMovePayload(m: QueuedCashMove, open: OpenSecret): Promise<CashMovePayload> {
  return openFields(m as unknown as Obj, ['userToken'], open) as unknown as Promise<CashMovePayload>;
}

export async function cartSessionPayload(s: QueuedCartSession, resolve: LocalIdResolver, open: OpenSecret): Promise<CartSessionPayload> {
  return { ...s, removals: await Promise.all(s.removals.map((x) => removalPayload(x, resolve, open))) };
}
