// The sale screen in the real window for the checkout end-to-end tests: linking the register to
// the fake back office, signing in, scanner bursts, a cash payment, and SQL on the app's store.
import type { FakeBackOffice } from '../fakeServer/server';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'puppeteer-core';
import { invokeIn, type App } from './harness';

export const SERVER_PORT = 47180;
export const PUBLIC_BASE = `http://127.0.0.1:${SERVER_PORT}`;
export const OUTPUT = resolve(__dirname, '../../../test-output');
export const CASHIER = { id: 'c1', name: 'Айгүл Серікова', pin: '1234' };

const item = (id: string, name: string, barcode: string, price: number) => ({
  _id: id,
  name,
  unit: 'шт',
  barcodes: [barcode],
  sellPrice: [{ tierCode: 'retail', value: price }],
});
export interface CatalogItemLike {
  _id: string;
  name: string;
  sellPrice: ReadonlyArray<{ value: number }>;
}

export const CATALOG: { items: ReturnType<typeof item>[]; priceTiers: unknown[]; quickSections: unknown[] } = {
  items: [
    item('milk', 'Сүт 2,5% 1 л', '4870001000017', 450),
    item('bread', 'Нан бидай', '4870001000024', 180),
    item('tea', 'Шай қара 100 г', '4870001000031', 1290.5),
  ],
  priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }],
  quickSections: [],
};
export const THREE_CODES = ['4870001000017', '4870001000024', '4870001000031'];

export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: resolve(OUTPUT, `${name}.png`) as `${string}.png` });
}

export async function waitIn(app: App, fn: () => boolean, what: string): Promise<void> {
  try {
    await app.page.waitForFunction(fn, { timeout: 15_000 });
  } catch {
    const shown = await app.page.evaluate(() => document.body?.innerText ?? '').catch(() => '');
    throw new Error(`${what} did not happen; the window shows:\n${shown}\n--- register output ---\n${app.output()}`);
  }
}

export async function signIn(page: Page): Promise<void> {
  await page.waitForSelector(`button[data-cashier="${CASHIER.id}"]`, { timeout: 15_000 }).catch(async (e: Error) => {
    throw new Error(`${e.message}; the window shows:\n${await page.evaluate(() => document.body?.innerText ?? '')}`);
  });
  await page.click(`button[data-cashier="${CASHIER.id}"]`);
  for (const d of CASHIER.pin) await page.keyboard.press(`Digit${d}` as never);
  await page.click('.pin-pad .numpad-ok');
  await page.waitForSelector(`.zoziz [data-cashier="${CASHIER.id}"]`, { timeout: 15_000 });
}

/** The sale screen, signing in when the start lands on the log-in screen. */
export async function saleScreen(page: Page): Promise<void> {
  await page.waitForFunction(() => document.querySelector('.zoziz, button[data-cashier]') !== null, { timeout: 30_000 });
  if (!(await page.$('.zoziz'))) await signIn(page);
}

/**
 * A keyboard-wedge scan dispatched in one turn, so the test never depends on typing speed. Like a
 * scanner it types into the focused field (the sale screen's search field keeps the focus), with
 * each key's own default action: the character lands in the field and the field hears its input.
 */
/**
 * A cart of one line for each of `items`, held in the store under `id` before a reload and
 * restored from the held list: a long cart without a scan for each line.
 */
export async function restoreHeldCart(page: Page, app: App, items: readonly CatalogItemLike[], id: string): Promise<void> {
  const lines = items.map((it, k) => ({ key: `k-${id}-${k}`, itemId: it._id, name: it.name, unit: 'шт', price: it.sellPrice[0].value, qty: 1, addedAt: k }));
  const createdAt = new Date().toISOString();
  const held = { id, createdAt, cashierName: CASHIER.name, priceTierCode: 'retail', lines };
  const out = await invokeIn(app, 'plugin:sql|execute', {
    db: 'sqlite:zoziz.db',
    query: 'INSERT INTO held(id, created_at, data) VALUES($1,$2,$3)',
    values: [held.id, createdAt, JSON.stringify(held)],
  });
  if (!out.ok) throw new Error(out.error);
  await page.evaluate(() => setTimeout(() => location.reload(), 0));
  await page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 30_000 });
  await saleScreen(page);
  await page.waitForFunction(() => document.querySelector('[data-action="hold"]')?.getAttribute('data-held') !== '0', { timeout: 30_000 });
  await page.keyboard.press('F4');
  await page.waitForSelector('.held-dialog [data-action="held-restore"]', { timeout: 15_000 });
  await page.click('.held-dialog [data-action="held-restore"]');
  await page.waitForFunction(
    (count: number) => document.querySelector('.cart-table')?.getAttribute('data-lines') === String(count),
    { timeout: 15_000 },
    items.length,
  );
}

/**
 * Resolves once the page has drawn its next frame. The cart brings a new line into view in the
 * frame that first draws it, once that frame's layout is known; what is in view is read after it.
 */
export async function afterNextFrame(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((drawn) => requestAnimationFrame(() => setTimeout(drawn, 0))));
}

export async function scan(page: Page, code: string): Promise<void> {
  await page.evaluate(wedgeTyping, code);
}

/** Runs in the page: keys to the focused element, characters into it when it is a text field. */
export function wedgeTyping(text: string): void {
  const send = (key: string, c: string) => {
    const target = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    const event = new KeyboardEvent('keydown', { key, code: c, bubbles: true, cancelable: true });
    const go = target ? target.dispatchEvent(event) : window.dispatchEvent(event);
    if (!go || key.length !== 1 || !(target instanceof HTMLInputElement)) return;
    target.value += key;
    target.dispatchEvent(new InputEvent('input', { bubbles: true, data: key, inputType: 'insertText' }));
  };
  for (const ch of text) send(ch, /\d/.test(ch) ? `Digit${ch}` : `Key${ch.toUpperCase()}`);
  send('Enter', 'Enter');
}

export async function sql<T = Record<string, unknown>>(app: App, query: string, values: unknown[] = []): Promise<T[]> {
  const out = await invokeIn(app, 'plugin:sql|select', { db: 'sqlite:zoziz.db', query, values });
  if (!out.ok) throw new Error(out.error);
  return out.value as T[];
}

export async function putKV(app: App, key: string, value: unknown): Promise<void> {
  const out = await invokeIn(app, 'plugin:sql|execute', {
    db: 'sqlite:zoziz.db',
    query: 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value',
    values: [key, JSON.stringify(value)],
  });
  if (!out.ok) throw new Error(out.error);
}

/** Links the register with the owner's password, signs in, and puts the catalogue and printer in place. */
export async function prepareRegister(
  app: App,
  printerPort: number,
  server: FakeBackOffice,
  opts: { catalog?: typeof CATALOG; settings?: Record<string, unknown> } = {},
): Promise<void> {
  const { page } = app;
  const catalog = opts.catalog ?? CATALOG;
  // The shop's catalogue, as the refresh after log-in brings it.
  server.setCatalog(catalog.items);
  await page.waitForSelector('button[data-tab="password"]', { timeout: 30_000 });
  await page.click('button[data-tab="password"]');
  await page.type('input[name="login"]', 'owner');
  await page.type('input[name="password"]', 'secret');
  await page.click('button[data-action="link"]');
  await signIn(page).catch((e: Error) => {
    throw new Error(
      `${e.message}\n--- register output ---\n${app.output()}\n--- back office requests ---\n${server.requests.map((r) => `${r.method} ${r.path}`).join('\n')}`,
    );
  });
  // The catalogue and the register's printer are put where start-up reads them, so the sale
  // screen has them without waiting for the refresh.
  await putKV(app, 'catalog', catalog);
  await putKV(app, 'settings', {
    lang: 'kk',
    printer: { kind: 'network', host: '127.0.0.1', port: printerPort },
    paperWidth: 80,
    autoPrint: true,
    ...opts.settings,
  });
  // The window's own reload (the interface never finishes a driver-side navigation).
  await page.evaluate(() => setTimeout(() => location.reload(), 0));
  await page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 30_000 });
  await saleScreen(page);
  await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
}

/** Three scans, F12, 2,000 ₸ in cash typed on the keyboard, confirmed. */
export async function sellThreeForCash(app: App, opts: { shot?: string; whilePaying?: () => Promise<void> } = {}): Promise<void> {
  const { page } = app;
  for (const code of THREE_CODES) await scan(page, code);
  await waitIn(app, () => document.querySelectorAll('.cart-row').length === 3, 'three lines');
  await page.keyboard.press('F12');
  await waitIn(app, () => document.querySelector('.pay-dialog .numpad') !== null, 'the payment dialog');
  await page.keyboard.type('2000', { delay: 80 });
  await waitIn(app, () => document.querySelector('.pay-line.change')?.textContent?.includes('79,5') ?? false, 'the change');
  if (opts.shot) await shot(page, opts.shot);
  await opts.whilePaying?.();
  await page.click('.pay-confirm');
}
