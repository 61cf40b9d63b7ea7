// What the flow that runs one payment or one refund on a saved terminal is given.
import type { ApprovalGuard } from '../approval/approvalGuard';
import type { TerminalResult } from '../domain/saleRecords';
import type { TerminalConfig } from './terminals/types';

export interface TerminalPayFlowProps {
  terminal: TerminalConfig;
  /** Whole tenge. */
  amount: number;
  receiptUuid: string;
  /** When the sale was begun (its first line), when known. */
  receiptMadeAt?: number;
  zozizName: string;
  guard: ApprovalGuard;
  /** Saves the sale with the terminal's answer; false when it could not be saved. */
  complete: (result: TerminalResult) => Promise<boolean>;
  /** Back to the payment dialog as it was. */
  back: () => void;
}

export interface TerminalRefundFlowProps {
  /** The saved terminal `resolveRefundTerminal` found for the payment, or nothing. */
  terminal: TerminalConfig | null | undefined;
  /** The card payment being returned, as the receipt keeps it. */
  payment: TerminalResult;
  /** Whole tenge. */
  amount: number;
  zozizName: string;
  /** The refunded receipt's number and UUID: the journal matches a repeated refund by them. */
  receiptNo: number;
  receiptUuid: string;
  guard: ApprovalGuard;
  /** Saves the refund with the terminal's (or the manual) result; false when it could not be saved. */
  done: (result: TerminalResult) => Promise<boolean>;
  /** Back to the refund dialog as it was. */
  back: () => void;
}
