// Figures of the sale screen in the real window: frames while scrolling a 1,000-line cart, and a
// scan on a 500-line cart until its line is painted. Each figure is also measured inside the page
// (from the change to the next frame), which leaves the driver's round trip out.
import { afterAll, bench, describe } from 'vitest';
import { ean13CheckDigit } from '../foundation/catalog/ean13';
import type { Page } from 'puppeteer-core';
import { invokeIn, launchApp, type App } from '../tests/e2e/harness';
import { CASHIER, SERVER_PORT, prepareRegister, restoreHeldCart, wedgeTyping } from '../tests/e2e/saleWindow';
import { FakeBackOffice } from '../tests/fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../tests/printer/sink';
import { figure } from './figures';
import { rendererPid, threadTimes } from './treeMemory';

const ean13 = (body12: string) => body12 + ean13CheckDigit(body12);
const ITEMS = Array.from({ length: 2000 }, (_, i) => ({
  _id: `b${i}`,
  name: `Тауар ${i} ${'абвгдежзик'[i % 10]}`,
  unit: 'шт',
  barcodes: [ean13(`48700030${String(i).padStart(4, '0')}`)],
  sellPrice: [{ tierCode: 'retail', value: 100 + (i % 50) * 10 }],
}));
const CATALOG = { items: ITEMS, priceTiers: [{ code: 'retail', name: 'Бөлшек', isDefault: true }], quickSections: [] };

let server: FakeBackOffice | undefined;
let sink: PrinterSink | undefined;
let app: App | undefined;
const frames: Record<string, number[]> = {};
/** The page thread's time on a processor and waiting for one, summed over each figure's runs. */
const threadUse: Record<string, { cpuMs: number; waitMs: number; count: number }> = {};

/** Runs `work` (which makes `count` samples) and adds the page thread's times meanwhile to `name`. */
async function timedOnThread<T>(a: App, name: string, work: () => Promise<T>, count: (result: T) => number): Promise<T> {
  const pid = rendererPid(a);
  const before = pid === null ? null : threadTimes(pid);
  const result = await work();
  const after = pid === null ? null : threadTimes(pid);
  if (before && after) {
    const use = (threadUse[name] ??= { cpuMs: 0, waitMs: 0, count: 0 });
    use.cpuMs += after.cpuMs - before.cpuMs;
    use.waitMs += after.waitMs - before.waitMs;
    use.count += count(result);
  }
  return result;
}

async function register(): Promise<{ page: Page; app: App }> {
  if (!app) {
    server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER] });
    [sink] = await Promise.all([startPrinterSink(0), server.start()]);
    app = await launchApp();
    await prepareRegister(app, sink.port, server, { catalog: CATALOG });
  }
  return { page: app.page, app };
}

/** One display frame at 60 Hz. */
const FRAME_MS = 1000 / 60;

const report = (name: string, goal: number | null = FRAME_MS, busyOf?: string, busyGoal: number | null = null) => {
  const v = [...(frames[name] ?? [])].sort((x, y) => x - y);
  if (v.length === 0) return;
  const at = (p: number) => v[Math.min(v.length - 1, Math.ceil(v.length * p) - 1)];
  // A frame counts as missed when it ends later than one display frame (with a hair of clock slack).
  const missed = v.filter((x) => x > FRAME_MS + 0.5).length;
  const busy = busyOf ? [...(frames[busyOf] ?? [])].sort((x, y) => x - y) : [];
  const use = threadUse[name];
  const useNote =
    use && use.count > 0
      ? `; the page thread on a processor ${(use.cpuMs / use.count).toFixed(1)} ms a sample on average, waiting for one ${(use.waitMs / use.count).toFixed(1)} ms (the machine's load)`
      : '';
  const busyNote = busy.length
    ? `; the page thread busy in that frame: median ${busy[busy.length >> 1].toFixed(1)} ms, max ${busy[busy.length - 1].toFixed(1)} ms${useNote}`
    : useNote;
  const text = `median ${v[v.length >> 1].toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, max ${v[v.length - 1].toFixed(1)} ms, ${v.length} samples, ${missed} over one frame${busyNote}`;
  console.log(`${name}: ${text}${goal === null ? '' : ` (goal: every one within ${goal.toFixed(1)} ms)`}`);
  figure({
    group: 'sale screen',
    name: `${name}, the slowest of ${v.length}`,
    value: v[v.length - 1],
    unit: 'ms',
    ...(goal === null ? {} : { goal: Number(goal.toFixed(1)), met: v[v.length - 1] <= goal + 0.5 }),
    note: text,
  });
  if (busy.length)
    figure({
      group: 'sale screen',
      name: `  ${busyOf}, the longest`,
      value: busy[busy.length - 1],
      unit: 'ms',
      ...(busyGoal === null ? {} : { goal: Number(busyGoal.toFixed(1)), met: busy[busy.length - 1] <= busyGoal + 0.5 }),
      note: `median ${busy[busy.length >> 1].toFixed(1)} ms, p99 ${busy[Math.min(busy.length - 1, Math.ceil(busy.length * 0.99) - 1)].toFixed(1)} ms`,
    });
};

describe('sale screen', () => {
  afterAll(async () => {
    await app?.close();
    await sink?.close();
    await server?.stop();
  });

  // The page's own figures are printed once a bench's runs are over (the summary has only the
  // driver's), from its runs alone: the warm-up's are dropped.
  const dropWarmUp =
    (name: string, busy: string, goals: { of: number | null; busy: number | null } = { of: FRAME_MS, busy: null }, ...beside: string[]) =>
    (_task: unknown, mode: 'warmup' | 'run') => {
      if (mode === 'warmup') {
        for (const series of [name, busy, ...beside]) frames[series] = [];
        delete threadUse[name];
        return;
      }
      report(name, goals.of, busy, goals.busy);
      for (const series of beside) {
        const v = [...(frames[series] ?? [])].sort((x, y) => x - y);
        if (v.length === 0) continue;
        const note = `median ${v[v.length >> 1].toFixed(1)} ms, p99 ${v[Math.min(v.length - 1, Math.ceil(v.length * 0.99) - 1)].toFixed(1)} ms`;
        console.log(`${series}: ${note}, max ${v[v.length - 1].toFixed(1)} ms`);
        figure({ group: 'sale screen', name: `  ${series}, the longest`, value: v[v.length - 1], unit: 'ms', note });
      }
    };
  const SCROLL_RUNS = 3;
  const SCAN_RUNS = 200;
  const SCAN_WARMUP = 5;
  let scrollReady = false;
  bench(
    'scroll frame, 1,000 lines',
    async () => {
      const r = await register();
      if (!scrollReady) {
        await restoreHeldCart(r.page, r.app, ITEMS.slice(0, 1000), 'bench-1000');
        scrollReady = true;
      }
      // One pass down the table in steps of a few rows, a frame each: the time between frames,
      // which stays at the display's 16.7 ms unless a frame's work runs over.
      // Beside each, how long the page's thread was busy in that frame: from the frame's start
      // to a message posted in it, which runs once the frame's scripts, style, layout and paint
      // are done.
      const { deltas, busy } = await timedOnThread(
        r.app,
        'scroll frame, 1,000 lines',
        () =>
          r.page.evaluate(async () => {
            const el = document.querySelector('.cart-table') as HTMLElement;
            el.scrollTop = 0;
            // Each frame's message carries its number: the frames of the set-up are told apart
            // however late their messages come.
            const channel = new MessageChannel();
            const starts: number[] = [];
            const busy: [number, number][] = [];
            channel.port1.onmessage = (e: MessageEvent<number>) => busy.push([e.data, performance.now() - starts[e.data]]);
            const frame = () =>
              new Promise<number>((res) =>
                requestAnimationFrame((t) => {
                  channel.port2.postMessage(starts.push(t) - 1);
                  res(t);
                }),
              );
            // The jump back to the top redraws the whole window of rows: it is this pass's set-up,
            // not one of its scroll frames, and its frames go by before the first one counted.
            await frame();
            await frame();
            let last = await frame();
            const first = starts.length;
            const out: number[] = [];
            while (el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
              el.scrollTop += 150;
              const t = await frame();
              out.push(t - last);
              last = t;
            }
            await new Promise((res) => setTimeout(res, 50));
            channel.port1.close();
            return { deltas: out, busy: busy.filter(([n]) => n >= first).map(([, ms]) => ms) };
          }),
        (got) => got.deltas.length,
      );
      (frames['scroll frame, 1,000 lines'] ??= []).push(...deltas);
      (frames['scroll: the page thread busy in the frame'] ??= []).push(...busy);
    },
    { iterations: SCROLL_RUNS, time: 0, warmupIterations: 0, teardown: dropWarmUp('scroll frame, 1,000 lines', 'scroll: the page thread busy in the frame') },
  );

  let scanReady = false;
  // From the first key to the end of the frame that paints the line: the page's work, and the wait
  // for the display's next frame, up to one whole frame at whatever moment in the display's cycle
  // the scan comes; no page can shorten that wait, so the goals are on the work and on frames missed.
  const SCAN_PAINTED = 'scan to painted line, 500-line cart (first key to the end of the frame that paints it)';
  const SCAN_BUSY = 'scan: the page thread busy (its work and the frame that paints it)';
  const SCAN_IN_DOCUMENT = 'scan: its line in the document (the keys and the line, before the next frame)';
  const SCAN_MISSED = 'scan: frames gone by with its line ready and not drawn';
  let next = 1000;
  bench(
    'scan to painted line, 500-line cart',
    async () => {
      const r = await register();
      if (!scanReady) {
        // The scrolling figure's cart is held and dropped first: a held cart restores only into an empty one.
        if (await r.page.$('.cart-table')) {
          await r.page.keyboard.press('F4');
          await r.page.waitForSelector('.cart-empty', { timeout: 15_000 });
        }
        await invokeIn(r.app, 'plugin:sql|execute', { db: 'sqlite:zoziz.db', query: 'DELETE FROM held', values: [] });
        await restoreHeldCart(r.page, r.app, ITEMS.slice(0, 500), 'bench-500');
        // The scanner types into the focused search field as the end-to-end tests' scanner does.
        await r.page.evaluate(`globalThis.benchWedge = ${wedgeTyping.toString()}`);
        scanReady = true;
      }
      const item = ITEMS[next++];
      const ms = await timedOnThread(
        r.app,
        SCAN_PAINTED,
        () =>
          r.page.evaluate(
            async (code: string, id: string) => {
              const shown = () => document.querySelector(`.cart-row.is-last[data-item="${id}"]`) !== null;
              let inDocument = 0;
              const watch = new MutationObserver(() => {
                if (!shown()) return;
                inDocument = performance.now();
                watch.disconnect();
              });
              watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
              // The frame that paints the line is the first at whose end the line is in the document:
              // the cart may bring a new line into view within a frame (once its layout is known), and
              // that frame paints it. A message posted at a frame's start runs once its style, layout
              // and paint are done; frames are watched from the first key until one shows the line.
              let watching = true;
              // Frames that began after the line was in the document and ended without it.
              let missed = 0;
              const painted = new Promise<{ start: number; end: number }>((resolve) => {
                const frame = () => {
                  const start = performance.now();
                  const channel = new MessageChannel();
                  channel.port1.onmessage = () => {
                    channel.port1.close();
                    if (!watching) return;
                    if (!shown()) {
                      if (inDocument > 0 && start > inDocument) missed += 1;
                      return;
                    }
                    watching = false;
                    resolve({ start, end: performance.now() });
                  };
                  channel.port2.postMessage(null);
                  if (watching) requestAnimationFrame(frame);
                };
                requestAnimationFrame(frame);
              });
              const started = performance.now();
              (globalThis as unknown as { benchWedge(text: string): void }).benchWedge(code);
              // A scan that never shows its line fails the figure instead of holding the run.
              const missing = new Promise<never>((_, reject) =>
                setTimeout(() => {
                  watching = false;
                  reject(new Error(`the line of ${code} was not painted`));
                }, 10_000),
              );
              const at = await Promise.race([painted, missing]);
              watch.disconnect();
              // Busy: the scan's own work before the frame that paints its line, and that frame's.
              return {
                painted: at.end - started,
                busy: Math.min(inDocument, at.start) - started + (at.end - at.start),
                inDocument: inDocument - started,
                missed,
              };
            },
            item.barcodes[0],
            item._id,
          ),
        () => 1,
      );
      (frames[SCAN_PAINTED] ??= []).push(ms.painted);
      (frames[SCAN_BUSY] ??= []).push(ms.busy);
      (frames[SCAN_IN_DOCUMENT] ??= []).push(ms.inDocument);
      (frames[SCAN_MISSED] ??= []).push(ms.missed);
    },
    {
      iterations: SCAN_RUNS,
      time: 0,
      warmupIterations: SCAN_WARMUP,
      teardown: (task: unknown, mode: 'warmup' | 'run') => {
        dropWarmUp(SCAN_PAINTED, SCAN_BUSY, { of: null, busy: FRAME_MS }, SCAN_IN_DOCUMENT)(task, mode);
        if (mode === 'warmup') {
          frames[SCAN_MISSED] = [];
          return;
        }
        // One display frame for the page's work, and no frame that goes by with the line ready
        // and not drawn: the line is on the first frame after it is ready.
        const missedScans = (frames[SCAN_MISSED] ?? []).filter((n) => n > 0).length;
        console.log(`${SCAN_MISSED}: ${missedScans} of ${frames[SCAN_MISSED]?.length ?? 0} scans (goal: no scan)`);
        figure({ group: 'sale screen', name: `  ${SCAN_MISSED}, scans`, value: missedScans, unit: 'scans', goal: 0, met: missedScans === 0 });
      },
    },
  );
});
