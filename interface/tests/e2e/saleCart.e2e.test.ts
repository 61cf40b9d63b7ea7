// The cart in the real window: scanner bursts add lines (a plain barcode and a weight barcode),
// and a cashier without the right to delete needs an administrator's PIN to remove a line.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { invokeIn, launchApp, type App } from './harness';
import { FakeBackOffice } from '../fakeServer/server';
import { scan as scanInto } from './saleWindow';

const SERVER_PORT = 47180;
const OUTPUT = resolve(__dirname, '../../../test-output');

const catalog = {
  items: [
    { _id: 'milk', name: 'Сүт 2,5% 1 л', unit: 'шт', barcodes: ['4870001000017'], sellPrice: [{ tierCode: 'retail', value: 450 }] },
    { _id: 'sausage', name: 'Шұжық', unit: 'кг', barcodes: ['2100587'], sellPrice: [{ tierCode: 'retail', value: 3200 }] },
  ],
  priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }],
  quickSections: [],
};

let server: FakeBackOffice;
let app: App;
let page: Page;

async function shot(name: string): Promise<void> {
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: resolve(OUTPUT, `${name}.png`) as `${string}.png` });
}

async function waitFor(fn: () => boolean, what: string): Promise<void> {
  try {
    await page.waitForFunction(fn, { timeout: 15_000 });
  } catch {
    const shown = await page.evaluate(() => document.body?.innerText ?? '').catch(() => '');
    throw new Error(`${what} did not happen; the window shows:\n${shown}\n--- register output ---\n${app.output()}`);
  }
}

/** A PIN typed as a person types it: the approval dialog takes keys 50 ms apart for a scanner. */
async function typeAdminPin(pin: string): Promise<void> {
  for (const d of pin) {
    await page.keyboard.press(`Digit${d}` as never);
    await new Promise((r) => setTimeout(r, 120));
  }
  await page.keyboard.press('Enter');
}

async function signIn(): Promise<void> {
  await page.waitForSelector('button[data-cashier="c1"]', { timeout: 15_000 });
  await page.click('button[data-cashier="c1"]');
  for (const d of '1234') await page.keyboard.press(`Digit${d}` as never);
  await page.click('.pin-pad .numpad-ok');
  await page.waitForSelector('.zoziz [data-cashier="c1"]', { timeout: 15_000 });
}

/** A keyboard-wedge scan, typed into whatever the page has focused. */
const scan = (code: string) => scanInto(page, code);

const lines = () =>
  page.$$eval('.cart-row', (rows) => rows.map((r) => [(r as HTMLElement).dataset.item, (r.querySelector('.cart-row__qty') as HTMLElement).dataset.qty]));

beforeAll(async () => {
  server = new FakeBackOffice({
    port: SERVER_PORT,
    owners: [{ username: 'owner', password: 'secret' }],
    cashiers: [
      { id: 'c1', name: 'Айгүл Серікова', pin: '1234' },
      { id: 'boss', name: 'Ержан', pin: '9999', permissions: { posDeleteLine: true } },
    ],
  });
  server.setCatalog(catalog.items);
  await server.start();
  app = await launchApp();
  page = app.page;
  await page.waitForSelector('button[data-tab="password"]', { timeout: 30_000 });
  await page.click('button[data-tab="password"]');
  await page.type('input[name="login"]', 'owner');
  await page.type('input[name="password"]', 'secret');
  await page.click('button[data-action="link"]');
  await signIn();
  // The same catalogue is also put where start-up reads it, so the screen has it at once.
  const put = await invokeIn(app, 'plugin:sql|execute', {
    db: 'sqlite:zoziz.db',
    query: 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value',
    values: ['catalog', JSON.stringify(catalog)],
  });
  expect(put.ok).toBe(true);
  // The window's own reload (the interface never finishes a driver-side navigation).
  await page.evaluate(() => setTimeout(() => location.reload(), 0));
  await page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 30_000 });
  await page.waitForFunction(() => document.querySelector('.zoziz, button[data-cashier="c1"]') !== null, { timeout: 30_000 });
  if (!(await page.$('.zoziz'))) await signIn();
});

afterAll(async () => {
  await app?.close();
  await server?.stop();
});

describe('the cart in the window', () => {
  it('a scanner burst of a barcode adds a line, a second one raises it', async () => {
    await scan('4870001000017');
    await waitFor(() => document.querySelectorAll('.cart-row').length === 1, 'the first line');
    await scan('4870001000017');
    await waitFor(() => document.querySelector('.cart-row__qty')?.getAttribute('data-qty') === '2', 'the merge');
    expect(await lines()).toEqual([['milk', '2']]);
  });

  it('a weight barcode adds the weighed quantity', async () => {
    await scan('2100587012507');
    await waitFor(() => document.querySelectorAll('.cart-row').length === 2, 'the weighed line');
    expect(await lines()).toEqual([
      ['milk', '2'],
      ['sausage', '1.25'],
    ]);
    expect(await page.$eval('.cart-total', (e) => (e as HTMLElement).dataset.total)).toBe('4900');
    await shot('sale-cart-scanned');
  });

  it('deleting without the right asks for an administrator; a PIN lets it through', async () => {
    await page.click('.cart-row[data-item="milk"] [data-action="delete"]');
    await page.waitForSelector('.admin-approval', { timeout: 15_000 });
    const text = await page.$eval('.admin-approval', (e) => (e as HTMLElement).innerText);
    expect(text).toContain('Әкімші керек');
    expect(text).toContain('Жою: Сүт 2,5% 1 л × 2 шт');
    // No key card by camera in the shell: the hand scanner is its only bar-code input.
    expect(await page.$('[data-action="admin-key-camera"], .camera-box')).toBeNull();
    await shot('sale-cart-approval');
    expect(await lines()).toHaveLength(2);
    await typeAdminPin('9999');
    await waitFor(() => document.querySelector('.admin-approval') === null && document.querySelectorAll('.cart-row').length === 1, 'the approved deletion');
    expect(await lines()).toEqual([['sausage', '1.25']]);
    await shot('sale-cart-approved');
  });

  it('a wrong PIN keeps the dialog open with its error', async () => {
    await page.click('.cart-row[data-item="sausage"] [data-action="delete"]');
    await page.waitForSelector('.admin-approval', { timeout: 15_000 });
    await typeAdminPin('1234');
    await waitFor(() => (document.querySelector('.admin-pin__error') as HTMLElement | null)?.innerText.trim() !== '', 'the refusal');
    expect(await lines()).toHaveLength(1);
  });

  it('emptying the cart stores the annulled session with the approvals sealed', { timeout: 60_000 }, async () => {
    await page.keyboard.press('Escape');
    await waitFor(() => document.querySelector('.admin-approval') === null, 'the dialog closing');
    await page.click('.cart-row[data-item="sausage"] [data-action="delete"]');
    await page.waitForSelector('.admin-approval', { timeout: 15_000 });
    await typeAdminPin('9999');
    await waitFor(() => document.querySelectorAll('.cart-row').length === 0, 'the empty cart');
    // The session is stored once the 10 s undo time has passed.
    let rows: { data: string }[] = [];
    for (let tries = 0; tries < 60 && rows.length === 0; tries++) {
      await new Promise((r) => setTimeout(r, 500));
      const out = await invokeIn(app, 'plugin:sql|select', {
        db: 'sqlite:zoziz.db',
        query: "SELECT data FROM records WHERE kind = 'cartSessions'",
        values: [],
      });
      if (out.ok) rows = out.value as { data: string }[];
    }
    expect(rows).toHaveLength(1);
    const session = JSON.parse(rows[0].data);
    // Stored before any network call; the sync pass may already have sent it.
    expect(session).toMatchObject({ outcome: 'annulled', cashierId: 'c1', status: expect.stringMatching(/^(pending|synced)$/) });
    expect(session.removals.map((r: { kind: string; name: string }) => [r.kind, r.name])).toEqual([
      ['delete', 'Сүт 2,5% 1 л'],
      ['delete', 'Шұжық'],
    ]);
    for (const r of session.removals) {
      expect(r.approval).toMatchObject({ userId: 'boss', via: 'pin' });
      expect(typeof r.approval.token.sealed).toBe('string');
    }
    const plain = server.approvalTokens.get('boss');
    expect(plain).toBeTruthy();
    expect(rows[0].data).not.toContain(plain!);
  });

  it('cancelling the receipt without the right is approved by a PIN too', async () => {
    await scan('4870001000017');
    await waitFor(() => document.querySelectorAll('.cart-row').length === 1, 'the new line');
    await page.click('[data-action="cancel-receipt"]');
    await page.waitForSelector('.admin-approval', { timeout: 15_000 });
    const text = await page.$eval('.admin-approval', (e) => (e as HTMLElement).innerText.replace(/\u00a0/g, ' '));
    expect(text).toContain('Барлық тауарды жою: 1 позиция, 450 ₸');
    await typeAdminPin('9999');
    await waitFor(() => document.querySelector('.admin-approval') === null && document.querySelectorAll('.cart-row').length === 0, 'the cancelled receipt');
  });
});
