// The page's one store and its current shop: opened once, shared by every caller.
import { isDesktop } from '../platform/shell';
import type { Clock } from '../values/clock';
import { ShopScopedStore, ShopSwitcher, type ShopScope } from './shopScope';
import type { Invoke } from './sqlConnection';
import { SqliteStore } from './sqliteStore';

export const DB_FILE = 'zoziz.db';
export const DEMO_DB_FILE = 'zoziz-demo.db';
const DEMO_MODE_KEY = 'zoziz:mode';

/** Demo mode lives only inside the desktop shell, switched by a browser storage key. */
function demoModeOn(): boolean {
  if (!isDesktop()) return false;
  try {
    return globalThis.localStorage?.getItem(DEMO_MODE_KEY) === 'demo';
  } catch {
    return false;
  }
}

export function isDesktopShell(): boolean {
  return isDesktop();
}

export interface OpenStoreOptions {
  demo?: boolean;
  scope?: ShopScope;
  clock?: Clock;
  call?: Invoke;
}

/** Opens a scoped SQLite store (the accessor below keeps one for the page; tests make their own). */
export async function openLocalStore(options: OpenStoreOptions = {}): Promise<ShopScopedStore> {
  if (!isDesktop() && !options.call) throw new Error('the local store needs the desktop shell');
  const backend = await SqliteStore.open({
    file: options.demo ? DEMO_DB_FILE : DB_FILE,
    clock: options.clock,
    call: options.call,
  });
  return new ShopScopedStore(backend, options.scope ?? { shopId: null }, options.clock);
}

const scope: ShopScope = { shopId: null };
let storePromise: Promise<ShopScopedStore> | null = null;
const switcher = new ShopSwitcher(scope, () => getLocalStore());

/** The one store of the page. A failed open stays failed: every later call gets the same error. */
export function getLocalStore(): Promise<ShopScopedStore> {
  storePromise ??= openLocalStore({ demo: demoModeOn(), scope });
  return storePromise;
}

/** Sets the current shop and, for a shop, stamps shop-less rows with it; switches run in turn. */
export function setCurrentShop(shopId: string | null): Promise<void> {
  return switcher.set(shopId);
}

export function currentShopId(): string | null {
  return scope.shopId;
}

/** Why the browser store fell back to localStorage; the desktop store never falls back. */
export function storeFallbackReason(): string | null {
  return null;
}

/** Forgets the page's store and shop, as a new page would (tests only). */
export function resetLocalStoreForTests(): void {
  storePromise = null;
  scope.shopId = null;
}
