// The whole sale screen in the real window: the empty screen in both layouts, a cart of 30 lines,
// the quick-goods dialog, the held list, function keys that do nothing under a dialog, and a
// window closed through the shell with lines in the cart, which come back held at the next start.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ean13CheckDigit } from '../../foundation/catalog/ean13';
import type { Page } from 'puppeteer-core';
import { invokeIn, launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, afterNextFrame, prepareRegister, putKV, saleScreen, scan, shot, sql, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { projectFontConfig } from './scene';

const ean13 = (body12: string) => body12 + ean13CheckDigit(body12);
const NAMES = ['Сүт', 'Нан', 'Шай', 'Кефир', 'Ірімшік', 'Май', 'Жұмыртқа', 'Күріш', 'Қант', 'Ұн'];
const ITEMS = Array.from({ length: 40 }, (_, i) => ({
  _id: `g${i + 1}`,
  name: `${NAMES[i % NAMES.length]} №${i + 1}`,
  unit: 'шт',
  barcodes: [ean13(`4870002${String(i + 1).padStart(5, '0')}`)],
  sellPrice: [{ tierCode: 'retail', value: 100 + i * 10 }],
}));
const SECTIONS = [
  { _id: 'bakery', name: 'Наубайхана', itemIds: ['g2', 'g12', 'g22', 'g32'] },
  { _id: 'dairy', name: 'Сүт өнімдері', itemIds: ['g1', 'g4', 'g5', 'g11', 'g14', 'g15'] },
];
const CATALOG = { items: ITEMS, priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }], quickSections: SECTIONS };
const ENV = { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' };

let server: FakeBackOffice;
let sink: PrinterSink;
let dataDir: string;
let app: App | undefined;
let page: Page;

const rows = () => page.$$eval('.cart-row', (r) => r.length);
const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
const heldCount = async () => (await sql(app!, 'SELECT id FROM held')).length;

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
  server.catalog.quickSections = SECTIONS;
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-screen-'));
  app = await launchApp({ dataDir, env: ENV });
  page = app.page;
  await prepareRegister(app, sink.port, server, { catalog: CATALOG });
});

afterAll(async () => {
  await app?.close();
  await sink?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('the sale screen', { timeout: 90_000 }, () => {
  it('opens empty in the classic layout with the top bar, totals and keys', async () => {
    await waitIn(app!, () => document.querySelector('.zoziz .cart-empty') !== null, 'the empty cart');
    const view = await page.evaluate(() => ({
      cashier: document.querySelector('.topbar [data-cashier]')?.textContent,
      clock: document.querySelector('.sale-clock')?.textContent,
      pay: (document.querySelector('[data-action="pay"]') as HTMLButtonElement).disabled,
      keys: [...document.querySelectorAll('.actions kbd')].map((k) => k.textContent),
      quick: document.querySelector('.zoziz.quick-view') !== null,
      // The camera is a browser's scanner: the shell's engine offers capture, yet its window
      // never offers the camera.
      camera: document.querySelector('[data-action="camera"], .camera-box') !== null,
      capture: typeof navigator.mediaDevices?.getUserMedia,
    }));
    expect(view).toMatchObject({
      cashier: `АС${CASHIER.name}`,
      pay: true,
      keys: ['F2', 'F3', 'F4', 'F6', 'F7'],
      quick: false,
      camera: false,
      capture: 'function',
    });
    expect(view.clock).toMatch(/^\d\d:\d\d\d\d\.\d\d$/);
    await shot(page, 'sale-screen-empty');
  });

  it('shows a cart of 30 lines with the last one in view', async () => {
    for (const item of ITEMS.slice(0, 30)) await scan(page, item.barcodes[0]);
    await waitIn(app!, () => document.querySelectorAll('.cart-row').length === 30, 'thirty lines');
    await afterNextFrame(page);
    const last = await page.evaluate(() => {
      const table = document.querySelector('.cart-table')!.getBoundingClientRect();
      const row = document.querySelector('.cart-row.is-last')!;
      const r = row.getBoundingClientRect();
      return { item: (row as HTMLElement).dataset.item, inView: r.top >= table.top && r.bottom <= table.bottom + 1 };
    });
    expect(last).toEqual({ item: 'g30', inView: true });
    // 100 + 110 + … + 390
    expect(await page.$eval('.total [data-total]', (e) => (e as HTMLElement).dataset.total)).toBe('7350');
    await shot(page, 'sale-screen-30-lines');
  });

  it('keeps the function keys, the scanner and typed letters inert behind an open dialog', async () => {
    await page.keyboard.press('F8');
    await waitIn(app!, () => document.querySelector('.modal.journal') !== null, 'the receipts journal');
    for (const key of ['F12', 'F4', 'F2', 'F6', 'F3']) await page.keyboard.press(key as never);
    // The scanner and typed letters belong to the dialog too: nothing reaches the cart or the sale's search.
    await scan(page, ITEMS[0].barcodes[0]);
    await page.keyboard.type('nan');
    // A round trip through the page after the keys: anything they started has begun by now.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(await page.$$('.modal')).toHaveLength(1);
    expect(await page.$('.pay-dialog')).toBeNull();
    expect(await rows()).toBe(30);
    expect(await heldCount()).toBe(0);
    expect(await page.$eval('.zoziz .search__input', (e) => (e as HTMLInputElement).value)).toBe('');
    expect(await page.$('.vkb')).toBeNull();
    await settled();
    await shot(page, 'sale-screen-keys-under-dialog');
    await page.keyboard.press('Escape');
    await waitIn(app!, () => document.querySelector('.modal') === null, 'the dialog closed');
  });

  it('sells from the quick-goods dialog on F2', async () => {
    await page.keyboard.press('F2');
    await waitIn(app!, () => document.querySelectorAll('.quick-modal .quick-section').length === 2, 'the section list');
    await settled();
    await shot(page, 'sale-screen-quick-panel');
    await page.click('.quick-modal .quick-section');
    await waitIn(app!, () => document.querySelector('.quick-modal [data-item="g32"]') !== null, 'the bakery tiles');
    await page.click('.quick-modal [data-item="g32"]');
    await waitIn(app!, () => document.querySelector('.quick-modal') === null && document.querySelectorAll('.cart-row').length === 31, 'the tile sold');
    expect(await page.$eval('.cart-row.is-last', (e) => (e as HTMLElement).dataset.item)).toBe('g32');
  });

  it('holds the cart on F4 and lists it on the next F4', async () => {
    await page.keyboard.press('F4');
    await waitIn(app!, () => document.querySelector('.cart-empty') !== null, 'the cart held');
    expect(await page.$eval('[data-action="hold"]', (e) => (e as HTMLElement).dataset.held)).toBe('1');
    await page.keyboard.press('F4');
    await waitIn(app!, () => document.querySelectorAll('.held-dialog .held-row').length === 1, 'the held list');
    expect(await page.$eval('.held-row__sum', (e) => e.textContent!.replace(/\u00a0/g, ' '))).toBe('7 760 ₸ · 31 позиция');
    await settled();
    await shot(page, 'sale-screen-held-list');
    await page.click('.held-dialog [data-action="held-restore"]');
    await waitIn(app!, () => document.querySelector('.held-dialog') === null && document.querySelectorAll('.cart-row').length === 31, 'the cart restored');
    expect(await heldCount()).toBe(0);
  });

  it('closed through the shell with lines in the cart, the window comes back with the cart held', async () => {
    const lines = await page.$$eval('.cart-row', (r) => r.map((e) => (e as HTMLElement).dataset.item));
    void invokeIn(app!, 'plugin:window|close', { label: 'main' }).catch(() => undefined);
    expect(await app!.exited).toBe(0);
    await app!.browser.disconnect().catch(() => undefined);
    app = await launchApp({ dataDir, env: ENV });
    page = app.page;
    await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
    await saleScreen(page);
    await waitIn(app, () => document.querySelector('[data-action="hold"]')?.getAttribute('data-held') === '1', 'the held cart counted');
    const held = (await sql<{ data: string }>(app, 'SELECT data FROM held')).map((r) => JSON.parse(r.data) as { lines: { itemId: string }[] });
    expect(held.map((h) => h.lines.map((l) => l.itemId))).toEqual([lines]);
    await page.keyboard.press('F4');
    await waitIn(app, () => document.querySelectorAll('.held-dialog .held-row').length === 1, 'the held list');
    await settled();
    await shot(page, 'sale-screen-reopened-held');
    await page.click('.held-dialog [data-action="held-restore"]');
    await waitIn(app, () => document.querySelectorAll('.cart-row').length === 31, 'the cart restored');
  });

  it('lays out the quick layout with the docked panel, empty and with the cart', async () => {
    await page.keyboard.press('F4');
    await waitIn(app!, () => document.querySelector('.cart-empty') !== null, 'the cart held');
    const [settings] = await sql<{ value: string }>(app!, 'SELECT value FROM kv WHERE key=$1', ['settings']);
    await putKV(app!, 'settings', { ...JSON.parse(settings.value), layout: 'quick' });
    await page.evaluate(() => setTimeout(() => location.reload(), 0));
    await page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 30_000 });
    await saleScreen(page);
    await waitIn(app!, () => document.querySelector('.zoziz.quick-view .quick-dock .quick-tile') !== null, 'the docked tiles');
    expect(await page.$('.actions [data-action="quick"]')).toBeNull();
    await shot(page, 'sale-screen-quick-empty');
    await page.click('.quick-dock [data-item="g2"]');
    await waitIn(app!, () => document.querySelectorAll('.cart-row').length === 1, 'the docked tile sold');
    // F2 still opens the dialog, though its button is not shown.
    await page.keyboard.press('F2');
    await waitIn(app!, () => document.querySelector('.quick-modal') !== null, 'the quick dialog');
    await page.keyboard.press('Escape');
    await waitIn(app!, () => document.querySelector('.quick-modal') === null, 'the dialog closed');
    await shot(page, 'sale-screen-quick-cart');
  });
});
