// What the payment dialog needs from the card terminals: the saved list, a reachability check
// and the flow that runs one payment on a terminal. The drivers fill it in; until then the
// register has no terminals and card payments are taken on a terminal it does not drive.
import type { ComponentType } from 'preact';
import type { ApprovalGuard, TerminalResult } from '../sale/records';

/** A saved payment terminal. */
export interface TerminalConfig {
  id: string;
  provider: 'halyk' | 'kaspi';
  name: string;
  host: string;
  port: number;
  bankId?: string;
  serial?: string;
  secure?: boolean;
}

export interface TerminalPayFlowProps {
  terminal: TerminalConfig;
  /** Whole tenge. */
  amount: number;
  receiptUuid: string;
  zozizName: string;
  guard: ApprovalGuard;
  /** Saves the sale with the terminal's answer; false when it could not be saved. */
  complete: (result: TerminalResult) => Promise<boolean>;
  /** Back to the payment dialog as it was. */
  back: () => void;
}

export interface TerminalGateway {
  loadTerminals(): Promise<TerminalConfig[]>;
  /** The terminal as it answered (a learnt bank id), or a rejection when it did not. */
  checkTerminal(terminal: TerminalConfig, signal: AbortSignal): Promise<TerminalConfig>;
  PayFlow: ComponentType<TerminalPayFlowProps>;
}

export const noTerminals: TerminalGateway = {
  loadTerminals: async () => [],
  checkTerminal: async () => {
    throw new Error('offline');
  },
  PayFlow: () => null,
};
