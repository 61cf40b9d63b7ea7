// A page for the label and bulk-dialog browser and end-to-end tests: window.__labels builds label pages in the
// engine (bars and title measures need its document and canvas) and mounts the bulk dialog over
// an in-memory document client.
import { render } from 'preact';
import '../../assets/styles/index.css';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { BulkDialog } from '../../catalogue/bulk/BulkDialog';
import type { BulkCashier, BulkLine } from '../../catalogue/bulk/bulkLogic';
import type { StockDocumentsClient } from '../../catalogue/bulk/stockDocumentsClient';
import { usePageAttributes } from '../../foundation/ui/theme';
import type { PrintBranding } from '../../peripherals/printHeader';
import type { PriceLabelPrefs } from '../../peripherals/labels/labelPrefs';
import { priceLabelsHtml, type PriceLabel } from '../../peripherals/labels/priceLabelsHtml';
import { printPriceLabels, type PrintReport } from '../../peripherals/labels/printPriceLabels';

declare global {
  interface Window {
    __labels: Record<string, unknown>;
  }
}

const items: Record<string, CatalogItem> = {
  cheese: { _id: 'cheese', name: 'Ірімшік «Домашний» 45%', unit: 'кг', sellPrice: [{ tierCode: 'retail', value: 3200 }], barcodes: ['4006381333931'] },
  milk: { _id: 'milk', name: 'Сүт 3,2% 1 л', unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 450 }], barcodes: ['4870001000011'] },
};
const lines: BulkLine[] = [
  { key: 'l1', itemId: 'cheese', name: items.cheese.name, qty: 2, unit: 'кг' },
  { key: 'l2', itemId: 'milk', name: items.milk.name, qty: 6, unit: 'шт' },
  { key: 'l3', name: 'Пакет', qty: 1, unit: 'шт', barcode: 'PK-01' },
  { key: 'l4', itemId: 'cheese', name: items.cheese.name, qty: 0.5, unit: 'кг' },
];
const client: StockDocumentsClient = {
  post: () => new Promise(() => undefined),
  transferPoints: async () => ({
    points: [
      { _id: 'p1', name: 'Орталық' },
      { _id: 'p2', name: 'Базар' },
    ],
    ownPointId: 'p1',
  }),
};

const plainBranding: PrintBranding = { slogan: '', showLogo: false, receipts: true, labels: false };
/** How each real print from the dialog ended, in order. */
const reports: PrintReport[] = [];

function Page({ cashier, print, branding }: { cashier: BulkCashier; print: boolean; branding: PrintBranding }) {
  usePageAttributes({ theme: 'light', fastMode: true, touch: false, fontScale: 100 });
  return (
    <LanguageProvider lang="ru" setLang={() => {}}>
      <BulkDialog
        lines={lines}
        cashier={cashier}
        pointOfSale={{ _id: 'p1', name: 'Орталық' }}
        client={client}
        itemById={(id) => items[id]}
        shopName="Дүкен"
        branding={branding}
        priceOf={(l) => (l.itemId ? items[l.itemId].sellPrice[0].value : 50)}
        onDone={() => {}}
        onClose={() => {}}
        printLabels={print ? (...args) => printPriceLabels(...args).then((r) => (reports.push(r), r)) : () => {}}
      />
    </LanguageProvider>
  );
}

// Its own host, so the page also mounts as a scene into the register's window.
const host = document.createElement('div');
host.id = 'labels-scene';
document.body.append(host);

window.__labels = {
  html: (labels: PriceLabel[], prefs: PriceLabelPrefs, branding?: PrintBranding) => priceLabelsHtml(labels, prefs, branding),
  // With `print` the dialog's print button prints for real (the window's own print path).
  showBulk: (cashier: BulkCashier, print = false, branding = plainBranding) => render(<Page cashier={cashier} print={print} branding={branding} />, host),
  reports,
  ready: true,
};
