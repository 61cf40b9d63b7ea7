// The refund record: what the slip prints, the arithmetic reads and the sync engine sends.
import type { CashierAuth, PaymentMethod, TerminalResult } from './saleRecords';

/** One refunded line: `position` is the line's index in the receipt's `lines`. */
export interface RefundLine {
  position: number;
  key: string;
  itemId?: string;
  name: string;
  unit: string;
  /** Net unit price, rounded to 0.01. */
  price: number;
  qty: number;
}

export interface Refund {
  uuid: string;
  refundNo: number;
  createdAt: string;
  receiptUuid: string;
  receiptNo: number;
  cashierId: string;
  cashierName: string;
  approvedById?: string;
  approvedByName?: string;
  /** The cashier's held token, sealed. */
  cashierAuth?: CashierAuth;
  /** An approval given with a key card; its `proof` is sealed. */
  approval?: { userId: string; via: 'key'; keyId?: string; proof?: unknown };
  /** Otherwise the approver's held token, sealed. */
  approvalToken?: unknown;
  lines: RefundLine[];
  method: PaymentMethod;
  total: number;
  roundOff?: number;
  terminal?: TerminalResult;
  status: 'pending' | 'synced' | 'error';
  /** Why the server refused it, while its status is "error". */
  error?: string;
}

/** What the refund dialog answers. */
export interface RefundRequest {
  lines: RefundLine[];
  method: PaymentMethod;
  total: number;
  roundOff?: number;
  terminal?: TerminalResult;
}
