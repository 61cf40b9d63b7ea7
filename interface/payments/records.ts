// The refund record as the refund slip reads it; the refund flow adds its remaining fields here.
import type { PaymentMethod, TerminalResult } from '../sale/records';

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
  lines: RefundLine[];
  method: PaymentMethod;
  total: number;
  roundOff?: number;
  terminal?: TerminalResult;
  status: 'pending' | 'synced' | 'error';
}
