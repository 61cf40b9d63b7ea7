// The sale save path in the real window through the shell's SQL bridge: a confirmed payment to
// its receipt stored durably with its number and card balance (goal: at most 10 ms).
import { loadavg } from 'node:os';
import { afterAll, bench, describe } from 'vitest';
import { launchApp, type App } from '../tests/e2e/harness';
import { buildScene } from '../tests/e2e/scene';

let app: App | undefined;

async function running(): Promise<App> {
  if (!app) {
    const [scene, launched] = await Promise.all([buildScene('checkoutScene.ts'), launchApp()]);
    await launched.page.evaluate(scene.js);
    await launched.page.waitForFunction(() => typeof (window as { __checkout?: unknown }).__checkout === 'object');
    app = launched;
  }
  return app;
}

type Times = Array<{ durable: number; whole: number }>;
const timeSaves = async (n: number): Promise<Times> =>
  (await running()).page.evaluate((count) => (window as unknown as { __checkout: { timeSaves(n: number): Promise<Times> } }).__checkout.timeSaves(count), n);

function figure(label: string, ms: number[], goal?: number): string {
  const sorted = [...ms].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const p95 = sorted[Math.floor(sorted.length * 0.95)];
  const verdict = goal === undefined ? '' : ` (goal ≤ ${goal} ms: ${median <= goal ? 'met' : 'MISSED'})`;
  return `${label}: median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms over ${ms.length} sales${verdict}`;
}

describe('checkout', () => {
  afterAll(async () => {
    await app?.close();
  });

  bench('sale save: confirm to durable receipt, number and card', async () => {
    await timeSaves(1);
  }, { iterations: 20, time: 0, warmupIterations: 3, setup: async () => {
    const times = await timeSaves(50);
    console.log(`${figure('sale save, confirm to durable receipt', times.map((t) => t.durable), 10)}; load average ${loadavg()[0].toFixed(1)}`);
    console.log(figure('sale save, whole confirmation with the snapshot removed', times.map((t) => t.whole)));
  } });
});
