// Customer display figures in the real window, on a pseudo-terminal port: the time from a cart
// change in the page to the frame's last byte on the line (DevTools round trip included), and how
// many frames a burst of 100 cart changes becomes (goal: at most two).
import { loadavg } from 'node:os';
import { afterAll, bench, describe } from 'vitest';
import { makeTranslator } from '../foundation/i18n/translate';
import type { VfdConfig } from '../foundation/values/settings';
import { displayFrameBytes } from '../peripherals/display/displayFrame';
import { frameFor, type SaleDisplayState } from '../peripherals/display/saleDisplay';
import { openDisplayWindow, type DisplayWindow } from '../tests/e2e/displayWindow';
import { figure } from './figures';

let win: DisplayWindow | undefined;

async function running(): Promise<DisplayWindow> {
  win ??= await openDisplayWindow();
  return win;
}

const FRAME_START = Buffer.from([0x0c, 0x1b, 0x51, 0x41]);
const config = (w: DisplayWindow): VfdConfig => ({ enabled: true, port: w.pty.path, baud: 115200, protocol: 'cd5220', charset: 'cp866', width: 20 });
const cart = (n: number): SaleDisplayState => ({
  lines: Array.from({ length: n }, (_, i) => ({ name: `Item ${i + 1}`, price: 100, qty: 1 })),
  selected: null,
  total: 100 * n,
  paying: false,
  lastSale: null,
  shopName: '',
});

function count(haystack: Buffer, needle: Buffer): number {
  let n = 0;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) n++;
  return n;
}

describe('customer display', () => {
  afterAll(async () => {
    await win?.close();
  });

  bench(
    'cart change → last byte on the line',
    async () => {
      const w = await running();
      const c = config(w);
      // The first frame carries the initialisation and its pause: send it before measuring.
      await w.call('sale', c, cart(1), 'ru');
      await w.pty.take(2 + 49);
      const ms: number[] = [];
      for (let n = 2; n <= 41; n++) {
        const started = performance.now();
        await w.call('sale', c, cart(n), 'ru');
        await w.pty.take(49);
        ms.push(performance.now() - started);
      }
      await w.call('leave');
      ms.sort((a, b) => a - b);
      figure({ group: 'customer display', name: 'cart change → last byte on the line, median', value: ms[ms.length >> 1], unit: 'ms' });
      console.log(
        `display: cart change to the last byte on the line: median ${ms[ms.length >> 1].toFixed(1)} ms, p95 ${ms[Math.floor(ms.length * 0.95)].toFixed(1)} ms over ${ms.length} changes; load average ${loadavg()[0].toFixed(1)}`,
      );
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );

  bench(
    '100 cart changes in one burst',
    async () => {
      const w = await running();
      const c = config(w);
      w.pty.drain();
      await w.call('burst', c, 100, 'ru');
      const last = Buffer.from(displayFrameBytes(c, frameFor(cart(100), c, makeTranslator('ru')).frame));
      // Everything up to the newest frame: whatever went out before it, then it.
      let seen = Buffer.alloc(0);
      while (seen.length < last.length || !seen.subarray(seen.length - last.length).equals(last)) seen = Buffer.concat([seen, await w.pty.take(1)]);
      const frames = count(seen, FRAME_START);
      await w.call('leave');
      figure({ group: 'customer display', name: 'frames on the line for a burst of 100 cart changes', value: frames, unit: 'frames', goal: 2 });
      console.log(`display: a burst of 100 cart changes became ${frames} frame(s) on the line (goal ≤ 2: ${frames <= 2 ? 'met' : 'MISSED'})`);
      if (frames > 2) throw new Error(`${frames} frames for one burst`);
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );
});
