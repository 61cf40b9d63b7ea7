// The open cart kept in the store while it is being paid, so that a payment cut short by a crash
// resumes the same sale (its UUID and, once taken, its receipt number). A snapshot whose sale is
// already stored is stale: it is dropped at start and never replaces the stored sale.
import type { CartState } from '../cart/saleCart';
import type { DiscountSpec, OpenCartSession, SaleIdentity, SaleLine } from '../records';

export const OPEN_CART_KEY = 'openCart';

export interface OpenCartSnapshot {
  id: typeof OPEN_CART_KEY;
  createdAt: string;
  cashierName: string;
  priceTierCode: string;
  lines: SaleLine[];
  receiptDisc?: DiscountSpec;
  session?: OpenCartSession;
  sale?: SaleIdentity;
}

export interface OpenCartStore {
  getKV<T>(key: string): Promise<T | null>;
  setKV(key: string, value: unknown): Promise<void>;
  delKV(key: string): Promise<void>;
  listReceipts(): Promise<Array<{ uuid: string }>>;
  putHeld(cart: { id: string; createdAt: string }): Promise<void>;
}

export function openCartSnapshot(
  cart: Pick<CartState, 'lines' | 'tierCode' | 'receiptDisc' | 'session' | 'identity'>,
  cashierName: string,
  createdAt: string,
): OpenCartSnapshot {
  return {
    id: OPEN_CART_KEY,
    createdAt,
    cashierName,
    priceTierCode: cart.tierCode,
    lines: [...cart.lines],
    ...(cart.receiptDisc ? { receiptDisc: cart.receiptDisc } : {}),
    ...(cart.session ? { session: cart.session } : {}),
    ...(cart.identity ? { sale: { ...cart.identity } } : {}),
  };
}

export type OpenCartRecovery = 'none' | 'stale' | 'held';

/**
 * At start: a snapshot of a sale that was stored is deleted; one with lines and no stored sale
 * becomes a held cart under a new id (same sale identity), then the entry is deleted.
 */
export async function recoverOpenCart(store: OpenCartStore, newId: () => string): Promise<OpenCartRecovery> {
  const snapshot = await store.getKV<OpenCartSnapshot>(OPEN_CART_KEY);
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
