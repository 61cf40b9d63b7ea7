// Printing figures in the real window: drawing and encoding a receipt of 50 and of 480 lines on
// 80 mm paper (goal for 50 lines: at most 20 ms), and a 4 MiB job through print_raw to a network
// printer on loopback. The page measures its own time; the bench adds the DevTools round trip.
import { loadavg } from 'node:os';
import { afterAll, bench, describe } from 'vitest';
import { rasterJob } from '../peripherals/raster';
import { fixedSale, receiptLink, shopHeader } from '../tests/printer/fixtures';
import type { DrawRequest } from '../tests/e2e/printScene';
import { openPrintWindow, type PrintWindow } from '../tests/e2e/printWindow';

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

async function figures(label: string, ms: number[], goal?: number): Promise<void> {
  const sorted = [...ms].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  const verdict = goal === undefined ? '' : median <= goal ? ` (goal ≤ ${goal} ms: met)` : ` (goal ≤ ${goal} ms: MISSED)`;
  // The machine's state goes with the figure: on a shared machine it explains a slow run.
  const load = loadavg()[0].toFixed(1);
  const loop = (await (await running()).call('calibrate')).toFixed(1);
  console.log(`${label}: median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms over ${ms.length} runs in the page${verdict}; load average ${load}, a 1.2-Mpx byte loop took ${loop} ms`);
}

describe('encoding alone, in node', () => {
  // A receipt-sized picture (576 × 4,869, the 50-line receipt) of text-like ink: the encoder's share.
  const width = 576;
  const height = 4869;
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) if ((x * 7 + y * 3) % 11 < 2 && y % 34 < 26) data.fill(x % 3 ? 0 : 128, (y * width + x) * 4, (y * width + x) * 4 + 3);
  bench('GS v 0 job of a 576 × 4,869 picture', () => {
    rasterJob({ width, height, data }, 255);
  }, { iterations: 30, time: 0 });
});

describe('printing', () => {
  afterAll(async () => {
    await win?.close();
  });

  bench('draw + encode, 50-line receipt, 80 mm', async () => {
    await (await running()).call('time', receipt(50), 1);
  }, { iterations: 20, time: 0, warmupIterations: 3, setup: async () => {
    await figures('draw + encode, 50 lines, 80 mm', await (await running()).call('time', receipt(50), 30), 20);
  } });

  bench('draw + encode, 480-line receipt, 80 mm', async () => {
    await (await running()).call('time', receipt(480), 1);
  }, { iterations: 5, time: 0, warmupIterations: 1, setup: async () => {
    await figures('draw + encode, 480 lines, 80 mm', await (await running()).call('time', receipt(480), 5));
  } });

  bench('4 MiB job through print_raw to the loopback printer', async () => {
    const { call, sink } = await running();
    const before = sink.jobs.length;
    const ms = await call('sendSized', { kind: 'network', host: '127.0.0.1', port: sink.port }, 4 * 1024 * 1024);
    const [job] = (await sink.waitForJobs(before + 1)).slice(before);
    if (job.bytes.length !== 4 * 1024 * 1024) throw new Error(`the printer got ${job.bytes.length} bytes`);
    console.log(`4 MiB job: print_raw answered after ${ms.toFixed(0)} ms in the page`);
  }, { iterations: 3, time: 0, warmupIterations: 0 });
});
