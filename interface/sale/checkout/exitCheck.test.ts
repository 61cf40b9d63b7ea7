import { describe, expect, it, vi } from 'vitest';
import { ExitCheck, type ExitOutcome } from './exitCheck';

/** A register with `lines` in the open cart and `held` carts; holding moves the cart to the held list. */
function rig(o: { block?: boolean; lines: number; held: number; holdFails?: boolean }) {
  let lines = o.lines;
  let held = o.held;
  const hold = vi.fn(async () => {
    if (o.holdFails) throw new Error('disk full');
    if (lines > 0) held += 1;
    lines = 0;
  });
  const check = new ExitCheck({ blockLogout: () => o.block === true, cartEmpty: () => lines === 0, reloadHeld: async () => held, hold });
  return { check, hold, lines: () => lines };
}

describe('the exit button', () => {
  it.each<[string, Parameters<typeof rig>[0], ExitOutcome, number]>([
    ['nothing open: the shift ends', { lines: 0, held: 0 }, { kind: 'logout' }, 0],
    ['an open cart is held, then named', { lines: 2, held: 0 }, { kind: 'warn', blocking: false, n: 1, held: 1 }, 1],
    ['held carts are named', { lines: 0, held: 2 }, { kind: 'warn', blocking: false, n: 2, held: 2 }, 0],
    ['a cart that cannot be held keeps the cashier here', { lines: 1, held: 0, holdFails: true }, { kind: 'stay' }, 1],
    ['blocking: the open cart counts, nothing is held', { block: true, lines: 1, held: 2 }, { kind: 'warn', blocking: true, n: 3, held: 2 }, 0],
    ['blocking with nothing unfinished: the shift ends', { block: true, lines: 0, held: 0 }, { kind: 'logout' }, 0],
  ])('%s', async (_name, setup, want, holds) => {
    const r = rig(setup);
    expect(await r.check.run()).toEqual(want);
    expect(r.hold).toHaveBeenCalledTimes(holds);
  });

  it('runs one check at a time: a second press while the first holds does nothing', async () => {
    let release!: () => void;
    let empty = false;
    const hold = () => new Promise<void>((r) => (release = r)).then(() => void (empty = true));
    const check = new ExitCheck({ blockLogout: () => false, cartEmpty: () => empty, reloadHeld: async () => 1, hold });
    const first = check.run();
    expect(await check.run()).toEqual({ kind: 'busy' });
    release();
    expect(await first).toEqual({ kind: 'warn', blocking: false, n: 1, held: 1 });
    expect(await check.run()).toMatchObject({ kind: 'warn' });
  });
});
