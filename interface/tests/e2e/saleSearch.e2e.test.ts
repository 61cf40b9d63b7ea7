// The sale screen's search in the real window: a name typed into the field lists its goods and
// Enter sells the chosen one; an unknown code gets the server's names; the touch panel opens on F9
// with the on-screen keyboard; the exit button holds an open cart and warns before the shift ends.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { launchApp, type App } from './harness';
import { CASHIER, CATALOG, SERVER_PORT, prepareRegister, putKV, saleScreen, scan, shot, sql, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { projectFontConfig } from './scene';

const ENV = { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' };
const UNKNOWN = '4870009999996';
const SUGGESTED = ['Айран 1 л', 'Айран 0,5 л'];

let server: FakeBackOffice;
let sink: PrinterSink;
let dataDir: string;
let app: App;
let page: Page;

const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
const cartItems = () =>
  page.$$eval('.cart-row', (r) => r.map((e) => (e as HTMLElement).dataset.item || (e.querySelector('.cart-row__title') as HTMLElement).textContent));
const searchFocused = () => waitIn(app, () => document.activeElement === document.querySelector('.search__input'), 'the search field focused');

async function withSettings(patch: Record<string, unknown>): Promise<void> {
  const [row] = await sql<{ value: string }>(app, 'SELECT value FROM kv WHERE key=$1', ['settings']);
  await putKV(app, 'settings', { ...JSON.parse(row.value), ...patch });
  await page.evaluate(() => setTimeout(() => location.reload(), 0));
  await page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 30_000 });
  await saleScreen(page);
  await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
}

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
  server.route('GET', '/pos-terminal/barcode-suggestions/:code', ({ params }) => ({
    status: 200,
    body: { suggestions: params[0] === UNKNOWN ? SUGGESTED.map((name) => ({ name })) : [] },
  }));
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-search-'));
  app = await launchApp({ dataDir, env: ENV });
  page = app.page;
  await prepareRegister(app, sink.port, server, { catalog: CATALOG, settings: { touch: false } });
});

afterAll(async () => {
  await app?.close();
  await sink?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('the search on the sale screen', { timeout: 90_000 }, () => {
  it('lists the goods of a typed name and sells the one chosen with the arrows', async () => {
    await searchFocused();
    await page.keyboard.type('шай', { delay: 60 });
    await waitIn(app, () => document.querySelectorAll('.search__list .search-row').length === 1, 'the result list');
    expect(await page.$eval('.search-row.is-on', (e) => (e as HTMLElement).dataset.item)).toBe('tea');
    await settled();
    await shot(page, 'sale-search-list');
    await page.keyboard.press('Enter');
    await waitIn(app, () => document.querySelectorAll('.cart-row').length === 1 && document.querySelector('.search__list') === null, 'the chosen item sold');
    expect(await cartItems()).toEqual(['tea']);
    expect(await page.$eval('.search__input', (e) => (e as HTMLInputElement).value)).toBe('');
  });

  it('says nothing is found for a name the catalogue lacks', async () => {
    await page.keyboard.type('жоқтауар', { delay: 40 });
    await waitIn(app, () => document.querySelector('.search__nothing') !== null, 'the empty result');
    await shot(page, 'sale-search-nothing');
    await page.keyboard.press('Escape');
    await waitIn(app, () => document.querySelector('.search__list') === null, 'the list closed');
    expect(await page.$eval('.search__input', (e) => (e as HTMLInputElement).value)).toBe('');
  });

  it('sells a scan into the focused field at once', async () => {
    await searchFocused();
    await scan(page, '4870001000024');
    await waitIn(app, () => document.querySelectorAll('.cart-row').length === 2, 'the scanned line');
    expect(await cartItems()).toEqual(['tea', 'bread']);
  });

  it('offers the server names for an unknown code; the chosen name asks for its price', async () => {
    await scan(page, UNKNOWN);
    await waitIn(app, () => document.querySelectorAll('.name-suggestions .name-suggestions__row').length === 2, 'the names offered');
    await settled();
    await shot(page, 'sale-search-new-name');
    await page.click(`.name-suggestions [data-name="${SUGGESTED[1]}"]`);
    await waitIn(app, () => document.querySelector('.name-suggestions') === null && document.querySelector('.modal .numpad') !== null, 'the price dialog');
    await page.keyboard.type('350', { delay: 60 });
    await page.keyboard.press('Enter');
    await waitIn(app, () => document.querySelector('.modal') === null, 'the price set');
    expect(await cartItems()).toEqual(['tea', 'bread', SUGGESTED[1]]);
    // Scanned again, the same line counts two and the server is not asked again.
    await searchFocused();
    await scan(page, UNKNOWN);
    await waitIn(
      app,
      () => document.querySelectorAll('.cart-row').length === 3 && document.querySelector('.cart-row.is-last .cart-row__qty')?.getAttribute('data-qty') === '2',
      'the unknown line counted twice',
    );
    expect(server.requestsTo('GET /pos-terminal/barcode-suggestions/:code')).toHaveLength(1);
    expect(await page.$('.name-suggestions')).toBeNull();
  });

  it('holds the open cart on exit and warns before the shift ends; staying keeps the cashier in', async () => {
    await page.click('[data-action="logout"]');
    await waitIn(app, () => document.querySelector('.held-warn') !== null, 'the held warning');
    expect(await page.$$eval('.held-warn__actions button', (b) => b.map((x) => (x as HTMLElement).dataset.action))).toEqual([
      'held-list',
      'stay',
      'logout-anyway',
    ]);
    expect((await sql(app, 'SELECT id FROM held')).length).toBe(1);
    expect(await page.$('.cart-empty')).not.toBeNull();
    await settled();
    await shot(page, 'sale-exit-held-warning');
    await page.click('.held-warn [data-action="stay"]');
    await waitIn(app, () => document.querySelector('.held-warn') === null, 'the warning closed');
    expect(await page.$(`.zoziz [data-cashier="${CASHIER.id}"]`)).not.toBeNull();
  });

  it('in touch mode F9 opens the panel with the on-screen keyboard, whose keys search', async () => {
    await withSettings({ touch: true });
    await page.keyboard.press('F9');
    await waitIn(app, () => document.body.classList.contains('zoziz-search') && document.querySelector('.vkb') !== null, 'the touch panel');
    const typeKey = (text: string) =>
      page.evaluate((k: string) => {
        const key = [...document.querySelectorAll<HTMLButtonElement>('.vkb .vkb-key')].find((b) => b.textContent === k);
        if (!key) throw new Error(`no key ${k}`);
        key.click();
      }, text);
    for (const k of ['н', 'а', 'н']) await typeKey(k);
    await waitIn(app, () => document.querySelector('.search__list [data-item="bread"]') !== null, 'the result above the keyboard');
    await settled();
    await shot(page, 'sale-search-touch-panel');
    const [listBottom, keyboardTop] = await page.evaluate(() => [
      document.querySelector('.search__list')!.getBoundingClientRect().bottom,
      document.querySelector('.vkb')!.getBoundingClientRect().top,
    ]);
    expect(listBottom).toBeLessThanOrEqual(keyboardTop);
    await page.keyboard.press('F9');
    await waitIn(app, () => !document.body.classList.contains('zoziz-search') && document.querySelector('.vkb') === null, 'the panel closed');
  });
});
