// The item dialogs in the real window through the sale screen: an unknown code scanned opens the
// new item dialog, the saved item is sold under the back office's id, and the item of a cart line
// is edited from its price.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { ean13CheckDigit } from '../../foundation/catalog/ean13';
import { launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, prepareRegister, scan, shot, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { projectFontConfig } from './scene';

const ean13 = (body12: string) => body12 + ean13CheckDigit(body12);
const BREAD = { _id: 'g1', name: 'Нан', unit: 'шт', barcodes: [ean13('487000300001')], sellPrice: [{ tierCode: 'retail', value: 150 }] };
const CATALOG = { items: [BREAD], priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }], quickSections: [] };
const UNKNOWN = ean13('487000399999');
const ENV = { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' };

let server: FakeBackOffice;
let sink: PrinterSink;
let dataDir: string;
let app: App | undefined;
let page: Page;

const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
// Set as one input, as a paste would: typed keys arrive at scanner speed here and the dialogs
// rightly keep a scanner burst out of their price fields.
const fill = (name: string, value: string) =>
  page.$eval(
    `.modal [name="${name}"]`,
    (el, v) => {
      (el as HTMLInputElement).value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    value,
  );

beforeAll(async () => {
  server = new FakeBackOffice({
    port: SERVER_PORT,
    owners: [{ username: 'owner', password: 'secret' }],
    cashiers: [{ ...CASHIER, permissions: { editItems: true } }],
  });
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-sale-items-'));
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

describe('items made and changed from the sale screen', { timeout: 90_000 }, () => {
  it('an unknown code opens the new item dialog; the saved item is sold under its server id', async () => {
    await waitIn(app!, () => document.querySelector('.zoziz .cart-empty') !== null, 'the empty cart');
    await scan(page, UNKNOWN);
    await waitIn(app!, () => document.querySelector('.modal.item-new [name="name"]') !== null, 'the new item dialog');
    await fill('name', 'Құрт');
    await fill('price-retail', '250');
    await settled();
    await shot(page, 'sale-items-new-item');
    await page.click('[data-action="item-new-save"]');
    await waitIn(app!, () => document.querySelector('.modal') === null && document.querySelectorAll('.cart-row').length === 1, 'the item sold');
    const made = server.catalog.items.find((i) => i.name === 'Құрт');
    expect(made).toMatchObject({ barcodes: [UNKNOWN], sellPrice: [{ tierCode: 'retail', value: 250 }] });
    const row = await page.$eval('.cart-row', (e) => ({ item: (e as HTMLElement).dataset.item, name: e.querySelector('.cart-row__title')?.textContent }));
    expect(row).toEqual({ item: made!._id, name: 'Құрт' });
    await shot(page, 'sale-items-new-item-sold');
  });

  it('the item of a cart line is edited from its price, and the line follows it', async () => {
    await scan(page, BREAD.barcodes[0]);
    await waitIn(app!, () => document.querySelectorAll('.cart-row').length === 2, 'the bread line');
    await page.click('.cart-row[data-item="g1"] .cart-row__price');
    await waitIn(app!, () => (document.querySelector<HTMLInputElement>('.modal.item-edit [name="name"]')?.value ?? '') === 'Нан', 'the item loaded');
    await fill('name', 'Нан бидай');
    await fill('price-retail', '180');
    await settled();
    await shot(page, 'sale-items-edit');
    await page.click('[data-action="item-save"]');
    await waitIn(
      app!,
      () => document.querySelector('.modal') === null && document.querySelector('.cart-row[data-item="g1"] .cart-row__title')?.textContent === 'Нан бидай',
      'the line renamed',
    );
    expect(server.catalog.items.find((i) => i._id === 'g1')).toMatchObject({ name: 'Нан бидай', sellPrice: [{ tierCode: 'retail', value: 180 }] });
    await shot(page, 'sale-items-edited');
  });
});
