// Lockout of offline PIN attempts. The lock runs on the page's monotonic clock and is stored as the
// time still left, so a restart resumes it and changing the computer's clock does not move it.
import type { KvStore } from '../shop/kvStore';

export const PIN_FAILS_KEY = 'pinFails';
export const LOCK_FREE_FAILURES = 4;
export const FIRST_LOCK_MS = 30_000;
export const MAX_LOCK_MS = 900_000;

export interface StoredFails {
  n?: number;
  left?: number;
  /** Older form: the lock's end as wall-clock milliseconds. */
  until?: number;
}

export interface LockoutClock {
  /** Monotonic milliseconds (performance.now in the page). */
  now(): number;
  /** Wall-clock milliseconds, only to read the older stored form. */
  wallNow(): number;
}

/** The lock after the n-th failure in a row: none up to the fourth, then 30 s doubling, at most 15 min. */
export function lockMsAfter(n: number): number {
  if (n <= LOCK_FREE_FAILURES) return 0;
  return Math.min(MAX_LOCK_MS, FIRST_LOCK_MS * 2 ** (n - LOCK_FREE_FAILURES - 1));
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

export class PinLockout {
  private end: number | null = null;
  private asked = false;

  constructor(
    private readonly store: KvStore,
    private readonly clock: LockoutClock,
  ) {}

  private async read(): Promise<StoredFails | null> {
    const v = await this.store.getKV(PIN_FAILS_KEY).catch(() => null);
    return v && typeof v === 'object' ? v : null;
  }

  /** Whole seconds of lock still to run (rounded up); 0 when attempts are open. */
  async secondsLeft(): Promise<number> {
    const stored = await this.read();
    if (!stored) return 0;
    const now = this.clock.now();
    if (!this.asked || this.end === null) {
      this.asked = true;
      const left =
        typeof stored.left === 'number' ? Math.max(0, stored.left) : Math.max(0, (typeof stored.until === 'number' ? stored.until : 0) - this.clock.wallNow());
      this.end = now + Math.min(MAX_LOCK_MS, left);
    }
    const remaining = Math.max(0, this.end - now);
    const storedLeft = typeof stored.left === 'number' ? stored.left : null;
    if (storedLeft === null || (remaining === 0 && storedLeft !== 0) || Math.abs(storedLeft - remaining) >= 1000) {
      await this.store.setKV(PIN_FAILS_KEY, { n: count(stored.n), left: remaining });
    }
    return Math.ceil(remaining / 1000);
  }

  async recordFailure(): Promise<void> {
    const stored = await this.read();
    const n = count(stored?.n) + 1;
    const lock = lockMsAfter(n);
    this.asked = true;
    this.end = this.clock.now() + lock;
    await this.store.setKV(PIN_FAILS_KEY, { n, left: lock });
  }

  async clear(): Promise<void> {
    this.end = null;
    await this.store.delKV(PIN_FAILS_KEY);
  }
}
