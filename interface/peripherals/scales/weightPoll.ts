// Live weight of a Massa-K scale for the weighing dialog: one reading in flight at most, the next
// one 250 ms after a reading and 1,000 ms after a failure, nothing after stop.
import type { WeightReading } from './scaleDevice';

export const POLL_AFTER_READING_MS = 250;
export const POLL_AFTER_FAILURE_MS = 1_000;

export type LiveWeight = { kind: 'connecting' } | { kind: 'reading'; reading: WeightReading } | { kind: 'failed'; error: unknown };

export interface PollTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: PollTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** Starts polling at once; answers the function that stops it. */
export function pollWeight(read: () => Promise<WeightReading>, onWeight: (w: LiveWeight) => void, timers: PollTimers = globalTimers): () => void {
  let stopped = false;
  let timer: unknown = null;
  const next = (ms: number) => {
    if (!stopped) timer = timers.setTimeout(poll, ms);
  };
  function poll() {
    timer = null;
    read().then(
      (reading) => {
        if (stopped) return;
        onWeight({ kind: 'reading', reading });
        next(POLL_AFTER_READING_MS);
      },
      (error: unknown) => {
        if (stopped) return;
        onWeight({ kind: 'failed', error });
        next(POLL_AFTER_FAILURE_MS);
      },
    );
  }
  poll();
  return () => {
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
  };
}

/** "кг"/"kg" weigh in kilograms, "г"/"g" in grams; any other unit has no live weight. */
export function gramsFactor(unit: string | null | undefined): number | null {
  let key = String(unit ?? '')
    .trim()
    .toLowerCase();
  if (key.endsWith('.')) key = key.slice(0, -1);
  if (key === 'кг' || key === 'kg') return 1 / 1000;
  if (key === 'г' || key === 'g') return 1;
  return null;
}

/** The reading in the dialog's unit, rounded to 0.001. */
export function shownWeight(grams: number, factor: number): number {
  return Math.round(grams * factor * 1000) / 1000 + 0;
}
