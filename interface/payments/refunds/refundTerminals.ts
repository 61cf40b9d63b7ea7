// What the refund dialog needs from the card terminals: the saved list, which of them took a card
// payment, and the journal's refund flow that pays it back. The terminal gateway supplies it; a
// register without terminals refunds cards on the terminal by hand.
import type { TerminalGateway } from '../terminalGateway';

export type { TerminalRefundFlowProps } from '../terminalFlows';

export type RefundTerminalGateway = Pick<TerminalGateway, 'loadTerminals' | 'resolveRefundTerminal' | 'RefundFlow'>;
