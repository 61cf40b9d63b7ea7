// The exit button: an open cart is held (as when the window closes) and held carts are named
// before the shift ends; a shop may forbid ending it while any cart is unfinished.
import { holdOpenCart } from './closeGuard';

export type ExitOutcome =
  | { kind: 'logout' }
  /** The warning: `n` is the number the text names, `held` the held carts it offers. */
  | { kind: 'warn'; blocking: boolean; n: number; held: number }
  /** The open cart could not be held: the cashier stays, nothing is lost. */
  | { kind: 'stay' }
  /** A check is already running. */
  | { kind: 'busy' };

export interface ExitCheckDeps {
  blockLogout(): boolean;
  cartEmpty(): boolean;
  /** Reads the held list again; answers its length. */
  reloadHeld(): Promise<number>;
  hold(): Promise<void>;
}

export class ExitCheck {
  private running = false;

  constructor(private readonly d: ExitCheckDeps) {}

  async run(): Promise<ExitOutcome> {
    if (this.running) return { kind: 'busy' };
    this.running = true;
    try {
      return await this.decide();
    } finally {
      this.running = false;
    }
  }

  private async decide(): Promise<ExitOutcome> {
    const { d } = this;
    if (d.blockLogout()) {
      const held = await d.reloadHeld();
      const open = d.cartEmpty() ? 0 : 1;
      return held + open > 0 ? { kind: 'warn', blocking: true, n: held + open, held } : { kind: 'logout' };
    }
    if (!d.cartEmpty() && (await holdOpenCart({ hold: () => d.hold(), paying: () => false }))) return { kind: 'stay' };
    const held = await d.reloadHeld();
    return held > 0 ? { kind: 'warn', blocking: false, n: held, held } : { kind: 'logout' };
  }
}
