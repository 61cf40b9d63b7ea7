// A clock for the driver tests. Written here rather than taken from a fake-timer library because
// the drivers take their clock as a parameter and the requests they time run on real sockets: a
// sleep passes at once (the clock jumps), and a request's time-out fires only when the test says
// the peer went silent (`expire`), so no case depends on how fast the machine is.
import type { TerminalTimers } from '../../payments/terminals/types';

interface Armed {
  deadline: number;
  what: string;
  ctl: AbortController;
}

export class FakeTimers implements TerminalTimers {
  private t: number;
  private armed = new Set<Armed>();
  slept = 0;

  constructor(start = Date.parse('2026-12-16T10:00:00Z')) {
    this.t = start;
  }

  now(): number {
    return this.t;
  }

  sleep(ms: number, signal?: AbortSignal): Promise<void> {
    if (!signal?.aborted) {
      this.slept += ms;
      this.advance(ms);
    }
    return new Promise((resolve) => setImmediate(resolve));
  }

  timeout(ms: number, what: string): { signal: AbortSignal; clear(): void } {
    const entry: Armed = { deadline: this.t + ms, what, ctl: new AbortController() };
    this.armed.add(entry);
    return { signal: entry.ctl.signal, clear: () => this.armed.delete(entry) };
  }

  /** Moves the clock on; time-outs that fall due fire. */
  advance(ms: number): void {
    this.t += ms;
    for (const a of [...this.armed]) if (a.deadline <= this.t) this.fire(a);
  }

  /** The request to this address waited out its whole time-out: the clock jumps there and it fires. */
  expire(url: string): void {
    for (const a of [...this.armed]) {
      if (a.what !== url) continue;
      this.t = Math.max(this.t, a.deadline);
      this.fire(a);
    }
  }

  /** The time-out armed for this address, in ms, while its request runs. */
  armedFor(url: string): number | undefined {
    for (const a of this.armed) if (a.what === url) return a.deadline - this.t;
    return undefined;
  }

  private fire(a: Armed): void {
    this.armed.delete(a);
    a.ctl.abort(new DOMException('time-out', 'TimeoutError'));
  }
}
