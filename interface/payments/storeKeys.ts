// The key-value entries of the card-terminal journal.
import type { TerminalOp } from './journal/journal';

declare module '../foundation/store/types' {
  interface KvSchema {
    /** Card-terminal operations not yet settled. */
    termOps: TerminalOp[];
    /** Older versions' single operation; moved into `termOps` when read. */
    termOp: TerminalOp;
  }
}
