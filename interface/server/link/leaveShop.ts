// Leaving a shop: its records stay (hidden) for a later return, its terminals are parked, and its
// cached server data, cashier caches and held carts go.
import type { KvKey } from '../../foundation/store/types';
import type { KvStore } from '../shop/kvStore';

export interface LeaveShopStore extends KvStore {
  listHeld(): Promise<Array<{ id: string }>>;
  delHeld(id: string): Promise<void>;
}

export interface LeaveShopDeps {
  /** Scope the store to a shop (null: no shop); adopting rows not yet stamped. */
  setCurrentShop(shopId: string | null): Promise<void>;
  /** The card-terminal list's chain, so the move never interleaves with a terminal write. */
  onTerminalChain?<T>(step: () => Promise<T>): Promise<T>;
}

const SHOP_KEYS: readonly KvKey[] = [
  'bootstrap',
  'cashiers',
  'cashierTokens',
  'webCashier',
  'webCashierToken',
  'cashierList',
  'cashierLastLogin',
  'catalog',
  'clients',
  'cards',
  'zozizKeys',
];

export async function leaveShop(store: LeaveShopStore, deps: LeaveShopDeps): Promise<void> {
  const boot = await store.getKV('bootstrap').catch(() => null);
  const shopId = typeof boot?.shop?._id === 'string' && boot.shop._id ? boot.shop._id : null;
  if (shopId) {
    await deps.setCurrentShop(shopId);
    await deps.setCurrentShop(null);
  }
  const onChain = deps.onTerminalChain ?? (<T>(step: () => Promise<T>) => step());
  await onChain(async () => {
    const terminals = await store.getKV('terminals');
    if (shopId && Array.isArray(terminals) && terminals.length > 0) await store.setKV(`terminals:${shopId}`, terminals);
    await store.delKV('terminals');
  });
  for (const key of SHOP_KEYS) await store.delKV(key);
  for (const cart of await store.listHeld()) await store.delHeld(cart.id);
}

/** When a shop becomes current, its parked terminals come back unless terminals are already set. */
export async function restoreParkedTerminals(
  store: KvStore,
  shopId: string,
  onTerminalChain: <T>(step: () => Promise<T>) => Promise<T> = (step) => step(),
): Promise<void> {
  await onTerminalChain(async () => {
    const parkedKey = `terminals:${shopId}` as const;
    const parked = await store.getKV(parkedKey);
    if (parked === null) return;
    const current = await store.getKV('terminals');
    if (!Array.isArray(current) || current.length === 0) await store.setKV('terminals', parked);
    await store.delKV(parkedKey);
  });
}
