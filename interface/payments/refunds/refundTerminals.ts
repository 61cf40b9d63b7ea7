// What the refund dialog needs from the card terminals: the saved list, which of them took a card
// payment, and the journal's refund flow that pays it back. The terminal gateway supplies it; a
// register without terminals refunds cards on the terminal by hand.
import type { ComponentType } from 'preact';
import type { ApprovalGuard } from '../../sale/approval/approvalGuard';
import type { TerminalResult } from '../../sale/records';
import type { TerminalConfig } from '../terminalGateway';

export interface TerminalRefundFlowProps {
  /** The saved terminal that took the payment; none when it is not set up on this register. */
  terminal: TerminalConfig | null | undefined;
  /** The card payment's answer: its method and transaction id. */
  payment: TerminalResult;
  /** Whole tenge. */
  amount: number;
  zozizName: string;
  receiptNo: number;
  receiptUuid: string;
  guard: ApprovalGuard;
  /** Stores the refund with the terminal's answer; false when it could not be stored. */
  done: (result: TerminalResult) => Promise<boolean>;
  /** Back to the refund dialog as it was. */
  back: () => void;
}

export interface RefundTerminalGateway {
  loadTerminals(): Promise<TerminalConfig[]>;
  resolveRefundTerminal(payment: TerminalResult, list: TerminalConfig[]): TerminalConfig | undefined;
  RefundFlow: ComponentType<TerminalRefundFlowProps>;
}
