// A cash refund in the real window, without the sale screen: a stored sale, the refund dialog in
// Kazakh, the completion the sale screen runs (store, toast, sync request, slip through print_raw)
// and the sync pass that sends it. window.__refund lets the test start it and read what happened.
import { render } from 'preact';
import '../../assets/styles/index.css';
import { LanguageProvider } from '../../foundation/i18n';
import { makeTranslator } from '../../foundation/i18n/translate';
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import { formatMoney } from '../../foundation/values/formatting';
import { newUuid } from '../../foundation/values/uuid';
import { defaultSettings } from '../../foundation/values/settings';
import { completeRefund } from '../../payments/refunds/refundCompletion';
import { RefundDialog } from '../../payments/refunds/RefundDialog';
import { listRefunds } from '../../payments/refunds/refundStore';
import { receiptPrinter } from '../../peripherals/receiptPrinting';
import type { SaleReceipt } from '../../domain/saleRecords';
import { DeviceApi } from '../../server/api/deviceApi';
import { SyncEngine } from '../../server/sync/syncEngine';
import { fixedSale, shopHeader } from '../printer/fixtures';

interface Started {
  store: ShopScopedStore;
  engine: SyncEngine;
  toasts: string[];
  syncRequests: number;
  printed: Promise<boolean>[];
  /** Resolves once a confirm has stored the refund. */
  stored: Promise<void>;
}

let started: Started | null = null;

const api = {
  async start(serverBase: string, deviceToken: string, printerPort: number): Promise<void> {
    const t = makeTranslator('kk');
    const store = await openLocalStore({ scope: { shopId: 'shop-1' } });
    const sale: SaleReceipt = { ...fixedSale(3), uuid: newUuid(), status: 'pending' };
    await store.putReceipt(sale);
    const settings = { ...defaultSettings(), paperWidth: 80 as const, printer: { kind: 'network' as const, host: '127.0.0.1', port: printerPort } };
    let storedNow!: () => void;
    const stored = new Promise<void>((r) => (storedNow = r));
    const s: Started = { store, engine: null as never, toasts: [], syncRequests: 0, printed: [], stored };
    const deviceApi = new DeviceApi({ serverUrl: serverBase, deviceToken }, undefined, 'e2e');
    s.engine = new SyncEngine({
      store,
      api: () => deviceApi,
      ready: () => true,
      now: () => Date.now(),
      handleApiError: () => undefined,
      setOnline: () => undefined,
      onStats: () => undefined,
      refreshAfterReceipts: () => undefined,
      toast: () => undefined,
      t,
    });
    const printing = receiptPrinter({
      settings: () => settings,
      header: () => shopHeader,
      translator: () => t,
      toast: (text, kind) => s.toasts.push(`${kind}: ${text}`),
      receiptLink: () => null,
    });
    started = s;
    const host = document.createElement('div');
    host.id = 'refund-scene';
    document.body.append(host);
    const identity = { uuid: newUuid() };
    const close = () => render(null, host);
    render(
      <LanguageProvider lang="kk" setLang={() => {}}>
        <RefundDialog
          receipt={sale}
          refunds={await listRefunds(store)}
          zozizName="Касса 1"
          guard={{ cashier: { id: sale.cashierId, name: sale.cashierName }, keys: [], verifyAdmin: async () => ({ kind: 'forbidden' as const }), self: null }}
          confirm={async (request) => {
            const refund = await completeRefund(
              {
                store,
                now: () => Date.now(),
                cashier: () => ({ id: sale.cashierId, name: sale.cashierName }),
                tokenFor: () => undefined,
                toast: (text, kind) => s.toasts.push(`${kind}: ${text}`),
                refundOkText: (sum) => t('refundOk', { sum: formatMoney(sum) }),
                requestSync: () => s.syncRequests++,
                printRefundSlip: (r) => {
                  const p = printing.printRefundSlip(r);
                  s.printed.push(p);
                  return p;
                },
                saveFailed: (e) => s.toasts.push(`error: ${t('saveFailed', { msg: e instanceof Error ? e.message : String(e) })}`),
              },
              identity,
              sale,
              request,
              null,
            );
            if (refund) {
              close();
              storedNow();
            }
            return refund !== false;
          }}
          close={close}
        />
      </LanguageProvider>,
      host,
    );
  },

  /** Waits for the slip to be printed, then answers the toasts and the sync requests. */
  async afterConfirm(): Promise<{ printed: boolean[]; toasts: string[]; syncRequests: number }> {
    const s = started!;
    await s.stored;
    return { printed: await Promise.all(s.printed), toasts: s.toasts, syncRequests: s.syncRequests };
  },

  /** One sync pass; answers the stored refunds' statuses. */
  async sync(): Promise<string[]> {
    const s = started!;
    await s.engine.syncPass();
    return (await listRefunds(s.store)).map((r) => `${r.refundNo}:${r.method}:${r.total}:${r.status}`);
  },
};

export type RefundScene = typeof api;
(window as unknown as { __refund: RefundScene }).__refund = api;
