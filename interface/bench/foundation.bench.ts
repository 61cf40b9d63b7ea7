// Figures for the catalogue index, search and lookups, the starter catalogue module and the
// store's catalogue entry, on the starter catalogue and on a 200,000-item one made by the same
// seeded generator (weighed goods with PLUs and scale codes). Each search figure has the linear
// pass beside it, measured in the same run on the same queries. Figures are printed; nothing is
// asserted.
import { bench } from 'vitest';
import { createFakeShell } from '../tests/fakeShell/fakeShell';
import {
  buildCatalogIndex,
  CatalogSearch,
  decodeWeightBarcode,
  ean13CheckDigit,
  findByBarcode,
  findByPlu,
  parseScalePrefixes,
  sameThreadWorker,
  startCatalogIndex,
  type CatalogIndex,
} from '../foundation/catalog';
import { SCHEMA_STATEMENTS, SqliteStore } from '../foundation/store';
import type { CatalogItem } from '../foundation/values';
import { makeStarterCatalogLoader } from '../catalogue/starterCatalog';
import { STARTER_ASSET_PATH, STARTER_COUNT } from '../tools/starterCatalog.mjs';
import { BENCH_SCALE_PREFIX, benchCatalogItems, readStarterAssetFile, benchQueries, seededRandom, type BenchQuery } from '../tools/benchCatalog';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { existsSync, readFileSync } from 'node:fs';
import { binaryPath, launchApp, type App } from '../tests/e2e/harness';
import { SQL } from '../foundation/store/schema';
import { cpus, loadavg } from 'node:os';
import { figureFromCells } from './figures';

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

/**
 * Times each input `runs` times and keeps each input's median, so one preemption of a shared
 * machine does not stand for a query's cost; the percentiles are over the inputs.
 */
function timeEach<T>(inputs: readonly T[], run: (input: T) => unknown, runs = 1): { median: number; p99: number; mean: number } {
  const times: number[] = [];
  for (const input of inputs) {
    const own: number[] = [];
    for (let r = 0; r < runs; r++) {
      const start = performance.now();
      run(input);
      own.push(performance.now() - start);
    }
    own.sort((a, b) => a - b);
    times.push(own[own.length >> 1]);
  }
  const mean = times.reduce((a, b) => a + b, 0) / Math.max(1, times.length);
  times.sort((a, b) => a - b);
  return { median: percentile(times, 50), p99: percentile(times, 99), mean };
}

const ms = (n: number) => (Number.isFinite(n) ? `${n.toFixed(3)} ms` : '-');
const mib = (bytes: number) => `${(bytes / 1_048_576).toFixed(1)} MiB`;

/** Rows: catalogue, figure, with the index, the linear pass beside it, the goal. */
type Row = [string, string, string, string, string];

const gc: (() => void) | null = (() => {
  try {
    setFlagsFromString('--expose-gc');
    return runInNewContext('gc') as () => void;
  } catch {
    return null;
  }
})();

function heapBytes(): number {
  gc?.();
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
}

/** Search figures: the index and the linear pass (the same index without postings) on the same queries. */
function searchFigures(label: string, items: CatalogItem[], index: CatalogIndex, rows: Row[], goal: string, walkToo: boolean) {
  const linear: CatalogIndex = { ...index, postings: null };
  const all = benchQueries(items, 200);
  const rnd = seededRandom(3);
  const take = (list: BenchQuery[], n: number) => Array.from({ length: n }, () => list[Math.floor(rnd() * list.length)].text);
  const names = take(
    all.filter((q) => q.kind !== 'numeric'),
    2000,
  );
  const numeric = take(
    all.filter((q) => q.kind === 'numeric' || q.shape === 'digits in no code'),
    2000,
  );
  const figures: [string, string[], (ix: CatalogIndex, q: string) => unknown][] = [
    ['name search (2,000 queries: 1-3 words, Cyrillic and Latin, start and inside, misses)', names, (ix, q) => CatalogSearch(ix, q)],
    ['numeric query (barcode part; 2,000)', numeric, (ix, q) => CatalogSearch(ix, q)],
    ['search with limit 8 (stock pickers; the name queries)', names, (ix, q) => CatalogSearch(ix, q, 8)],
    ['sale-screen search, PLU first', numeric, (ix, q) => CatalogSearch(ix, q, 40, true)],
  ];
  for (const [figure, list, run] of figures) {
    for (const q of list.slice(0, 200)) run(index, q); // warm both paths
    // The linear pass once per query (its cost is far above any preemption), the index both ways.
    const withIndex = timeEach(list, (q) => run(index, q), 3);
    const once = timeEach(list, (q) => run(index, q));
    // At a million items the walk takes minutes for the queries: left out there.
    const walked = walkToo ? timeEach(list, (q) => run(linear, q)) : { p99: NaN, median: NaN };
    rows.push([label, `${figure} p99 (each query's median of 3 runs)`, ms(withIndex.p99), ms(walked.p99), goal]);
    rows.push([label, `${figure} p99 (one run each)`, ms(once.p99), ms(walked.p99), '']);
    rows.push([label, `${figure} p50`, ms(withIndex.median), ms(walked.median), '']);
  }
}

function lookupFigures(label: string, items: CatalogItem[], index: CatalogIndex, rows: Row[]) {
  const rnd = seededRandom(5);
  const sample = (n: number) => Array.from({ length: n }, () => items[Math.floor(rnd() * items.length)]);
  const codes = sample(2000).map((i) => i.barcodes?.[0] ?? '');
  rows.push([label, 'barcode lookup, hit p99', ms(timeEach(codes, (c) => findByBarcode(index, c)).p99), '', '']);
  const upc = codes.filter((c) => /^\d{13}$/.test(c)).map((c) => `0${c.slice(1)}`);
  rows.push([label, 'barcode lookup, miss (leading-zero variants tried) p99', ms(timeEach(upc, (c) => findByBarcode(index, c)).p99), '', '']);
  const weighed = items.filter((i) => i.weightPlu);
  const plus = Array.from({ length: 2000 }, (_, k) => String(weighed[k % weighed.length].weightPlu));
  rows.push([label, `PLU lookup, hit (${index.byPlu.size} PLUs indexed) p99`, ms(timeEach(plus, (p) => findByPlu(index, p)).p99), '', '']);
  const prefixes = parseScalePrefixes(null);
  const scaleCodes = weighed.map((i) => (i.barcodes ?? []).find((b) => b.startsWith(BENCH_SCALE_PREFIX) && b.length === 7)!);
  const labels = Array.from({ length: 2000 }, (_, k) => {
    const d12 = `${scaleCodes[k % scaleCodes.length]}${String(1 + (k % 9999)).padStart(5, '0')}`;
    return d12 + ean13CheckDigit(d12);
  });
  let hits = 0;
  const t = timeEach(labels, (c) => {
    if (decodeWeightBarcode(index, c, prefixes)) hits++;
  });
  rows.push([label, `weight barcode decode (${hits} of ${labels.length} found) p99`, ms(t.p99), '', '']);
}

/**
 * The index built in slices as the page builds it: the longest slice on the page's thread, with
 * every slice there, and with the postings and tables handed to workers. Node has no Web Worker,
 * so here the workers' jobs run in turn on this thread between the slices: the time is the work
 * of the page and of every worker added up, not when the index is ready (the window's figure,
 * where they overlap; the catalogue (window) rows give it).
 */
async function slicedBuildFigures(label: string, items: CatalogItem[], rows: Row[]) {
  for (const [how, startWorker] of [
    ['all in slices on the page (no worker)', () => null],
    ["the page's slices and the workers' jobs, run in turn on one thread", sameThreadWorker],
  ] as const) {
    let longest = 0;
    let resumed = 0;
    const started = performance.now();
    resumed = started;
    const build = startCatalogIndex(items, {
      startWorker,
      yieldToPage: () =>
        new Promise<void>((resolve) => {
          longest = Math.max(longest, performance.now() - resumed);
          setImmediate(() => {
            resumed = performance.now();
            resolve();
          });
        }),
    });
    await build.ready;
    longest = Math.max(longest, performance.now() - resumed);
    rows.push([label, `index build, ${how}: all its work added up`, ms(performance.now() - started), '', '']);
    rows.push([label, `index build, ${how}: longest slice on the page`, ms(longest), '', '<= 50 ms']);
  }
}

/** `memoryGoal`: the index's own size a shop of this size allows, if any. */
function buildFigures(label: string, items: CatalogItem[], rows: Row[], memoryGoal: string): CatalogIndex {
  const whole: number[] = [];
  const base: number[] = [];
  let index = buildCatalogIndex(items);
  for (let round = 0; round < 3; round++) {
    let start = performance.now();
    index = buildCatalogIndex(items);
    whole.push(performance.now() - start);
    start = performance.now();
    const b = startCatalogIndex(items, { startWorker: () => null, yieldToPage: () => new Promise(() => {}) });
    void b.index.byPlu; // the PLUs only: the walk needs nothing more
    base.push(performance.now() - start);
  }
  whole.sort((a, b) => a - b);
  base.sort((a, b) => a - b);
  rows.push([label, 'index build in one go (median of 3; beside it: the PLUs only)', ms(percentile(whole, 50)), ms(percentile(base, 50)), '']);
  const before = heapBytes();
  const held: CatalogIndex[] = [buildCatalogIndex(items)];
  const withPostings = heapBytes() - before;
  held.push(startCatalogIndex(items, { startWorker: () => null, yieldToPage: () => new Promise(() => {}) }).index);
  void held[1].byPlu;
  const baseOnly = heapBytes() - before - withPostings;
  rows.push([label, `index memory${gc ? '' : ' (no gc here: rough)'} (beside it: the PLUs only)`, mib(withPostings), mib(baseOnly), memoryGoal]);
  held.length = 0;
  return index;
}

/** The register's window, or null when it cannot be started here. */
async function startWindow(): Promise<App | null> {
  if (!existsSync(binaryPath()) || !process.env.DISPLAY) return null;
  return launchApp();
}

/**
 * The catalogue entry written and read inside the page, as the store does there: JSON text, the
 * shell's channel, the native SQL bridge. The catalogue reaches the page once, untimed. Also the
 * channel's cost per call: one-row SELECTs timed inside the page, so the test driver's own round
 * trip is not counted.
 */
async function windowStoreFigures(label: string, catalog: unknown, size: string, rows: Row[], app: App, roundTripToo: boolean) {
  await app.page.evaluate((c: unknown) => {
    (globalThis as { benchCatalog?: unknown }).benchCatalog = c;
  }, catalog);
  // One round per evaluation: a slow machine must not run into the driver's time-out. Beside the
  // whole set and get, their parts: the page's JSON work, and the channel alone (the text sent
  // to a statement that only counts it), so the write and read are what is left.
  const q = { create: SCHEMA_STATEMENTS[0], set: SQL.setKV, get: SQL.getKV };
  const parts = ['set', 'get', 'stringify', 'send', 'parse', 'setText', 'select'] as const;
  const times = Object.fromEntries(parts.map((p) => [p, [] as number[]])) as Record<(typeof parts)[number], number[]>;
  for (let round = 0; round < 5; round++) {
    const one = await app.page.evaluate(async (q: { create: string; set: string; get: string }) => {
      const shell = window.__ZOZIZ__!;
      const db = await shell.invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
      await shell.invoke('plugin:sql|execute', { db, query: q.create, values: [] });
      const value = (globalThis as { benchCatalog?: unknown }).benchCatalog;
      let start = performance.now();
      await shell.invoke('plugin:sql|execute', { db, query: q.set, values: ['catalog', JSON.stringify(value)] });
      const set = performance.now() - start;
      start = performance.now();
      const found = (await shell.invoke('plugin:sql|select', { db, query: q.get, values: ['catalog'] })) as { value: string }[];
      JSON.parse(found[0].value);
      const get = performance.now() - start;
      start = performance.now();
      const text = JSON.stringify(value);
      const stringify = performance.now() - start;
      start = performance.now();
      await shell.invoke('plugin:sql|select', { db, query: 'SELECT length($1) AS n', values: [text] });
      const send = performance.now() - start;
      start = performance.now();
      JSON.parse(text);
      const parse = performance.now() - start;
      // The refresh writes a full catalogue from the text the server sent: no stringify.
      start = performance.now();
      await shell.invoke('plugin:sql|execute', { db, query: q.set, values: ['catalog', text] });
      const setText = performance.now() - start;
      start = performance.now();
      await shell.invoke('plugin:sql|select', { db, query: q.get, values: ['catalog'] });
      const select = performance.now() - start;
      return { set, get, stringify, send, parse, setText, select };
    }, q);
    for (const p of parts) times[p].push(one[p]);
  }
  // The test driver records the page's network traffic, the parked answer's body included, and
  // the register runs without it: the get again with that recording off.
  const quietGets: number[] = [];
  await (app.page as unknown as { _client(): { send(method: string): Promise<unknown> } })._client().send('Network.disable');
  for (let round = 0; round < 5; round++) {
    quietGets.push(
      await app.page.evaluate(async (get: string) => {
        const shell = window.__ZOZIZ__!;
        const db = await shell.invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
        const start = performance.now();
        const found = (await shell.invoke('plugin:sql|select', { db, query: get, values: ['catalog'] })) as { value: string }[];
        JSON.parse(found[0].value);
        return performance.now() - start;
      }, q.get),
    );
  }
  // The round trip does not depend on the catalogue: timed once, with the starter's.
  const roundTrip = !roundTripToo
    ? null
    : await app.page.evaluate(async () => {
        const shell = window.__ZOZIZ__!;
        const db = await shell.invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
        for (let i = 0; i < 200; i++) await shell.invoke('plugin:sql|select', { db, query: 'SELECT $1 AS x', values: [i] });
        // Batches of 200 calls, their median: a stretch when the shared machine is busy is one batch.
        const batches: number[] = [];
        for (let b = 0; b < 10; b++) {
          const start = performance.now();
          for (let i = 0; i < 200; i++) await shell.invoke('plugin:sql|select', { db, query: 'SELECT $1 AS x', values: [i] });
          batches.push((performance.now() - start) / 200);
        }
        return batches.sort((x, y) => x - y)[5];
      });
  const median = (list: number[]) =>
    percentile(
      [...list].sort((x, y) => x - y),
      50,
    );
  const max = (list: number[]) => Math.max(...list);
  for (const [op, list] of [
    ['setKV', times.set],
    ['getKV', times.get],
  ] as const) {
    rows.push([label, `store ${op} "catalog" (${size} JSON) in the real window, median of 5 (max ${ms(max(list))})`, ms(median(list)), '', '']);
  }
  rows.push([
    label,
    `store getKV "catalog" in the real window, the test driver not recording the page's network, median of 5 (max ${ms(max(quietGets))})`,
    ms(median(quietGets)),
    '',
    '',
  ]);
  const [stringify, send, parse] = [median(times.stringify), median(times.send), median(times.parse)];
  rows.push([
    label,
    `store setKVText "catalog" from the text as it came (the refresh's full download), median of 5 (max ${ms(max(times.setText))})`,
    ms(median(times.setText)),
    '',
    '',
  ]);
  // Each part is its own median: on a loaded machine they need not add up to the whole.
  rows.push([label, '  part of the set: JSON.stringify in the page, median of 5', ms(stringify), '', '']);
  rows.push([label, '  part of the set: the text to the shell, counted there, not written, median of 5', ms(send), '', '']);
  rows.push([label, '  part of the get: the select, its answer read by the page, median of 5', ms(median(times.select)), '', '']);
  rows.push([label, '  part of the get: JSON.parse in the page, median of 5', ms(parse), '', '']);
  if (roundTrip !== null) rows.push(['any', 'SQL round trip through the page, one-row SELECT, median of 10 batches of 200', ms(roundTrip), '', '<= 0.5 ms']);
}

function catalogEntry(items: CatalogItem[]) {
  const catalog = { items, tiers: [{ code: 'retail', name: 'Розница', isDefault: true }], sections: [] };
  const bytes = Buffer.byteLength(JSON.stringify(catalog), 'utf8');
  return { catalog, size: `${(bytes / 1_000_000).toFixed(1)} MB = ${bytes.toLocaleString('en')} bytes` };
}

async function storeFigures(label: string, items: CatalogItem[], rows: Row[]) {
  const { catalog, size } = catalogEntry(items);
  const shell = createFakeShell();
  try {
    const store = await SqliteStore.open({ file: 'bench.db', call: (name, args) => shell.invoke(name, args) });
    const set: number[] = [];
    const get: number[] = [];
    for (let round = 0; round < 5; round++) {
      let start = performance.now();
      await store.setKV('catalog', catalog);
      set.push(performance.now() - start);
      start = performance.now();
      await store.getKV('catalog');
      get.push(performance.now() - start);
    }
    set.sort((x, y) => x - y);
    get.sort((x, y) => x - y);
    rows.push([label, `store setKV "catalog" (${size} JSON), fake bridge, median of 5`, ms(percentile(set, 50)), '', '']);
    rows.push([label, `store getKV "catalog" (${size} JSON), fake bridge, median of 5`, ms(percentile(get, 50)), '', '']);
  } finally {
    shell.dispose();
  }
  let app: App | null = null;
  try {
    app = await startWindow();
    if (app) await windowStoreFigures(label, catalog, size, rows, app, items.length < 100_000);
    else rows.push([label, 'store in the real window: no register binary or display here', '', '', '']);
  } catch (e) {
    rows.push([label, `store in the real window failed: ${e instanceof Error ? e.message : String(e)}`, '', '', '']);
  } finally {
    await app?.close();
  }
}

/** Parsing the asset's text, as the page does once it has fetched it. */
function assetParseFigures(rows: Row[]) {
  const text = readFileSync(STARTER_ASSET_PATH, 'utf8');
  const times: number[] = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    JSON.parse(text);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const bytes = Buffer.byteLength(text, 'utf8');
  rows.push(['starter', `parse the asset's JSON text (${bytes.toLocaleString('en')} bytes), median of 5`, ms(percentile(times, 50)), '', '']);
}

async function catalogFigures(label: string, items: CatalogItem[], rows: Row[], searchGoal: string, whole: boolean) {
  // The 100 MB of the index's own size hold up to 200,000 items; at a million the whole register's memory has its goal.
  const index = buildFigures(label, items, rows, whole ? '<= 100 MB' : '');
  if (whole) await slicedBuildFigures(label, items, rows);
  searchFigures(label, items, index, rows, searchGoal, whole);
  lookupFigures(label, items, index, rows);
  if (whole) await storeFigures(label, items, rows);
}

async function runFigures() {
  const loadAtStart = loadavg();
  const rows: Row[] = [['catalogue', 'figure', 'with the index', 'linear pass (one run each)', 'goal']];
  const start = performance.now();
  // The page reads the asset from its own files; here it is read from its file.
  await makeStarterCatalogLoader(readStarterAssetFile)();
  const firstLoad = performance.now() - start;
  rows.push(['starter', "the starter catalogue's first load (the asset read from its file, parsed, made items)", ms(firstLoad), '', '']);
  assetParseFigures(rows);
  // At a million items only the index, search and lookups: the store's entry at that size is
  // timed where the cashier meets it, in the window's restart figures.
  for (const [count, goal, whole] of [
    [STARTER_COUNT, '<= 0.2 ms', true],
    [200_000, '<= 1 ms', true],
    [1_000_000, '<= 1 ms', false],
  ] as const) {
    const label = `${count.toLocaleString('en')} items`;
    await catalogFigures(label, benchCatalogItems(count), rows, goal, whole);
  }
  for (const r of rows.slice(1)) if (r[4]) figureFromCells('catalogue (node)', `${r[0]}: ${r[1]}`, r[2], r[4]);
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
  const load = (l: number[]) => l.map((x) => x.toFixed(1)).join(' ');
  console.log(
    `\nfoundation figures (load average at the start ${load(loadAtStart)}, at the end ${load(loadavg())}, ${cpus().length} cores)\n${rows.map((r) => r.map((cell, c) => cell.padEnd(widths[c])).join('  ')).join('\n')}\n`,
  );
}

let printed = false;
bench(
  'foundation: catalogue index, search, lookups and store (figures printed above)',
  async () => {
    if (printed) return;
    printed = true;
    await runFigures();
  },
  { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
);
