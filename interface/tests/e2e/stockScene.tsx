// The purchase and transfers tabs in the real window, without the administrator panel: each is
// mounted on its own against the fake back office through the shell's HTTP bridge.
// window.__stock lets the test mount one and clear it; items made from the purchase tab are
// listed in window.__stockAdded, as the register's catalogue would take them.
import { render } from 'preact';
import '../../assets/styles/index.css';
import { buildCatalogIndex } from '../../foundation/catalog/catalogIndex';
import { LanguageProvider } from '../../foundation/i18n';
import { PurchasePanel } from '../../catalogue/stock/PurchasePanel';
import { StockTransfersPanel } from '../../catalogue/stock/StockTransfersPanel';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { DeviceApi } from '../../server/api/deviceApi';
import { sceneItems, sceneTiers } from './stockFixtures';

const admin = { id: 'c1', name: 'Әсел', isOwner: true };

function host(): HTMLElement {
  let el = document.getElementById('stock-scene');
  if (!el) {
    el = document.createElement('div');
    el.id = 'stock-scene';
    // Over the start screen underneath, as the administrator panel's tab would be.
    el.style.cssText = 'position:fixed;inset:0;z-index:50;overflow:auto;padding:24px calc(50% - 380px);background:var(--bg, #f6f5f2)';
    document.body.append(el);
  }
  return el;
}

const added: CatalogItem[] = [];
(window as unknown as { __stockAdded: CatalogItem[] }).__stockAdded = added;

const api = {
  mount(which: 'purchase' | 'transfers', serverBase: string, deviceToken: string): void {
    const deviceApi = new DeviceApi({ serverUrl: serverBase, deviceToken }, undefined, 'e2e');
    const index = buildCatalogIndex(sceneItems);
    const pointOfSale = { _id: 'p1', name: 'Орталық' };
    render(null, host());
    render(
      <LanguageProvider lang="kk" setLang={() => {}}>
        {which === 'purchase' ? (
          <PurchasePanel
            admin={admin}
            api={deviceApi}
            index={index}
            pointOfSale={pointOfSale}
            tiers={sceneTiers}
            newItem={{ onAdded: (item) => added.push(item) }}
          />
        ) : (
          <StockTransfersPanel admin={admin} api={deviceApi} index={index} pointOfSale={pointOfSale} tiers={sceneTiers} />
        )}
      </LanguageProvider>,
      host(),
    );
  },
};

export type StockScene = typeof api;
(window as unknown as { __stock: StockScene }).__stock = api;
