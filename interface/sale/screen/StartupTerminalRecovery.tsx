// What the sale screen shows, beside its dialog router, for the terminal operations that the
// start-up check could not account for. The one place to swap in the journal's own recovery
// dialog: it receives the same queue, gateway and guard, and calls `onDone` when all are seen.
import type { ApprovalGuard } from '../../approval/approvalGuard';
import { TerminalRecoveryDialog } from '../held/TerminalRecoveryDialog';
import type { RecoveryOp, TerminalRecoveryGateway } from '../../payments/journal/recoveryGateway';

export interface StartupTerminalRecoveryProps {
  queue: readonly RecoveryOp[];
  gateway: TerminalRecoveryGateway;
  guard: ApprovalGuard;
  onDone(): void;
}

export function StartupTerminalRecovery({ queue, gateway, guard, onDone }: StartupTerminalRecoveryProps) {
  return <TerminalRecoveryDialog queue={queue} gateway={gateway} guard={guard} onDone={onDone} />;
}
