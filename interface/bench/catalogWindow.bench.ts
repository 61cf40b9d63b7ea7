// Figures of a large shop's catalogue in the real window, as the cashier meets it: the register
// restarted with the catalogue stored, its log-in screen, a PIN typed at once and the sale screen
// searchable, with the memory of the whole process tree counted once at the sale screen; and a
// full download of the catalogue at log-in, with the memory before and after it. Beside them the
// index build's own figures (the postings and the tables by barcode and id on Web Workers): its
// time, its longest stretch on the page's thread, its stages. Every task of the page's thread over
// 50 ms meanwhile is counted too, whoever ran it.
import { afterAll, bench, describe } from 'vitest';
import { cpus, loadavg } from 'node:os';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { invokeIn, launchApp, type App } from '../tests/e2e/harness';
import { CASHIER, SERVER_PORT, prepareRegister } from '../tests/e2e/saleWindow';
import { FakeBackOffice } from '../tests/fakeServer/server';
import { startPrinterSink } from '../tests/printer/sink';
import { benchCatalogItems } from '../tools/benchCatalog';
import { STARTER_COUNT } from '../tools/starterCatalog.mjs';
import { figureFromCells } from './figures';
import { storeCatalogue } from './storedCatalogue';
import { collectGarbage, memoryOf, processTree, stopNetworkRecording, uniqueResidentKb, type ProcMemory } from './treeMemory';

interface BuildFigures {
  found: boolean;
  /** After the page's origin. */
  builtAt: number;
  ms: number;
  longestSliceMs: number;
  /** When that stretch ended, ms after the build started. */
  longestEndedMs: number;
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

/** Runs in the page: the build of the catalogue of `n` items, with the long tasks during it. */
function buildOf(n: number): BuildFigures {
  const entry = performance.getEntriesByName('catalog index').find((e) => (e as PerformanceMeasure).detail?.items === n) as PerformanceMeasure | undefined;
  const detail = (entry?.detail ?? {}) as {
    longestSliceMs?: number;
    longestEndedMs?: number;
    worker?: boolean;
    stages?: Record<string, number>;
    arrayBytes?: number;
  };
  const tasks = ((globalThis as { benchLongTasks?: { start: number; ms: number }[] }).benchLongTasks ?? []).filter(
    (t) => entry && t.start + t.ms >= entry.startTime && t.start <= entry.startTime + entry.duration,
  );
  return {
    found: !!entry,
    builtAt: entry?.startTime ?? 0,
    ms: entry?.duration ?? 0,
    longestSliceMs: detail.longestSliceMs ?? 0,
    longestEndedMs: detail.longestEndedMs ?? 0,
    worker: detail.worker ?? false,
    longTasks: tasks.map((t) => t.ms),
    longestTaskMs: Math.max(0, ...tasks.map((t) => t.ms)),
    stages: detail.stages ?? {},
    arrayBytes: detail.arrayBytes ?? 0,
  };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const IDLE_MS = 15_000;

interface Restart {
  app: App;
  /** Spawn → the log-in screen's cashier button there, as the driver sees it. */
  loginMs: number;
  /** PIN accepted → the sale screen drawn and the index of this catalogue ready. */
  searchableMs: number;
  /** The moments after the PIN, ms: the sale screen drawn, the index ready. */
  after: { screen: number; index: number };
  build: BuildFigures;
  /**
   * Counted once: at the log-in screen once the index was built and the page idle (download runs
   * only), and at the sale screen; each also after the script engine collected its garbage.
   */
  loginKb: number | null;
  saleKb: number | null;
  loginCollectedKb: number | null;
  saleCollectedKb: number | null;
  /** Where the sale screen's pages are: each process's own, and the page's script heap. */
  where: string;
  /** The download's text stored, ms after the PIN (download runs only). */
  storedMs: number | null;
}

const storedEtag = async (app: App): Promise<string | null> => {
  const out = await invokeIn(app, 'plugin:sql|select', {
    db: 'sqlite:zoziz.db',
    query: "SELECT json_extract(value, '$.etag') AS etag FROM kv WHERE key = 'catalog'",
    values: [],
  });
  return out.ok ? ((out.value as { etag: string | null }[])[0]?.etag ?? null) : null;
};

/**
 * Puts a catalogue of `count` items where start-up reads it (the store's own write, into the
 * stopped register's database) and starts the register again. `fresh`: the cache carries the server's ETag and revision, as after a
 * download today, so the log-in's refresh hears that nothing changed; otherwise it downloads the
 * whole catalogue again.
 */
async function restartWith(running: App, dataDir: string, server: FakeBackOffice, count: number, fresh: boolean): Promise<Restart> {
  const step = (what: string) => console.log(`[${count} items${fresh ? '' : ', downloaded'}] ${what}`);
  const items = benchCatalogItems(count);
  step('catalogue made');
  // The server holds the same items, so a refresh does not swap in a catalogue of its own.
  server.setCatalog(items as unknown as Parameters<FakeBackOffice['setCatalog']>[0]);
  await running.close();
  const { rev } = server.catalog;
  const cursors = fresh ? { etag: `"cat-${rev}"`, rev, fullAt: Date.now(), at: new Date().toISOString() } : {};
  await storeCatalogue(dataDir, { items, priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }], quickSections: [], ...cursors });
  step('stored');
  const spawned = Date.now();
  const app = await launchApp({ dataDir });
  try {
    return await timedRestart(app, count, fresh, spawned, step);
  } catch (e) {
    console.log(`[${count} items] failed: ${e instanceof Error ? e.message : String(e)}`);
    await app.close();
    throw e;
  }
}

async function timedRestart(app: App, count: number, fresh: boolean, spawned: number, step: (what: string) => void): Promise<Restart> {
  const { page } = app;
  await stopNetworkRecording(app);
  await page.evaluate(watchLongTasks);
  // The log-in screen, or the store's error screen when the stored catalogue cannot be read.
  await page.waitForSelector(`button[data-cashier="${CASHIER.id}"], .notice-screen--store-error`, { timeout: 170_000 });
  const refused = await page.$eval('.notice-screen--store-error', (e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ')).catch(() => null);
  if (refused !== null) throw new Error(`the register stopped on the store's error screen: ${refused}`);
  const loginMs = Date.now() - spawned;
  step(`log-in screen after ${loginMs} ms`);
  let loginKb: number | null = null;
  let loginCollectedKb: number | null = null;
  if (!fresh) {
    // Where the download starts from: the catalogue read, its index built, the page idle.
    await page.waitForFunction(
      (n: number) => performance.getEntriesByName('catalog index').some((e) => (e as PerformanceMeasure).detail?.items === n),
      { timeout: 170_000, polling: 500 },
      count,
    );
    await sleep(IDLE_MS);
    loginKb = uniqueResidentKb(processTree(app.proc.pid!));
    await collectGarbage(app);
    loginCollectedKb = uniqueResidentKb(processTree(app.proc.pid!));
  }
  await page.click(`button[data-cashier="${CASHIER.id}"]`);
  for (const d of CASHIER.pin) await page.keyboard.press(`Digit${d}` as never);
  const accepted = await page.evaluate(() => {
    const at = performance.now();
    (document.querySelector('.pin-pad .numpad-ok') as HTMLElement).click();
    return at;
  });
  const acceptedWall = Date.now();
  await page.waitForFunction(
    (n: number) =>
      performance.getEntriesByName('zoziz:screen sale').length > 0 &&
      performance.getEntriesByName('catalog index').some((m) => (m as PerformanceMeasure).detail?.items === n),
    { timeout: 170_000, polling: 50 },
    count,
  );
  const build = await page.evaluate(buildOf, count);
  const screenAt = await page.evaluate(() => performance.getEntriesByName('zoziz:screen sale')[0].startTime);
  const after = { screen: Math.max(0, screenAt - accepted), index: Math.max(0, build.builtAt + build.ms - accepted) };
  step(`searchable ${Math.max(after.screen, after.index).toFixed(0)} ms after the PIN`);
  let storedMs: number | null = null;
  if (!fresh) {
    const deadline = Date.now() + 170_000;
    while ((await storedEtag(app)) === null && Date.now() < deadline) await sleep(200);
    storedMs = Date.now() - acceptedWall;
    step(`download stored ${storedMs} ms after the PIN`);
  }
  await sleep(IDLE_MS);
  const pids = processTree(app.proc.pid!);
  const saleKb = uniqueResidentKb(pids);
  const own = pids
    .map(memoryOf)
    .filter((m): m is ProcMemory => m !== null)
    .map((m) => `${m.kind.replace(/ \(.*\)$/, '')} ${(m.privateKb / 1024).toFixed(0)} MB`);
  const heap = await page.metrics();
  const where = `own pages: ${own.join(', ')}; script heap ${((heap.JSHeapUsedSize ?? 0) / 1_048_576).toFixed(0)} of ${((heap.JSHeapTotalSize ?? 0) / 1_048_576).toFixed(0)} MB`;
  await collectGarbage(app);
  const saleCollectedKb = uniqueResidentKb(processTree(app.proc.pid!));
  return { app, loginMs, searchableMs: Math.max(after.screen, after.index), after, build, loginKb, saleKb, loginCollectedKb, saleCollectedKb, storedMs, where };
}

let app: App | undefined;
let dataDir: string | undefined;
let server: FakeBackOffice | undefined;
let sink: Awaited<ReturnType<typeof startPrinterSink>> | undefined;

// The starter catalogue's size has its log-in goal in the first screens' figures (the median of
// eight log-ins after reloads); here one restart, for its build's stages beside the large ones.
const RUNS: { count: number; fresh: boolean; searchable?: number; memory?: number }[] = [
  { count: STARTER_COUNT, fresh: true },
  { count: 200_000, fresh: true, searchable: 1000 },
  { count: 200_000, fresh: false, searchable: 1000 },
  { count: 1_000_000, fresh: true, searchable: 3000, memory: 700 },
];

describe('catalogue of a large shop in the real window', () => {
  afterAll(async () => {
    await app?.close();
    await sink?.close();
    await server?.stop();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  let printed = false;
  bench(
    'restart, PIN, sale screen searchable (figures printed above)',
    async () => {
      if (printed) return;
      printed = true;
      const atStart = loadavg();
      server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
      [sink] = await Promise.all([startPrinterSink(0), server.start()]);
      dataDir = mkdtempSync(join(tmpdir(), 'zoziz-bench-index-'));
      app = await launchApp({ dataDir });
      await prepareRegister(app, sink.port, server);
      const ms = (n: number) => `${n.toFixed(0)} ms`;
      const mb = (kb: number | null) => (kb === null ? 'n/a' : `${(kb / 1024).toFixed(1)} MB`);
      const rows: string[][] = [['catalogue', 'figure', 'value', 'goal']];
      for (const run of RUNS) {
        const label = `${run.count.toLocaleString('en')} items${run.fresh ? '' : ', whole catalogue downloaded at log-in'}`;
        let r: Restart;
        try {
          r = await restartWith(app, dataDir, server, run.count, run.fresh);
        } catch (e) {
          rows.push([label, `the run failed: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`, 'n/a', '']);
          // Its goals are missed, not left out.
          if (run.searchable) rows.push([label, 'PIN accepted at once → sale screen searchable', 'n/a', `<= ${run.searchable} ms`]);
          if (run.memory) rows.push([label, `pages counted once, ${IDLE_MS / 1000} s at the sale screen`, 'n/a', `<= ${run.memory} MB`]);
          app = await launchApp({ dataDir });
          continue;
        }
        app = r.app;
        const f = r.build;
        rows.push([label, 'restart with the catalogue stored: spawn → log-in screen (the catalogue read meanwhile)', ms(r.loginMs), '']);
        rows.push([
          label,
          `PIN accepted at once → sale screen searchable (drawn ${ms(r.after.screen)}, index ready ${ms(r.after.index)} after the PIN)`,
          ms(r.searchableMs),
          run.searchable ? `<= ${run.searchable} ms` : '',
        ]);
        rows.push([label, `pages counted once, ${IDLE_MS / 1000} s at the sale screen`, mb(r.saleKb), run.memory ? `<= ${run.memory} MB` : '']);
        rows.push([label, `  where: ${r.where}`, '', '']);
        rows.push([label, '  the same once the script engine collected its garbage (the test driver asked)', mb(r.saleCollectedKb), '']);
        if (!run.fresh) {
          rows.push([label, `  the download stored, after the PIN`, r.storedMs === null ? 'n/a' : ms(r.storedMs), '']);
          rows.push([label, `  counted once at the log-in screen before it, the index built`, mb(r.loginKb), '']);
          const grown = r.saleKb !== null && r.loginKb !== null ? r.saleKb - r.loginKb : null;
          rows.push([label, `  what the download left, ${IDLE_MS / 1000} s after it (counted once, after it less before it)`, mb(grown), '']);
          // The garbage the engine has not collected yet depends on its own timing; what stays is what the goal holds.
          const kept = r.saleCollectedKb !== null && r.loginCollectedKb !== null ? r.saleCollectedKb - r.loginCollectedKb : null;
          rows.push([label, '  what the download left once the engine collected its garbage, before and after', mb(kept), '<= 100 MB']);
        }
        if (!f.found) {
          rows.push([label, 'the build reported nothing', 'n/a', '']);
          continue;
        }
        rows.push([label, `index build, from its start to ready (postings and tables on ${f.worker ? 'workers' : 'the page: no worker'})`, ms(f.ms), '']);
        rows.push([label, '  the build started, after the page started (the catalogue read, the screen drawn)', ms(f.builtAt), '']);
        rows.push([label, '  the build: its longest stretch on the page thread', `${f.longestSliceMs.toFixed(1)} ms`, '<= 50 ms']);
        rows.push([label, '    when that stretch ended, after the build started', ms(f.longestEndedMs), '']);
        rows.push([label, `  page tasks over 50 ms during the build, anyone's (${f.longTasks.length}): longest`, ms(f.longestTaskMs), '']);
        const stages = Object.entries(f.stages).map(([stage, at]) => `${stage} ${at.toFixed(0)}`);
        rows.push([label, "  the build's stages, ms after it started: slices sent, PLUs listed, each worker's answer", stages.join(', '), '']);
        rows.push([label, '  the postings and the tables by barcode and id: bytes of their arrays', `${(f.arrayBytes / 1_000_000).toFixed(1)} MB`, '']);
      }
      for (const r of rows.slice(1))
        if (r[3] || /\d (ms|MB)$/.test(r[2])) figureFromCells('catalogue (window)', `${r[0]}: ${r[1].trim()}`, r[2], r[3] || undefined);
      const load = (l: number[]) => l.map((x) => x.toFixed(1)).join(' ');
      const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
      console.log(
        `\ncatalogue of a large shop in the real window (load average at the start ${load(atStart)}, at the end ${load(loadavg())}, ${cpus().length} cores)\n` +
          `${rows.map((r) => r.map((cell, c) => cell.padEnd(widths[c])).join('  ')).join('\n')}\n`,
      );
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
