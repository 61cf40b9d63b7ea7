// Waits for a component's outside work to end, however slow the machine: every call it made (to
// the fake shell, or through a tracked fetch) is answered, the renders and effects they caused have
// run, and a turn passes with no new call. Bounded by a count of rounds, not by time, so a busy
// machine cannot make it give up early.
import { act } from '@testing-library/preact';

/** Calls in flight and a count of every call made; the fake shell is one. */
export interface Work {
  pending: Set<Promise<unknown>>;
  calls: { length: number };
}

export async function settled(work: Work, rounds = 1000): Promise<void> {
  for (let round = 0; round < rounds; round++) {
    const before = work.calls.length;
    await act(async () => {
      await Promise.allSettled([...work.pending]);
      await new Promise((r) => setImmediate(r));
    });
    if (work.pending.size === 0 && work.calls.length === before) return;
  }
  throw new Error('the page never stops calling out');
}

/** Checks what the page shows or stored once its work is over: the check runs once, not polled. */
export async function whenSettled<T>(work: Work, check: () => T | Promise<T>): Promise<T> {
  await settled(work);
  return check();
}

/** Work made of the calls of the functions passed to `track` (a fetch, a mocked server call). */
export function workTracker(): Work & { track<A extends unknown[], R>(fn: (...args: A) => Promise<R>): (...args: A) => Promise<R> } {
  const pending = new Set<Promise<unknown>>();
  const calls: unknown[] = [];
  return {
    pending,
    calls,
    track:
      (fn) =>
      (...args) => {
        calls.push(args);
        const answer = fn(...args);
        pending.add(answer);
        const done = () => void pending.delete(answer);
        answer.then(done, done);
        return answer;
      },
  };
}
