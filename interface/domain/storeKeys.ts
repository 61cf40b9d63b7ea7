// The key-value entry of the open cart.
import type { HeldCart } from './heldCart';

declare module '../foundation/store/types' {
  interface KvSchema {
    /** The open cart while it is not empty, so a crash loses nothing. */
    openCart: HeldCart;
  }
}
