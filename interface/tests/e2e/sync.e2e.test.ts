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

  // The server goes away; the sales are stored as checkout stores them, through the SQL bridge, in
  // one statement: a commit per sale would make the case as slow as the busiest disk.
  await server.stop();
  const base = Date.UTC(2026, 2, 1, 9, 0, 0);
  const receipts = Array.from({ length: SALES }, (_, k) => {
    const n = k + 1;
    return {
      uuid: uuidOf(n),
      receiptNo: n,
      createdAt: new Date(base + n * 1000).toISOString(),
      status: 'pending',
      shop: shopId,
      cashierId: 'c1',
      cashierName: 'Айгүл Серікова',
      priceTierCode: 'retail',
      lines: [{ key: 'l1', itemId: 'i1', name: 'Нан', unit: 'шт', price: 150, qty: 1, addedAt: 0 }],
      payments: [{ method: 'cash', amount: 150 }],
      total: 150,
      change: 0,
    };
  });
  const written = await invokeIn(app, 'plugin:sql|execute', {
    db: DB,
    query:
      "INSERT INTO receipts(uuid,receipt_no,created_at,status,data) SELECT value->>'uuid', value->>'receiptNo', value->>'createdAt', value->>'status', value FROM json_each($1)",
    values: [JSON.stringify(receipts)],
  });
  if (!written.ok) throw new Error(written.error);
  expect(await pendingCount(app)).toBe(SALES);

  // Back again: the next timed pass starts sending; the register dies while the server holds the
  // 101st sale unanswered, so it dies in the middle of the pass however fast the machine is.
  const held = server.holdAfter('POST /pos-terminal/sales', 100);
  await server.start();
  await held;
  app.proc.kill('SIGKILL');
  await app.exited;
  await app.browser.disconnect().catch(() => undefined);
  const beforeKill = server.records.get('sales')!.size;
  expect(beforeKill).toBeLessThan(SALES);
  app = null;

  // Started again on the same data folder, it sends the rest at start.
  app = await launchApp({ dataDir });
  await server.until(() => (server.records.get('sales')?.size ?? 0) === SALES);
  await vi.waitFor(async () => expect(await pendingCount(app!)).toBe(0), { timeout: 30_000, interval: 200 });

  const taken = server.accepted.filter((a) => a.kind === 'sales').map((a) => a.id);
  expect(taken).toEqual(Array.from({ length: SALES }, (_, k) => uuidOf(k + 1)));
  const sent = server.requestsTo('POST /pos-terminal/sales').length;
  expect(sent).toBeGreaterThanOrEqual(SALES);
});
