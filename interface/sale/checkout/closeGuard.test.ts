import { describe, expect, it, vi } from 'vitest';
import { decideClose, holdOpenCart } from './closeGuard';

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

  it('refuses while a payment runs, says so, and holds nothing', async () => {
    const d = deps({ paying: () => true });
    expect(await decideClose(d)).toEqual({ kind: 'refuse', reason: 'paying' });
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

  it("a cart that cannot be held keeps the window open with the store's message", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await decideClose(deps({ hold: async () => Promise.reject(new Error('disk full')) }))).toEqual({
      kind: 'refuse',
      reason: 'holdFailed',
      message: 'disk full',
    });
  });

  it('"close anyway" holds the open cart unless a payment started since the warning', async () => {
    const d = deps();
    expect(await holdOpenCart(d)).toBeNull();
    expect(d.hold).toHaveBeenCalledTimes(1);
    const paying = deps({ paying: () => true });
    expect(await holdOpenCart(paying)).toEqual({ reason: 'paying' });
    expect(paying.hold).not.toHaveBeenCalled();
  });
});
