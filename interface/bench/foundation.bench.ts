// Figures for the catalogue index, search and lookups, the starter catalogue module and the
// store's catalogue entry, on the starter catalogue and on a 200,000-item one made by the same
// seeded generator. Figures are printed; nothing is asserted.
import { bench } from 'vitest';
import { createFakeShell } from '../tests/fake-shell/fake-shell';
import {
  buildCatalogIndex,
  CatalogSearch,
  decodeWeightBarcode,
  ean13CheckDigit,
  findByBarcode,
  findByPlu,
  foldForSearch,
  parseScalePrefixes,
  type CatalogIndex,
} from '../foundation/catalog';
import { SCHEMA_STATEMENTS, SqliteStore } from '../foundation/store';
import type { CatalogItem } from '../foundation/values';
import { loadStarterCatalog, starterEntryToItem } from '../catalogue/starter-catalog';
import { generateStarterCatalog } from '../tools/starter-catalog.mjs';
import { existsSync, readFileSync } from 'node:fs';
import { binaryPath, launchApp, type App } from '../tests/e2e/harness';
import { SQL } from '../foundation/store/schema';
import { fileURLToPath } from 'node:url';

function prng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function timeEach<T>(inputs: readonly T[], run: (input: T) => unknown): { median: number; p99: number } {
  const times: number[] = [];
  for (const input of inputs) {
    const start = performance.now();
    run(input);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { median: percentile(times, 50), p99: percentile(times, 99) };
}

const ms = (n: number) => `${n.toFixed(3)} ms`;

function searchFigures(label: string, items: CatalogItem[], index: CatalogIndex, rows: string[][]) {
  const rnd = prng(7);
  const sample = (n: number) => Array.from({ length: n }, () => items[Math.floor(rnd() * items.length)]);
  const words = (item: CatalogItem, n: number) => foldForSearch(item.name).split(/\s+/).slice(0, n).join(' ');
  const queries: [string, string[]][] = [
    ['name, one word', sample(300).map((i) => words(i, 1))],
    ['name, two words', sample(300).map((i) => words(i, 2))],
    ['name, three words', sample(300).map((i) => words(i, 3))],
    ['name, a miss', Array.from({ length: 300 }, (_, k) => `жоқтауар${k}`)],
  ];
  for (const [kind, list] of queries) {
    const t = timeEach(list, (q) => CatalogSearch(index, q));
    rows.push([label, `search ${kind}`, ms(t.median), ms(t.p99)]);
  }
  const codes = sample(2000).map((i) => i.barcodes[0]);
  const t1 = timeEach(codes, (c) => findByBarcode(index, c));
  rows.push([label, 'barcode lookup, hit', ms(t1.median), ms(t1.p99)]);
  const upc = codes.filter((c) => c.length === 13).map((c) => `0${c.slice(1)}`);
  const t2 = timeEach(upc, (c) => findByBarcode(index, c));
  rows.push([label, 'barcode lookup, miss', ms(t2.median), ms(t2.p99)]);
  const plus = Array.from({ length: 2000 }, (_, k) => String(1 + (k % 999)));
  const t3 = timeEach(plus, (p) => findByPlu(index, p));
  rows.push([label, `PLU lookup (${index.byPlu.size} PLUs indexed)`, ms(t3.median), ms(t3.p99)]);
  const prefixes = parseScalePrefixes(null);
  const scaleCodes = items.flatMap((i) => i.barcodes.filter((b) => /^2\d{6}$/.test(b)));
  const weighed = Array.from({ length: 2000 }, (_, k) => {
    const d12 = `${scaleCodes[k % Math.max(1, scaleCodes.length)] ?? '2000001'}01250`;
    return d12 + ean13CheckDigit(d12);
  });
  const t4 = timeEach(weighed, (c) => decodeWeightBarcode(index, c, prefixes));
  rows.push([label, 'weight barcode decode', ms(t4.median), ms(t4.p99)]);
}

/** The register's window, or null when it cannot be started here. */
async function startWindow(): Promise<App | null> {
  if (!existsSync(binaryPath()) || !process.env.DISPLAY) return null;
  return launchApp();
}

/**
 * The catalogue entry written and read inside the page, as the store does there: JSON text, the
 * shell's channel, the native SQL bridge. The catalogue reaches the page once, untimed.
 */
async function windowStoreFigures(label: string, catalog: unknown, mb: string, rows: string[][], app: App) {
  await app.page.evaluate((c: unknown) => {
    (globalThis as { benchCatalog?: unknown }).benchCatalog = c;
  }, catalog);
  const times = await app.page.evaluate(
    async (q: { create: string; set: string; get: string }) => {
      const shell = window.__ZOZIZ__!;
      const db = await shell.invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
      await shell.invoke('plugin:sql|execute', { db, query: q.create, values: [] });
      const value = (globalThis as { benchCatalog?: unknown }).benchCatalog;
      const set: number[] = [];
      const get: number[] = [];
      for (let round = 0; round < 5; round++) {
        let start = performance.now();
        await shell.invoke('plugin:sql|execute', { db, query: q.set, values: ['catalog', JSON.stringify(value)] });
        set.push(performance.now() - start);
        start = performance.now();
        const found = (await shell.invoke('plugin:sql|select', { db, query: q.get, values: ['catalog'] })) as {
          value: string;
        }[];
        JSON.parse(found[0].value);
        get.push(performance.now() - start);
      }
      return { set, get };
    },
    { create: SCHEMA_STATEMENTS[0], set: SQL.setKV, get: SQL.getKV },
  );
  for (const [op, list] of [['setKV', times.set], ['getKV', times.get]] as const) {
    list.sort((x, y) => x - y);
    rows.push([label, `store ${op} "catalog" (${mb} MB JSON, in the real window)`, ms(percentile(list, 50)), ms(list[list.length - 1])]);
  }
}

function catalogEntry(items: CatalogItem[]) {
  const catalog = { items, tiers: [{ code: 'retail', name: 'Розница', isDefault: true }], sections: [] };
  return { catalog, mb: (JSON.stringify(catalog).length / 1_048_576).toFixed(1) };
}

async function storeFigures(label: string, items: CatalogItem[], rows: string[][]) {
  const { catalog, mb } = catalogEntry(items);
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
    rows.push([label, `store setKV "catalog" (${mb} MB JSON, fake bridge)`, ms(percentile(set, 50)), ms(set[set.length - 1])]);
    rows.push([label, `store getKV "catalog" (${mb} MB JSON, fake bridge)`, ms(percentile(get, 50)), ms(get[get.length - 1])]);
  } finally {
    shell.dispose();
  }
  let app: App | null = null;
  try {
    app = await startWindow();
    if (app) await windowStoreFigures(label, catalog, mb, rows, app);
    else rows.push([label, 'store in the real window: no register binary or display here', '', '']);
  } catch (e) {
    rows.push([label, `store in the real window failed: ${e instanceof Error ? e.message : String(e)}`, '', '']);
  } finally {
    await app?.close();
  }
}

/** Compiling and running the asset module's text, as the engine does on import. */
function moduleParseFigures(rows: string[][]) {
  const file = fileURLToPath(new URL('../assets/starter-catalog.js', import.meta.url));
  const text = readFileSync(file, 'utf8');
  const body = `${text.replace(/^export const /gm, 'const ').replace(/^export default /m, 'return ')}`;
  const times: number[] = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    new Function(body)();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const mb = (text.length / 1_048_576).toFixed(1);
  rows.push(['starter', `compile and parse the module (${mb} MB)`, ms(percentile(times, 50)), ms(times[times.length - 1])]);
}

async function catalogFigures(label: string, items: CatalogItem[], rows: string[][]) {
  const builds: number[] = [];
  let index = buildCatalogIndex(items);
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    index = buildCatalogIndex(items);
    builds.push(performance.now() - start);
  }
  builds.sort((a, b) => a - b);
  rows.push([label, 'build index (5 runs)', ms(percentile(builds, 50)), ms(builds[builds.length - 1])]);
  searchFigures(label, items, index, rows);
  await storeFigures(label, items, rows);
}

async function runFigures() {
  const rows: string[][] = [['catalogue', 'operation', 'median', 'p99 / max']];
  let start = performance.now();
  const starter = await loadStarterCatalog();
  const firstLoad = performance.now() - start;
  rows.push(['starter', 'first loadStarterCatalog() (import through the test runner, parse, map)', ms(firstLoad), ms(firstLoad)]);
  moduleParseFigures(rows);
  await catalogFigures(`starter, ${starter.items.length} items`, starter.items, rows);
  start = performance.now();
  const large = generateStarterCatalog({ count: 200_000 }).items.map(starterEntryToItem);
  rows.push(['200,000 items', 'generate (not timed as a figure)', ms(performance.now() - start), '']);
  await catalogFigures('200,000 items', large, rows);
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
  console.log(`\nfoundation figures\n${rows.map((r) => r.map((cell, c) => cell.padEnd(widths[c])).join('  ')).join('\n')}\n`);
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
