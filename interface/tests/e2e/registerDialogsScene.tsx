// The receipts journal and the register settings mounted into the real window over the shell's
// own store and printing: window.__dialogs seeds the store, shows either dialog and hands back
// the bytes the printing modules make, for the dialogs' end-to-end test.
import { render } from 'preact';
import type { ComponentChildren } from 'preact';
import '../../assets/styles/index.css';
import { LanguageProvider, makeTranslator } from '../../foundation/i18n';
import { getLocalStore, setCurrentShop } from '../../foundation/store';
import { ToastProvider } from '../../foundation/ui/Toasts';
import { realToastClock, ToastQueue } from '../../foundation/ui/toastQueue';
import { usePageAttributes } from '../../foundation/ui/theme';
import { defaultSettings, loadSettings, saveSettings } from '../../foundation/values/settings';
import type { LocalSettings } from '../../foundation/values/settings';
import type { Refund } from '../../domain/refundRecords';
import { ReceiptsJournal } from '../../peripherals/journal/ReceiptsJournal';
import { saleReceiptBytes, testPageBytes } from '../../peripherals/printDriver';
import { DEFAULT_BRANDING } from '../../peripherals/printHeader';
import { receiptPrinter } from '../../peripherals/receiptPrinting';
import { RegisterSettings } from '../../peripherals/settings/RegisterSettings';
import type { SaleReceipt } from '../../domain/saleRecords';
import { shopHeader } from '../printer/fixtures';

const SHOP = 'shop-1';
let printing: LocalSettings = defaultSettings();
const toasts: string[] = [];
const printer = receiptPrinter({
  settings: () => printing,
  header: () => shopHeader,
  translator: () => makeTranslator('kk'),
  toast: (text, kind) => toasts.push(`${kind}: ${text}`),
  receiptLink: () => null,
});

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function Page({ children }: { children: ComponentChildren }) {
  usePageAttributes({ theme: 'light', fastMode: true, touch: false, fontScale: 100 });
  return <>{children}</>;
}

// Toasts stay up for the whole test, so a loaded machine still pictures them.
const lasting = new ToastQueue({ ...realToastClock, setTimeout: () => 0, clearTimeout: () => {} });
const host = document.createElement('div');
host.id = 'dialogs-scene';
document.body.append(host);
const show = (ui: ComponentChildren) =>
  render(
    <LanguageProvider lang="kk" setLang={() => {}}>
      <ToastProvider queue={lasting}>
        <Page>{ui}</Page>
      </ToastProvider>
    </LanguageProvider>,
    host,
  );

const refundsAsked: string[] = [];
const api = {
  async seed(receipts: SaleReceipt[], refunds: Refund[]) {
    await setCurrentShop(SHOP);
    const store = await getLocalStore();
    for (const r of receipts) await store.putReceipt(r);
    for (const r of refunds) await store.putRecord('refunds', r.uuid, r.createdAt, r.status, r);
  },
  usePrinter(settings: Partial<LocalSettings>) {
    printing = { ...defaultSettings(), ...settings };
  },
  /** The print after the sale, before the journal is opened. */
  firstPrint: (receipt: SaleReceipt) => printer.printSaleReceipt(receipt, false),
  async copyJob(receipt: SaleReceipt) {
    return base64(await saleReceiptBytes(receipt, shopHeader, printing, makeTranslator('kk'), null, true));
  },
  async testPageJob(settings: LocalSettings) {
    return base64(await testPageBytes(settings, makeTranslator(settings.lang), DEFAULT_BRANDING));
  },
  showJournal(unsentFirst: boolean) {
    show(
      <ReceiptsJournal
        onClose={() => show(null)}
        onReprint={(r) => printer.printSaleReceipt(r, true)}
        onSync={async () => {}}
        unsentFirst={unsentFirst}
        canRefund
        onRefund={(r) => void refundsAsked.push(r.uuid)}
        loadShop={async () => []}
        branding={DEFAULT_BRANDING}
      />,
    );
  },
  async showSettings(closed: () => void = () => {}) {
    const store = await getLocalStore();
    const settings = await loadSettings(store, true);
    show(
      <RegisterSettings
        settings={settings}
        branding={DEFAULT_BRANDING}
        isOwner
        canMinimize
        demo={false}
        onSave={(s) => saveSettings(store, s)}
        onClose={() => {
          show(null);
          closed();
        }}
        onRefreshCatalog={async () => ({})}
        onUnlink={() => {}}
        onDemo={() => {}}
        catalogUpdatedAt="2026-03-05T04:07:00.000Z"
        itemCount={13674}
      />,
    );
  },
  async storedSettings() {
    return loadSettings(await getLocalStore(), true);
  },
  toasts: () => [...toasts],
  refundsAsked: () => [...refundsAsked],
};

export type DialogsScene = typeof api;
(window as unknown as { __dialogs: DialogsScene }).__dialogs = api;
