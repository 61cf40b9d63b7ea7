// What the payment, refund and terminal dialogs get to ask for an administrator: the cashier,
// the key cards, the PIN check, and the cashier as their own approver when allowed.
import type { Approval } from '../domain/saleRecords';
import type { VerifyAdmin } from './approvalFlow';
import type { AdminKey } from '../domain/adminKey';
import { saleRights } from '../domain/rights';
import type { CashierRecord } from '../server/api/records';

export interface ApprovalGuard {
  cashier: { id: string; name: string };
  keys: readonly AdminKey[];
  verifyAdmin: VerifyAdmin;
  self: CashierRecord | null;
}

export function makeApprovalGuard(cashier: CashierRecord, keys: readonly AdminKey[], verifyAdmin: ApprovalGuard['verifyAdmin']): ApprovalGuard {
  return {
    cashier: { id: cashier.id, name: String(cashier.name ?? '') },
    keys,
    verifyAdmin,
    self: saleRights(cashier).selfApprover ? cashier : null,
  };
}

export interface RefundApprover {
  id: string;
  name: string;
  key?: { keyId: string; proof: unknown };
}

/** The approver a refund carries: with the key card's id and (sealed) proof when it came from one. */
export function refundApprover(a: Approval): RefundApprover {
  const out: RefundApprover = { id: a.userId, name: a.name };
  if (a.via === 'key' && a.keyId) out.key = { keyId: a.keyId, proof: a.proof };
  return out;
}
