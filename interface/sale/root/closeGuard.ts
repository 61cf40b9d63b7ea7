// What a close request of window "main" does. A payment in progress refuses the close (closing
// then could take money without a receipt); an open cart is held first so that nothing is lost.

export type CloseDecision = { kind: 'close' } | { kind: 'refuse' } | { kind: 'warn'; held: number };

export interface CloseGuardDeps {
  exiting(): boolean;
  paying(): boolean;
  /** Holds the open cart when it is not empty; a failure keeps the window open. */
  hold(): Promise<void>;
  countHeld(): Promise<number>;
}

export async function decideClose(d: CloseGuardDeps): Promise<CloseDecision> {
  if (d.exiting()) return { kind: 'close' };
  if (d.paying()) return { kind: 'refuse' };
  try {
    await d.hold();
  } catch (e) {
    console.error('[zoziz] close: the open cart could not be held', e instanceof Error ? e.message : e);
    return { kind: 'refuse' };
  }
  let held = 0;
  try {
    held = await d.countHeld();
  } catch {
    held = 0;
  }
  return held > 0 ? { kind: 'warn', held } : { kind: 'close' };
}
