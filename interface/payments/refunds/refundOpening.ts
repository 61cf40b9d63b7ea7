// Opening a refund for a receipt: the refunds this register stored, the server's for the receipt
// (so a refund made on another register counts) and those the receipts journal passed along.
import type { SaleReceipt } from '../../domain/saleRecords';
import type { Refund } from '../../domain/refundRecords';
import { isFullyRefunded, mergeRefunds, refundsFromServer } from './refundMath';
import type { ServerRefund } from './refundMath';

export interface RefundOpeningDeps {
  listRefunds(): Promise<Refund[]>;
  /** The server is asked only outside demo mode and while it is reachable. */
  askServer(): boolean;
  serverRefunds(receiptUuid: string): Promise<{ refunds: ServerRefund[] }>;
  warn?: (message: string, error: unknown) => void;
}

export type RefundOpening = { allDone: true } | { allDone: false; refunds: Refund[] };

/** One opening at a time: a call while one loads answers null and does nothing. */
export function refundOpener(d: RefundOpeningDeps): (receipt: SaleReceipt, journalRefunds?: readonly Refund[]) => Promise<RefundOpening | null> {
  let loading = false;
  return async (receipt, journalRefunds = []) => {
    if (loading) return null;
    loading = true;
    try {
      const local = await d.listRefunds();
      let remote: Refund[] = [];
      if (d.askServer()) {
        try {
          remote = refundsFromServer(receipt, (await d.serverRefunds(receipt.uuid)).refunds);
        } catch (e) {
          (d.warn ?? ((m, err) => console.warn(m, err)))('[zoziz] возвраты чека с сервера', e);
        }
      }
      const refunds = mergeRefunds(local, remote, [...journalRefunds]);
      return isFullyRefunded(receipt, refunds) ? { allDone: true } : { allDone: false, refunds };
    } finally {
      loading = false;
    }
  };
}
