// Printing figures in the real window: drawing and encoding a receipt of 50 and of 480 lines on
// 80 mm paper, beside a 1.2-Mpx byte loop and the peer encoder of the tests on the same picture,
// and a 4 MiB job through print_raw to a network printer on loopback. The page measures its own
// time; the bench adds the DevTools round trip.
import { loadavg } from 'node:os';
import { afterAll, bench, describe } from 'vitest';
import { rasterJob } from '../peripherals/raster';
import { fixedSale, receiptLink, shopHeader } from '../tests/printer/fixtures';
import type { DrawRequest } from '../tests/e2e/printScene';
import { openPrintWindow, type PrintWindow } from '../tests/e2e/printWindow';
import { figure, percentile } from './figures';

let win: PrintWindow | undefined;

// Started on first use: bench files get no beforeAll of their own.
async function running(): Promise<PrintWindow> {
  win ??= await openPrintWindow();
  return win;
}

const receipt = (lines: number): DrawRequest => ({
  doc: { kind: 'sale', receipt: fixedSale(lines), link: receiptLink },
  header: shopHeader,
  settings: { paperWidth: 80 },
  lang: 'ru',
});

const median = (ms: number[]) => percentile(ms, 0.5);

/** The bench runner calls a setup before its warm-up and again before its runs: the figures are taken once. */
function once(f: () => Promise<void> | void): () => Promise<void> {
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    await f();
  };
}
const group = 'printing';

/** The page's byte loop, a few times: how fast this page runs now. */
async function byteLoop(): Promise<number> {
  const w = await running();
  const runs: number[] = [];
  for (let i = 0; i < 5; i++) runs.push(await w.call('calibrate'));
  return median(runs);
}

/**
 * The receipt and the byte loop taken in turns, `n` of each: the loop's time comes in two modes
 * (about 4.5 and 7 ms, as its buffer's pages are fresh or not), so a few loops taken apart from
 * the receipts can land in either and swing the ratio by half.
 */
async function inTurns(req: DrawRequest, n: number): Promise<{ receipt: number; loop: number }> {
  const w = await running();
  const receipts: number[] = [];
  const loops: number[] = [];
  for (let i = 0; i < n; i++) {
    loops.push(await w.call('calibrate'));
    receipts.push(...(await w.call('time', req, 1)));
  }
  return { receipt: median(receipts), loop: median(loops) };
}

function describeRun(label: string, ms: number[], loop: number): string {
  // The machine's state goes with the figure: on a shared machine it explains a slow run.
  return `${label}: median ${median(ms).toFixed(1)} ms, p95 ${percentile(ms, 0.95).toFixed(1)} ms over ${ms.length} runs in the page; load average ${loadavg()[0].toFixed(1)}, a 1.2-Mpx byte loop took ${loop.toFixed(1)} ms`;
}

describe('encoding alone, in node', () => {
  // A receipt-sized picture (576 × 4,869, the 50-line receipt) of text-like ink: the encoder's share.
  const width = 576;
  const height = 4869;
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) if ((x * 7 + y * 3) % 11 < 2 && y % 34 < 26) data.fill(x % 3 ? 0 : 128, (y * width + x) * 4, (y * width + x) * 4 + 3);
  bench(
    'GS v 0 job of a 576 × 4,869 picture',
    () => {
      rasterJob({ width, height, data }, 255);
    },
    {
      iterations: 30,
      time: 0,
      setup: once(() => {
        const ms: number[] = [];
        for (let i = 0; i < 30; i++) {
          const started = performance.now();
          rasterJob({ width, height, data }, 255);
          ms.push(performance.now() - started);
        }
        figure({ group, name: 'GS v 0 job of a 576 × 4,869 RGBA picture, in node, median', value: median(ms), unit: 'ms' });
      }),
    },
  );
});

describe('printing', () => {
  afterAll(async () => {
    await win?.close();
  });

  bench(
    'draw + encode, 50-line receipt, 80 mm',
    async () => {
      await (await running()).call('time', receipt(50), 1);
    },
    {
      iterations: 20,
      time: 0,
      warmupIterations: 3,
      setup: once(async () => {
        const w = await running();
        const ms = await w.call('time', receipt(50), 30);
        const fresh = await w.call('time', receipt(50), 30, true);
        const peer = median(await w.call('peer', receipt(50), 5));
        const turns = await inTurns(receipt(50), 30);
        const loop = turns.loop;
        const counts = await w.call('renderCounts');
        console.log(describeRun('draw + encode, 50 lines, 80 mm', ms, loop));
        console.log(describeRun('draw + encode, 50 lines, 80 mm, names and link new each time', fresh, loop));
        console.log(`the peer encoder on the same picture (its encoding alone): median ${peer.toFixed(1)} ms`);
        const m = median(ms);
        figure({
          group,
          name: 'draw + encode, 50-line receipt, 80 mm, median',
          value: m,
          unit: 'ms',
          goal: 20,
          note: `p95 ${percentile(ms, 0.95).toFixed(1)} ms`,
        });
        figure({
          group,
          name: 'the same, beside a 1.2-Mpx byte loop in the same page, the two taken in turns 30 times (medians)',
          value: turns.receipt / loop,
          unit: '× the loop',
          goal: 1.5,
          note: `receipt ${turns.receipt.toFixed(1)} ms, byte loop ${loop.toFixed(1)} ms`,
        });
        figure({
          group,
          name: 'the same, beside the peer encoder encoding the same picture',
          value: m / peer,
          unit: '× the peer',
          goal: 1,
          note: `peer encoder ${peer.toFixed(1)} ms, its encoding alone`,
        });
        figure({
          group,
          name: 'draw + encode, 50 lines, names, amounts and link new each time, median',
          value: median(fresh),
          unit: 'ms',
          note: `p95 ${percentile(fresh, 0.95).toFixed(1)} ms`,
        });
        figure({
          group,
          name: 'documents painted whole (a text box did not hold)',
          value: counts.whole,
          unit: '',
          goal: 0,
          note: `of ${counts.whole + counts.inked} drawn`,
        });
      }),
    },
  );

  bench(
    'draw + encode, 480-line receipt, 80 mm',
    async () => {
      await (await running()).call('time', receipt(480), 1);
    },
    {
      iterations: 5,
      time: 0,
      warmupIterations: 1,
      setup: once(async () => {
        const ms = await (await running()).call('time', receipt(480), 5);
        console.log(describeRun('draw + encode, 480 lines, 80 mm', ms, await byteLoop()));
        figure({
          group,
          name: 'draw + encode, 480-line receipt, 80 mm, median',
          value: median(ms),
          unit: 'ms',
          goal: 150,
          note: `p95 ${percentile(ms, 0.95).toFixed(1)} ms`,
        });
      }),
    },
  );

  const sends: number[] = [];
  bench(
    '4 MiB job through print_raw to the loopback printer',
    async () => {
      const { call, sink } = await running();
      const before = sink.jobs.length;
      const ms = await call('sendSized', { kind: 'network', host: '127.0.0.1', port: sink.port }, 4 * 1024 * 1024);
      const [job] = (await sink.waitForJobs(before + 1)).slice(before);
      if (job.bytes.length !== 4 * 1024 * 1024) throw new Error(`the printer got ${job.bytes.length} bytes`);
      console.log(`4 MiB job: print_raw answered after ${ms.toFixed(0)} ms in the page`);
      if (sends.push(ms) === 3) figure({ group, name: '4 MiB job through print_raw to a loopback printer, median of 3', value: median(sends), unit: 'ms' });
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );
});
