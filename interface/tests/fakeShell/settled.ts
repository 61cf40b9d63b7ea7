// Waits for a component's work on the fake shell to end, however slow the machine: every call the
// page made is answered, the renders and effects they caused have run, and a turn passes with no
// new call. Bounded by a count of rounds, not by time, so a busy machine cannot make it give up.
import { act } from '@testing-library/preact';
import type { FakeShell } from './fakeShell';

export async function settled(shell: FakeShell, rounds = 1000): Promise<void> {
  for (let round = 0; round < rounds; round++) {
    const before = shell.calls.length;
    await act(async () => {
      await Promise.allSettled([...shell.pending]);
      await new Promise((r) => setImmediate(r));
    });
    if (shell.pending.size === 0 && shell.calls.length === before) return;
  }
  throw new Error('the page never stops calling the shell');
}

/** Checks what the page shows or stored once its work is over: the check runs once, not polled. */
export async function whenSettled<T>(shell: FakeShell, check: () => T | Promise<T>): Promise<T> {
  await settled(shell);
  return check();
}
