// The start-up sequence, run once after the page lock: open the store, purge, read the link,
// re-seal what older versions kept plain, read the caches and set the current shop.
import type { LocalSettings } from '../foundation/values/settings';
import { loadSettings } from '../foundation/values/settings';
import { loadDeviceLink } from '../server/link/deviceLink';
import type { DeviceLinkState } from '../server/link/deviceLink';
import { sealTerminalSecrets } from '../payments/terminals';
import { readSealedKV, takeResealFlag } from '../server/link/vault';
import { readCopy } from '../foundation/store';
import type { ShopScopedStore } from '../foundation/store';
import type { CatalogCache } from '../server/refresh/catalogSync';
import type { Client, LoyaltyCard } from '../domain/saleRecords';
import type { AdminKey } from '../domain/adminKey';
import type { BootstrapInfo, CashierRecord } from '../server/api/records';

/** The catalogue copy as start-up hands it on: the lists always there. */
export type StartupCatalog = Partial<CatalogCache> & Pick<CatalogCache, 'items' | 'priceTiers' | 'quickSections'>;

export interface StartupState {
  store: ShopScopedStore;
  link: DeviceLinkState;
  bootstrap: BootstrapInfo | null;
  catalog: StartupCatalog;
  clients: Client[];
  cards: LoyaltyCard[];
  keys: AdminKey[];
  cashierList: CashierRecord[];
  lastLogins: Record<string, string>;
  settings: LocalSettings;
}

export interface StartupDeps {
  getStore(): Promise<ShopScopedStore>;
  setCurrentShop(shopId: string | null): Promise<void>;
}

const list = <T>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

/** Re-sealing failures are ignored: the next start tries again. */
async function resealOlderSecrets(store: ShopScopedStore, link: DeviceLinkState): Promise<void> {
  let resealed = takeResealFlag();
  if (link.kind !== 'lost') {
    try {
      if (await sealTerminalSecrets(store)) resealed = true;
      await readSealedKV(store, 'cashierTokens');
      if (takeResealFlag()) resealed = true;
    } catch (e) {
      console.warn('[vault] re-sealing at start failed', e instanceof Error ? e.message : e);
    }
  }
  // The plain text must not survive in the database's free pages.
  if (resealed) await store.compact();
}

export async function runStartup(deps: StartupDeps): Promise<StartupState> {
  const store = await deps.getStore();
  performance.mark('store open');
  await store.purge();
  const link = await loadDeviceLink(store);
  await resealOlderSecrets(store, link);
  // The server's copies come again with the next download; a damaged link or settings stop the
  // start with the store's message instead (nothing is written over them).
  const copy = <K extends 'bootstrap' | 'catalog' | 'clients' | 'cashierList' | 'cards' | 'zozizKeys' | 'cashierLastLogin'>(key: K) =>
    readCopy(() => store.getKV(key), key);
  const [bootstrap, catalog, clients, settings, cashierList, cards] = await Promise.all([
    copy('bootstrap'),
    copy('catalog'),
    copy('clients'),
    loadSettings(store),
    copy('cashierList'),
    copy('cards'),
  ]);
  performance.mark('bootstrap read');
  const keys = await copy('zozizKeys');
  const shopId = typeof bootstrap?.shop?._id === 'string' && bootstrap.shop._id ? bootstrap.shop._id : null;
  await deps.setCurrentShop(shopId);
  const lastLogins = (await copy('cashierLastLogin')) ?? {};
  return {
    store,
    link,
    bootstrap: bootstrap && typeof bootstrap === 'object' ? bootstrap : null,
    catalog: {
      ...(catalog ?? {}),
      items: list(catalog?.items),
      priceTiers: list(catalog?.priceTiers),
      quickSections: list(catalog?.quickSections),
      rev: catalog?.rev ?? 0,
      fullAt: catalog?.fullAt ?? 0,
    },
    clients: list(clients),
    cards: list(cards),
    keys: list(keys),
    cashierList: list(cashierList),
    lastLogins: lastLogins && typeof lastLogins === 'object' ? lastLogins : {},
    settings,
  };
}
