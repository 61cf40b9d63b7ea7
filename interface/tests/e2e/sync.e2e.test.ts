// The queue through the real window: 1,000 sales made while the server is gone reach it in order
// once it is back, even when the register is killed in the middle of a pass and started again on
// the same data folder. None is lost, none is taken twice.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import type { FakeBackOffice } from '../fakeServer/server';
import { startShopBackOffice } from './backOffice';
import { invokeIn, launchApp, type App } from './harness';

const SALES = 1_000;
const DB = 'sqlite:zoziz.db';
let server: FakeBackOffice;
let app: App | null = null;
let dataDir: string;

const uuidOf = (n: number) => `sale-${String(n).padStart(4, '0')}`;

async function pendingCount(a: App): Promise<number> {
  const out = await invokeIn(a, 'plugin:sql|select', { db: DB, query: "SELECT count(*) AS n FROM receipts WHERE status <> 'synced'", values: [] });
  if (!out.ok) throw new Error(out.error);
  return (out.value as Array<{ n: number }>)[0].n;
}

beforeAll(async () => {
  server = await startShopBackOffice();
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-e2e-sync-'));
});

afterAll(async () => {
  await app?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

it('1,000 offline sales survive a SIGKILL in the middle of a pass: each reaches the server once, in order', { timeout: 180_000 }, async () => {
  app = await launchApp({ dataDir });
  const page = app.page;
  await page.waitForSelector('button[data-tab="password"]', { timeout: 15_000 });
  await page.click('button[data-tab="password"]');
  await page.type('input[name="login"]', 'owner');
  await page.type('input[name="password"]', 'secret');
  await page.click('button[data-action="link"]');
  await page.waitForSelector('button[data-cashier="c1"]', { timeout: 15_000 });
  const shopId = server.shop._id;

  // The server goes away; the sales are written as checkout writes them, through the SQL bridge.
  await server.stop();
  await page.evaluate(
    async (count: number, db: string, shop: string) => {
      const base = Date.UTC(2026, 2, 1, 9, 0, 0);
      for (let n = 1; n <= count; n++) {
        const receipt = {
          uuid: `sale-${String(n).padStart(4, '0')}`,
          receiptNo: n,
          createdAt: new Date(base + n * 1000).toISOString(),
          status: 'pending',
          shop,
          cashierId: 'c1',
          cashierName: 'Айгүл Серікова',
          priceTierCode: 'retail',
          lines: [{ key: 'l1', itemId: 'i1', name: 'Нан', unit: 'шт', price: 150, qty: 1, addedAt: 0 }],
          payments: [{ method: 'cash', amount: 150 }],
          total: 150,
          change: 0,
        };
        await window.__ZOZIZ__!.invoke('plugin:sql|execute', {
          db,
          query: 'INSERT INTO receipts(uuid,receipt_no,created_at,status,data) VALUES($1,$2,$3,$4,$5)',
          values: [receipt.uuid, receipt.receiptNo, receipt.createdAt, receipt.status, JSON.stringify(receipt)],
        });
      }
    },
    SALES,
    DB,
    shopId,
  );
  expect(await pendingCount(app)).toBe(SALES);

  // Back again: the next timed pass starts sending; the register dies while it runs.
  await server.start();
  await vi.waitFor(() => expect(server.records.get('sales')?.size ?? 0).toBeGreaterThanOrEqual(100), { timeout: 30_000, interval: 5 });
  app.proc.kill('SIGKILL');
  await app.exited;
  await app.browser.disconnect().catch(() => undefined);
  const beforeKill = server.records.get('sales')!.size;
  expect(beforeKill).toBeLessThan(SALES);
  app = null;

  // Started again on the same data folder, it sends the rest at start.
  app = await launchApp({ dataDir });
  await vi.waitFor(() => expect(server.records.get('sales')?.size ?? 0).toBe(SALES), { timeout: 60_000, interval: 100 });
  await vi.waitFor(async () => expect(await pendingCount(app!)).toBe(0), { timeout: 30_000, interval: 200 });

  const taken = server.accepted.filter((a) => a.kind === 'sales').map((a) => a.id);
  expect(taken).toEqual(Array.from({ length: SALES }, (_, k) => uuidOf(k + 1)));
  const sent = server.requestsTo('POST /pos-terminal/sales').length;
  expect(sent).toBeGreaterThanOrEqual(SALES);
});
