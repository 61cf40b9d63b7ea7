// What a close request of window "main" does. A payment in progress refuses the close (closing
// then could take money without a receipt); an open cart is held as the window goes, so that
// nothing is lost, and a cart that cannot be held keeps the window open. A refusal says why, so
// the cashier never presses the close button to no visible effect.

/** Why the window stays: a payment runs, or the open cart could not be held (the store's message). */
export type CloseRefusal = { reason: 'paying' } | { reason: 'holdFailed'; message: string };

export type CloseDecision = { kind: 'close' } | ({ kind: 'refuse' } & CloseRefusal) | { kind: 'warn'; held: number };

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
  if (d.paying()) return { kind: 'refuse', reason: 'paying' };
  let held = 0;
  try {
    held = await d.countHeld();
  } catch {
    held = 0;
  }
  if (held > 0) return { kind: 'warn', held };
  const failure = await holdOpenCart(d);
  return failure ? { kind: 'refuse', ...failure } : { kind: 'close' };
}

/**
 * Holds the open cart before the window goes: nothing when it is held, the refusal (logged) when
 * it cannot be, or when a payment started meanwhile.
 */
export async function holdOpenCart(d: Pick<CloseGuardDeps, 'hold' | 'paying'>): Promise<CloseRefusal | null> {
  if (d.paying()) return { reason: 'paying' };
  try {
    await d.hold();
    return null;
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    console.error('[zoziz] close: the open cart could not be held', message);
    return { reason: 'holdFailed', message };
  }
}
