import { describe, expect, it } from 'vitest';
import { acquirePageLock, DUPLICATE_AFTER_MS } from './pageLock';
import { chooseRoute } from './routing';
import type { RouteInputs } from './routing';

const base: RouteInputs = {
  duplicate: false,
  storeError: false,
  loading: false,
  linked: true,
  revoked: false,
  hasBootstrap: true,
  hasApi: true,
  hasCashier: true,
};

describe('routing, first match wins', () => {
  it.each([
    [{}, 'sale'],
    [{ hasCashier: false }, 'login'],
    [{ hasBootstrap: false, hasCashier: false }, 'noServer'],
    [{ hasBootstrap: false, bootstrapLoading: true, hasCashier: false }, 'loading'],
    [{ bootstrapLoading: true, hasCashier: false }, 'login'],
    [{ hasApi: false }, 'noServer'],
    [{ revoked: true }, 'setup'],
    [{ linked: false, hasBootstrap: false }, 'setup'],
    [{ loading: true, linked: false }, 'loading'],
    [{ storeError: true, loading: true }, 'storeError'],
    [{ duplicate: true, storeError: true, loading: true }, 'duplicate'],
  ] as Array<[Partial<RouteInputs>, string]>)('%j → %s', (over, route) => {
    expect(chooseRoute({ ...base, ...over })).toBe(route);
  });
});

describe('page lock', () => {
  function fakeLocks() {
    const queue: Array<{ cb: () => Promise<void>; signal?: AbortSignal; reject: (e: unknown) => void; resolve: () => void }> = [];
    let holder: Promise<void> | null = null;
    const grantNext = () => {
      const next = queue.shift();
      if (!next) return;
      holder = next.cb().then(() => {
        holder = null;
        next.resolve();
        grantNext();
      });
    };
    return {
      request(_name: string, opts: { signal?: AbortSignal }, cb: () => Promise<void>) {
        return new Promise<void>((resolve, reject) => {
          const entry = { cb, signal: opts.signal, reject, resolve };
          opts.signal?.addEventListener('abort', () => {
            const i = queue.indexOf(entry);
            if (i >= 0) queue.splice(i, 1);
            reject(new DOMException('aborted', 'AbortError'));
          });
          queue.push(entry);
          if (!holder) grantNext();
        });
      },
    };
  }

  function copy(locks: ReturnType<typeof fakeLocks>, clock: { now: number }) {
    const c = { duplicate: false, proceeded: 0, waits: [] as number[], timers: new Map<number, () => void>() };
    let id = 0;
    const release = acquirePageLock({
      locks,
      now: () => clock.now,
      setDuplicate: (on) => (c.duplicate = on),
      proceed: () => c.proceeded++,
      reportWait: (ms) => c.waits.push(ms),
      setTimer: (fn) => (c.timers.set(++id, fn), id),
      clearTimer: (t) => c.timers.delete(t as number),
    });
    const fire = () => [...c.timers.values()].forEach((f) => f());
    return { c, release, fire };
  }

  it('a second copy shows the notice after 2 s and starts once the first lets go', async () => {
    const locks = fakeLocks();
    const clock = { now: 0 };
    const first = copy(locks, clock);
    await Promise.resolve();
    expect(first.c.proceeded).toBe(1);
    const second = copy(locks, clock);
    clock.now = DUPLICATE_AFTER_MS;
    second.fire();
    expect([second.c.duplicate, second.c.proceeded]).toEqual([true, 0]);
    clock.now = 5_000;
    first.release();
    await new Promise((r) => setTimeout(r, 0));
    expect([second.c.duplicate, second.c.proceeded, second.c.waits]).toEqual([false, 1, [5_000]]);
  });

  it('without a lock facility start-up goes on at once', () => {
    let proceeded = 0;
    acquirePageLock({
      locks: undefined,
      now: () => 0,
      setDuplicate: () => undefined,
      proceed: () => proceeded++,
      reportWait: () => undefined,
      setTimer: () => 0,
      clearTimer: () => undefined,
    });
    expect(proceeded).toBe(1);
  });
});
