// What a close request of window "main" does. A payment in progress refuses the close (closing
// then could take money without a receipt); an open cart is held as the window goes, so that
// nothing is lost.

export type CloseDecision = { kind: 'close' } | { kind: 'refuse' } | { kind: 'warn'; held: number };

export interface CloseGuardDeps {
  exiting(): boolean;
  paying(): boolean;
  /** Holds the open cart when it is not empty; a failure keeps the window open. */
  hold(): Promise<void>;
  countHeld(): Promise<number>;
}

/**
 * The open cart is held only when the window really closes: with held carts the cashier is asked
 * first, and "stay" leaves the cart as it was (the warning's "close anyway" holds it then).
 */
export async function decideClose(d: CloseGuardDeps): Promise<CloseDecision> {
  if (d.exiting()) return { kind: 'close' };
  if (d.paying()) return { kind: 'refuse' };
  let held = 0;
  try {
    held = await d.countHeld();
  } catch {
    held = 0;
  }
  if (held > 0) return { kind: 'warn', held };
  return (await holdOpenCart(d)) ? { kind: 'close' } : { kind: 'refuse' };
}

/** Holds the open cart before the window goes; false (and logged) when it cannot be held. */
export async function holdOpenCart(d: Pick<CloseGuardDeps, 'hold'>): Promise<boolean> {
  try {
    await d.hold();
    return true;
  } catch (e) {
    console.error('[zoziz] close: the open cart could not be held', e instanceof Error ? e.message : e);
    return false;
  }
}
