// Figures of the register's start and its memory in the real window: cold starts with a fresh
// data folder, where their time goes until the window is ready and until the set-up screen's DEMO
// button is drawn, and the memory of the whole process tree (the register and the engine's helper
// processes) at the sale screen over the demo catalogue.
//
// The shell marks its own stages on the standard error stream when ZOZIZ_START_TRACE is set; the
// page's stages come from its performance timeline. Both are wall-clock times, set beside the
// moment the process was spawned.
import { afterAll, bench, describe } from 'vitest';
import { closeSync, openSync, readdirSync, readFileSync, readSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { launchApp, type App } from '../tests/e2e/harness';
import { figure } from './figures';

const now = () => performance.timeOrigin + performance.now();
const RUNS = 10;
const once = { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 };

type Row = [string, string, string];

/** Each row measured in a unit goes into the closing table of ./bench too, under `group`, beside its goal if it has one. */
function tableFigures(group: string, rows: Row[]): void {
  const num = (t: string) => Number(t.replace(/,/g, ''));
  for (const [name, value, goal] of rows) {
    const v = /(-?[\d.,]+)\s*(ms|MB|MiB|s)\b/.exec(value);
    if (!v) continue;
    const g = /^\s*(<=|≤)\s*(-?[\d.,]+)/.exec(goal);
    figure({ group, name: name.trim(), value: num(v[1]), unit: v[2], ...(g ? { goal: num(g[2]) } : goal ? { goal } : {}), note: value });
  }
}

function printTable(title: string, rows: Row[]): void {
  const all: Row[] = [['figure', 'value', 'goal'], ...rows];
  const widths = [0, 1, 2].map((c) => Math.max(...all.map((r) => r[c].length)));
  const load = loadavg()
    .map((x) => x.toFixed(1))
    .join(' ');
  console.log(
    `\n${title} (load average ${load}, ${cpus().length} cores)\n${all.map((r) => r.map((cell, c) => cell.padEnd(widths[c])).join('  ')).join('\n')}\n`,
  );
}

const median = (v: number[]) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (v: number[]) => `median ${median(v).toFixed(0)} ms (${Math.min(...v).toFixed(0)}–${Math.max(...v).toFixed(0)})`;

/** The shell's stage marks: name → wall-clock ms. */
function shellMarks(output: string): Map<string, number> {
  const marks = new Map<string, number>();
  for (const m of output.matchAll(/^\[start\] (\S+) (\d+\.\d+)$/gm)) if (!marks.has(m[1])) marks.set(m[1], Number(m[2]));
  return marks;
}

interface PageTimes {
  origin: number;
  firstPaint: number;
  contentLoaded: number;
  loaded: number;
  storeOpen: number;
  bootstrapRead: number;
  demo: number;
  demoBeforeWatch: boolean;
}

/** Runs in the page: its stages, in ms after its origin, once the DEMO button is drawn. */
async function pageTimes(): Promise<PageTimes> {
  const mark = (name: string) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
  const paint = () => performance.getEntriesByType('paint').find((p) => p.name === 'first-paint')?.startTime;
  let demoBeforeWatch = true;
  if (!document.querySelector('button[data-action="demo"]')) {
    demoBeforeWatch = false;
    await new Promise<void>((resolve) => {
      const watch = new MutationObserver(() => {
        if (!document.querySelector('button[data-action="demo"]')) return;
        watch.disconnect();
        resolve();
      });
      watch.observe(document.body, { subtree: true, childList: true });
    });
  }
  // The frame after the button is in the document is the one that draws it.
  const demo = await new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
  while (paint() === undefined) await new Promise((r) => setTimeout(r, 5));
  const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming;
  return {
    origin: performance.timeOrigin,
    firstPaint: paint()!,
    contentLoaded: nav.domContentLoadedEventEnd,
    loaded: nav.loadEventEnd,
    storeOpen: mark('store open'),
    bootstrapRead: mark('bootstrap read'),
    demo,
    demoBeforeWatch,
  };
}

/** The pids of `root` and all its descendants. */
function processTree(root: number): number[] {
  const parent = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, pp] of parent) if (pp === out[i]) out.push(pid);
  return out;
}

interface Mapping {
  start: number;
  end: number;
  name: string;
  pssKb: number;
  rssKb: number;
}

function mappingsOf(pid: number): Mapping[] {
  const out: Mapping[] = [];
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      out.push({ start: parseInt(head[1], 16), end: parseInt(head[2], 16), name: (head[3] || '[anon]').replace(/^.*\//, ''), pssKb: 0, rssKb: 0 });
      continue;
    }
    const field = /^(Pss|Rss):\s+(\d+) kB/.exec(line);
    if (field && out.length) out[out.length - 1][field[1] === 'Pss' ? 'pssKb' : 'rssKb'] = Number(field[2]);
  }
  return out;
}

interface ProcMemory {
  pid: number;
  kind: string;
  pssKb: number;
  /** Pages of this process alone (private clean and dirty). */
  privateKb: number;
  /** PSS by mapping (file name, "[heap]", "[anon]"), largest first. */
  top: [string, number][];
}

function memoryOf(pid: number): ProcMemory | null {
  try {
    const roll = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (f: string) => Number(new RegExp(`^${f}:\\s+(\\d+) kB`, 'm').exec(roll)?.[1] ?? 0);
    // The engine's helpers may rewrite their command line as one text, spaces between the words.
    const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = cmd.find((a) => a.startsWith('--type='))?.slice(7);
    const utility = cmd.find((a) => a.startsWith('--utility-sub-type='))?.slice(19);
    // A renderer forked from a zygote keeps the zygote's command line; its threads tell it apart.
    const forkedRenderer =
      type === 'zygote' && readdirSync(`/proc/${pid}/task`).some((t) => readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').startsWith('Compositor'));
    const kind = !type
      ? 'register (engine, in-process GPU)'
      : forkedRenderer
        ? 'renderer'
        : utility
          ? `${type} (${utility.replace(/\.mojom\..*$/, '')})`
          : type;
    const by = new Map<string, number>();
    for (const m of mappingsOf(pid)) by.set(m.name, (by.get(m.name) ?? 0) + m.pssKb);
    return { pid, kind, pssKb: field('Pss'), privateKb: field('Private_Clean') + field('Private_Dirty'), top: [...by].sort((a, b) => b[1] - a[1]) };
  } catch {
    return null;
  }
}

/**
 * The tree's resident pages, each counted once however many of its processes map it: what its PSS
 * adds up to on a machine that runs nothing else of the engine. (PSS here also depends on the
 * other copies of the engine's libraries running on the machine.) Null without the right to read
 * page frames (root only).
 */
function uniqueResidentKb(pids: number[]): number | null {
  const seen = new Set<number>();
  for (const pid of pids) {
    let fd: number;
    try {
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;
    }
    try {
      for (const m of mappingsOf(pid)) {
        if (m.rssKb === 0) continue;
        const pages = (m.end - m.start) / 4096;
        const buf = Buffer.alloc(pages * 8);
        readSync(fd, buf, 0, buf.length, (m.start / 4096) * 8);
        for (let i = 0; i < pages; i++) {
          const high = buf.readUInt32LE(i * 8 + 4);
          if (!(high & 0x80000000)) continue;
          const frame = (high & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i * 8);
          if (frame === 0) return null;
          seen.add(frame);
        }
      }
    } finally {
      closeSync(fd);
    }
  }
  return seen.size * 4;
}

const mb = (kb: number) => `${(kb / 1024).toFixed(1)} MB`;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('start-up', () => {
  let app: App | undefined;
  afterAll(() => app?.close());

  let printed = false;
  bench(
    `cold start, fresh data folder, ${RUNS} starts (figures printed above)`,
    async () => {
      if (printed) return;
      printed = true;
      const f: Record<string, number[]> = {};
      const add = (k: string, v: number) => (f[k] ??= []).push(v);
      let demoEarly = 0;
      for (let i = 0; i < RUNS; i++) {
        const spawned = now();
        app = await launchApp({ env: { ZOZIZ_START_TRACE: '1' } });
        const connected = now();
        const t = await app.page.evaluate(pageTimes);
        const s = shellMarks(app.output());
        const at = (ms: number) => t.origin + ms - spawned;
        add('driver', connected - spawned);
        add('process', s.get('main')! - spawned);
        add('setup', s.get('engine')! - s.get('main')!);
        add('engine', s.get('engine-ready')! - s.get('engine')!);
        add('window', s.get('window')! - s.get('engine-ready')!);
        add('origin', t.origin - spawned);
        add('paint', at(t.firstPaint));
        add('pagePaint', t.firstPaint);
        add('contentLoaded', at(t.contentLoaded));
        add('ready', at(t.loaded));
        add('pageReady', t.loaded);
        add('shellLoaded', s.get('loaded')! - spawned);
        add('store', at(t.storeOpen));
        add('bootstrap', at(t.bootstrapRead));
        add('demo', at(t.demo));
        add('pageDemo', t.demo);
        if (t.demoBeforeWatch) demoEarly++;
        await app.close();
        app = undefined;
      }
      const rows: Row[] = [
        ['spawn → window ready (the page loaded, its channel there)', spread(f.ready), '<= 400 ms'],
        ["  process start: spawn → the shell's main (loading the libraries)", spread(f.process), ''],
        ['  shell set-up: main → engine start (application, guard, bridges, context)', spread(f.setup), ''],
        ['  engine start: the web profile made', spread(f.engine), ''],
        ['  window: made, the page asked to load, shown', spread(f.window), ''],
        ['  page origin (navigation start)', spread(f.origin), ''],
        ['  first paint', spread(f.paint), ''],
        ['    after the page origin (the renderer started, the document and style read)', spread(f.pagePaint), ''],
        ['  document parsed and its script run (DOMContentLoaded)', spread(f.contentLoaded), ''],
        ['  page origin → window ready', spread(f.pageReady), ''],
        ['  the shell told the page has loaded', spread(f.shellLoaded), ''],
        ['  store open (the schema made)', spread(f.store), ''],
        ['  first bootstrap read (the cached copies read)', spread(f.bootstrap), ''],
        ["  the driver connected to the window (the harness's own figure)", spread(f.driver), ''],
        [`spawn → set-up screen usable (DEMO drawn)${demoEarly ? `; drawn before the watch began in ${demoEarly} starts` : ''}`, spread(f.demo), '<= 800 ms'],
        ['  before the page origin (process, engine, window)', spread(f.origin), ''],
        ['  inside the page: origin → DEMO drawn', spread(f.pageDemo), '<= 300 ms'],
      ];
      printTable(`cold start to window ready and to the DEMO button, fresh data folder, ${RUNS} starts`, rows);
      tableFigures('cold start', rows);
    },
    once,
  );
});

describe('memory', () => {
  let app: App | undefined;
  afterAll(() => app?.close());

  let printed = false;
  bench(
    'at the sale screen over the demo catalogue (figures printed above)',
    async () => {
      if (printed) return;
      printed = true;
      app = await launchApp();
      const page = app.page;
      // The processes, and their pages each counted once, taken together.
      const measure = () => {
        const pids = processTree(app!.proc.pid!);
        const kb = uniqueResidentKb(pids);
        return { procs: pids.map(memoryOf).filter((m): m is ProcMemory => m !== null), once: kb === null ? 'n/a (page frames need root)' : mb(kb) };
      };
      const total = (t: ProcMemory[]) => t.reduce((s, m) => s + m.pssKb, 0);
      await page.waitForSelector('button[data-action="demo"]', { timeout: 30_000 });
      await sleep(2000);
      const atSetup = measure();
      await page.click('button[data-action="demo"]');
      await page.waitForSelector('button[data-cashier="demo-cashier"]', { timeout: 30_000 });
      await page.click('button[data-cashier="demo-cashier"]');
      for (const d of '1111') await page.keyboard.press(`Digit${d}` as never);
      await page.click('.pin-pad .numpad-ok');
      await page.waitForSelector('.zoziz [data-cashier="demo-cashier"]', { timeout: 30_000 });
      await page.waitForFunction(() => performance.getEntriesByName('catalog index').length > 0, { timeout: 60_000 });
      // Soon after, the page still holds the garbage of reading the catalogue; its engine collects
      // it once the page has been idle for some seconds.
      await sleep(3000);
      const soon = measure();
      const soonHeap = await page.metrics();
      await sleep(12_000);
      const { procs: tree, once: treeOnce } = measure();
      const metrics = await page.metrics();
      const index = await page.evaluate(() => {
        const e = performance.getEntriesByName('catalog index')[0] as PerformanceMeasure | undefined;
        const d = (e?.detail ?? {}) as { items?: number; arrayBytes?: number };
        return { items: d.items ?? 0, arrayBytes: d.arrayBytes ?? 0 };
      });
      const workers = await Promise.all(page.workers().map((w) => w.client.send('Runtime.getHeapUsage')));
      const heap = (m: typeof metrics) => `${mb((m.JSHeapUsedSize ?? 0) / 1024)} of ${mb((m.JSHeapTotalSize ?? 0) / 1024)}`;
      const rows: Row[] = [
        [`PSS of the register and all its helper processes (${tree.length}), 15 s at the sale screen`, mb(total(tree)), '<= 280 MB'],
        ['  the same pages each counted once (PSS on a machine running nothing else of the engine)', treeOnce, '<= 280 MB'],
      ];
      const kinds = new Map<string, ProcMemory[]>();
      for (const m of tree) kinds.set(m.kind, [...(kinds.get(m.kind) ?? []), m]);
      for (const [kind, ms] of kinds) {
        rows.push([
          `  ${kind}${ms.length > 1 ? ` ×${ms.length}` : ''}: PSS (its own pages alone)`,
          `${mb(total(ms))} (${mb(ms.reduce((s, m) => s + m.privateKb, 0))})`,
          '',
        ]);
        rows.push([
          '    largest mappings',
          ms[0].top
            .slice(0, 4)
            .map(([n, kb]) => `${n} ${mb(kb)}`)
            .join(', '),
          '',
        ]);
      }
      rows.push(["  the page's script heap: used of allocated", heap(metrics), '']);
      rows.push([`  the catalogue index's arrays (${index.items.toLocaleString('en')} items), outside that heap`, mb(index.arrayBytes / 1024), '']);
      rows.push([
        `  workers alive (${workers.length}): their script heaps used`,
        workers.length ? mb(workers.reduce((s, w) => s + w.usedSize, 0) / 1024) : '-',
        '',
      ]);
      rows.push(['3 s at the sale screen: PSS, pages counted once', `${mb(total(soon.procs))}, ${soon.once}`, '']);
      rows.push(["  the page's script heap then: used of allocated", heap(soonHeap), '']);
      rows.push([
        `the set-up screen, before DEMO (${atSetup.procs.length} processes): PSS, pages counted once`,
        `${mb(total(atSetup.procs))}, ${atSetup.once}`,
        '',
      ]);
      printTable('memory at the sale screen, demo catalogue', rows);
      tableFigures('memory', rows);
      await app.close();
      app = undefined;
    },
    once,
  );
});
