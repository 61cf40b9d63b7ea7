// Figures of the catalogue index as the register builds it in the real window: the cached
// catalogue is read at start, the sale screen builds the index (the postings and the tables by
// barcode and id on Web Workers), and the page reports the build's time and its longest stretch on the page's thread.
// Every task of the page's thread over 50 ms meanwhile is counted too, whoever ran it.
import { afterAll, bench, describe } from 'vitest';
import { cpus, loadavg } from 'node:os';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appDataFolder, launchApp, type App } from '../tests/e2e/harness';
import { prepareRegister, saleScreen } from '../tests/e2e/saleWindow';
import { CASHIER, SERVER_PORT } from '../tests/e2e/saleWindow';
import { FakeBackOffice } from '../tests/fakeServer/server';
import { startPrinterSink } from '../tests/printer/sink';
import { benchCatalogItems } from '../tools/benchCatalog';
import { STARTER_COUNT } from '../tools/starterCatalog.mjs';
import { figureFromCells } from './figures';

interface BuildFigures {
  found: boolean;
  builtAt: number;
  ms: number;
  longestSliceMs: number;
  worker: boolean;
  longTasks: number[];
  longestTaskMs: number;
  stages: Record<string, number>;
  arrayBytes: number;
}

/** Collects the page's long tasks from its first script on; set before the page loads. */
function watchLongTasks() {
  const tasks: { start: number; ms: number }[] = [];
  (globalThis as { benchLongTasks?: typeof tasks }).benchLongTasks = tasks;
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) tasks.push({ start: e.startTime, ms: e.duration });
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // No long-task timing here: only the build's own figure is given.
  }
}

/**
 * Puts a catalogue of `count` items where start-up reads it (straight into the stopped register's
 * database: tens of megabytes through the test driver would outlast its time-out), starts the
 * register again and waits for the build of that catalogue. `fresh`: the cache carries the
 * server's ETag and revision, as after a download today, so the start's refresh hears that
 * nothing changed; otherwise it downloads the whole catalogue again while the index is built.
 */
async function buildInWindow(
  running: App,
  dataDir: string,
  server: FakeBackOffice,
  count: number,
  fresh: boolean,
): Promise<{ app: App; figures: BuildFigures }> {
  const step = (what: string) => console.log(`[${count} items] ${what}`);
  const items = benchCatalogItems(count);
  step('catalogue made');
  // The server holds the same items, so the start's refresh does not swap in a catalogue of its own.
  server.setCatalog(items as unknown as Parameters<FakeBackOffice['setCatalog']>[0]);
  await running.close();
  const { default: Database } = await import('better-sqlite3');
  const db = new Database(join(appDataFolder(dataDir), 'zoziz.db'));
  const { rev } = server.catalog;
  const cursors = fresh ? { etag: `"cat-${rev}"`, rev, fullAt: Date.now(), at: new Date().toISOString() } : {};
  db.prepare('INSERT INTO kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value').run(
    'catalog',
    JSON.stringify({ items, priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }], quickSections: [], ...cursors }),
  );
  db.close();
  step('stored');
  const app = await launchApp({ dataDir });
  return { app, figures: await timedBuild(app, count, step) };
}

async function timedBuild(app: App, count: number, step: (what: string) => void): Promise<BuildFigures> {
  await app.page.evaluateOnNewDocument(watchLongTasks);
  await app.page.evaluate(() => setTimeout(() => location.reload(), 0));
  await app.page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 60_000 });
  step('reloaded');
  await saleScreen(app.page);
  step('on the sale screen');
  // The start's refresh may bring the fake server's own catalogue after it: the build of this one is taken.
  await app.page.waitForFunction(
    (n: number) => performance.getEntriesByName('catalog index').some((e) => (e as PerformanceMeasure).detail?.items === n),
    { timeout: 170_000, polling: 500 },
    count,
  );
  return app.page.evaluate((n: number) => {
    const entry = performance.getEntriesByName('catalog index').find((e) => (e as PerformanceMeasure).detail?.items === n) as PerformanceMeasure | undefined;
    const detail = (entry?.detail ?? {}) as { longestSliceMs?: number; worker?: boolean; stages?: Record<string, number>; arrayBytes?: number };
    const tasks = ((globalThis as { benchLongTasks?: { start: number; ms: number }[] }).benchLongTasks ?? []).filter(
      (t) => entry && t.start + t.ms >= entry.startTime && t.start <= entry.startTime + entry.duration,
    );
    return {
      found: !!entry,
      builtAt: entry?.startTime ?? 0,
      ms: entry?.duration ?? 0,
      longestSliceMs: detail.longestSliceMs ?? 0,
      worker: detail.worker ?? false,
      longTasks: tasks.map((t) => t.ms),
      longestTaskMs: Math.max(0, ...tasks.map((t) => t.ms)),
      stages: detail.stages ?? {},
      arrayBytes: detail.arrayBytes ?? 0,
    };
  }, count);
}

let app: App | undefined;
let dataDir: string | undefined;
let server: FakeBackOffice | undefined;
let sink: Awaited<ReturnType<typeof startPrinterSink>> | undefined;

describe('catalogue index in the real window', () => {
  afterAll(async () => {
    await app?.close();
    await sink?.close();
    await server?.stop();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  let printed = false;
  bench(
    'index build after start (figures printed above)',
    async () => {
      if (printed) return;
      printed = true;
      const atStart = loadavg();
      server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
      [sink] = await Promise.all([startPrinterSink(0), server.start()]);
      dataDir = mkdtempSync(join(tmpdir(), 'zoziz-bench-index-'));
      app = await launchApp({ dataDir });
      await prepareRegister(app, sink.port, server);
      const ms = (n: number) => `${n.toFixed(1)} ms`;
      const rows: string[][] = [['catalogue', 'figure', 'value', 'goal']];
      for (const [count, fresh] of [
        [STARTER_COUNT, true],
        [200_000, true],
        [200_000, false],
      ] as const) {
        const label = `${count.toLocaleString('en')} items${fresh ? '' : ', whole catalogue downloaded meanwhile'}`;
        const built = await buildInWindow(app, dataDir, server, count, fresh);
        app = built.app;
        const f = built.figures;
        if (!f.found) {
          rows.push([label, 'the build reported nothing', '', '']);
          continue;
        }
        rows.push([
          label,
          `index ready after the build started (postings and tables on ${f.worker ? 'workers' : 'the page: no worker'})`,
          ms(f.ms),
          '<= 600 ms',
        ]);
        rows.push([label, 'the build started, after the page started (the catalogue read, the screen drawn)', ms(f.builtAt), '']);
        rows.push([label, 'the build: its longest stretch on the page thread', ms(f.longestSliceMs), '<= 50 ms']);
        rows.push([label, `page tasks over 50 ms during the build, anyone's (${f.longTasks.length}): longest`, ms(f.longestTaskMs), '']);
        const stages = Object.entries(f.stages).map(([stage, at]) => `${stage} ${at.toFixed(0)}`);
        rows.push([label, "the build's stages, ms after it started: slices sent, entries made, each worker's answer", stages.join(', '), '']);
        rows.push([label, 'the postings and the tables by barcode and id: bytes of their arrays', `${(f.arrayBytes / 1_000_000).toFixed(1)} MB`, '']);
        console.log(
          rows
            .slice(-6)
            .map((r) => r.join('  '))
            .join('\n'),
        );
      }
      for (const r of rows.slice(1)) if (r[3]) figureFromCells('catalogue index (window)', `${r[0]}: ${r[1]}`, r[2], r[3]);
      const load = (l: number[]) => l.map((x) => x.toFixed(1)).join(' ');
      const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
      console.log(
        `\ncatalogue index in the real window (load average at the start ${load(atStart)}, at the end ${load(loadavg())}, ${cpus().length} cores)\n` +
          `${rows.map((r) => r.map((cell, c) => cell.padEnd(widths[c])).join('  ')).join('\n')}\n`,
      );
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
