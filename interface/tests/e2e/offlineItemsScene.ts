// Items made offline in the real window, over the shell's own SQL and HTTP bridges: a new item
// queued while the back office cannot be reached, a held cart and a receipt that sell it, and the
// sync pass that creates it. Nothing is kept in memory between calls, so a call works the same in
// a register started again on the same data folder. window.__offlineItems lets the test drive it.
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import { newUuid } from '../../foundation/values/uuid';
import type { SaleLine, SaleReceipt } from '../../domain/saleRecords';
import { isApiError } from '../../server/api/apiError';
import { DeviceApi } from '../../server/api/deviceApi';
import { isSealed } from '../../server/link/vault';
import { SyncEngine } from '../../server/sync/syncEngine';
import { draftLedger } from '../../catalogue/offline/draftLedger';
import type { NewItem } from '../../catalogue/offline/itemRecords';
import { ItemQueues, LOCAL_ITEM_IDS_KEY } from '../../catalogue/offline/itemQueues';
import { OfflineItemLists } from '../../catalogue/offline/offlineItemLists';
import { queueNewItemOffline } from '../../catalogue/offline/queueOffline';

interface Register {
  store: ShopScopedStore;
  queues: ItemQueues;
  api: DeviceApi;
}

async function open(serverBase: string, deviceToken: string): Promise<Register> {
  const store = await openLocalStore({ scope: { shopId: 'shop-1' } });
  const queues = new ItemQueues({ store, now: () => Date.now(), uuid: () => newUuid() });
  return { store, queues, api: new DeviceApi({ serverUrl: serverBase, deviceToken }, undefined, 'e2e') };
}

const line = (itemId: string, name: string, price: number): SaleLine => ({ key: newUuid(), itemId, name, unit: 'шт', price, qty: 1, addedAt: Date.now() });

const api = {
  /** The dialog's save with the server away, then a held cart and a sale of the new item; answers its local id. */
  async createOffline(serverBase: string, deviceToken: string, item: NewItem): Promise<string> {
    const r = await open(serverBase, deviceToken);
    const localId = r.queues.newLocalItemId();
    try {
      await r.api.createItem('c1', item as never, localId);
      throw new Error('the back office answered');
    } catch (e) {
      if (!isApiError(e) || e.status !== 0) throw e;
    }
    const lists = new OfflineItemLists(r.queues);
    await queueNewItemOffline(
      { queues: r.queues, lists, catalogItems: () => lists.catalog([]), t: (k) => k },
      { localId, cashierId: 'c1', token: 'cashier-token', item },
    );
    const price = item.sellPrice[0]?.value ?? 0;
    await r.store.putHeld({
      id: `held-${localId}`,
      createdAt: new Date().toISOString(),
      cashierName: 'Айгүл',
      priceTierCode: 'retail',
      lines: [line(localId, item.name, price)],
    } as never);
    const sale: SaleReceipt = {
      uuid: newUuid(),
      receiptNo: 1,
      createdAt: new Date().toISOString(),
      cashierId: 'c1',
      cashierName: 'Айгүл',
      priceTierCode: 'retail',
      lines: [line(localId, item.name, price)],
      payments: [{ method: 'cash', amount: price }],
      total: price,
      change: 0,
      status: 'pending',
    };
    await r.store.putReceipt(sale);
    return localId;
  },

  /** One sync pass with the drafts' ledger; answers nothing, so a pass the test kills leaves no loose ends here. */
  async syncPass(serverBase: string, deviceToken: string): Promise<void> {
    const r = await open(serverBase, deviceToken);
    const engine = new SyncEngine({
      store: r.store,
      drafts: draftLedger({ queues: r.queues, store: r.store, now: () => Date.now() }),
      api: () => r.api,
      ready: () => true,
      now: () => Date.now(),
      handleApiError: () => undefined,
      setOnline: () => undefined,
    });
    await engine.syncPass();
  },

  /** What the store holds: drafts, the kept local ids, and the item ids named by held carts and receipts. */
  async state(serverBase: string, deviceToken: string) {
    const r = await open(serverBase, deviceToken);
    const drafts = await r.queues.listNewItems();
    const held = await r.store.listHeld<{ id: string; createdAt: string; lines: SaleLine[] }>();
    const receipts = await r.store.listReceipts<SaleReceipt>();
    return {
      drafts: drafts.map((d) => ({ uuid: d.uuid, status: d.status, serverId: d.serverId ?? null, sealedToken: isSealed(d.token) })),
      kept: await r.store.getKV(LOCAL_ITEM_IDS_KEY),
      held: held.flatMap((h) => h.lines.map((l) => l.itemId)),
      receipts: receipts.map((x) => ({ status: x.status, ids: x.lines.map((l) => l.itemId) })),
    };
  },
};

export type OfflineItemsScene = typeof api;
(window as unknown as { __offlineItems: OfflineItemsScene }).__offlineItems = api;
