import { describe, expect, it, vi } from 'vitest';
import { decideClose } from '../sale/checkout/closeGuard';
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

describe('close guard', () => {
  const deps = (over: Partial<Parameters<typeof decideClose>[0]> = {}) => ({
    exiting: () => false,
    paying: () => false,
    hold: vi.fn(async () => undefined),
    countHeld: async () => 0,
    ...over,
  });

  it('closes while exiting without asking anything', async () => {
    const d = deps({ exiting: () => true, paying: () => true });
    expect(await decideClose(d)).toEqual({ kind: 'close' });
    expect(d.hold).not.toHaveBeenCalled();
  });

  it('refuses while a payment runs and holds nothing', async () => {
    const d = deps({ paying: () => true });
    expect(await decideClose(d)).toEqual({ kind: 'refuse' });
    expect(d.hold).not.toHaveBeenCalled();
  });

  it('with held carts it asks first and holds nothing: "stay" leaves the open cart open', async () => {
    const d = deps({ countHeld: async () => 1 });
    expect(await decideClose(d)).toEqual({ kind: 'warn', held: 1 });
    expect(d.hold).not.toHaveBeenCalled();
  });

  it('without held carts the open cart is held as the window closes', async () => {
    const d = deps();
    expect(await decideClose(d)).toEqual({ kind: 'close' });
    expect(d.hold).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no held carts', async () => 0, { kind: 'close' }],
    ['an unreadable store', async () => Promise.reject(new Error('db')), { kind: 'close' }],
  ])('%s closes', async (_n, countHeld, decision) => {
    expect(await decideClose(deps({ countHeld }))).toEqual(decision);
  });

  it('a cart that cannot be held keeps the window open', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await decideClose(deps({ hold: async () => Promise.reject(new Error('disk full')) }))).toEqual({ kind: 'refuse' });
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
