// A cash sale refunded through the sale screen's receipts journal in the real window, by a cashier
// without the refund right: an administrator's PIN allows it, the drawer pulse and the refund slip
// reach the loopback printer, and the refund reaches the fake back office once although the answer
// to its first send was lost.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { drawerKickBytes } from '../../peripherals/raster';
import { launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, prepareRegister, sellThreeForCash, shot, sql, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { decodeJob } from '../printer/escpos';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { projectFontConfig } from './scene';

const BOSS = { id: 'boss', name: 'Ержан Әкімші', pin: '9999', permissions: { posCashDrawer: true } };
const SALE_TOTAL = 1920.5;

let server: FakeBackOffice;
let sink: PrinterSink;
let dataDir: string;
let app: App;

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER, BOSS] });
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-refund-'));
  app = await launchApp({ dataDir, env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } });
  await prepareRegister(app, sink.port, server);
});

afterAll(async () => {
  await app?.close();
  await sink?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

const settled = () => app.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
const clickText = (scope: string, text: string) =>
  app.page.evaluate(
    (s: string, want: string) => {
      const el = [...document.querySelectorAll<HTMLButtonElement>(`${s} button`)].find((b) => b.textContent?.trim() === want);
      if (!el) throw new Error(`no button reading ${want}`);
      el.click();
    },
    scope,
    text,
  );

/**
 * Waits for the store's first row of `query` to reach `status`. The sync passes come every 15 s, so
 * the wait is on the row, read again after each pass has had its turn, up to a minute.
 */
async function storedAs(query: string, status: string, what: string): Promise<{ status: string; data: string }> {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const [row] = await sql<{ status: string; data: string }>(app, query);
    if (row?.status === status) return row;
    if (Date.now() > deadline) throw new Error(`${what}: the row is ${JSON.stringify(row)}\n${app.output()}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

it('refunds a cash sale from the journal with an administrator, prints the slip and sends it once', { timeout: 150_000 }, async () => {
  const { page } = app;
  await sellThreeForCash(app);
  // The sale's own pulse and receipt, then the sale at the back office.
  await sink.waitForJobs(2);
  await waitIn(app, () => document.querySelector('.last-sale') !== null, 'the sale done');
  const [sale] = await sql<{ uuid: string; status: string }>(app, 'SELECT uuid, status FROM receipts');
  await storedAs('SELECT status FROM receipts', 'synced', 'the sale sent');
  expect(server.accepted.filter((a) => a.kind === 'sales')).toHaveLength(1);

  await page.keyboard.press('F8');
  await waitIn(app, () => document.querySelector('.modal.journal .journal-row') !== null, 'the receipts journal');
  await page.click(`.journal-row[data-receipt="${sale.uuid}"]`);
  await waitIn(
    app,
    () => document.querySelector('.journal-actions [data-action="refund"][data-locked="true"]') !== null,
    'the refund needing an administrator',
  );
  await page.click('.journal-actions [data-action="refund"]');
  await waitIn(app, () => document.querySelector('.admin-pin') !== null, 'the approval dialog');
  expect(await page.$eval('.modal', (m) => m.textContent)).toContain('№1 чекті қайтару');
  await settled();
  await shot(page, 'sale-refund-approval');
  // Tapped on the pad: keys typed faster than a hand would count as a key-card scan there.
  for (const d of BOSS.pin) await clickText('.admin-pin', d);
  await page.evaluate(() => (document.querySelector('.admin-pin .numpad-ok') as HTMLButtonElement | null)?.click());
  await waitIn(app, () => document.querySelector('.refund-dialog') !== null, 'the refund dialog');
  expect(await page.$eval('.refund-approved', (e) => e.textContent)).toContain(BOSS.name);

  await clickText('.refund-dialog', 'Бүкіл чек');
  await settled();
  await shot(page, 'sale-refund-dialog');
  // The answer to the first send is lost after the back office has stored the refund.
  server.failNext('POST /pos-terminal/refunds', { kind: 'commitThenDrop' });
  await clickText('.refund-dialog', 'Қайтаруды рәсімдеу');
  await waitIn(app, () => document.querySelector('.refund-dialog') === null, 'the refund saved');

  const [, , pulse, slip] = await sink.waitForJobs(4);
  expect([...pulse.bytes]).toEqual([...drawerKickBytes()]);
  const job = decodeJob(slip.bytes);
  expect(job.width).toBe(576);
  expect(job.height).toBeGreaterThan(200);

  // The next passes send it again; the back office keeps one.
  const row = await storedAs("SELECT status, data FROM records WHERE kind='refunds'", 'synced', 'the refund sent');
  const refund = JSON.parse(row.data) as { method: string; total: number; approvedById?: string };
  expect(refund).toMatchObject({ method: 'cash', total: SALE_TOTAL, approvedById: BOSS.id });
  expect(server.requests.filter((r) => r.method === 'POST' && r.path === '/pos-terminal/refunds').length).toBeGreaterThanOrEqual(2);
  expect(server.accepted.filter((a) => a.kind === 'refunds')).toHaveLength(1);
});
