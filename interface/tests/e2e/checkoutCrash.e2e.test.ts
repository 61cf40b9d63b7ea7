// A register killed in the middle of a sale, restarted on the same data folder: the sale is
// stored once, as a pending receipt, and no open cart is left to be held or paid again.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appDataFolder, launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, prepareRegister, saleScreen, sellThreeForCash, shot, sql, waitIn } from './saleWindow';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';

let server: FakeBackOffice;
let sink: PrinterSink;
let dataDir: string;
let app: App | undefined;

async function killHard(): Promise<void> {
  const running = app!;
  app = undefined;
  running.proc.kill('SIGKILL');
  await running.exited;
  await running.browser.disconnect().catch(() => undefined);
}

/** A restart on the same data folder, waited on until the sale screen has done its start-up recovery. */
async function restart(): Promise<App> {
  app = await launchApp({ dataDir });
  await saleScreen(app.page);
  await app.page.waitForFunction(() => document.querySelector('.zoziz') !== null, { timeout: 15_000 });
  return app;
}

async function state(a: App) {
  // Start-up recovery reads and deletes the snapshot in the background: wait until it is gone.
  const deadline = Date.now() + 15_000;
  let open = await sql(a, 'SELECT key FROM kv WHERE key=$1', ['openCart']);
  while (open.length > 0 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    open = await sql(a, 'SELECT key FROM kv WHERE key=$1', ['openCart']);
  }
  return {
    receipts: await sql<{ receipt_no: number; status: string }>(a, 'SELECT receipt_no, status FROM receipts'),
    openCart: open.length,
    held: (await sql(a, 'SELECT id FROM held')).length,
  };
}

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
  [sink] = await Promise.all([startPrinterSink(0), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-crash-'));
  app = await launchApp({ dataDir });
  await prepareRegister(app, sink.port, server);
});

afterAll(async () => {
  await app?.close();
  await sink?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

// The sync pass may have sent the receipt by the time the test reads it: stored once either way.
const QUEUED_OR_SENT = expect.stringMatching(/^(pending|synced)$/);

describe('a register killed during a sale', () => {
  it('killed just after the receipt printed: one pending receipt, no open cart', async () => {
    await sellThreeForCash(app!);
    await sink.waitForJobs(2);
    await killHard();
    expect(await state(await restart())).toEqual({ receipts: [{ receipt_no: 1, status: QUEUED_OR_SENT }], openCart: 0, held: 0 });
  });

  it('killed just after the receipt write, before its cart snapshot was removed: the stale snapshot is dropped', async () => {
    const a = app!;
    const [row] = await sql<{ uuid: string; data: string }>(a, 'SELECT uuid, data FROM receipts');
    const stored = JSON.parse(row.data) as { lines: unknown[] };
    await killHard();
    // The moment between the two writes, set down on the stopped register's database.
    const { default: Database } = await import('better-sqlite3');
    const db = new Database(join(appDataFolder(dataDir), 'zoziz.db'));
    const snapshot = {
      id: 'openCart',
      createdAt: new Date().toISOString(),
      cashierName: CASHIER.name,
      priceTierCode: 'retail',
      lines: stored.lines,
      sale: { uuid: row.uuid, receiptNo: 1 },
    };
    db.prepare('INSERT INTO kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value').run('openCart', JSON.stringify(snapshot));
    db.close();

    const b = await restart();
    expect(await state(b)).toEqual({ receipts: [{ receipt_no: 1, status: QUEUED_OR_SENT }], openCart: 0, held: 0 });
    const [after] = await sql<{ data: string }>(b, 'SELECT data FROM receipts');
    expect(after.data).toBe(row.data);
  });

  it('killed, and its receipt counter damaged on the stopped register: the next sale is refused, no number is used again, the text stays', async () => {
    await killHard();
    const { default: Database } = await import('better-sqlite3');
    const db = new Database(join(appDataFolder(dataDir), 'zoziz.db'));
    db.prepare('UPDATE kv SET value=? WHERE key=?').run('1]', 'receiptNo');
    db.close();

    const c = await restart();
    await sellThreeForCash(c);
    await waitIn(c, () => document.querySelector('.toasts')?.textContent?.includes('Запись «receiptNo» в базе кассы повреждена') ?? false, 'the refusal');
    await shot(c.page, 'checkout-crash-damaged-counter');
    expect(await sql(c, 'SELECT receipt_no FROM receipts')).toEqual([{ receipt_no: 1 }]);
    expect(await sql(c, 'SELECT value FROM kv WHERE key=$1', ['receiptNo'])).toEqual([{ value: '1]' }]);
  });
});
