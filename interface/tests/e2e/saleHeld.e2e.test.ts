// Holding a cart on the sale screen in the real window: F4 stores the cart as a held cart and
// empties the screen, F4 on the empty cart opens the list, and restoring brings the same lines
// back with the sale's identity, leaving no held row behind. A cart left open by a payment the
// window never finished comes back as one held cart, not two.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, THREE_CODES, prepareRegister, saleScreen, scan, shot, sql, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { projectFontConfig } from './scene';

let server: FakeBackOffice;
let sink: PrinterSink;
let app: App;
let page: Page;

const cartItems = () => page.$$eval('.cart-row', (rows) => rows.map((r) => (r as HTMLElement).dataset.item));
const heldRows = async () =>
  (await sql<{ data: string }>(app, 'SELECT data FROM held')).map((r) => JSON.parse(r.data) as { cashierName: string; lines: { itemId: string }[] });

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  app = await launchApp({ env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } });
  page = app.page;
  await prepareRegister(app, sink.port, server);
});

afterAll(async () => {
  await app?.close();
  await sink?.close();
  await server?.stop();
});

describe('held carts on the sale screen', () => {
  it('F4 holds the cart, F4 on the empty cart lists it, restore brings the lines back', async () => {
    for (const code of THREE_CODES.slice(0, 2)) await scan(page, code);
    await waitIn(app, () => document.querySelectorAll('.cart-row').length === 2, 'two lines');
    const before = await cartItems();

    await page.keyboard.press('F4');
    await waitIn(app, () => document.querySelectorAll('.cart-row').length === 0, 'the cart held and emptied');
    const held = await heldRows();
    expect(held).toHaveLength(1);
    expect(held[0].lines.map((l) => l.itemId)).toEqual(before);
    expect(held[0].cashierName).toBe(CASHIER.name);
    // The snapshot of the cart just held would come back at the next start as a second copy.
    expect(await sql(app, 'SELECT key FROM kv WHERE key=$1', ['openCart'])).toEqual([]);

    await page.keyboard.press('F4');
    await waitIn(app, () => document.querySelectorAll('.held-dialog .held-row').length === 1, 'the held list');
    const row = await page.$eval('.held-dialog .held-row__sum', (e) => (e.textContent ?? '').replace(/\u00a0/g, ' '));
    expect(row).toBe('630 ₸ · 2 позиция');
    // The dialog fades in; the picture is of the list, not of the fade.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    await shot(page, 'sale-held-list');

    await page.click('.held-dialog [data-action="held-restore"]');
    await waitIn(app, () => document.querySelector('.held-dialog') === null && document.querySelectorAll('.cart-row').length === 2, 'the cart restored');
    expect(await cartItems()).toEqual(before);
    expect(await heldRows()).toEqual([]);
    await shot(page, 'sale-held-restored');
  });

  it('a cart being paid when the window went away is held once at the next start', async () => {
    await page.keyboard.press('F12');
    await waitIn(app, () => document.querySelector('.pay-dialog') !== null, 'the payment dialog');
    const [open] = await sql<{ value: string }>(app, 'SELECT value FROM kv WHERE key=$1', ['openCart']);
    const uuid = (JSON.parse(open.value) as { sale: { uuid: string } }).sale.uuid;

    await page.evaluate(() => setTimeout(() => location.reload(), 0));
    await page.waitForFunction(() => document.querySelector('.pay-dialog') === null, { timeout: 30_000 });
    await saleScreen(page);
    await page.keyboard.press('F4');
    await waitIn(app, () => document.querySelectorAll('.held-dialog .held-row').length > 0, 'the held list');
    const held = (await sql<{ data: string }>(app, 'SELECT data FROM held')).map((r) => JSON.parse(r.data) as { sale?: { uuid: string } });
    expect(held.map((h) => h.sale?.uuid)).toEqual([uuid]);
    expect(await page.$$('.held-dialog .held-row')).toHaveLength(1);
    expect(await sql(app, 'SELECT key FROM kv WHERE key=$1', ['openCart'])).toEqual([]);
  });
});
