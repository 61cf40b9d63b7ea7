// A whole sale in the real window: log in, three scans, F12, cash with change; the loopback
// printer gets the drawer pulse and one receipt drawn exactly as the canvas painted it, and the
// sale is in SQLite as a pending receipt with no open cart left behind.
import { createHash } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { launchApp, type App } from './harness';
import { CASHIER, PUBLIC_BASE, SERVER_PORT, prepareRegister, sellThreeForCash, shot, sql, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { decodeJob } from '../printer/escpos';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { buildScene, projectFontConfig } from './scene';
import type { DrawRequest } from './printScene';
import { buildPrintHeader, receiptPageLink } from '../../sale/checkout/saleInputs';
import { drawerKickBytes } from '../../peripherals/raster';
import type { SaleReceipt } from '../../domain/saleRecords';
import type { BootstrapInfo } from '../../server/api/records';

let server: FakeBackOffice;
let sink: PrinterSink;
let app: App;
let page: Page;

const sha256 = (b: Uint8Array) => createHash('sha256').update(b).digest('hex');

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

describe('a sale from scan to printed receipt', () => {
  it('three scans, cash with change: one pending receipt, the drawer pulse and the receipt printed', async () => {
    let uuid = '';
    await sellThreeForCash(app, {
      shot: 'checkout-payment',
      // The cart being paid is kept with its sale identity while the dialog is open.
      whilePaying: async () => {
        const [open] = await sql<{ value: string }>(app, 'SELECT value FROM kv WHERE key=$1', ['openCart']);
        const snapshot = JSON.parse(open.value) as { lines: unknown[]; sale: { uuid: string } };
        expect(snapshot.lines).toHaveLength(3);
        uuid = snapshot.sale.uuid;
      },
    });
    await waitIn(app, () => document.querySelector('.last-sale') !== null, 'the after-sale banner');
    expect(await page.$$('.cart-row')).toHaveLength(0);
    const banner = await page.$eval('.last-sale', (e) => (e.textContent ?? '').replace(/\u00a0/g, ' '));
    expect(banner).toContain('№1');
    expect(banner).toContain('1 920,5 ₸');
    expect(banner).toContain('79,5 ₸');

    const [pulse, printed] = await sink.waitForJobs(2);
    await shot(page, 'checkout-after-sale');
    expect([...pulse.bytes]).toEqual([...drawerKickBytes()]);

    const rows = await sql<{ uuid: string; receipt_no: number; status: string; data: string }>(app, 'SELECT uuid, receipt_no, status, data FROM receipts');
    // Stored before any network call; the sync pass may already have sent it, once.
    expect(rows.map((r) => [r.uuid, r.receipt_no, r.status])).toEqual([[uuid, 1, expect.stringMatching(/^(pending|synced)$/)]]);
    expect(server.accepted.filter((a) => a.id === uuid).length).toBeLessThanOrEqual(1);
    const receipt = JSON.parse(rows[0].data) as SaleReceipt;
    expect(receipt).toMatchObject({ total: 1920.5, change: 79.5, payments: [{ method: 'cash', amount: 1920.5, tendered: 2000 }], cashierId: 'c1' });
    expect(receipt.lines.map((l) => l.itemId)).toEqual(['milk', 'bread', 'tea']);
    expect(await sql(app, 'SELECT key FROM kv WHERE key IN ($1,$2)', ['openCart', 'receiptNo'])).toEqual([{ key: 'receiptNo' }]);

    // The printer got the receipt as the page's canvas draws the stored sale, dot for dot.
    const [boot] = await sql<{ value: string }>(app, 'SELECT value FROM kv WHERE key=$1', ['bootstrap']);
    const bootstrap = JSON.parse(boot.value) as BootstrapInfo;
    const scene = await buildScene('printScene.ts');
    await page.evaluate(scene.js);
    const req: DrawRequest = {
      doc: { kind: 'sale', receipt, link: receiptPageLink(PUBLIC_BASE, bootstrap.settings, receipt) },
      header: buildPrintHeader(bootstrap),
      settings: { paperWidth: 80 },
      lang: 'kk',
    };
    const drawn = await page.evaluate(
      (r) => (window as unknown as { __print: { draw(x: unknown): Promise<{ job: string; height: number }> } }).__print.draw(r),
      req as never,
    );
    expect(sha256(printed.bytes)).toBe(sha256(Buffer.from(drawn.job, 'base64')));
    const job = decodeJob(printed.bytes);
    expect([job.width, job.height, job.between]).toEqual([576, drawn.height, []]);
    expect(sink.jobs).toHaveLength(2);
  });
});
