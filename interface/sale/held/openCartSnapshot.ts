// The open cart kept under kv "openCart" so that a program end loses nothing: written when the
// page is hidden (and by checkout when the payment dialog opens), removed when it is shown again.
import type { LocalStore } from '../../foundation/store/types';
import type { Clock } from '../../foundation/values/clock';
import { OPEN_CART_KEY } from '../../domain/heldCart';
import { buildHeldCart, type HoldableCart } from './heldCart';

export type SnapshotStore = Pick<LocalStore, 'setKV' | 'delKV'>;

/** A non-empty cart is written with id "openCart"; an empty one deletes the key. */
export function writeOpenCartSnapshot(store: SnapshotStore, cart: HoldableCart, now: number, cashierName: string): Promise<void> {
  if (cart.lines.length === 0) return store.delKV(OPEN_CART_KEY);
  return store.setKV(OPEN_CART_KEY, buildHeldCart(cart, OPEN_CART_KEY, now, cashierName));
}

export interface SnapshotWatchDeps {
  store(): Promise<SnapshotStore>;
  cart(): HoldableCart;
  cashierName(): string;
  clock: Clock;
  /** While a payment runs the snapshot stays: a crash in the middle must still find the cart. */
  paying(): boolean;
}

/** Follows the page's visibility; store errors are ignored, the next change writes again. */
export function watchOpenCartSnapshot(
  doc: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>,
  deps: SnapshotWatchDeps,
): () => void {
  const onChange = () => {
    const hidden = doc.visibilityState === 'hidden';
    if (!hidden && deps.paying()) return;
    void deps
      .store()
      .then((store) => (hidden ? writeOpenCartSnapshot(store, deps.cart(), deps.clock(), deps.cashierName()) : store.delKV(OPEN_CART_KEY)))
      .catch(() => undefined);
  };
  doc.addEventListener('visibilitychange', onChange);
  return () => doc.removeEventListener('visibilitychange', onChange);
}
