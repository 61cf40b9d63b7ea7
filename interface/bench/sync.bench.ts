// Figures for the queue and the catalogue: 10,000 queued receipts drained to the loopback fake
// back office (goal: at least 500 records/s, memory flat), and a full 200,000-item catalogue
// download into the store. Both run through the fake shell's SQL bridge (real SQLite) and its
// HTTP bridge. Figures are printed; nothing is asserted.
import { bench } from 'vitest';
import { installFakeShell } from '../tests/fakeShell/fakeShell';
import { startFakeServer } from '../tests/fakeServer/server';
import { openLocalStore } from '../foundation/store';
import { DeviceApi } from '../server/api/deviceApi';
import { SyncEngine } from '../server/sync/syncEngine';
import { CatalogSync } from '../server/refresh/catalogSync';
import { figure } from './figures';

const MB = 1024 * 1024;

/** Samples the resident memory while `run` works: at start, the peak, and at the end. */
async function withMemory<T>(run: () => Promise<T>): Promise<{ result: T; ms: number; startMb: number; peakMb: number; endMb: number }> {
  const startMb = process.memoryUsage().rss / MB;
  let peakMb = startMb;
  const timer = setInterval(() => (peakMb = Math.max(peakMb, process.memoryUsage().rss / MB)), 20);
  const t0 = performance.now();
  const result = await run();
  const ms = performance.now() - t0;
  clearInterval(timer);
  const endMb = process.memoryUsage().rss / MB;
  return { result, ms, startMb, peakMb: Math.max(peakMb, endMb), endMb };
}

async function runFigures() {
  const rows: string[][] = [['figure', 'time', 'rate', 'memory start / peak / end']];
  const server = await startFakeServer();
  const device = server.linkDevice('Касса 1');
  const shell = installFakeShell();
  try {
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
    const api = new DeviceApi({ serverUrl: server.base, deviceToken: device.token });
    const count = 10_000;
    for (let n = 1; n <= count; n++) {
      await store.putReceipt({
        uuid: `r-${n}`,
        receiptNo: n,
        createdAt: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
        status: 'pending',
        cashierId: 'c1',
        cashierName: 'Айгүл',
        priceTierCode: 'retail',
        lines: [{ key: 'l1', itemId: 'i1', name: 'Нан', unit: 'шт', price: 150, qty: 2, addedAt: 0 }],
        payments: [{ method: 'cash', amount: 300 }],
        total: 300,
        change: 0,
      } as never);
    }
    const engine = new SyncEngine({
      store,
      api: () => api,
      ready: () => true,
      now: () => Date.now(),
      handleApiError: () => undefined,
      setOnline: () => undefined,
    });
    const drain = await withMemory(() => engine.syncPass());
    const left = (await store.queueStats()).total;
    const mem = (m: { startMb: number; peakMb: number; endMb: number }) => `${m.startMb.toFixed(0)} / ${m.peakMb.toFixed(0)} / ${m.endMb.toFixed(0)} MB`;
    rows.push([
      `drain ${count} receipts (left: ${left}, server holds ${server.records.get('sales')?.size ?? 0})`,
      `${(drain.ms / 1000).toFixed(2)} s`,
      `${(count / (drain.ms / 1000)).toFixed(0)} records/s (goal ≥ 500)`,
      mem(drain),
    ]);
    figure({
      group: 'sync (node)',
      name: `drain of ${count} receipts to the back office`,
      value: count / (drain.ms / 1000),
      unit: 'records/s',
      goal: 500,
      better: 'higher',
      note: `memory start / peak / end ${mem(drain)}`,
    });

    const items = Array.from({ length: 200_000 }, (_, k) => ({
      _id: `item-${k}`,
      name: `Тауар ${k} сүт нан ет`,
      barcodes: [String(4_870_000_000_000 + k)],
      unit: 'шт',
      sellPrice: [{ code: 'retail', value: 100 + (k % 900) }],
    }));
    server.setCatalog(items);
    const catalog = new CatalogSync({ api: () => api, store, now: () => Date.now() });
    const full = await withMemory(() => catalog.run());
    rows.push([`full catalogue download, ${full.result?.items.length ?? 0} items, into the store`, `${(full.ms / 1000).toFixed(2)} s`, '', mem(full)]);
    figure({
      group: 'sync (node)',
      name: `full catalogue download, ${full.result?.items.length ?? 0} items, into the store`,
      value: full.ms,
      unit: 'ms',
      note: `memory start / peak / end ${mem(full)}`,
    });
  } finally {
    shell.dispose();
    await server.stop();
  }
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
  console.log(`\nsync figures\n${rows.map((r) => r.map((cell, c) => cell.padEnd(widths[c])).join('  ')).join('\n')}\n`);
}

let printed = false;
bench(
  'sync: queue drain and full catalogue download (figures printed above)',
  async () => {
    if (printed) return;
    printed = true;
    await runFigures();
  },
  { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
);
