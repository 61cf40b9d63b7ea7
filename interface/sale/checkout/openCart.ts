// The open cart kept in the store while it is being paid, so that a payment cut short by a crash
// resumes the same sale (its UUID and, once taken, its receipt number). A snapshot whose sale is
// already stored is stale: it is dropped at start and never replaces the stored sale.
import type { KvStore } from '../../foundation/store/types';
import type { CartState } from '../cart/saleCart';
import { buildHeldCart } from '../held/heldCart';
import { OPEN_CART_KEY, type HeldCart } from '../../domain/heldCart';

export { OPEN_CART_KEY };

/** The open cart has the shape of a held cart, under the entry's own key. */
export type OpenCartSnapshot = HeldCart & { id: typeof OPEN_CART_KEY };

export interface OpenCartStore extends KvStore {
  listReceipts(): Promise<Array<{ uuid: string }>>;
  putHeld(cart: { id: string; createdAt: string }): Promise<void>;
}

export function openCartSnapshot(
  cart: Pick<CartState, 'lines' | 'tierCode' | 'receiptDisc' | 'session' | 'identity'>,
  cashierName: string,
  now: number,
): OpenCartSnapshot {
  const identity = cart.identity ? { ...cart.identity } : null;
  return { ...buildHeldCart({ ...cart, identity }, OPEN_CART_KEY, now, cashierName), id: OPEN_CART_KEY };
}

export type OpenCartRecovery = 'none' | 'stale' | 'held';

/**
 * At start: a snapshot of a sale that was stored is deleted; one with lines and no stored sale
 * becomes a held cart under a new id (same sale identity), then the entry is deleted.
 */
export async function recoverOpenCart(store: OpenCartStore, newId: () => string): Promise<OpenCartRecovery> {
  const snapshot = await store.getKV(OPEN_CART_KEY);
  if (!snapshot || typeof snapshot !== 'object') return 'none';
  const uuid = snapshot.sale?.uuid;
  if (uuid && (await store.listReceipts()).some((r) => r.uuid === uuid)) {
    await store.delKV(OPEN_CART_KEY);
    return 'stale';
  }
  if (!Array.isArray(snapshot.lines) || snapshot.lines.length === 0) {
    await store.delKV(OPEN_CART_KEY);
    return 'none';
  }
  await store.putHeld({ ...snapshot, id: newId() });
  await store.delKV(OPEN_CART_KEY);
  return 'held';
}
