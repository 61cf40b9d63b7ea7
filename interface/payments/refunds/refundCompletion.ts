// Turning the dialog's answer into a stored refund. The refund's uuid and number belong to the
// dialog that made them: a retried confirm overwrites the same record with the same number, so a
// refund is never stored twice or counted under two numbers.
import { counterValue } from '../../foundation/store/damagedEntry';
import type { KvStore } from '../../foundation/store/types';
import { isoAt } from '../../foundation/values/clock';
import type { RefundApprover } from '../../approval/approvalGuard';
import type { SaleReceipt } from '../../domain/saleRecords';
import type { Refund, RefundRequest } from '../../domain/refundRecords';
import { sealedCredential } from '../../server/link/sealedCredential';
import type { Seal } from '../../server/link/sealedCredential';
import { saveRefund } from './refundStore';
import type { RefundStoreBackend, Warn } from './refundStore';

/** Made once when a refund dialog opens and kept through its retries. */
export interface RefundIdentity {
  uuid: string;
  refundNo?: number;
}

export interface RefundCompletionDeps {
  store: RefundStoreBackend & Pick<KvStore, 'getKV' | 'setKV'>;
  now(): number;
  cashier(): { id: string; name: string };
  /** The cashier token the register holds for a person, if any. */
  tokenFor(id: string): string | undefined;
  seal?: Seal;
  warn?: Warn;
}

/** The refund counter's next number, written back before the record is built. */
async function takeRefundNo(d: RefundCompletionDeps, identity: RefundIdentity): Promise<number> {
  if (identity.refundNo !== undefined) return identity.refundNo;
  const n = counterValue('refundNo', await d.store.getKV('refundNo')) + 1;
  await d.store.setKV('refundNo', n);
  identity.refundNo = n;
  return n;
}

async function buildRefund(
  d: RefundCompletionDeps,
  identity: RefundIdentity,
  receipt: Pick<SaleReceipt, 'uuid' | 'receiptNo'>,
  request: RefundRequest,
  approver: RefundApprover | null,
): Promise<Refund> {
  const refundNo = await takeRefundNo(d, identity);
  const cashier = d.cashier();
  const refund: Refund = {
    uuid: identity.uuid,
    refundNo,
    createdAt: isoAt(d.now()),
    receiptUuid: receipt.uuid,
    receiptNo: receipt.receiptNo,
    cashierId: cashier.id,
    cashierName: cashier.name,
    lines: request.lines,
    method: request.method,
    total: request.total,
    status: 'pending',
  };
  if (approver) {
    refund.approvedById = approver.id;
    refund.approvedByName = approver.name;
  }
  const token = await sealedCredential(d.tokenFor(cashier.id), d.seal);
  if (token !== undefined) refund.cashierAuth = { mode: 'online', token };
  if (approver?.key) {
    const proof = await sealedCredential(approver.key.proof, d.seal);
    refund.approval = { userId: approver.id, via: 'key', keyId: approver.key.keyId, ...(proof === undefined ? {} : { proof }) };
  } else if (approver) {
    const approvalToken = await sealedCredential(d.tokenFor(approver.id), d.seal);
    if (approvalToken !== undefined) refund.approvalToken = approvalToken;
  }
  if (request.roundOff !== undefined && request.roundOff > 0) refund.roundOff = request.roundOff;
  if (request.terminal) refund.terminal = request.terminal;
  return refund;
}

export interface RefundAfterSave {
  toast(text: string, kind: 'ok'): void;
  refundOkText(total: number): string;
  requestSync(): void;
  /** Prints the slip (a cash refund pulses the drawer first); never rejects, never waited for. */
  printRefundSlip(refund: Refund): Promise<boolean>;
  /** Tells the cashier the refund was not stored, with the store's reason; the dialog stays. */
  saveFailed(error: unknown): void;
}

/**
 * The sale screen's completion: store, announce, sync, print. The dialog closes on a stored
 * refund; a failed store is said and answers false, which keeps the dialog (or the terminal's
 * refund flow, with its result) open with the same identity for a retry.
 */
export async function completeRefund(
  d: RefundCompletionDeps & RefundAfterSave,
  identity: RefundIdentity,
  receipt: Pick<SaleReceipt, 'uuid' | 'receiptNo'>,
  request: RefundRequest,
  approver: RefundApprover | null,
): Promise<Refund | false> {
  let refund: Refund;
  try {
    refund = await buildRefund(d, identity, receipt, request, approver);
    await saveRefund(d.store, refund, d.now(), d.warn);
  } catch (failed) {
    (d.warn ?? ((m, err) => console.warn(m, err)))('[zoziz] refund not saved', failed);
    d.saveFailed(failed);
    return false;
  }
  d.toast(d.refundOkText(refund.total), 'ok');
  d.requestSync();
  void d.printRefundSlip(refund);
  return refund;
}
