// The request bodies built from stored records, with their credentials opened and local item ids
// resolved. The stored records are never changed here.
import type { CashMove } from '../../domain/cashMove';
import type { Refund } from '../../domain/refundRecords';
import type { CartRemoval, CartSession, Payment, SaleReceipt } from '../../domain/saleRecords';
import type { CartSessionPayload, CashMovePayload } from '../api/deviceApi';
import { openFields } from './credentials';
import type { OpenSecret } from './credentials';
import type { LocalIdResolver } from './localIds';

type Obj = Record<string, unknown>;

const APPROVAL_SECRETS = ['token', 'proof'] as const;

async function openApproval<T extends object>(approval: T | undefined, open: OpenSecret): Promise<T | undefined> {
  return approval ? openFields(approval, APPROVAL_SECRETS, open) : approval;
}

/** A removal with its approval opened and its item id resolved (an id resolving to nothing is left out). */
export async function removalPayload(r: CartRemoval, resolve: LocalIdResolver, open: OpenSecret): Promise<Obj> {
  const out: Obj = { ...r };
  if (r.approval) out.approval = await openApproval(r.approval, open);
  if (r.itemId !== undefined) {
    const id = resolve(r.itemId);
    if (id) out.itemId = id;
    else delete out.itemId;
  }
  return out;
}

async function paymentPayload(p: Payment, open: OpenSecret): Promise<Payment> {
  if (!p.terminal || p.terminal.approvedToken === undefined) return p;
  return { ...p, terminal: await openFields(p.terminal, ['approvedToken'], open) };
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
    cashierAuth: r.cashierAuth ? await openFields(r.cashierAuth, ['token'], open) : undefined,
    cartSessionId: r.cartSessionId,
    removals: r.removals ? await Promise.all(r.removals.map((x) => removalPayload(x, resolve, open))) : undefined,
  };
}

export async function refundPayload(r: Refund, open: OpenSecret): Promise<Obj> {
  const opened = await openFields(r, ['approvalToken'], open);
  return {
    clientUuid: r.uuid,
    orderClientUuid: r.receiptUuid,
    cashierId: r.cashierId,
    approvedById: r.approvedById,
    cashierAuth: r.cashierAuth ? await openFields(r.cashierAuth, ['token'], open) : undefined,
    approvalToken: opened.approvalToken,
    approval: await openApproval(r.approval, open),
    refundNo: r.refundNo,
    refundedAt: r.createdAt,
    method: r.method,
    total: r.total,
    roundOff: r.roundOff,
    terminal: r.terminal && r.terminal.approvedToken !== undefined ? await openFields(r.terminal, ['approvedToken'], open) : r.terminal,
    items: r.lines.map((l) => ({ position: l.position, quantity: l.qty })),
  };
}

export async function cashMovePayload(m: CashMove, open: OpenSecret): Promise<CashMovePayload> {
  return openFields(m, ['userToken'], open);
}

export async function cartSessionPayload(s: CartSession, resolve: LocalIdResolver, open: OpenSecret): Promise<CartSessionPayload> {
  return { ...s, removals: await Promise.all(s.removals.map((x) => removalPayload(x, resolve, open))) };
}
