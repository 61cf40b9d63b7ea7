// Timers a test runs by hand: nothing fires until the test says which wait has passed, so a
// loop's run is the test's step and never a race with the clock.
import type { Timers } from '../../foundation/values/timers';

interface Entry {
  run: () => void;
  ms: number;
  repeat: boolean;
}

export class HandTimers implements Timers {
  private next = 1;
  private readonly entries = new Map<number, Entry>();

  setTimeout(run: () => void, ms: number): unknown {
    return this.add({ run, ms, repeat: false });
  }

  setInterval(run: () => void, ms: number): unknown {
    return this.add({ run, ms, repeat: true });
  }

  clearTimeout(id: unknown): void {
    if (typeof id === 'number') this.entries.delete(id);
  }

  clearInterval(id: unknown): void {
    if (typeof id === 'number') this.entries.delete(id);
  }

  /** Runs every timer set for a wait of `ms` as if that wait passed; answers how many ran. */
  fire(ms: number): number {
    const due = [...this.entries].filter(([, e]) => e.ms === ms);
    for (const [id, e] of due) {
      if (!e.repeat) this.entries.delete(id);
      e.run();
    }
    return due.length;
  }

  /** The waits set and not yet run or cleared. */
  pending(): number[] {
    return [...this.entries.values()].map((e) => e.ms);
  }

  private add(entry: Entry): number {
    const id = this.next++;
    this.entries.set(id, entry);
    return id;
  }
}
