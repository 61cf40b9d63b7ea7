// A cart long enough that only the rows near the view are drawn, in the real window: a scan
// brings its line into view whether it adds a line at the bottom or adds to one far above.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ean13CheckDigit } from '../../foundation/catalog/ean13';
import { launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, afterNextFrame, prepareRegister, restoreHeldCart, scan, shot, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';

const ITEMS = Array.from({ length: 130 }, (_, i) => ({
  _id: `v${i}`,
  name: `Тауар ${i}`,
  unit: 'шт',
  barcodes: [`48700040${String(i).padStart(4, '0')}` + ean13CheckDigit(`48700040${String(i).padStart(4, '0')}`)],
  sellPrice: [{ tierCode: 'retail', value: 100 + i }],
}));
const CATALOG = { items: ITEMS, priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }], quickSections: [] };
const LINES = 120;

let server: FakeBackOffice;
let sink: PrinterSink;
let app: App | undefined;

/** The current line: its item, quantity and whether it stands wholly inside the table's view below the header. */
const currentLine = async () => {
  await afterNextFrame(app!.page);
  return app!.page.evaluate(() => {
    const table = document.querySelector('.cart-table')!;
    const view = table.getBoundingClientRect();
    const head = document.querySelector('.cart-head')!.getBoundingClientRect();
    const row = document.querySelector('.cart-row.is-last') as HTMLElement;
    const r = row.getBoundingClientRect();
    return {
      item: row.dataset.item,
      qty: row.querySelector('.cart-row__qty')!.getAttribute('data-qty'),
      inView: r.top >= head.bottom - 1 && r.bottom <= view.bottom + 1,
      virtual: table.getAttribute('data-virtual'),
    };
  });
};

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  app = await launchApp();
  await prepareRegister(app, sink.port, server, { catalog: CATALOG });
  await restoreHeldCart(app.page, app, ITEMS.slice(0, LINES), 'long-cart');
});

afterAll(async () => {
  await app?.close();
  await sink?.close();
  await server?.stop();
});

describe('a long cart', { timeout: 90_000 }, () => {
  it('scrolls to a new line at the bottom from the top of the table', async () => {
    await app!.page.$eval('.cart-table', (el) => (el.scrollTop = 0));
    await scan(app!.page, ITEMS[LINES].barcodes[0]);
    await waitIn(app!, () => document.querySelector('.cart-table')?.getAttribute('data-lines') === '121', 'the new line');
    expect(await currentLine()).toEqual({ item: `v${LINES}`, qty: '1', inView: true, virtual: '1' });
  });

  it('scrolls up to a line far above the view when its item is scanned again', async () => {
    await scan(app!.page, ITEMS[3].barcodes[0]);
    await waitIn(
      app!,
      () => document.querySelector('.cart-row.is-last[data-item="v3"] .cart-row__qty[data-qty="2"]') !== null,
      'the fourth line counted twice',
    );
    expect(await currentLine()).toEqual({ item: 'v3', qty: '2', inView: true, virtual: '1' });
    await shot(app!.page, 'sale-screen-long-cart');
  });
});
