// The page's one store and its current shop: opened once, shared by every caller.
import { isDesktop } from '../platform/shell';
import type { Clock } from '../values/clock';
import { ShopScopedStore, ShopSwitcher, type ShopScope } from './shopScope';
import type { Invoke } from './sqlConnection';
import { SqliteStore } from './sqliteStore';
import { IdbStore } from './idbStore';
import { LocalStorageStore } from './localStorageStore';
import type { LocalStore } from './types';

export const DB_FILE = 'zoziz.db';
export const DEMO_DB_FILE = 'zoziz-demo.db';
/** The browser stores' name prefix. */
export const STORE_PREFIX = 'zoziz';
export const DEMO_STORE_PREFIX = 'zoziz-demo';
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

export interface OpenStoreOptions {
  demo?: boolean;
  scope?: ShopScope;
  clock?: Clock;
  call?: Invoke;
  /** The browser's storage facilities; the page's own by default. */
  browser?: BrowserStorage;
}

export interface BrowserStorage {
  indexedDB?: IDBFactory | null;
  localStorage?: Storage | null;
  locks?: LockManager | null;
  page?: EventTarget | null;
}

let fallbackReason: string | null = null;

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function pageBrowser(): BrowserStorage {
  let indexedDB: IDBFactory | null = null;
  try {
    indexedDB = globalThis.indexedDB ?? null;
  } catch {
    // Blocked by the browser's privacy settings: the fallback takes over.
  }
  return {
    indexedDB,
    localStorage: pageStorage(),
    locks: globalThis.navigator?.locks ?? null,
    page: typeof window === 'undefined' ? null : window,
  };
}

/** In a browser: IndexedDB, else localStorage, remembering why IndexedDB could not be used. */
async function openBrowserBackend(options: OpenStoreOptions): Promise<LocalStore> {
  const browser = options.browser ?? pageBrowser();
  const prefix = options.demo ? DEMO_STORE_PREFIX : STORE_PREFIX;
  const storage = browser.localStorage ?? null;
  try {
    if (!browser.indexedDB) throw new Error('IndexedDB is not offered by this browser');
    return await IdbStore.open({ prefix, factory: browser.indexedDB, storage, locks: browser.locks, page: browser.page, clock: options.clock });
  } catch (e) {
    console.error('[db] IndexedDB недоступна — localStorage', e);
    fallbackReason = e instanceof Error || e instanceof DOMException ? `${e.name}: ${e.message}` : `Error: ${String(e)}`;
    if (!storage) throw new Error('the browser offers neither IndexedDB nor localStorage', { cause: e });
    return LocalStorageStore.open({ storage, prefix, clock: options.clock });
  }
}

/** Opens a scoped store (the accessor below keeps one for the page; tests make their own). */
export async function openLocalStore(options: OpenStoreOptions = {}): Promise<ShopScopedStore> {
  const backend =
    isDesktop() || options.call
      ? await SqliteStore.open({
          file: options.demo ? DEMO_DB_FILE : DB_FILE,
          clock: options.clock,
          call: options.call,
        })
      : await openBrowserBackend(options);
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

/** Why the browser store fell back to localStorage ("name: message"); the desktop store never falls back. */
export function storeFallbackReason(): string | null {
  return fallbackReason;
}

/** Forgets the page's store and shop, as a new page would (tests only). */
export function resetLocalStoreForTests(): void {
  storePromise = null;
  scope.shopId = null;
  fallbackReason = null;
}
